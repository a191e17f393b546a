#!/usr/bin/env python3
"""Writes an input of loop_fuzz from a readable state and key string.

loop_fuzz reads its state from the end of the input, one field after another, in the order
below, and takes the key bytes from the front. Each value is one selector byte: below 0x80 it
picks from the target's table of special values, from 0x80 on the raw bits follow.

  loopseed.py OUT KEYS ZOOM STEP PROJ PASSES [x,y,z,vx,vy,vz,m,ro ...]

ZOOM and STEP are numbers (inf, -inf, nan allowed for ZOOM); PROJ is two letters (xy, zx...).
Example: loopseed.py two.bin '++--xe' 5000 60 xy 200 0,0,0,0,0,0,1e15,2 1e6,0,0,0,0.5,0,3e12,1.5
"""
import struct
import sys


def main():
    out, keys, zoom, step, proj, passes = sys.argv[1:7]
    bodies = [[float(v) for v in b.split(",")] for b in sys.argv[7:]]
    stream = []  # bytes in the order they are consumed

    def integral(value, width):  # most significant byte first, as consumed
        stream.extend(value.to_bytes(width, "big"))

    def double(v):
        stream.append(0x80)
        integral(struct.unpack("<Q", struct.pack("<d", v))[0], 8)

    def single(v):
        stream.append(0x80)
        integral(struct.unpack("<I", struct.pack("<f", v))[0], 4)

    axes = "xyz"
    stream.append(len(bodies))                                  # 0..8
    stream.append(axes.index(proj[0]) * 3 + axes.index(proj[1]))  # 0..8
    stream.append(int(passes) - 1)                              # 1..200
    single(float(zoom))
    double(float(step))
    for b in bodies:
        for v in b:
            double(v)
    with open(out, "wb") as f:
        f.write(keys.encode("latin-1") + bytes(reversed(stream)))


if __name__ == "__main__":
    main()
