#!/usr/bin/env python3
"""Writes the seeds of lzma_diff_fuzz into the folder given: every method-14
and method-95 entry of tests/fixtures/lzma in the target's input form (three
bytes of switches and parameters, then the stream), and a few inputs that have
liblzma compress a piece of text first."""
import os
import struct
import sys
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, "..", "tests", "fixtures", "lzma")
target = sys.argv[1]
os.makedirs(target, exist_ok=True)
count = 0
for name in sorted(os.listdir(fixtures)):
    if not name.endswith(".zip"):
        continue
    data = open(os.path.join(fixtures, name), "rb").read()
    for info in zipfile.ZipFile(os.path.join(fixtures, name)).infolist():
        o = info.header_offset
        n, e = struct.unpack("<HH", data[o + 26:o + 30])
        stream = data[o + 30 + n + e:o + 30 + n + e + info.compress_size]
        if info.file_size > 1 << 20:
            continue  # the 16 MiB of zeros: the target compares at most 4 MiB
        if info.compress_type == 14:
            seed = bytes([0x04, 0, 0]) + stream[4:]  # the properties and the raw stream
        elif info.compress_type == 95:
            seed = bytes([0x05, 0, 0]) + stream
        else:
            continue
        open(os.path.join(target, "seed-%d" % count), "wb").write(seed[:65536])
        count += 1
text = open(os.path.join(fixtures, "README.md"), "rb").read()
for switches, preset, layout in ((0x02, 6, 0), (0x03, 0, 1), (0x07, 0x19, 2 | 4 << 2), (0x03, 3, 3 | 1 << 2)):
    open(os.path.join(target, "seed-%d" % count), "wb").write(bytes([switches, preset, layout]) + text)
    count += 1
