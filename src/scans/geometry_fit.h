#pragma once
// The geometry fit: the detector geometry whose rings pass through the ring
// points (ring_points.h) of a powder standard. Set-up in, result out. A
// nested grid search in five shrinking passes tries geometries (sample
// offsets, beam centre, detector angle, distance) and keeps the one whose
// points lie closest, in 2-theta, to the standard's lines; least squares
// from there give the last digits. The beam's row Yo is not searched: every
// trial finds it from circles fitted through each ring's points seen along
// the beam. How well the points match the standard is judged in the
// geometry found, and so is whether the standard explains the frame (a line
// it predicts shows no ring, a ring of the frame is none of its lines:
// scans/standard_check.h).
//
// Trial geometries are mapped by the same mapping as the frame's pixels
// (MakeDetectorMapping), never through the workspace's geometry cache. The
// search is a pure function of its set-up: it evaluates its trials in
// parallel and gives the same answer for any thread count.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "scans/ring_points.h"
#include "scans/standard_check.h"
#include "workspace/frame_types.h"

namespace orv {

// One geometry tried.
struct TrialGeometry {
    double XOffset = 0, YOffset = 0;   // sample offset (cylinder), pixels; Y along the beam
    double Xo = 0, Yo = 0;             // pixels
    double Angle = 0;                  // detector 2-theta, degrees
    double Distance = 0;               // pixels: sample to detector, the cylinder's radius
};

// The grid's parameters, outermost first.
enum FitParameter { FitXOffset, FitYOffset, FitXo, FitYo, FitAngle, FitDistance, FitParameterCount };
using FitHalfRanges = std::array<int32_t, FitParameterCount>;

// Grid steps either side for the ticked "Vary" boxes: 10 each, Yo never (it
// comes from the circle fits); with more than 20 in all each is divided by
// 1.5 and rounded, again above 30 and again above 40.
FitHalfRanges CalibrationHalfRanges(bool xOffset, bool yOffset, bool xo, bool angle, bool distance);

struct CalibrationSetup {
    GeometryKey Detector;   // the detector as mapped (shape, frame, tilt plane, ...)
    double PixelSize = 1;   // mm per pixel along the cylinder
    TrialGeometry Start;
    FitHalfRanges HalfRange{};
    bool VaryXo = false, VaryYo = false, VaryXOffset = false, VaryYOffset = false;
    std::vector<CalibrationRing> Rings;
    // For the check that the standard explains the frame once the fit is done.
    FittedStandard Standard;
    int32_t PointCount() const;
};

// The geometry key of a trial: the detector's, with the trial's centre,
// angle, distance and offsets.
GeometryKey TrialKey(const CalibrationSetup& setup, const TrialGeometry& trial);

// One trial: each ring's points mapped to the laboratory, a circle fitted
// through them as seen along the beam moves Yo (when Yo varies), and the
// residual sums every point's distance in 2-theta from the standard's nearest
// ring. `Yo` is the trial's estimate of the beam's row: the mean of the rows
// the rings' circles gave, each ring weighing by its points.
struct TrialOutcome {
    double Residual = 0;
    double Yo = 0;
};
TrialOutcome EvaluateTrial(const CalibrationSetup& setup, const TrialGeometry& trial);

struct CalibrationResult {
    bool Completed = false;   // false: stopped before its end
    TrialGeometry Best;
    double Residual = std::numeric_limits<double>::infinity();   // sum of |2-theta - line| over the points
    int32_t Points = 0;       // ring points used
    int32_t Rings = 0;        // rings with points
    int64_t Trials = 0;       // geometries tried
    // Whether the standard matches the frame. A fit that matches has its
    // points on the lines, a median of at most MaxCalibrationMisfit ring
    // widths off (|2-theta - line| / the ring's width), and shows a ring for
    // the strongest line that the frame shows over at least 60 degrees of
    // psi (a standard that matches one ring of the frame by chance fits it
    // alone). MissingLine is that line's 2-theta when it shows none.
    double Misfit = 0;
    double MissingLine = 0;
    static constexpr double MaxCalibrationMisfit = 0.5;
    bool Matches() const { return Misfit <= MaxCalibrationMisfit && MissingLine == 0; }
};

// The five passes (grid steps 1, 1/4, 1/16, 1/48, 1/200 of 5 pixels and 0.25
// degrees), each centred on the best so far. A trial wins when strictly
// better than every earlier one (the start geometry being the best so far at
// +infinity), so that equal residuals keep the first in grid order. From the
// best trial, least squares over the varied parameters (each point measured
// from the line nearest it there; points farther than five robust standard
// deviations left out) move the geometry on while the sum of squares falls.
// `progress` gets the percentage after each pass; `stop` ends the search
// early (Completed false).
CalibrationResult FitDetectorGeometry(const CalibrationSetup& setup,
                                      const std::function<void(int percent)>& progress = {},
                                      const std::atomic<bool>* stop = nullptr);

// Whether the standard explains the frame in the fitted geometry
// (scans/standard_check.h), at the median width of the rings with points.
StandardCheck CheckFittedStandard(const FrameStore& frame, const CalibrationSetup& setup,
                                  const CalibrationResult& result);

} // namespace orv
