#!/usr/bin/python3
"""Every standard fitted to frames of every standard: which fits the program
applies and which it refuses, and why (FITTOSTD in an unattended run).

Frames, all rendered by pyFAI (tools/render_calibration_frames.py; none by
the program's geometry): for each of the four standards (Si, LaB6, CeO2,
corundum; Mo K-alpha 1 unless said) a set of variants rendered here, the
frames of tests/data/calibration, and two ring frames of tests/data/centre
(LaB6 rings every few pixels; CeO2 rings as arcs, Cu K-alpha). Each frame is
fitted with each of the four standards from a start 3 per cent too far,
5 pixels off in both centre coordinates and 0.3 degree off in angle (the
script `FITTOSTD <formula> 1 1 1 1 0 0 0 1 1 2 1`, then `SAVESETF`), by
every build given.

A fit with the frame's own standard must end with status 0, and be as
exact as before (the distance in per cent, the centre in pixels); one with
another standard must end with status 1.

Usage: standard_check_sweep.py [--only=TEXT] BUILD_DIR [BUILD_DIR ...]
  one column per build, in the order given; --only: the frames whose name
  holds TEXT
"""
import json
import os
import shutil
import sys
import tempfile

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, HERE)
import render_calibration_frames as render  # noqa: E402
from calibration_accuracy import read_orv, run_fit  # noqa: E402

STANDARDS = ("Si", "LaB6", "CeO2", "Al2O3")
CU = 1.5406
CU_ALPHA2 = dict(Landa=1.54439, share=0.5)
MO_ALPHA2 = dict(Landa=0.71359, share=0.5)


def variants(standard, n):
    """(name, frame description) of the frames rendered for one standard."""
    base = dict(width=400, height=400, pixel=0.1, Landa=render.MO, Distance=40.0, Xo=200.3, Yo=198.6,
                TwoThetaD=0.0, standard=standard, sigma=0.1)
    seed = 500 + 20 * n
    return [
        ("plain", dict(base, style="noise-free", seed=seed)),
        ("plain_noise", dict(base, style="counting", seed=seed + 1)),
        ("gaps_stop_noise", dict(base, style="counting", beamstop=render.STOP_MASKED, gaps=render.GAPS, hot=20,
                                 seed=seed + 2)),
        ("shadow_dead", dict(base, style="noise-free", beamstop=render.STOP_SHADOW, gaps=render.GAPS, dead=0.003,
                             hot=20, seed=seed + 3)),
        ("edge_weak_polarised", dict(base, style="weak", Xo=14.3, Yo=180.4, polarisation=0.95, seed=seed + 4)),
        ("tilt25_noise", dict(base, style="counting", Xo=12.1769, Yo=201.2, TwoThetaD=25.0, seed=seed + 5)),
        ("cu_near_noise", dict(base, style="counting", Landa=CU, Distance=20.0, beamstop=render.STOP_MASKED,
                               seed=seed + 6)),
        ("short_far", dict(base, style="noise-free", Landa=0.31, Distance=60.0, gaps=render.GAPS, seed=seed + 7)),
        ("cu_doublet_noise", dict(base, style="counting", Landa=CU, Distance=20.0, doublet=CU_ALPHA2, seed=seed + 8)),
        ("trend_noise", dict(base, style="counting", trend=25.0, seed=seed + 9)),
        ("gaps_zero_noise", dict(base, style="counting", gaps=dict(render.GAPS, value=0), seed=seed + 10)),
        ("sharp", dict(base, style="noise-free", sigma=0.03, Distance=80.0, seed=seed + 11)),
        ("broad_noise", dict(base, style="counting", sigma=0.25, seed=seed + 12)),
        ("mo_doublet_sharp", dict(base, style="counting", sigma=0.03, Distance=60.0, doublet=MO_ALPHA2,
                                  seed=seed + 13)),
    ]


def frames():
    """(name, image, truth, standard) of every frame."""
    for n, standard in enumerate(STANDARDS):
        for name, f in variants(standard, n):
            image, meta = render.render(f, None, seed=f["seed"])
            truth = dict(meta["geometry"], DSize=meta["DSize"])
            yield "%s_%s" % (standard, name), image, truth, standard
    data = os.path.join(ROOT, "tests", "data")
    for orv in sorted(os.listdir(os.path.join(data, "calibration"))):
        if orv.endswith(".orv"):
            name = orv[:-4]
            image, truth = read_orv(os.path.join(data, "calibration", orv))
            meta = json.load(open(os.path.join(data, "calibration", name + ".json")))
            yield name, image, truth, meta["standard"]
    for name, standard in (("dense_mo_256", "LaB6"), ("textured_256", "CeO2")):
        meta = json.load(open(os.path.join(data, "centre", name + ".json")))
        g = meta["geometry"]
        image = numpy.fromfile(os.path.join(data, "centre", name + ".i32"), "<i4").reshape(g["FrameHeight"],
                                                                                          g["FrameWidth"])
        truth = {k: g[k] for k in ("Landa", "Distance", "DSize", "Xo", "Yo", "TwoThetaD")}
        yield name, image, truth, standard


def fit(program, image, truth, standard, folder):
    """(status, the line of standard error that says why, fitted geometry or None, seconds)."""
    status, stderr, result, seconds = run_fit(program, image, truth, standard, folder)
    reason = next((l for l in stderr.splitlines() if "match" in l or "fit" in l.lower()), "")
    return status, reason, result, seconds


def main():
    builds = [os.path.abspath(b) for b in sys.argv[1:] if not b.startswith("--")] or [os.path.join(ROOT, "build")]
    only = [a[len("--only="):] for a in sys.argv[1:] if a.startswith("--only=")]
    folder = tempfile.mkdtemp(prefix="orv-standard-check-")
    tally = {b: {"right applied": 0, "right refused": 0, "wrong applied": 0, "wrong refused": 0} for b in builds}
    try:
        print("machine: %d cores, load average %s" % (os.cpu_count(),
                                                     " ".join(open("/proc/loadavg").read().split()[:3])))
        for name, image, truth, own in frames():
            if only and not any(o in name for o in only):
                continue
            for standard in STANDARDS:
                cells = []
                for build in builds:
                    status, reason, result, seconds = fit(os.path.join(build, "orvantide"), image, truth, standard,
                                                          folder)
                    right = standard == own
                    key = ("right " if right else "wrong ") + ("applied" if status == 0 else "refused")
                    tally[build][key] += 1
                    if status == 0 and result:
                        cells.append("applied %+.4f %%, %+.3f, %+.3f px, %.2f s" % (
                            (result["Distance"] / truth["Distance"] - 1) * 100, result["Xo"] - truth["Xo"],
                            result["Yo"] - truth["Yo"], seconds))
                    else:
                        cells.append("refused (%s)" % reason.replace("orvantide: ", "")[:150])
                mark = "" if standard == own else " (wrong)"
                print("%-28s %-6s%-8s | %s" % (name, standard, mark, " | ".join(cells)))
                sys.stdout.flush()
        for build in builds:
            print(build, tally[build])
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
