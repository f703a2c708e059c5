#include "scans/geometry_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "base/numbers.h"
#include "base/parallel.h"
#include "chart/curve_fit.h"
#include "workspace/geometry.h"

namespace orv {

namespace {

constexpr int MinCircleFitPoints = 4;
constexpr double AngleStep = 0.25;             // degrees per grid step in the first pass
constexpr double LengthStep = 5;               // pixels per grid step in the first pass
constexpr double PassDivisors[] = {1, 4, 16, 48, 200};
constexpr int MaxEdgeWalks = 6;                // times a pass may run again about a best trial on its edge
constexpr double OutlierDeviations = 5;        // robust standard deviations a point may lie off its line
constexpr int MaxLeastSquaresSteps = 60;
constexpr int MinCoveredBins = 12;             // psi bins (60 degrees) in which a line the frame shows must show its ring

bool Cylinder(const GeometryKey& key) { return key.Shape == DetectorShape::Cylinder; }

} // namespace

FitHalfRanges CalibrationHalfRanges(bool xOffset, bool yOffset, bool xo, bool angle, bool distance) {
    FitHalfRanges h{};
    h[FitXOffset] = xOffset ? 10 : 0;
    h[FitYOffset] = yOffset ? 10 : 0;
    h[FitXo] = xo ? 10 : 0;
    h[FitAngle] = angle ? 10 : 0;
    h[FitDistance] = distance ? 10 : 0;
    const int32_t sum = std::accumulate(h.begin(), h.end(), 0);
    for (int32_t limit : {20, 30, 40})
        if (sum > limit)
            for (int32_t& v : h) v = RoundToInt(v / 1.5);
    return h;
}

int32_t CalibrationSetup::PointCount() const {
    int32_t n = 0;
    for (const CalibrationRing& r : Rings) n += static_cast<int32_t>(r.Points.size());
    return n;
}

GeometryKey TrialKey(const CalibrationSetup& setup, const TrialGeometry& trial) {
    GeometryKey key = setup.Detector;
    key.Xo = trial.Xo;
    key.Yo = trial.Yo;
    if (Cylinder(key)) {
        // The radius in pixels is the trial's distance; the pixel size stays.
        key.Length = setup.PixelSize * key.FrameWidth;
        key.Radius = trial.Distance * setup.PixelSize;
        key.SampleX = trial.XOffset * setup.PixelSize;
        key.SampleY = trial.YOffset * setup.PixelSize;
    } else {
        key.TwoThetaD = trial.Angle;
        key.Distance = key.FrameSize > 0 ? trial.Distance * key.DSize / key.FrameSize : 0;
    }
    return key;
}

namespace {

// The rings' lines in increasing 2-theta, to find the one nearest a point.
class SortedLines {
public:
    explicit SortedLines(const CalibrationSetup& setup) {
        count_ = std::min(setup.Rings.size(), lines_.size());
        for (size_t r = 0; r < count_; ++r) lines_[r] = setup.Rings[r].TwoTheta;
        std::sort(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(count_));
    }
    // The 2-theta of the line nearest to `t` (the higher of two as near).
    double Nearest(double t) const {
        const double* first = lines_.data();
        const double* end = first + count_;
        const double* above = std::lower_bound(first, end, t);
        if (above == end) return *(above - 1);
        if (above == first || *above - t <= t - *(above - 1)) return *above;
        return *(above - 1);
    }

private:
    std::array<double, MaxCalibrationRings> lines_{};
    size_t count_ = 0;
};

} // namespace

TrialOutcome EvaluateTrial(const CalibrationSetup& setup, const TrialGeometry& trial) {
    DetectorMapping m = MakeDetectorMapping(TrialKey(setup, trial));
    const double R = trial.Distance;
    const SortedLines lines(setup);
    const size_t ringCount = std::min<size_t>(setup.Rings.size(), MaxCalibrationRings);

    double yo = trial.Yo;
    double estimate = yo;
    double fitted = 0;   // points of the rings fitted so far
    double residual = 0;
    for (size_t r = 0; r < ringCount; ++r) {
        const CalibrationRing& ring = setup.Rings[r];
        const size_t n = std::min<size_t>(ring.Points.size(), RingPsiBins);
        if (n == 0) continue;
        m.Yo = yo;
        CircleSums circle;
        for (size_t k = 0; k < n; ++k) {
            const LabVector lab = MapFramePoint(m, ring.Points[k].X, ring.Points[k].Y);
            const double t = MappedTwoTheta(m, lab);
            // A point is measured from the line it lies nearest to in this
            // geometry: a bin that caught a neighbouring ring (the start
            // geometry was off by more than half their distance) then counts
            // for that ring, not against this one.
            const double line = lines.Nearest(t);
            residual += std::abs(line - t);
            // Seen along the beam: a point at or behind the sample has no
            // place on the plane the circle is fitted in.
            if (line == ring.TwoTheta && lab.Y > 0) circle.Add(lab.X * R / lab.Y, lab.Z * R / lab.Y);
        }
        double cx = 0, cy = 0;
        if (!setup.VaryYo || circle.Count() < MinCircleFitPoints || !circle.Centre(cx, cy)) continue;
        yo += cy;
        // The running mean of the rings' rows, each ring weighing by its
        // points: a ring seen in a corner only does not outweigh a whole one.
        const double weight = static_cast<double>(circle.Count());
        fitted += weight;
        estimate += (yo - estimate) * weight / fitted;
    }
    return {residual, estimate};
}

namespace {

// A point, the line it is measured from and its weight (the inverse of its
// standard error).
struct PointOnLine {
    double X, Y, Line, Weight;
};

// The parameters a fit varies, as members of a trial, with the steps its
// derivatives are taken over.
struct Varied {
    double TrialGeometry::*Member;
    double Step;
};
std::vector<Varied> VariedParameters(const CalibrationSetup& setup) {
    std::vector<Varied> v;
    if (setup.VaryXOffset) v.push_back({&TrialGeometry::XOffset, 1e-3});
    if (setup.VaryYOffset) v.push_back({&TrialGeometry::YOffset, 1e-3});
    if (setup.VaryXo) v.push_back({&TrialGeometry::Xo, 1e-3});
    if (setup.VaryYo) v.push_back({&TrialGeometry::Yo, 1e-3});
    if (setup.HalfRange[FitAngle] > 0) v.push_back({&TrialGeometry::Angle, 1e-5});
    if (setup.HalfRange[FitDistance] > 0) v.push_back({&TrialGeometry::Distance, 1e-3});
    return v;
}

// Each point's 2-theta in `trial` less its line, times its weight.
void LineResiduals(const CalibrationSetup& setup, const TrialGeometry& trial, const std::vector<PointOnLine>& points,
                   std::vector<double>& out) {
    const DetectorMapping m = MakeDetectorMapping(TrialKey(setup, trial));
    out.resize(points.size());
    for (size_t k = 0; k < points.size(); ++k)
        out[k] = (MappedTwoTheta(m, MapFramePoint(m, points[k].X, points[k].Y)) - points[k].Line) * points[k].Weight;
}

// Levenberg-Marquardt over the varied parameters from `trial`.
TrialGeometry LeastSquares(const CalibrationSetup& setup, const TrialGeometry& trial,
                           const std::vector<PointOnLine>& points, const std::vector<Varied>& varied) {
    auto geometryOf = [&](const std::vector<double>& parameters) {
        TrialGeometry t = trial;
        for (size_t p = 0; p < varied.size(); ++p) t.*varied[p].Member = parameters[p];
        return t;
    };
    std::vector<double> start, steps;
    for (const Varied& v : varied) {
        start.push_back(trial.*v.Member);
        steps.push_back(v.Step);
    }
    const std::vector<double> fitted = LeastSquaresFit(
        [&](const std::vector<double>& parameters, std::vector<double>& out) {
            LineResiduals(setup, geometryOf(parameters), points, out);
        },
        start, steps, MaxLeastSquaresSteps,
        [&](const std::vector<double>& parameters) { return geometryOf(parameters).Distance > 0; });
    return geometryOf(fitted);
}

// Weighted least squares from the grid's best: each point measured from the
// line nearest it there and weighing by its standard error (none counted
// below a tenth of the median, so that no few points outweigh the rest),
// outliers (beyond OutlierDeviations robust standard deviations) left out,
// at most three times over.
TrialGeometry RefineBest(const CalibrationSetup& setup, const TrialGeometry& best) {
    const std::vector<Varied> varied = VariedParameters(setup);
    if (varied.empty()) return best;
    const SortedLines lines(setup);
    const DetectorMapping m = MakeDetectorMapping(TrialKey(setup, best));
    std::vector<double> errors;
    for (const CalibrationRing& ring : setup.Rings)
        for (const RingPoint& p : ring.Points) errors.push_back(p.Error);
    const double least = std::max(Median(errors) / 10, 1e-9);
    std::vector<PointOnLine> all;
    for (const CalibrationRing& ring : setup.Rings)
        for (const RingPoint& p : ring.Points)
            all.push_back({p.X, p.Y, lines.Nearest(MappedTwoTheta(m, MapFramePoint(m, p.X, p.Y))),
                           1 / std::max(p.Error, least)});
    if (all.size() <= varied.size()) return best;
    std::vector<PointOnLine> used = all;
    TrialGeometry trial = best;
    std::vector<double> r;
    for (int round = 0; round < 3; ++round) {
        trial = LeastSquares(setup, trial, used, varied);
        LineResiduals(setup, trial, all, r);
        std::vector<double> size(r.size());
        for (size_t k = 0; k < r.size(); ++k) size[k] = std::abs(r[k]);
        const double limit = OutlierDeviations * 1.4826 * Median(size);
        std::vector<PointOnLine> inside;
        for (size_t k = 0; k < all.size(); ++k)
            if (size[k] <= limit) inside.push_back(all[k]);
        if (inside.size() == used.size() || inside.size() <= varied.size()) break;
        used.swap(inside);
    }
    return trial;
}

} // namespace

CalibrationResult FitDetectorGeometry(const CalibrationSetup& setup, const std::function<void(int)>& progress,
                                      const std::atomic<bool>* stop) {
    CalibrationResult result;
    result.Points = setup.PointCount();
    for (const CalibrationRing& r : setup.Rings) result.Rings += r.Points.empty() ? 0 : 1;
    result.Best = setup.Start;

    std::array<int64_t, FitParameterCount> size{};
    int64_t total = 1;
    for (int p = 0; p < FitParameterCount; ++p) {
        size[static_cast<size_t>(p)] = 2 * int64_t(std::max(0, setup.HalfRange[static_cast<size_t>(p)])) + 1;
        total *= size[static_cast<size_t>(p)];
    }
    auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };

    // The grid's index of each parameter for trial `index` (grid order: the
    // outermost parameter varies slowest), -h..h.
    auto stepsOf = [&](int64_t index) {
        std::array<int64_t, FitParameterCount> k{};
        for (int p = FitParameterCount - 1; p >= 0; --p) {
            const int64_t n = size[static_cast<size_t>(p)];
            k[static_cast<size_t>(p)] = index % n - setup.HalfRange[static_cast<size_t>(p)];
            index /= n;
        }
        return k;
    };
    struct Found {
        double Residual = std::numeric_limits<double>::infinity();
        int64_t Index = -1;
        double Yo = 0;
        bool Before(const Found& o) const { return Residual < o.Residual || (Residual == o.Residual && Index < o.Index); }
    };

    for (size_t pass = 0; pass < std::size(PassDivisors); ++pass) {
        const double divisor = PassDivisors[pass];
        // A pass whose best trial lies on the grid's edge, better than all
        // before it, runs again about that trial: the answer may lie beyond
        // the grid's reach (a distance of thousands of pixels a few per cent
        // off is more than the first pass's steps of 5 pixels reach).
        for (int walk = 0; walk <= MaxEdgeWalks; ++walk) {
            const TrialGeometry start = result.Best;
            auto trialAt = [&](int64_t index) {
                const auto k = stepsOf(index);
                TrialGeometry t = start;
                t.XOffset += double(k[FitXOffset]) * LengthStep / divisor;
                t.YOffset += double(k[FitYOffset]) * LengthStep / divisor;
                t.Xo += double(k[FitXo]) * LengthStep / divisor;
                t.Yo += double(k[FitYo]) * LengthStep / divisor;
                t.Angle += double(k[FitAngle]) * AngleStep / divisor;
                t.Distance += double(k[FitDistance]) * LengthStep / divisor;
                return t;
            };
            const unsigned workers = ParallelWorkerCount(total, 2);
            std::vector<Found> found(workers);
            ParallelFor(0, static_cast<int32_t>(total - 1), workers, [&](unsigned worker, int32_t lo, int32_t hi) {
                for (int32_t index = lo; index <= hi && !stopped(); ++index) {
                    const TrialOutcome o = EvaluateTrial(setup, trialAt(index));
                    if (std::isnan(o.Residual)) continue;
                    const Found f{o.Residual, index, o.Yo};
                    if (found[worker].Index < 0 || f.Before(found[worker])) found[worker] = f;
                }
            });
            if (stopped()) return result;
            result.Trials += total;
            Found best;
            for (const Found& f : found)
                if (f.Index >= 0 && (best.Index < 0 || f.Before(best))) best = f;
            // Strictly better than everything before: equal residuals keep the first.
            if (best.Index < 0 || !(best.Residual < result.Residual)) break;
            const TrialGeometry t = trialAt(best.Index);
            result.Residual = best.Residual;
            result.Best = t;
            result.Best.Xo = setup.VaryXo ? t.Xo : start.Xo;
            result.Best.Yo = setup.VaryYo ? best.Yo : start.Yo;
            result.Best.XOffset = setup.VaryXOffset ? t.XOffset : start.XOffset;
            result.Best.YOffset = setup.VaryYOffset ? t.YOffset : start.YOffset;
            const auto k = stepsOf(best.Index);
            bool edge = false;
            for (int p = 0; p < FitParameterCount; ++p) {
                const int32_t h = setup.HalfRange[static_cast<size_t>(p)];
                edge = edge || (h > 0 && std::abs(k[static_cast<size_t>(p)]) == h);
            }
            if (!edge) break;
        }
        if (progress) progress(static_cast<int>(100 * (pass + 2) / 6));
    }
    // The last digits by least squares; the residual and how well the
    // points match the standard, in the geometry found.
    if (std::isfinite(result.Residual)) {
        result.Best = RefineBest(setup, result.Best);
        const SortedLines lines(setup);
        const DetectorMapping m = MakeDetectorMapping(TrialKey(setup, result.Best));
        std::vector<double> misfit;
        result.Residual = 0;
        const CalibrationRing* strongest = nullptr;
        for (const CalibrationRing& ring : setup.Rings) {
            for (const RingPoint& p : ring.Points) {
                const double t = MappedTwoTheta(m, MapFramePoint(m, p.X, p.Y));
                const double off = std::abs(t - lines.Nearest(t));
                result.Residual += off;
                misfit.push_back(off / ring.Width);
            }
            if (ring.Covered >= MinCoveredBins && (!strongest || ring.Strength > strongest->Strength)) strongest = &ring;
        }
        result.Misfit = Median(misfit);
        if (strongest && strongest->Points.empty()) result.MissingLine = strongest->TwoTheta;
    }
    result.Completed = true;
    return result;
}

StandardCheck CheckFittedStandard(const FrameStore& frame, const CalibrationSetup& setup,
                                  const CalibrationResult& result) {
    std::vector<double> widths;
    for (const CalibrationRing& ring : setup.Rings)
        if (!ring.Points.empty()) widths.push_back(ring.Width);
    if (widths.empty()) return {};
    return CheckStandardExplainsFrame(frame, TrialKey(setup, result.Best), setup.Standard, Median(widths));
}

} // namespace orv
