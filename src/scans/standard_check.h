#pragma once
// Whether a powder standard explains a frame, in the geometry fitted to it.
//
// A fit can land on a wrong standard whose lines are a subset of the frame's
// rings (silicon on a ceria frame: the lattices lie 0.4 per cent apart and
// every silicon line has a ceria twin), or one whose lines include rings the
// frame lacks (ceria on a silicon frame). Its points then lie on lines and
// its misfit is small; only the lines and rings that do not pair up tell.
//
// The frame is binned into a profile of mean counts against 2-theta in the
// fitted geometry (every unmasked pixel, bins a quarter of a ring width
// wide, each without its brightest pixel: a hot pixel would make a spike
// whose scatter hides the rings beside it). A ring is measured at a 2-theta
// t by least squares over t - 4 w .. t + 4 w (w the rings' width, a
// standard deviation in 2-theta): a Gaussian of width w centred on t over a
// straight background, each bin weighing by its pixels. Its amplitude is
// the ring's height above the background in counts a pixel; its error comes
// from the frame's counting noise, the largest of the background's counts
// (Poisson), the profile's scatter about the fit and 1 count a pixel. A
// 2-theta with no pixels within a width of it, or none beyond two widths on
// either side, is not on the frame and is not judged.
//
// The pattern's scale: each line the frame shows (amplitude at least 3
// errors) gives counts per unit of relative intensity; the scale at a
// 2-theta is the median of the three such lines nearest to it, so that a
// trend of the counts with 2-theta (polarisation, the detector's solid
// angle, another wavelength than the one the intensities were published
// for) does not count against a line. A line's predicted amplitude is the
// scale times its relative intensity; where no line shows, the scale is 0.
//
// Strong enough to be seen: a line whose predicted amplitude, divided by 4
// (a line may be that much weaker than its pattern says), is at least 5
// errors. Such a line shows a ring when its amplitude is at least 3 errors
// and at least a sixteenth of the prediction; else it is missing.
//
// A ring the frame shows: a maximum of the amplitude along 2-theta of at
// least 6 errors and at least as strong as the standard's weaker lines (the
// scale times the lower quartile of its lines' relative intensities). A line explains a ring within 3 widths of it,
// and on its high-angle side as far as 3 widths beyond its K-alpha-2
// companion (a wavelength 0.8 per cent longer; silver's is the farthest).
// Of rings within 3 widths of each other the strongest is kept.
//
// Lines and rings are judged within the 2-theta range the fit worked in and
// between the standard's first and last lines: below and beyond them a
// pattern may leave lines out, and near the beam a beam stop's edge or the
// direct beam's tail are no rings. Pure: reads the frame and changes
// nothing; integer sums, the same answer for any thread count.

#include <cstdint>
#include <string>
#include <vector>

#include "workspace/frame_types.h"

namespace orv {

// A line of the standard: d-spacing (angstrom) and relative intensity (0..100).
struct StandardLine {
    double D = 0;
    double Intensity = 0;
};

// The standard as a fit used it: its lines (every one, whatever its
// intensity), the wavelength and the 2-theta range the fit worked in.
struct FittedStandard {
    std::vector<StandardLine> Lines;
    double Landa = 0;
    double Low = 0, High = 0;   // degrees
};

struct StandardCheck {
    std::vector<double> MissingLines;       // 2-theta (degrees) of lines strong enough to be seen that show no ring
    std::vector<double> UnexplainedRings;   // 2-theta (degrees) of rings that no line explains
    bool Explains() const { return MissingLines.empty() && UnexplainedRings.empty(); }
};

// The frame's pixels (columns 1..fitted.Width, rows 1..fitted.Height, cut
// to its intensity plane) mapped by the fitted geometry, against the
// standard's lines at its wavelength (lines of d 0.5 A or less, or beyond
// 180 degrees, count for nothing). `ringWidth`: the rings' width in 2-theta,
// a standard deviation (degrees). Nothing is judged without a width or a
// range.
StandardCheck CheckStandardExplainsFrame(const FrameStore& frame, const GeometryKey& fitted,
                                         const FittedStandard& standard, double ringWidth);

// Why the standard does not explain the frame, naming the lines and rings
// by their 2-theta ("" when it does).
std::string StandardCheckReason(const StandardCheck& check);

} // namespace orv
