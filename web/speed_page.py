#!/usr/bin/python3
"""The page's figures in headless Chromium (scripts/web-speed.sh):
time to the engine loaded and to the first frame, a start at 130 s with
threads, and the capture's speed in the page.

speed_page.py PAGE_DIR SECONDS   (FX_WEB_GL=mesa: WebGL2 through ANGLE on Mesa
instead of SwiftShader)"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser  # noqa: E402


def main():
    page, seconds = sys.argv[1], float(sys.argv[2])
    serve = os.path.join(os.path.dirname(os.path.abspath(__file__)), "serve.py")
    srv = subprocess.Popen(["/usr/bin/python3", serve, page, "--port", "0"], stdout=subprocess.PIPE, text=True)
    url = srv.stdout.readline().strip()
    b = Browser(gl=os.environ.get("FX_WEB_GL", "swiftshader"))
    print(f"WebGL2 on {b.gl}")
    try:
        b.open(url + "index.html")
        b.wait("window.fxPage !== undefined")
        b.eval("fxPage.ready()")
        t = b.eval("performance.now()")
        r = b.eval(f"fxPage.captureDigest('', {seconds})")
        capture = (b.eval("performance.now()") - t) / 1000
        print(f"page capture: {seconds:.0f} s of music in {capture:.3f} s (with the digest)")

        b.open(url + "index.html")
        b.wait("window.fxPage !== undefined")
        b.eval("fxPage.ready()")
        b.eval("fxPage.start()")
        b.wait("fxPage.timings().firstFrame > 0", 120)
        tm = b.eval("fxPage.timings()")
        print(f"engine loaded: {tm['ready']:.0f} ms after the navigation; first frame {tm['firstFrame'] - tm['start']:.0f} "
              f"ms after the click; {tm['firstFrame'] - tm['start'] + tm['ready']:.0f} ms in all")

        # The click as soon as the engine is loaded, and two seconds later,
        # as a person clicks (the page prepares the shader compiler
        # meanwhile).
        for delay in (0, 2):
            starts = []
            for _ in range(3):
                b.open(url + "index.html?from=130")
                b.wait("window.fxPage !== undefined")
                b.eval("fxPage.ready()")
                time.sleep(delay)
                cores = b.eval("navigator.hardwareConcurrency")
                b.eval("fxPage.start()")
                b.wait("fxPage.firstMoment() >= 0", 120)
                b.wait("fxPage.timings().firstFrame > 0", 120)
                tm = b.eval("fxPage.timings()")
                starts.append(tm["firstFrame"] - tm["start"])
                print(f"start at 130 s ({b.eval('fxPage.flavour')}, {cores} cores, click {delay} s after loading): "
                      f"frame {b.eval('fxPage.firstMoment()')} drawn {starts[-1]:.0f} ms after the click; "
                      f"the seek: {b.eval('fxPage.lastSeek()')}")
            print(f"start at 130 s, click {delay} s after loading: best {min(starts):.0f} ms, "
                  f"median {sorted(starts)[1]:.0f} ms")
        return 0 if r.get("sha256") else 1
    finally:
        b.close()
        srv.terminate()


if __name__ == "__main__":
    sys.exit(main())
