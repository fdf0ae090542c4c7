#!/usr/bin/env python3
"""Share of pixels that differ between two PNG pictures of the same size.

    png_diff.py A.png B.png [--threshold T] [--stats]

Prints the share (0 to 1) of pixels whose red, green or blue differs by
more than T (default 24) and exits 0; exits 2 with a message when a file
is not an 8-bit RGB or RGBA PNG or the sizes differ.  With --stats it
prints "mean M max X share S" instead: M the mean absolute difference of
the red, green and blue values (in steps of 1/255), X the largest one, S
the share as above.  Standard library only.
"""
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s: not a PNG file" % path)
    pos, idat, header = 8, [], None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        raise ValueError("%s: no IHDR chunk" % path)
    width, height, depth, color, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(color)
    if depth != 8 or channels is None or interlace:
        raise ValueError("%s: only 8-bit RGB/RGBA, non-interlaced PNGs are read" % path)
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        at = y * (stride + 1)
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + ((a + b) >> 1)) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 255
        rows.append(line)
        prev = line
    return width, height, channels, rows


def main():
    args = sys.argv[1:]
    threshold = 24
    stats = "--stats" in args
    if stats:
        args.remove("--stats")
    if "--threshold" in args:
        i = args.index("--threshold")
        threshold = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    try:
        wa, ha, ca, ra = read_png(args[0])
        wb, hb, cb, rb = read_png(args[1])
    except (OSError, ValueError, zlib.error) as e:
        print(e, file=sys.stderr)
        sys.exit(2)
    if (wa, ha) != (wb, hb):
        print("sizes differ: %dx%d and %dx%d" % (wa, ha, wb, hb), file=sys.stderr)
        sys.exit(2)
    differing, total, largest = 0, 0, 0
    for la, lb in zip(ra, rb):
        for x in range(wa):
            pa, pb = x * ca, x * cb
            d = [abs(la[pa + k] - lb[pb + k]) for k in range(3)]
            total += d[0] + d[1] + d[2]
            largest = max(largest, max(d))
            if max(d) > threshold:
                differing += 1
    share = differing / float(wa * ha)
    if stats:
        print("mean %.4f max %d share %.4f" % (total / float(3 * wa * ha), largest, share))
    else:
        print("%.4f" % share)


if __name__ == "__main__":
    main()
