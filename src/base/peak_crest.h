#pragma once
// Where a peak's crest lies between the pixels or bins that sample it: the
// estimates every part of the program uses to place a ring, a profile's
// peak or a score's maximum more finely than its samples. Each estimate
// works on samples its caller has chosen about a peak it has found; none
// looks for the peak itself.

#include <optional>
#include <vector>

namespace orv {

// The vertex of the parabola through three equally spaced values, the
// largest in the middle: the crest's offset from the middle sample, in
// sample steps, kept within half a step; 0 where the three do not bend down
// (a flat top, a shoulder). For smooth maxima sampled finely (scores of
// neighbouring trials, correlations).
double ParabolaVertex(double before, double top, double after);

// The vertex of the parabola through the logarithms of the three values
// above `floor`: exact for a Gaussian over a flat background `floor`,
// however narrow the peak against the sampling. Where a neighbour does not
// stand above the floor, ParabolaVertex of the values themselves. For a
// peak a few samples wide on a profile with no noise to speak of.
double GaussianVertex(double before, double top, double after, double floor);

// One sample of a profile: where it lies, its mean value there and how much
// it weighs (the pixels it holds).
struct ProfileSample {
    double At = 0, Value = 0, Weight = 0;
};

// The crest of a peak over a flat floor, for a profile of equal bins about a
// peak whose width is not known: the centroid of the bins above the lowest
// of them within `window` bins either side of the crest, each bin weighing
// by its value above that floor alone (so that a bin of few pixels, at a
// frame's edge or a mask, pulls no more than a full one), the window
// centred again on each new crest until it moves less than a hundredth of
// a bin, at most 8 times. Bin k of `bins` covers first + k step ..
// first + (k + 1) step, At the mean position of what it holds (a bin of
// weight 0 holds nothing). None when nothing in the window stands above
// the floor or the crest would lie farther than `reach` from `start`.
std::optional<double> CentroidOverFloor(const std::vector<ProfileSample>& bins, double first, double step,
                                        double start, int window, double reach);

// The crest of a peak over a straight background, for noisy profiles of any
// width (a ring across a psi bin or row). The region within `reach` of the
// crest is integrated above the background by the trapezoid rule (its ends
// interpolated), so that neither the samples' spacing nor a missing sample
// weighs; the crest moves to the region's centroid and the region with it,
// at most `iterations` times. The background is a line fitted, each sample
// weighing by its weight, to the samples beside the region (a level when
// they lie on one side only). `profile` lies in increasing At. Not found
// when the profile does not reach across the region on both sides, no
// sample lies beside it, or nothing stands above the background.
struct LineCentroid {
    bool Found = false;
    double Crest = 0;
    double Level = 0, Slope = 0;   // the background: Level + Slope (At - Crest)
    double Area = 0;               // the region's integral above the background
    // The samples beside the region, their summed weights, the weighted sum
    // of their squared distances from the line, and the line's parameters
    // (2, or 1 for a level): what the background's scatter is judged from.
    int FlankSamples = 0, FlankParameters = 0;
    double FlankWeight = 0, FlankScatter = 0;
    double Background(double at) const { return Level + Slope * (at - Crest); }
};
LineCentroid CentroidOverLine(const std::vector<ProfileSample>& profile, double start, double reach, int iterations);

} // namespace orv
