"""Headless Chromium driven through the DevTools protocol (Debian's
python3-websocket), for the page's tests and figures: open a page, evaluate
script in it, collect its console."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request

import websocket


class Browser:
    def __init__(self, chromium="chromium", gl="swiftshader", extra=()):
        self.gl = gl
        self.profile = tempfile.mkdtemp(prefix="fx-chromium-")
        flags = ["--headless=new", "--no-sandbox", "--no-first-run", "--no-default-browser-check",
                 "--autoplay-policy=no-user-gesture-required", "--disable-background-timer-throttling",
                 "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows",
                 "--remote-debugging-port=0", f"--user-data-dir={self.profile}", "--window-size=1280,720"]
        if gl == "swiftshader":
            flags += ["--use-angle=swiftshader", "--enable-unsafe-swiftshader"]
        else:
            flags += ["--use-gl=angle", "--use-angle=gl-egl", "--ignore-gpu-blocklist"]
        self.log = open(os.path.join(self.profile, "chromium.log"), "w")
        self.proc = subprocess.Popen([chromium, *flags, *extra, "about:blank"], stdout=self.log,
                                     stderr=subprocess.STDOUT)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        for _ in range(300):
            if os.path.exists(port_file) and open(port_file).read().count("\n") >= 1:
                break
            if self.proc.poll() is not None:
                raise RuntimeError("chromium ended at start-up: " + open(self.log.name).read()[-2000:])
            time.sleep(0.1)
        else:
            raise RuntimeError("chromium did not open its DevTools port")
        self.port = int(open(port_file).read().split("\n")[0])
        self.ws = None
        self.next_id = 0
        self.console = []

    def open(self, url):
        """A new tab on `url`; the last one is closed (a page left running
        would take the machine's time from the next)."""
        if self.ws:
            self.ws.close()
            self.ws = None
        if getattr(self, "target", None):
            urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/close/{self.target}").read()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}/json/new?{urllib.parse.quote(url, safe='')}",
                                     method="PUT")
        target = json.load(urllib.request.urlopen(req))
        self.target = target["id"]
        self.ws = websocket.create_connection(target["webSocketDebuggerUrl"], timeout=600)
        self.call("Runtime.enable")
        self.call("Page.enable")

    def call(self, method, **params):
        self.next_id += 1
        my = self.next_id
        self.ws.send(json.dumps({"id": my, "method": method, "params": params}))
        while True:
            m = json.loads(self.ws.recv())
            if m.get("method") == "Runtime.consoleAPICalled":
                p = m["params"]
                self.console.append((p["type"], " ".join(str(a.get("value", a.get("description", "")))
                                                          for a in p["args"])))
            elif m.get("method") == "Runtime.exceptionThrown":
                d = m["params"]["exceptionDetails"]
                self.console.append(("exception", d.get("exception", {}).get("description", d.get("text"))))
            if m.get("id") == my:
                if "error" in m:
                    raise RuntimeError(f"{method}: {m['error']}")
                return m["result"]

    def eval(self, expression, timeout=600):
        """The value of `expression` (awaited when a promise)."""
        r = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True,
                      timeout=timeout * 1000)
        if "exceptionDetails" in r:
            d = r["exceptionDetails"]
            raise RuntimeError(d.get("exception", {}).get("description", d.get("text")))
        return r["result"].get("value")

    def wait(self, expression, timeout=60, step=0.1):
        end = time.time() + timeout
        while time.time() < end:
            v = self.eval(expression)
            if v:
                return v
            time.sleep(step)
        raise TimeoutError(expression)

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def key(self, key, code, vk):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key=key, code=code, windowsVirtualKeyCode=vk)

    def drop(self, paths, x=300, y=300):
        """Files from this machine dropped on the page, as a person drops them."""
        data = {"items": [], "files": [os.path.abspath(p) for p in paths], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            self.call("Input.dispatchDragEvent", type=kind, x=x, y=y, data=data)

    def screenshot(self, path):
        import base64
        r = self.call("Page.captureScreenshot", format="png")
        open(path, "wb").write(base64.b64decode(r["data"]))

    def close(self):
        try:
            if self.ws:
                self.ws.close()
        finally:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
            self.log.close()
            shutil.rmtree(self.profile, ignore_errors=True)
