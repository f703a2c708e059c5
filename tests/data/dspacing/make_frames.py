#!/usr/bin/python3
"""A silicon frame with counting noise for the d-spacing tests, rendered with
pyFAI by the helpers of tools/render_calibration_frames.py: the geometry of
tests/data/calibration/flat_si on 200 x 200 pixels about the beam, exposed
long enough (rings 20000 counts high at relative intensity 100) that the
crest of the 111 ring in every 5-degree psi row is known to better than
0.01 per cent of its d-spacing from its counts alone.

Usage: make_frames.py [FOLDER] [bench]
  FOLDER  where to write (default: this folder)
  bench   instead, flat_si of tests/data/calibration on 1024 x 1024 pixels (100
          mm from the sample), without noise and with the counting noise of
          the calibration frames, for bench/reductions_bench.cpp
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))
import render_calibration_frames as render  # noqa: E402


def main():
    args = [a for a in sys.argv[1:] if a != "bench"]
    folder = args[0] if args else HERE
    if "bench" in sys.argv[1:]:
        f = render.FRAMES["flat_si"]
        scale = 1024 / 400
        big = dict(f, width=1024, height=1024, Distance=f["Distance"] * scale,
                   Xo=round((f["Xo"] - 0.5) * scale + 0.5, 4), Yo=round((f["Yo"] - 0.5) * scale + 0.5, 4))
        for counting in (False, True):
            image, meta = render.render(big, counting, seed=7)
            render.write_frame(folder, "si_1024" + ("_noise" if counting else ""), image, meta)
        return
    frame = dict(render.FRAMES["flat_si"], width=200, height=200, Xo=100.3, Yo=98.6)
    render.COUNTING["height"] = 20000.0
    image, meta = render.render(frame, True, seed=7)
    render.write_frame(folder, "si_bright_noise", image, meta)


if __name__ == "__main__":
    main()
