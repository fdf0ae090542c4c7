#!/usr/bin/env python3
"""Writes a stream file's bytes as a C array for the page's build:
embed_stream.py STREAM OUT.c (fx_web_stream, fx_web_stream_size)."""
import sys

data = open(sys.argv[1], "rb").read()
with open(sys.argv[2] + ".tmp", "w") as out:
    out.write("/* The assembled project stream, embedded in the page's wasm. */\n")
    out.write("#include <stddef.h>\n")
    out.write("__attribute__((aligned(16))) const unsigned char fx_web_stream[%d] = \"" % (len(data) + 1))
    # A string literal: a compiler reads it far faster than a list of numbers.
    for i, b in enumerate(data):
        if i % 64 == 0:
            out.write("\"\n\"")
        out.write("\\%03o" % b)
    out.write("\";\n")
    out.write("const size_t fx_web_stream_size = %d;\n" % len(data))
import os
os.replace(sys.argv[2] + ".tmp", sys.argv[2])
