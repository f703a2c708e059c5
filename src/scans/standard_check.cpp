/*
 * Checks whether a fitted powder standard explains a frame, given the fitted geometry and a ring
 * width. BinFrame sums the unmasked pixels into a profile of mean counts against 2-theta.
 * Profile::At fits a Gaussian of that width plus a straight background at any 2-theta, giving the
 * ring's amplitude and its error. CheckStandardExplainsFrame uses these fits to list the
 * standard's lines whose expected ring is missing, and the frame's clear rings that no line
 * accounts for. StandardCheckReason turns that result into a sentence, empty when both lists are
 * empty.
 */
#include "scans/standard_check.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numbers.h"
#include "base/parallel.h"
#include "chart/vector_matrix.h"
#include "scans/mineral_database.h"
#include "scans/standard_overlay.h"
#include "workspace/geometry.h"

namespace orv {

namespace {

// Bins per ring width; with w = 0.1 degrees, the profile's step is 0.025 degrees.
constexpr int BinsPerWidth = 4;
constexpr double Reach = 4;                    // widths either side a ring is measured over
constexpr double CoreReach = 1;                // a ring needs pixels this near its 2-theta
constexpr double FlankFrom = 2;                // and beyond this on both sides
constexpr double IntensityMargin = 4;          // a line may be this much weaker than its pattern says
constexpr double ExpectedSignificance = 5;
constexpr double SeenSignificance = 3;
constexpr double RingSignificance = 6;
constexpr double ExplainReach = 3;             // widths
// A line's companion is placed at up to this wavelength ratio, and a ring between a line and its
// companion counts as explained.
constexpr double CompanionRatio = 1.008;       // K-alpha-2 against K-alpha-1 wavelength, at most
constexpr int ScaleLines = 3;
// Cap on the profile's bin count; past it, the step grows so the span fits in this many bins.
constexpr int64_t MostBins = 1 << 20;
constexpr int64_t MinPixelsPerWorker = 65536;

// What one bin of the profile received: its pixels, their counts and the
// brightest of them (left out of the mean).
struct Bin {
    int64_t Pixels = 0, Counts = 0;
    // Starts below any count, so the first pixel's value becomes the top.
    int32_t Top = std::numeric_limits<int32_t>::min();
};

struct Measure {
    bool OnFrame = false;
    double Amplitude = 0, Error = 0;
};

// The frame's mean counts against 2-theta, bin k centred on Origin + (k + 1/2) Step.
class Profile {
public:
    Profile(double origin, double step, std::vector<Bin> bins) : origin_(origin), step_(step) {
        mean_.resize(bins.size());
        pixels_.resize(bins.size());
        for (size_t k = 0; k < bins.size(); ++k) {
            const Bin& b = bins[k];
            // A bin needs two pixels, because its brightest one is dropped; bins left with a pixel
            // weight of 0 are skipped by At.
            if (b.Pixels < 2) continue;
            pixels_[k] = double(b.Pixels - 1);
            // Mean of the bin without its brightest pixel, so a lone hot pixel does not raise it;
            // the weight is the number of pixels that remain.
            mean_[k] = double(b.Counts - b.Top) / pixels_[k];
        }
    }
    size_t size() const { return mean_.size(); }
    double Centre(size_t k) const { return origin_ + (double(k) + 0.5) * step_; }

    // The ring of width w at t: see the header.
    Measure At(double t, double w) const {
        Measure out;
        // Bin positions of t minus 4w and t plus 4w; a window wholly off the profile gives OnFrame
        // false.
        const double lo = (t - Reach * w - origin_) / step_, hi = (t + Reach * w - origin_) / step_;
        if (!(hi >= 0) || !(lo < double(size()))) return out;
        const size_t k0 = static_cast<size_t>(std::max(0.0, std::floor(lo)));
        const size_t k1 = std::min(size() - 1, static_cast<size_t>(std::ceil(hi)));
        TMatrix normal(3, 3);
        double sums[3][3] = {}, rhs[3] = {};
        bool core = false, left = false, right = false;
        int filled = 0;
        // Basis at bin k, in widths from t: a unit Gaussian (the ring), a constant and a slope
        // (the background).
        auto basis = [&](size_t k, double f[3]) {
            const double x = (Centre(k) - t) / w;
            f[0] = std::exp(-0.5 * x * x);
            f[1] = 1;
            f[2] = x;
            return x;
        };
        // Weighted least squares: each bin weighs by its pixel count, because its mean's variance
        // shrinks with that count.
        for (size_t k = k0; k <= k1; ++k) {
            if (pixels_[k] == 0) continue;
            double f[3];
            const double x = basis(k, f);
            if (std::abs(x) > Reach) continue;
            core = core || std::abs(x) <= CoreReach;
            left = left || x < -FlankFrom;
            right = right || x > FlankFrom;
            ++filled;
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) sums[a][b] += pixels_[k] * f[a] * f[b];
                rhs[a] += pixels_[k] * f[a] * mean_[k];
            }
        }
        // The fit needs pixels within one width of t and beyond two widths on each side, so both
        // the crest and the background are seen. It also needs more bins than its 3 parameters,
        // which leaves the scatter degrees of freedom.
        if (!core || !left || !right || filled <= 3) return out;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) normal.SetElem(a + 1, b + 1, sums[a][b]);
        if (!normal.Invert()) return out;
        double p[3] = {};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) p[a] += normal.Elem(a + 1, b + 1) * rhs[b];
        double scatter = 0;
        for (size_t k = k0; k <= k1; ++k) {
            if (pixels_[k] == 0) continue;
            double f[3];
            if (std::abs(basis(k, f)) > Reach) continue;
            const double r = mean_[k] - (p[0] * f[0] + p[1] * f[1] + p[2] * f[2]);
            scatter += pixels_[k] * r * r;
        }
        // Per-pixel noise variance: the larger of the fitted background (counting noise) and the
        // residual scatter per degree of freedom, at least 1 count.
        const double noise = std::max({p[1], scatter / (filled - 3), 1.0});
        // The inverse normal matrix's first diagonal element, times the per-pixel variance, gives
        // the amplitude's variance.
        const double variance = normal.Elem(1, 1);
        if (!(variance > 0) || !std::isfinite(p[0])) return out;
        out.OnFrame = true;
        out.Amplitude = p[0];
        out.Error = std::sqrt(noise * variance);
        return out;
    }

private:
    double origin_, step_;
    std::vector<double> mean_, pixels_;
};

// Bins every unmasked pixel of the frame by its 2-theta in `mapping`.
Profile BinFrame(const FrameStore& frame, const DetectorMapping& mapping, int32_t width, int32_t height,
                 double origin, double step, size_t count) {
    // Per-worker bins summed in 64-bit integers give the same totals for any worker count.
    const unsigned workers = ParallelWorkerCount(int64_t(width) * height, MinPixelsPerWorker);
    std::vector<std::vector<Bin>> perWorker(workers);
    ParallelFor(1, width, workers, [&](unsigned worker, int32_t lo, int32_t hi) {
        std::vector<Bin>& bins = perWorker[worker];
        bins.resize(count);
        std::vector<float> twoTheta(static_cast<size_t>(height));
        for (int32_t i = lo; i <= hi; ++i) {
            // Fills the 2-theta of rows 1..height of column i; index j - 1 reads it back for row
            // j.
            MapTwoThetaColumn(mapping, i, 1, height, twoTheta.data());
            const int32_t* intensity = frame.Intensity[i];
            for (int32_t j = 1; j <= height; ++j) {
                const int32_t v = intensity[j];
                const double at = (double(twoTheta[size_t(j - 1)]) - origin) / step;
                // Masked pixels, and pixels outside origin..origin + count * step, are left out;
                // the bin is floor(at).
                if (v == MaskedIntensity || !(at >= 0 && at < double(count))) continue;
                Bin& b = bins[static_cast<size_t>(at)];
                ++b.Pixels;
                b.Counts += v;
                b.Top = std::max(b.Top, v);
            }
        }
    });
    std::vector<Bin> all(count);
    for (const std::vector<Bin>& bins : perWorker)
        for (size_t k = 0; k < bins.size(); ++k) {
            all[k].Pixels += bins[k].Pixels;
            all[k].Counts += bins[k].Counts;
            // The top of a merged bin is the brightest over all workers, matching a single pass.
            all[k].Top = std::max(all[k].Top, bins[k].Top);
        }
    return Profile(origin, step, std::move(all));
}

// Odd counts give the middle value; even counts give the mean of the two middle ones. Here it is
// called only with one to three values.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct JudgedLine {
    // Companion holds the line's 2-theta at the longer, companion wavelength.
    double TwoTheta = 0, Companion = 0, Intensity = 0;
    Measure Ring;
};

} // namespace

StandardCheck CheckStandardExplainsFrame(const FrameStore& frame, const GeometryKey& fitted,
                                         const FittedStandard& standard, double ringWidth) {
    StandardCheck out;
    std::vector<JudgedLine> judged;
    for (const StandardLine& line : standard.Lines) {
        JudgedLine j;
        j.Intensity = line.Intensity;
        // Lines for which MineralLineTwoTheta gives no 2-theta are not judged at all.
        if (!MineralLineTwoTheta(standard.Landa, line.D, StandardMinD, j.TwoTheta)) continue;
        // The companion starts at 180 degrees before it is computed.
        j.Companion = 180;
        MineralLineTwoTheta(standard.Landa * CompanionRatio, line.D, StandardMinD, j.Companion);
        judged.push_back(j);
    }
    if (judged.empty()) return out;
    const auto [first, last] = std::minmax_element(judged.begin(), judged.end(), [](const auto& a, const auto& b) {
        return a.TwoTheta < b.TwoTheta;
    });
    // The range is clipped to where the standard has lines, so no ring beyond its outermost lines
    // is judged.
    const double low = std::max(standard.Low, first->TwoTheta), high = std::min(standard.High, last->TwoTheta);
    const double w = ringWidth;
    if (!(w > 0) || !std::isfinite(w) || !(low <= high) || !std::isfinite(high - low) ||
        fitted.Shape == DetectorShape::None)
        return out;
    const int32_t width = std::min(fitted.Width, frame.Intensity.width());
    const int32_t height = std::min(fitted.Height, frame.Intensity.height());
    if (width < 1 || height < 1) return out;

    // The profile reaches a measured ring's width beyond the range.
    const double margin = (Reach + 1) * w;
    double step = w / BinsPerWidth;
    const double origin = low - margin;
    double span = high - low + 2 * margin;
    if (span / step > double(MostBins)) step = span / double(MostBins);
    const size_t count = static_cast<size_t>(std::ceil(span / step));
    const Profile profile = BinFrame(frame, MakeDetectorMapping(fitted), width, height, origin, step, count);

    // The lines within the range, measured where they lie.
    std::vector<JudgedLine> inRange;
    for (JudgedLine& j : judged)
        if (j.TwoTheta >= low && j.TwoTheta <= high) {
            j.Ring = profile.At(j.TwoTheta, w);
            // Lines the frame cannot measure (cut by its edge or a mask) are neither expected nor
            // used for scale.
            if (j.Ring.OnFrame) inRange.push_back(j);
        }
    // Counts per unit of relative intensity, from the lines the frame shows.
    std::vector<std::pair<double, double>> shown;   // 2-theta, counts per unit
    // Only lines seen 3 sigma clear set the scale, as ring amplitude per unit of relative
    // intensity.
    for (const JudgedLine& j : inRange)
        if (j.Intensity > 0 && j.Ring.Amplitude >= SeenSignificance * j.Ring.Error)
            shown.emplace_back(j.TwoTheta, j.Ring.Amplitude / j.Intensity);
    // A standard none of whose lines shows a ring predicts nothing and
    // explains no ring.
    auto scaleAt = [&](double t) {
        if (shown.empty()) return 0.0;
        std::vector<std::pair<double, double>> near = shown;
        const size_t n = std::min<size_t>(ScaleLines, near.size());
        // Median ratio of the up to three shown lines nearest t in 2-theta, so the scale follows
        // slow changes along the range. Ratios 2, 5 and 3 give 3.
        std::partial_sort(near.begin(), near.begin() + std::ptrdiff_t(n), near.end(),
                          [t](const auto& a, const auto& b) { return std::abs(a.first - t) < std::abs(b.first - t); });
        std::vector<double> ratios;
        for (size_t k = 0; k < n; ++k) ratios.push_back(near[k].second);
        return Median(ratios);
    };

    for (const JudgedLine& j : inRange) {
        const double predicted = scaleAt(j.TwoTheta) * j.Intensity;
        // A line is judged only when, even 4 times weaker than predicted, it would stand 5 sigma
        // clear. For example, predicted 400 with error 10 gives 100 ≥ 50, so it is judged.
        if (!(predicted / IntensityMargin >= ExpectedSignificance * j.Ring.Error)) continue;
        const bool ring = j.Ring.Amplitude >= SeenSignificance * j.Ring.Error &&
                          j.Ring.Amplitude >= predicted / (IntensityMargin * IntensityMargin);
        if (!ring) out.MissingLines.push_back(j.TwoTheta);
    }
    std::sort(out.MissingLines.begin(), out.MissingLines.end());
    std::vector<double> intensities;
    for (const StandardLine& line : standard.Lines)
        if (line.Intensity > 0) intensities.push_back(line.Intensity);
    std::sort(intensities.begin(), intensities.end());
    // The lower-quartile intensity of the standard's lines; with 9 lines, index 2, the third
    // weakest. A ring weaker than such a line would be at this scale is not reported.
    const double weaker = intensities.empty() ? 0 : intensities[(intensities.size() - 1) / 4];

    // The frame's rings: maxima of the amplitude along the range.
    struct Ring {
        double TwoTheta, Amplitude;
    };
    std::vector<Ring> rings;
    std::vector<Measure> along(profile.size());
    for (size_t k = 0; k < profile.size(); ++k) {
        const double t = profile.Centre(k);
        // Fits run a width past the range, so the edge bins have measured neighbours for the
        // maximum test.
        if (t >= low - w && t <= high + w) along[k] = profile.At(t, w);
    }
    for (size_t k = 1; k + 1 < profile.size(); ++k) {
        const Measure& m = along[k];
        const double t = profile.Centre(k);
        if (!m.OnFrame || t < low || t > high) continue;
        // A local maximum: at least the left neighbour and above the right, so on a flat top the
        // rightmost bin is taken.
        if (!(m.Amplitude >= along[k - 1].Amplitude && m.Amplitude > along[k + 1].Amplitude)) continue;
        if (!(m.Amplitude >= RingSignificance * m.Error) || !(m.Amplitude >= scaleAt(t) * weaker)) continue;
        const bool explained = std::any_of(judged.begin(), judged.end(), [&](const JudgedLine& j) {
            // All of the standard's lines, not just those in range, may explain a ring: within 3
            // widths below the line through 3 widths above its companion.
            return t >= j.TwoTheta - ExplainReach * w && t <= j.Companion + ExplainReach * w;
        });
        if (!explained) rings.push_back({t, m.Amplitude});
    }
    // Strongest first, so each ring within 3 widths of a stronger one already kept is dropped as
    // part of it.
    std::sort(rings.begin(), rings.end(), [](const Ring& a, const Ring& b) { return a.Amplitude > b.Amplitude; });
    for (const Ring& r : rings)
        if (std::none_of(out.UnexplainedRings.begin(), out.UnexplainedRings.end(),
                         [&](double t) { return std::abs(t - r.TwoTheta) <= ExplainReach * w; }))
            out.UnexplainedRings.push_back(r.TwoTheta);
    std::sort(out.UnexplainedRings.begin(), out.UnexplainedRings.end());
    return out;
}

std::string StandardCheckReason(const StandardCheck& check) {
    auto angles = [](const std::vector<double>& v) {
        std::string text;
        for (size_t k = 0; k < v.size(); ++k)
            text += (k == 0 ? "" : k + 1 == v.size() ? " and " : ", ") + FormatFixed(v[k], 3);
        return text + " deg.";
    };
    std::string why;
    const std::vector<double>& missing = check.MissingLines;
    const std::vector<double>& rings = check.UnexplainedRings;
    if (!missing.empty())
        why = (missing.size() == 1 ? "its line at 2-theta " + angles(missing) + " shows no ring"
                                   : "its lines at 2-theta " + angles(missing) + " show no ring");
    if (!rings.empty())
        why += std::string(why.empty() ? "" : "; ") + "the frame shows " +
               (rings.size() == 1 ? "a ring" : "rings") + " at 2-theta " + angles(rings) +
               " that none of its lines explains";
    return why;
}

} // namespace orv
