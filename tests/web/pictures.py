#!/usr/bin/python3
"""Frames drawn in the page against the GL backend's PNGs of the same
frames: for each frame F, `fxtool video --frames F:F+1` (1280x720) and the
page's player started at F and showing F at its exact time (as ',' and '.'
do), captured from headless Chromium at 1280x720. Prints, per frame, the
mean and the largest difference of the red, green and blue levels and the
share of pixels differing by more than 24; with --max-mean M --max-diff D
it also judges them (exit 1 when a frame is beyond either).

This measures what the page's drawing device gives; with the null device
there is nothing to compare.

pictures.py --page build-web --fxtool build/fxtool --work DIR [FRAME...]
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.realpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "web"))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from cdp import Browser  # noqa: E402
from png_diff import read_png  # noqa: E402


def compare(a_path, b_path):
    wa, ha, ca, pa = read_png(a_path)
    wb, hb, cb, pb = read_png(b_path)
    if (wa, ha) != (wb, hb):
        raise ValueError(f"sizes differ: {wa}x{ha} and {wb}x{hb}")
    total = biggest = over = 0
    for y in range(ha):
        ra, rb = pa[y], pb[y]
        for x in range(wa):
            d = max(abs(ra[x * ca + k] - rb[x * cb + k]) for k in range(3))
            total += sum(abs(ra[x * ca + k] - rb[x * cb + k]) for k in range(3))
            biggest = max(biggest, d)
            over += d > 24
    return total / (wa * ha * 3), biggest, over / (wa * ha)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--page", required=True)
    ap.add_argument("--fxtool", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--max-mean", type=float)
    ap.add_argument("--max-diff", type=int)
    ap.add_argument("--gl", default="swiftshader", help="Chromium's WebGL: swiftshader, or mesa (ANGLE on EGL)")
    ap.add_argument("frames", nargs="*", type=int, default=[300, 2200, 4500, 6600])
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    srv = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "web", "serve.py"), a.page, "--port", "0"],
                           stdout=subprocess.PIPE, text=True)
    url = srv.stdout.readline().strip()
    b = Browser(gl=a.gl)
    bad = 0
    try:
        for f in a.frames:
            ref_dir = os.path.join(a.work, f"gl-{f}")
            subprocess.run([a.fxtool, "video", "--frames", f"{f}:{f + 1}", "-o", ref_dir], check=True,
                           stdout=subprocess.DEVNULL)
            ref = os.path.join(ref_dir, f"frame_{f:05d}.png")
            b.open("about:blank")
            b.call("Emulation.setDeviceMetricsOverride", width=1280, height=720, deviceScaleFactor=1, mobile=False)
            b.call("Page.navigate", url=url + f"index.html?from=f{f}")
            time.sleep(0.5)
            b.wait("window.fxPage !== undefined")
            b.eval("fxPage.ready()")
            if b.eval("fxPage.device()") == "null":
                print("pictures: the page has the null device: nothing is drawn")
                return 1
            b.eval("fxPage.start()")
            b.wait("fxPage.firstMoment() >= 0", 300)
            b.key("Tab", "Tab", 9)  # the overlay hidden
            shown = b.eval(f"fxPage.show({f})")
            b.eval("for (const id of ['bar', 'prompt', 'message']) document.getElementById(id).style.display = 'none';"
                   "new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
            time.sleep(0.2)
            page = os.path.join(a.work, f"page-{f}.png")
            b.screenshot(page)
            mean, biggest, share = compare(ref, page)
            judged = ""
            if a.max_mean is not None and a.max_diff is not None:
                ok = mean <= a.max_mean and biggest <= a.max_diff
                bad += not ok
                judged = " ok" if ok else " BEYOND"
            print(f"frame {f} (shown {shown}): mean {mean:.3f}, largest {biggest}, {share * 100:.3f} % over 24{judged}")
    finally:
        b.close()
        srv.terminate()
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
