#!/usr/bin/python3
"""Powder frames of the calibration standards rendered with pyFAI, for the
accuracy tests of the geometry fit (tests/data/calibration) and its bench
(bench/calibration_accuracy.py), and for the check that the fitted standard
explains the frame (bench/standard_check_sweep.py).

Every pixel's 2-theta comes from pyFAI's AzimuthalIntegrator (twoThetaArray),
never from this program's geometry; the rings' d-spacings come from pyFAI's
Cell with the certified lattice constants, and their heights from the
published relative intensities of the lines. Each ring is a Gaussian in
2-theta evaluated at the pixel centres, over a smooth background. A frame is
written as NAME.orv (the program's own frame layout: nine int32 -- 12345,
Landa, TwoThetaD, Distance, DSize each x 10000, width, height, Xo, Yo each
x 10000 -- then the rows) and NAME.json (the true geometry in the program's
terms and in pyFAI's, and how the frame was made).

Frames may also carry what real detectors show: a beam stop (a disc on the
direct beam and an arm from it to the right edge, masked as -1 or as a
shadow that lets 3 per cent through), the gaps between the modules of a
hybrid-pixel detector (rows 7 and columns 17 pixels wide, masked as -1),
dead pixels (0), hot pixels (60000), the polarisation of a synchrotron beam
(pyFAI's polarization factor) and the lines a shipped pattern leaves out
(drawn at the most the published pattern gives them).

Convention mapping (see tests/data/geometry/README.md): pixel size
p = DSize / FrameSize mm; poni1 = (Yo - 0.5) p, poni2 = (Xo - 0.5) p;
rot1 = -TwoThetaD for a horizontal tilt; dist = Distance.

Usage: render_calibration_frames.py [FOLDER]   (default tests/data/calibration)
"""
import json
import os
import sys

import numpy
import pyFAI
import pyFAI.azimuthalIntegrator
import pyFAI.calibrant

MO, CU = 0.7093, 1.5406

# Certified lattice constants (angstrom) and the published lines (hkl,
# relative intensity) of the standards.
STANDARDS = {
    "Si": (lambda: pyFAI.calibrant.Cell.diamond(5.431179),
           [((1, 1, 1), 100), ((2, 2, 0), 55), ((3, 1, 1), 30), ((4, 0, 0), 6), ((3, 3, 1), 11),
            ((4, 2, 2), 12), ((5, 1, 1), 6), ((4, 4, 0), 3), ((5, 3, 1), 7), ((6, 2, 0), 8), ((5, 3, 3), 3)]),
    "LaB6": (lambda: pyFAI.calibrant.Cell.cubic(4.156826, "P"),
             [((1, 0, 0), 60), ((1, 1, 0), 100), ((1, 1, 1), 41), ((2, 0, 0), 23), ((2, 1, 0), 53),
              ((2, 1, 1), 24), ((2, 2, 0), 11), ((3, 0, 0), 31), ((3, 1, 0), 16), ((3, 1, 1), 6)]),
    "CeO2": (lambda: pyFAI.calibrant.Cell.cubic(5.411651, "F"),
             [((1, 1, 1), 100), ((2, 0, 0), 29), ((2, 2, 0), 51), ((3, 1, 1), 44), ((2, 2, 2), 5),
              ((4, 0, 0), 5), ((3, 3, 1), 15), ((4, 2, 0), 8), ((4, 2, 2), 12), ((5, 1, 1), 9)]),
    "Al2O3": (lambda: pyFAI.calibrant.Cell.hexagonal(4.759397, 12.99237),
              [((0, 1, 2), 75), ((1, 0, 4), 90), ((1, 1, 0), 40), ((1, 1, 3), 100), ((0, 2, 4), 45),
               ((1, 1, 6), 80), ((0, 1, 8), 8), ((2, 1, 4), 30), ((3, 0, 0), 50), ((1, 0, 10), 16),
               ((1, 1, 9), 8)]),
}
# Lines of the standard that its shipped pattern leaves out (published at 6
# or less), drawn at 6 on frames that ask for them.
LEFT_OUT = {
    "Al2O3": [((0, 0, 6), 6), ((2, 0, 2), 6), ((2, 1, 1), 6), ((1, 2, 2), 6), ((1, 2, 5), 6), ((2, 0, 8), 6)],
}

# name: frame size, pixel (mm), geometry (program's terms), standard, ring
# sigma (degrees), noise. Noise-free frames carry strong rings so that
# rounding to whole counts does not matter; noisy ones are drawn as counts.
FRAMES = {
    "flat_si": dict(width=400, height=400, pixel=0.1, Landa=MO, Distance=40.0, Xo=200.3, Yo=198.6,
                    TwoThetaD=0.0, standard="Si", sigma=0.1),
    "tilt25_lab6": dict(width=400, height=400, pixel=0.1, Landa=MO, Distance=40.0, Xo=12.1769, Yo=201.2,
                        TwoThetaD=25.0, standard="LaB6", sigma=0.1),
    "offcentre_ceo2": dict(width=400, height=320, pixel=0.1, Landa=MO, Distance=40.0, Xo=70.4, Yo=250.8,
                           TwoThetaD=0.0, standard="CeO2", sigma=0.1),
}
NOISE_FREE = dict(height=10000.0, background=(50.0, 200.0, 8.0))
COUNTING = dict(height=600.0, background=(20.0, 60.0, 8.0))
# Rings 120 counts high at relative intensity 100: the weak lines are lost in the noise.
WEAK = dict(height=120.0, background=(30.0, 40.0, 8.0))

# Frames for the check that the fitted standard explains the frame, written
# as they are named (counting noise where the name ends in _noise).
STOP_MASKED = dict(kind="masked", radius=8, half_width=3)
STOP_SHADOW = dict(kind="shadow", radius=8, half_width=3, transmission=0.03)
GAPS = dict(module_rows=78, gap_rows=7, module_columns=120, gap_columns=17)
CHECK_FRAMES = {
    # Silicon behind a masked beam stop and module gaps, with hot pixels.
    "gaps_si_noise": dict(width=256, height=256, pixel=0.15, Landa=MO, Distance=35.0, Xo=126.4, Yo=131.7,
                          TwoThetaD=0.0, standard="Si", sigma=0.1, style="counting", beamstop=STOP_MASKED,
                          gaps=GAPS, hot=12, seed=301),
    # Ceria behind the shadow of a beam stop, module gaps, dead pixels; no noise.
    "gaps_ceo2": dict(width=256, height=256, pixel=0.15, Landa=MO, Distance=35.0, Xo=131.2, Yo=124.9,
                      TwoThetaD=0.0, standard="CeO2", sigma=0.1, style="noise-free", beamstop=STOP_SHADOW,
                      gaps=GAPS, dead=0.002, seed=302),
    # Corundum with the lines its pattern leaves out, swung by 10 degrees,
    # behind a masked beam stop and module gaps.
    "gaps_al2o3_noise": dict(width=256, height=256, pixel=0.15, Landa=MO, Distance=35.0, Xo=70.8, Yo=127.3,
                             TwoThetaD=10.0, standard="Al2O3", sigma=0.1, style="counting", beamstop=STOP_MASKED,
                             gaps=GAPS, left_out=True, seed=303),
    # LaB6 with the beam near the left edge (half rings), weak rings in
    # counting noise and a polarised beam.
    "edge_lab6_noise": dict(width=256, height=256, pixel=0.15, Landa=MO, Distance=35.0, Xo=9.6, Yo=129.2,
                            TwoThetaD=0.0, standard="LaB6", sigma=0.1, style="weak", polarisation=0.95, seed=304),
}
STYLES = {"noise-free": (NOISE_FREE, False), "counting": (COUNTING, True), "weak": (WEAK, True)}


def integrator(f, shape):
    p = f["pixel"] / 1000
    ai = pyFAI.azimuthalIntegrator.AzimuthalIntegrator(
        dist=f["Distance"] / 1000, poni1=(f["Yo"] - 0.5) * p, poni2=(f["Xo"] - 0.5) * p,
        rot1=-numpy.radians(f["TwoThetaD"]), rot2=0.0, rot3=0.0, pixel1=p, pixel2=p,
        wavelength=f["Landa"] * 1e-10)
    ai.detector.max_shape = shape
    return ai


def ring_lines(standard, landa, left_out=False):
    """(2-theta in degrees, relative intensity) of the published lines."""
    make_cell, lines = STANDARDS[standard]
    cell = make_cell()
    out = []
    for hkl, intensity in lines + (LEFT_OUT.get(standard, []) if left_out else []):
        d = cell.d(hkl)
        s = landa / (2 * d)
        if s < 1:
            out.append((numpy.degrees(2 * numpy.arcsin(s)), intensity))
    return out


def beam_stop(f, shape, stop):
    """The pixels behind a beam stop: a disc on the direct beam and an arm
    from it to the right edge (with a tilt the beam lies D tan(TwoThetaD)
    from Xo)."""
    rows = numpy.arange(1, shape[0] + 1)[:, None]
    cols = numpy.arange(1, shape[1] + 1)[None, :]
    bx = f["Xo"] + f["Distance"] / f["pixel"] * numpy.tan(numpy.radians(f["TwoThetaD"]))
    by = f["Yo"]
    return (((numpy.abs(rows - by) <= stop["half_width"]) & (cols >= bx))
            | ((rows - by) ** 2 + (cols - bx) ** 2 <= stop["radius"] ** 2))


def module_gaps(shape, gaps):
    """The pixels between the modules: rows and columns after each module."""
    rows = numpy.arange(shape[0])[:, None] % (gaps["module_rows"] + gaps["gap_rows"]) >= gaps["module_rows"]
    cols = numpy.arange(shape[1])[None, :] % (gaps["module_columns"] + gaps["gap_columns"]) >= gaps["module_columns"]
    return rows | cols


def render(f, counting, seed=0):
    """The frame as int32 rows (row j - 1, column i - 1) and its description."""
    shape = (f["height"], f["width"])
    ai = integrator(f, shape)
    tth = numpy.degrees(ai.twoThetaArray(shape))
    style, counting = STYLES[f["style"]] if "style" in f else (COUNTING if counting else NOISE_FREE, counting)
    b0, b1, b2 = style["background"]
    model = b0 + b1 * numpy.exp(-tth / b2)
    lines = ring_lines(f["standard"], f["Landa"], f.get("left_out", False))
    drawn = list(lines)
    if "trend" in f:
        # Heights falling with 2-theta, as another wavelength or detector shows them.
        drawn = [(t, i * numpy.exp(-(t - lines[0][0]) / f["trend"])) for t, i in drawn]
    if "doublet" in f:
        # The K-alpha-2 companion of every line, at its wavelength and share.
        second = ring_lines(f["standard"], f["doublet"]["Landa"], f.get("left_out", False))
        drawn += [(t, i * f["doublet"]["share"]) for (t, _), (_, i) in zip(second, list(drawn))]
    for t, intensity in drawn:
        x = (tth - t) / f["sigma"]
        model += style["height"] * intensity / 100 * numpy.exp(-0.5 * x * x)
    if "polarisation" in f:
        model *= ai.polarization(shape, factor=f["polarisation"])
    stop = f.get("beamstop")
    masked = numpy.zeros(shape, bool)
    if stop:
        if stop["kind"] == "masked":
            masked |= beam_stop(f, shape, stop)
        else:
            model[beam_stop(f, shape, stop)] *= stop["transmission"]
    if "gaps" in f:
        if f["gaps"].get("value") is None:
            masked |= module_gaps(shape, f["gaps"])
        else:
            model[module_gaps(shape, f["gaps"])] = f["gaps"]["value"]
    if counting:
        image = numpy.random.default_rng(seed).poisson(model)
    else:
        image = numpy.rint(model)
    if "dead" in f or "hot" in f:
        pick = numpy.random.default_rng(seed + 1000)
        dead = pick.random(shape) < f.get("dead", 0)
        image[dead] = 0
        hot = pick.integers(0, shape[0] * shape[1], f.get("hot", 0))
        image.flat[hot] = 60000
    image[masked] = -1
    frame_size = max(shape)
    meta = {
        "geometry": {k: f[k] for k in ("Landa", "Distance", "Xo", "Yo", "TwoThetaD")},
        "FrameWidth": f["width"], "FrameHeight": f["height"], "DSize": f["pixel"] * frame_size,
        "standard": f["standard"], "sigma_deg": f["sigma"],
        "rings_2theta_deg": [t for t, _ in lines],
        "pyfai_geometry": {"dist": ai.dist, "poni1": ai.poni1, "poni2": ai.poni2, "rot1": ai.rot1,
                           "rot2": ai.rot2, "rot3": ai.rot3, "pixel1": ai.pixel1, "pixel2": ai.pixel2,
                           "wavelength": ai.wavelength},
        "model": "background b0 + b1 exp(-2theta/b2) plus Gaussians in 2-theta at the pixel centres",
        "background_b0_b1_b2": list(style["background"]), "ring_height_at_100": style["height"],
        "noise": "Poisson, numpy default_rng(%d)" % seed if counting else "none (rounded to whole counts)",
        "pyfai_version": pyFAI.version, "numpy_version": numpy.__version__,
    }
    damage = {k: f[k] for k in ("beamstop", "gaps", "dead", "hot", "polarisation", "left_out", "trend", "doublet")
              if k in f}
    if damage:
        meta.update(damage=damage, masked_pixels=int(masked.sum()))
    return image.astype(numpy.int32), meta


def orv_bytes(image, geometry, dsize):
    """The frame in the program's own layout, the header holding `geometry`."""
    height, width = image.shape
    head = [12345, geometry["Landa"], geometry["TwoThetaD"], geometry["Distance"], dsize]
    header = [int(round(v * 10000)) if k else v for k, v in enumerate(head)]
    header += [width, height, int(round(geometry["Xo"] * 10000)), int(round(geometry["Yo"] * 10000))]
    return numpy.array(header, dtype="<i4").tobytes() + image.astype("<i4").tobytes()


def write_frame(folder, name, image, meta, geometry=None):
    with open(os.path.join(folder, name + ".orv"), "wb") as out:
        out.write(orv_bytes(image, geometry or meta["geometry"], meta["DSize"]))
    with open(os.path.join(folder, name + ".json"), "w") as out:
        json.dump(meta, out, indent=1)
        out.write("\n")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "tests",
                                                               "data", "calibration")
    os.makedirs(folder, exist_ok=True)
    for n, (name, f) in enumerate(FRAMES.items()):
        for counting in (False, True):
            image, meta = render(f, counting, seed=100 + n)
            write_frame(folder, name + ("_noise" if counting else ""), image, meta)
    for name, f in CHECK_FRAMES.items():
        image, meta = render(f, None, seed=f["seed"])
        write_frame(folder, name, image, meta)


if __name__ == "__main__":
    main()
