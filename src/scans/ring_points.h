#pragma once
// The ring points of the geometry fit: the rings a powder standard puts on
// the frame, and for each of them one point per 5-degree psi bin where the
// frame shows it clearly out of the counting noise of the background beside
// it. A point lies on the ring's crest, at the crest's 2-theta in the bin's
// radial profile. Frame and geometry in, points out: the search that fits
// the geometry to them is geometry_fit.h.

#include <cstdint>
#include <vector>

#include "workspace/frame_types.h"

namespace orv {

struct MineralRecord;

constexpr int MaxCalibrationRings = 100;
constexpr int RingPsiBins = 73;          // psi / 5 rounded: 0..72
constexpr double RingPsiBinWidth = 5.0;  // degrees

// A point of a ring: the frame point (column, row) on its crest in one psi
// bin, the ring's width there (the standard deviation of its profile in
// 2-theta, degrees) and the standard error of the crest's 2-theta from the
// counting noise (degrees).
struct RingPoint {
    double X = 0, Y = 0;
    double Width = 0;
    double Error = 0;
};

struct CalibrationRing {
    double TwoTheta = 0;   // where the standard puts the ring (degrees)
    double Placed = 0;     // where the overlay draws it; its pixels are looked for about it
    double Strength = 0;   // ScanMaxIntensity x relative intensity / 100
    double Width = 0;      // the median of its points' widths (degrees)
    int32_t Covered = 0;   // psi bins in which the frame shows its placed 2-theta
    std::vector<RingPoint> Points;
};

// The rings of a pattern: its lines of d above 0.5 A and relative intensity
// above 3, placed by the overlay's mapping, kept when the placed 2-theta lies
// within low..high. A line within `peakWidth` of the last ring (in the
// standard's 2-theta) replaces it when at least as strong, else is dropped.
// At most 100 rings.
std::vector<CalibrationRing> CalibrationRings(const MineralRecord& pattern, double landa, double scale,
                                              double shift, double low, double high, double peakWidth,
                                              double scanMax);

// Fills each ring's points from the frame's pixels (columns 1..width, rows
// 1..height; masked pixels never count) whose 2-theta lies strictly inside
// low..high, the frame being mapped as `detector` says. A ring is looked for,
// in each psi bin, up to halfway to its nearer neighbour about its placed
// 2-theta (a ring alone a degree or half `peakWidth` either side), where the
// geometry being refined puts it: a radial profile (mean
// counts against 2-theta) shows where it stands highest, and how wide it is.
// About that place the bin's profile is measured finely: the background
// beside the ring, a straight line in 2-theta, and its scatter give the
// counting noise; the bin gives a point only when the ring's counts above
// that background stand `PointSignificance` times its noise clear, without
// its brightest pixel (a lone hot pixel is no ring), when the ring's top
// exceeds `background` (the tool's box) and when the profile is whole on
// both sides of the crest (not cut by the frame's edge, a mask or the
// window). The crest is the centroid over a straight background of the
// profile (peak_crest.h), each slot weighing by its mean counts, so that
// the pixels' spacing in 2-theta biases nothing; the point is the frame
// point on that 2-theta nearest the bin's centroid. Exact integer sums: the
// same points for any thread count.
constexpr double PointSignificance = 5;
void CollectRingPoints(const FrameStore& frame, const GeometryKey& detector, int32_t width, int32_t height,
                       double low, double high, double background, double peakWidth,
                       std::vector<CalibrationRing>& rings);

// The middle of the values (of an even count, the upper middle); 0 for none.
double Median(std::vector<double> values);

} // namespace orv
