#!/usr/bin/python3
"""The page in headless Chromium (scripts/check-web.sh runs this):

  music     fxtool audio's render in the page, byte-identical to fxtool
            audio: 30 s of the embedded project, and two of
            tests/fixtures/audio's streams opened with ?open= (also against
            the fixture's own WAV)
  live      every chunk the engine hands to the ring reaches the worklet
            once, in order (count and digest of both sides)
  end       Escape stops the presentation (the voice off, the prompt to
            play again) and a click plays it again
  authoring ?from=75 starts at frame 4500, ?loop keeps the player inside
            the loop, a dropped project text plays, dropping it again
            reloads at the same moment, and a broken one shows its
            file:line:column while the last good version plays on
  panel     Tab hides and shows the authoring panel, and clicks on its
            timeline at a quarter and three quarters of its width go to
            the frames under them (paused stays paused), with 1 and 2
            device pixels to a CSS pixel
  handles   a project text opened through file handles (the origin's
            private file system) reloads when saved through them, and a
            broken save is counted as a failed reload

  compiler  the shader compiler's libraries as the page links them, on the
            GL backend's route in wasm (node), give every shipped text the
            GLSL the native build gives

Each check in the browser runs with the threads build (served cross-origin isolated) and
the music, live, panel and handles checks also without (the headers left out).

check_web.py --page build-web --fxtool build/fxtool --fixtures DIR --work DIR
"""
import argparse
import hashlib
import json
import gzip
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web"))
from cdp import Browser  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.realpath(os.path.join(HERE, "..", ".."))
FIXTURE_STREAMS = ["mix-1", "delay-2"]

passed = failed = 0


def result(ok, what):
    global passed, failed
    if ok:
        passed += 1
        print(f"web check passed: {what}", flush=True)
    else:
        failed += 1
        print(f"web check FAILED: {what}", flush=True)


def sha256(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


class Server:
    def __init__(self, page, streams, isolated):
        args = ["/usr/bin/python3", os.path.join(ROOT, "web", "serve.py"), page, "--port", "0",
                "--extra", f"streams={streams}"]
        if not isolated:
            args.append("--no-isolation")
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        self.url = self.proc.stdout.readline().strip()
        if not self.url.startswith("http://"):
            raise RuntimeError("the server did not start")

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


def open_page(browser, server, query=""):
    browser.open(server.url + "index.html" + query)
    browser.wait("window.fxPage !== undefined", 60)
    browser.eval("fxPage.ready()", 120)


def music_checks(browser, server, flavour, refs):
    open_page(browser, server)
    got = browser.eval("fxPage.flavour")
    result(got == flavour, f"[{flavour}] the page loaded fx-{flavour} (got {got})")
    r = browser.eval("fxPage.captureDigest('', 30)", 300)
    result(r.get("sha256") == refs["shipped"], f"[{flavour}] 30 s of the embedded project: {r} vs fxtool audio")
    for name in FIXTURE_STREAMS:
        open_page(browser, server, f"?open=streams/{name}.bin")
        path = browser.eval("fxPage.inputPath()")
        r = browser.eval(f"fxPage.captureDigest({path!r}, 1)", 120)
        ok = r.get("sha256") == refs[name] == refs[name + ".wav"]
        result(ok, f"[{flavour}] {name}.bin opened with ?open= ({path}): {r} vs fxtool audio and {name}.wav")


def live_checks(browser, server, flavour):
    open_page(browser, server)
    browser.eval("fxPage.start()", 120)
    title = browser.eval("document.title")
    result(title.startswith("Precalcing") or title == "fx", f"[{flavour}] the presentation's title: {title!r}")
    time.sleep(3)
    r = browser.eval("fxPage.audioCheck()", 60)
    ok = ("error" not in r and r["engineDigest"] == r["workletDigest"]
          and r["workletFrames"] == r["engineChunks"] * 441 and r["engineChunks"] >= 4)
    result(ok, f"[{flavour}] every chunk handed to the ring reached the worklet once, in order: {r}")
    # Escape ends it: the voice stops, the prompt offers to play again.
    browser.key("Escape", "Escape", 27)
    browser.wait("!fxPage.playing()", 10)
    prompt = browser.eval("document.getElementById('prompt').textContent")
    voice = browser.eval("fxPage.voiceRunning()")
    result(not voice and prompt == "click to play again",
           f"[{flavour}] Escape stopped the presentation (voice {voice}, prompt {prompt!r})")
    browser.click(640, 360)
    browser.wait("fxPage.playing()", 60)
    try:
        browser.wait("fxPage.voiceRunning()", 60)
    except TimeoutError:
        pass
    result(browser.eval("fxPage.voiceRunning()"), f"[{flavour}] a click plays it again")


def flat_song():
    """A small project text (tests/fixtures/flat_song.fxp) whose shader is
    an @file, and that shader's text."""
    shader = "float4 PS() : SV_Target { return float4(1, 0, 0, 1); }"
    song = open(os.path.join(ROOT, "tests", "fixtures", "flat_song.fxp")).read()
    song = song.replace(f'source="{shader}"', "source=@flat.hlsl")
    return song, shader + "\n"


def authoring_checks(browser, server, flavour, work):
    # ?from=75: the player's first moment is frame 4500.
    open_page(browser, server, "?from=75")
    browser.eval("fxPage.start()", 120)
    first = browser.wait("fxPage.firstMoment() >= 0 && fxPage.firstMoment()", 60)
    result(first == 4500, f"[{flavour}] ?from=75 starts at frame {first}")

    open_page(browser, server, "?loop=75:76")
    browser.eval("fxPage.start()", 120)
    browser.wait("fxPage.firstMoment() >= 0", 60)
    seen = set()
    for _ in range(25):
        seen.add(browser.eval("fxPage.moment()"))
        time.sleep(0.1)
    result(min(seen) >= 4500 and max(seen) < 4560, f"[{flavour}] ?loop=75:76 stays in frames 4500..4559: "
           f"{min(seen)}..{max(seen)}")

    # A project text and its shader dropped on the page, as files of this
    # machine (a drop is a gesture: the page starts playing it).
    song, shader = flat_song()
    folder = os.path.join(work, "drop")
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, "flat.hlsl"), "w").write(shader)

    def drop(text):
        open(os.path.join(folder, "song.fxp"), "w").write(text)
        browser.drop([os.path.join(folder, "song.fxp"), os.path.join(folder, "flat.hlsl")])

    open_page(browser, server)
    drop(song)
    browser.wait("fxPage.firstMoment() >= 0", 60)
    result(browser.eval("fxPage.playing() && fxPage.inputPath()") == "/input/song.fxp",
           f"[{flavour}] a dropped project text and its shader play")
    time.sleep(1.5)
    before = browser.eval("fxPage.moment()")
    reloads = browser.eval("fxPage.reloads()")
    drop(song.replace("repeats=10", "repeats=11"))
    browser.wait("fxPage.reloads()[0] >= 1", 60)
    after = browser.eval("fxPage.moment()")
    result(after >= before and after - before < 300,
           f"[{flavour}] dropping it again reloads at the same moment (f{before} -> f{after})")
    broken = song.replace("Oscillator volume=255", "Oscillator volume=")
    line = next(i + 1 for i, l in enumerate(broken.split("\n")) if "volume=" in l and "Oscillator" in l)
    drop(broken)
    browser.wait("fxPage.reloads()[1] >= 1 && fxPage.message()", 60)
    message = browser.eval("fxPage.message()")
    result(f"song.fxp:{line}:" in message and browser.eval("fxPage.playing()"),
           f"[{flavour}] a broken project text names its place ({message.splitlines()[0] if message else ''!r}) "
           "and the last good version plays on")
    # Bytes an error quotes are escaped on the page.
    drop(song.replace("    Mixer", "    Mix\x1b[31mer"))
    try:
        browser.wait("fxPage.message().includes('Mix')", 60)
    except TimeoutError:
        pass
    message = browser.eval("fxPage.message()")
    result("\\x1b" in message and "\x1b" not in message,
           f"[{flavour}] an error quoting a control byte shows it escaped ({message.splitlines()[0]!r})")
    # Another project dropped while one plays takes its place.
    other = os.path.join(folder, "other.fxp")
    open(other, "w").write(song.replace("steps=4", "steps=8").replace("Steps 58 . 61 .", "Steps 58 . 61 . 63 . 65 ."))
    browser.drop([other, os.path.join(folder, "flat.hlsl")])
    browser.wait("fxPage.inputPath() === '/input/other.fxp'", 60)
    browser.wait("fxPage.firstMoment() >= 0", 30)
    shown = browser.eval("getComputedStyle(document.getElementById('prompt')).display")
    result(browser.eval("fxPage.playing()") and shown == "none",
           f"[{flavour}] another project dropped while one plays takes its place (prompt {shown})")
    logged_reload = any(f"song.fxp:{line}:" in text for kind, text in browser.console if kind in ("error", "warning"))
    result(logged_reload, f"[{flavour}] the error is in the page's console too")

    # The shipped project's folder dropped, then one of its shader texts
    # broken: the error names the file and line (a device that compiles is
    # needed: the null device takes any text).
    if browser.eval("fxPage.device()") != "null":
        import shutil
        shipped = os.path.join(work, "shipped-project")
        shutil.rmtree(shipped, ignore_errors=True)
        shutil.copytree(os.path.join(ROOT, "project"), shipped)
        files = [os.path.join(dp, f) for dp, _, fs in os.walk(shipped) for f in fs
                 if f.endswith((".fxp", ".hlsl", ".hlsli"))]
        open_page(browser, server)
        browser.drop([shipped])
        browser.wait("fxPage.firstMoment() >= 0", 300)
        test = os.path.join(shipped, "shaders", "test.hlsl")
        lines = open(test).read().split("\n")
        lines.insert(1, "    no_such_thing;")
        open(test, "w").write("\n".join(lines))
        browser.drop([shipped])
        try:
            browser.wait("fxPage.message().includes('test.hlsl')", 300)
        except TimeoutError:
            pass
        message = browser.eval("fxPage.message()")
        result("test.hlsl:2" in message and browser.eval("fxPage.playing()"),
               f"[{flavour}] a shader text that does not compile names its place "
               f"({message.splitlines()[0] if message else ''!r})")
    else:
        print(f"web check: [{flavour}] the shader error's place is checked with a drawing device; "
              "this page has the null device")


def timeline_extent(project_text):
    """The last frame of the authoring panel's timeline for a project text,
    from its records as app/overlay_model.cpp reads them: the end of the
    last scene window, of the last block a pattern sounds in (patterns of
    the channels before the Mixer) and the last camera key; and its
    channel lanes."""
    import math
    import re

    def fields(line):
        return {k: int(v) for k, v in re.findall(r"(\w+)=(-?\d+)", line.split("#")[0])}
    last, channels, mixed = 0, 0, False
    for line in project_text.split("\n"):
        word = line.split()[0] if line.split() else ""
        f = fields(line)
        if word == "Channel" and not mixed:
            channels += 1
        elif word == "Mixer":
            mixed = True
        elif word == "Pattern" and not mixed and f.get("tempo") and f.get("steps"):
            cycle = f["steps"] * 44100 * 60 / (f["tempo"] * 4)
            last = max(last, math.floor((f.get("start", 0) + cycle * f.get("repeats", 0)) / 735))
        elif word == "CameraKey":
            last = max(last, f.get("time", 0))
        elif word == "CallBlock" and f.get("windowed"):
            last = max(last, f.get("windowStart", 0) + f.get("windowLength", 0))
    return min(max(last, 60), 35996), channels


def strip_geometry(width, height, lanes):
    """The panel's timeline in a window of width x height pixels, as
    app/overlay_panel.cpp lays it out with ImGui's default style (a 13-pixel
    font, window padding 8, frame padding 3 high, item spacing 4 high): the
    band at the bottom holds a status line and a strip of lanes 15 pixels
    high, right of the lanes' names (170 pixels, or a quarter of a narrower
    window). Gives the strip's left edge, its width and the middle of its
    lanes' height. (In a window 640 wide, as tests/overlay_window.sh
    uses, the strip starts at 168 and is 464 wide.)"""
    label = min(170.0, width / 4)
    lane = 13 + 2 * 3 - 4
    panel = (13 + 4) + lane * lanes + 2 * 8 + 4 + 2
    top = max(height - panel, 0) + 8 + 13 + 4
    return 8 + label, max(width - 16 - label, 10.0), top + lane * lanes / 2


def frame_at(x, x0, width, last):
    """The timeline's frame under pixel x (TimelineView::frameAt)."""
    import math
    f = math.floor((x - x0) / max(width, 1.0) * max(1, last) + 0.5)
    return int(min(max(f, 0), last))


def panel_checks(browser, server, flavour, scale=1):
    """The authoring panel in the page: Tab (real key events) hides and
    shows it, and clicks (real mouse events) on its timeline go to the
    frames under them, as in tests/overlay_window.sh. With `scale` device
    pixels to a CSS pixel the canvas has that many more pixels than the
    page's coordinates."""
    last, channels = timeline_extent(open(os.path.join(ROOT, "project", "fx.fxp")).read())
    open_page(browser, server, "?from=75")
    if scale != 1:
        # The page sizes its canvas once, when the engine has loaded: again.
        browser.call("Emulation.setDeviceMetricsOverride", width=0, height=0, deviceScaleFactor=scale, mobile=False)
        browser.eval("window.fxBeforeReload = true")
        browser.call("Page.reload")
        browser.wait("window.fxPage !== undefined && !window.fxBeforeReload", 60)
        browser.eval("fxPage.ready()", 120)
    flavour = f"{flavour}{'' if scale == 1 else f', {scale} device pixels a CSS pixel'}"
    browser.eval("fxPage.start()", 120)
    browser.wait("fxPage.firstMoment() >= 0", 120)
    cw, ch, left, top, cssw, cssh = browser.eval(
        "(() => { const c = document.getElementById('canvas'), r = c.getBoundingClientRect();"
        " return [c.width, c.height, r.left, r.top, r.width, r.height]; })()")
    x0, width, y = strip_geometry(cw, ch, channels + 2)

    def settled(timeout=120):
        """The moment once it has stood still for a second."""
        end = time.time() + timeout
        seen = browser.eval("fxPage.moment()")
        while time.time() < end:
            time.sleep(1)
            now = browser.eval("fxPage.moment()")
            if now == seen:
                return now
            seen = now
        return seen

    def click(x, wait_for):
        """A click at page point (x, the strip's middle) as a person makes it
        (the pointer moved there, pressed, released); the moment after it."""
        cy = top + y * cssh / ch
        browser.call("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=cy, button="none")
        browser.click(x, cy)
        if wait_for is not None:
            try:
                browser.wait(f"fxPage.moment() === {wait_for}", 120)
            except TimeoutError:
                pass
        else:
            time.sleep(2)
        return settled()

    browser.key(" ", "Space", 32)
    paused = settled()
    result(paused >= 4500 and browser.eval("fxPage.playing()"),
           f"[{flavour}] Space pauses the player (at f{paused})")
    # Page points (whole CSS pixels, as mouse events give them) near a
    # quarter and three quarters of the way along, and the canvas pixels
    # under them.
    quarter_x, three_x = (round(left + (x0 + width * q) * cssw / cw) for q in (0.25, 0.75))
    quarter, three = (frame_at(int((x - left) * cw / cssw), x0, width, last) for x in (quarter_x, three_x))
    result(ch / cssh == scale and cw / cssw == scale,
           f"[{flavour}] the canvas has {cw}x{ch} pixels for its {cssw}x{cssh} in the page")
    got = click(quarter_x, quarter)
    result(got == quarter, f"[{flavour}] a click a quarter of the way along the timeline (page x {quarter_x} over "
           f"a {cw}x{ch} canvas, frames 0..{last}) goes to f{quarter}: f{got}")
    browser.key("Tab", "Tab", 9)
    hidden = click(three_x, None)
    result(hidden == got, f"[{flavour}] with the panel hidden by Tab a click there does not seek: "
           f"f{got} -> f{hidden}")
    browser.key("Tab", "Tab", 9)
    got = click(three_x, three)
    result(got == three, f"[{flavour}] shown again by Tab, a click three quarters of the way along "
           f"(page x {three_x}) goes to f{three}: f{got}")


def handle_checks(browser, server, flavour):
    """Files opened through handles of the origin's private file system, as
    the page's picker and drop give them: a save through the handle reloads
    once, a broken save is a failed reload."""
    song, shader = flat_song()
    open_page(browser, server)
    save = """async (name, text) => {
        const root = await navigator.storage.getDirectory();
        const handle = await root.getFileHandle(name, { create: true });
        const w = await handle.createWritable();
        await w.write(text);
        await w.close();
        return handle;
    }"""
    browser.eval(f"window.fxSave = {save}; true")
    # Opened as the picker opens them: the bytes, the handle and its time.
    opened = browser.eval(f"""(async () => {{
        const entries = [];
        for (const [name, text] of [["handled.fxp", {json.dumps(song)}], ["flat.hlsl", {json.dumps(shader)}]]) {{
            const handle = await fxSave(name, text);
            const file = await handle.getFile();
            entries.push({{ path: name, bytes: new Uint8Array(await file.arrayBuffer()), handle,
                           lastModified: file.lastModified }});
        }}
        await fxPage.open(entries);
        await fxPage.start();
        return fxPage.playing() && fxPage.inputPath();
    }})()""", 120)
    result(opened == "/input/handled.fxp", f"[{flavour}] a project text opened through file handles plays "
           f"({opened})")
    browser.wait("fxPage.firstMoment() >= 0", 60)
    before = browser.eval("fxPage.reloads()")
    time.sleep(1.5)  # a few looks at the handles that find nothing new
    idle = browser.eval("fxPage.reloads()")
    saved = song.replace("repeats=10", "repeats=11")
    browser.eval(f"fxSave('handled.fxp', {json.dumps(saved)}).then(() => true)")
    try:
        browser.wait(f"fxPage.reloads()[0] > {before[0]}", 30)
    except TimeoutError:
        pass
    time.sleep(1.5)  # later looks find the same file: no second reload
    after = browser.eval("fxPage.reloads()")
    result(idle == before and after == [before[0] + 1, before[1]],
           f"[{flavour}] a save through the handle reloads once (reloads and failures {before} -> {after})")
    broken = song.replace("Oscillator volume=255", "Oscillator volume=")
    line = next(i + 1 for i, l in enumerate(broken.split("\n")) if "Oscillator volume=" in l)
    browser.eval(f"fxSave('handled.fxp', {json.dumps(broken)}).then(() => true)")
    try:
        browser.wait(f"fxPage.reloads()[1] > {after[1]}", 30)
    except TimeoutError:
        pass
    time.sleep(1.5)
    failed_save = browser.eval("fxPage.reloads()")
    message = browser.eval("fxPage.message()")
    result(failed_save == [after[0], after[1] + 1] and f"handled.fxp:{line}:" in message
           and browser.eval("fxPage.playing()"),
           f"[{flavour}] a broken save is a failed reload ({after} -> {failed_save}) naming its place "
           f"({message.splitlines()[0] if message else ''!r}) while the last good version plays on")


def shader_libs_check(native, wasm):
    """Every Shader record of the shipped project text, its @files joined."""
    import re
    project = os.path.join(ROOT, "project")
    texts = []
    for line in open(os.path.join(project, "fx.fxp")):
        m = re.match(r"\s*Shader name=\"([^\"]+)\" source=(@.*)$", line)
        if m:
            texts.append((m.group(1), [p.strip()[1:] for p in m.group(2).split("+")]))
    result(len(texts) >= 8, f"the shipped project text names {len(texts)} shader texts")
    env = dict(os.environ, NODE_PATH=os.environ.get("NODE_PATH", "/usr/share/nodejs"))
    for name, files in texts:
        n = subprocess.run([os.path.abspath(native), *files], cwd=project, capture_output=True)
        w = subprocess.run(["node", "--no-experimental-fetch", os.path.abspath(wasm), *files], cwd=project,
                           capture_output=True, env=env)
        ok = n.returncode == 0 and w.returncode == 0 and n.stdout == w.stdout
        result(ok, f"shader '{name}' through the page's compiler libraries: {len(w.stdout)} bytes of GLSL"
               f"{'' if ok else ' ' + w.stderr.decode(errors='replace')[-300:]}, the native build's "
               f"{len(n.stdout)}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--page", required=True)
    ap.add_argument("--fxtool", required=True)
    ap.add_argument("--fixtures", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--shader-libs", nargs=2, metavar=("NATIVE", "WASM"), required=True)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    streams = os.path.join(a.work, "streams")
    os.makedirs(streams, exist_ok=True)

    shader_libs_check(*a.shader_libs)

    # The references: fxtool audio's bytes.
    refs = {}
    out = os.path.join(a.work, "shipped.wav")
    subprocess.run([a.fxtool, "audio", "--seconds", "30", "-o", out], check=True)
    refs["shipped"] = sha256(out)
    for name in FIXTURE_STREAMS:
        stream = os.path.join(streams, name + ".bin")
        open(stream, "wb").write(gzip.open(os.path.join(a.fixtures, name + ".bin.gz")).read())
        out = os.path.join(a.work, name + ".wav")
        subprocess.run([a.fxtool, "audio", "--stream", stream, "--blocks", "60", "-o", out], check=True)
        refs[name] = sha256(out)
        refs[name + ".wav"] = sha256(os.path.join(a.fixtures, name + ".wav"))

    for isolated, flavour in ((True, "mt"), (False, "st")):
        server = Server(a.page, streams, isolated)
        browser = Browser()
        try:
            for check, args in ((music_checks, [refs]), (live_checks, []), (panel_checks, []),
                                (panel_checks, [2]), (handle_checks, [])):
                try:
                    check(browser, server, flavour, *args)
                except Exception as e:  # a check that could not finish is a failure
                    result(False, f"[{flavour}] {check.__name__}: {e}")
            if isolated:
                try:
                    authoring_checks(browser, server, flavour, a.work)
                except Exception as e:
                    result(False, f"[{flavour}] authoring_checks: {e}")
        finally:
            errors = [t for k, t in browser.console if k == "exception"]
            if errors:
                print("page exceptions:", *errors[:5], sep="\n  ")
            browser.close()
            server.close()
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
