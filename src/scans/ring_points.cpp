#include "scans/ring_points.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>

#include "base/numbers.h"
#include "base/parallel.h"
#include "base/peak_crest.h"
#include "scans/mineral_database.h"
#include "scans/standard_overlay.h"
#include "workspace/geometry.h"

namespace orv {

namespace {

constexpr double MinRingIntensity = 3;         // relative intensity a line needs to make a ring
constexpr int64_t MinPixelsPerWorker = 65536;
constexpr double LoneRingReach = 1.0;         // degrees either side of a ring without neighbours
constexpr int LocateSlots = 48;                // slots of the profile across a ring's window
constexpr int MeasureSlots = 40;               // slots of the profile across the band a ring is measured in
constexpr double RegionWidths = 1.5;           // the crest region reaches this many ring widths (FWHM) either side
constexpr double FlankWidths = 1.0;            // the background beside it, as many more at least
constexpr int CrestIterations = 4;             // times the crest region is centred again
constexpr double FixedPointPerDegree = 16777216.0;   // 2-theta offsets in exact integer sums
constexpr double MaxProjection = 5;            // pixels a point may move onto its crest

} // namespace

std::vector<CalibrationRing> CalibrationRings(const MineralRecord& pattern, double landa, double scale,
                                              double shift, double low, double high, double peakWidth,
                                              double scanMax) {
    std::vector<CalibrationRing> rings;
    const double r = StandardReferenceTwoTheta(pattern, landa);
    const int32_t count = std::clamp(pattern.LineCount, 0, MaxMineralLines);
    for (int32_t i = 0; i < count; ++i) {
        const MineralLine& line = pattern.Line[static_cast<size_t>(i)];
        double t = 0;
        if (!(line.Intensity > MinRingIntensity) || !MineralLineTwoTheta(landa, line.D, StandardMinD, t)) continue;
        CalibrationRing ring;
        ring.TwoTheta = t;
        ring.Placed = PlacedTwoTheta(t, r, scale, shift);
        ring.Strength = scanMax * line.Intensity / 100;
        if (!(ring.Placed >= low && ring.Placed <= high)) continue;
        if (!rings.empty() && std::abs(t - rings.back().TwoTheta) <= peakWidth) {
            // Lines closer than a peak width make one ring: the stronger.
            if (ring.Strength >= rings.back().Strength) rings.back() = ring;
            continue;
        }
        if (static_cast<int>(rings.size()) == MaxCalibrationRings) break;
        rings.push_back(ring);
    }
    return rings;
}

namespace {

// The profile of one cell (a ring's window in one psi bin) across the
// window: pixels, counts and their 2-theta offsets from the window's start.
struct LocateSlot {
    int64_t Pixels = 0, Counts = 0, Offset = 0;
};

// The profile of one cell across the band about the ring's crest, with what
// the crest, its background, its noise and its centroid are worked out from.
struct MeasureSlot {
    int64_t Pixels = 0, Counts = 0, Offset = 0, X = 0, Y = 0;
    __int128 CountsX = 0, CountsY = 0;
    // The brightest pixel (of equal ones, the first in 2-theta, then by
    // column and row, so that any thread count finds the same); none while
    // the slot holds no pixel.
    int32_t Top = 0;
    int64_t TopOffset = 0;
    int32_t TopX = 0, TopY = 0;
    void Take(bool first, int32_t v, int64_t u, int32_t i, int32_t j) {
        if (first || v > Top || (v == Top && std::tie(u, i, j) < std::tie(TopOffset, TopX, TopY))) {
            Top = v;
            TopOffset = u;
            TopX = i;
            TopY = j;
        }
    }
};

int64_t FixedOffset(double t, double from) { return static_cast<int64_t>(std::nearbyint((t - from) * FixedPointPerDegree)); }

double ToDouble(__int128 v) { return static_cast<double>(v); }

// Where a cell's ring stands highest in its window, and its width there.
struct LocatedRing {
    double Crest = std::numeric_limits<double>::quiet_NaN();
    double Width = 0;    // full width at half height, degrees
    double Height = 0;   // mean counts above the window's floor
};

// The slot whose mean counts stand highest above the line through the
// lowest slot of each half of the window (a background that falls across
// the window, or a neighbour's tail at its edge, is no ring), refined within
// its slot by the parabola through it and its neighbours, and where the
// profile falls to half that height on either side.
LocatedRing LocateRing(const LocateSlot* slots, double lower, double upper) {
    LocatedRing out;
    const double step = (upper - lower) / LocateSlots;
    std::array<double, LocateSlots> mean{}, at{}, score{};
    std::array<bool, LocateSlots> filled{};
    int low[2] = {-1, -1};
    for (int s = 0; s < LocateSlots; ++s) {
        const LocateSlot& p = slots[s];
        if (p.Pixels == 0) continue;
        filled[size_t(s)] = true;
        mean[size_t(s)] = double(p.Counts) / double(p.Pixels);
        at[size_t(s)] = lower + double(p.Offset) / double(p.Pixels) / FixedPointPerDegree;
        int& l = low[s < LocateSlots / 2 ? 0 : 1];
        if (l < 0 || mean[size_t(s)] < mean[size_t(l)]) l = s;
    }
    if (low[0] < 0 && low[1] < 0) return out;
    if (low[0] < 0) low[0] = low[1];
    if (low[1] < 0) low[1] = low[0];
    const double t0 = at[size_t(low[0])], m0 = mean[size_t(low[0])];
    const double slope = low[0] == low[1] ? 0 : (mean[size_t(low[1])] - m0) / (at[size_t(low[1])] - t0);
    int peak = -1;
    for (int s = 0; s < LocateSlots; ++s) {
        if (!filled[size_t(s)]) continue;
        score[size_t(s)] = mean[size_t(s)] - (m0 + slope * (at[size_t(s)] - t0));
        if (peak < 0 || score[size_t(s)] > score[size_t(peak)]) peak = s;
    }
    const double top = score[size_t(peak)];
    if (!(top > 0)) return out;
    double within = 0;
    if (peak > 0 && peak + 1 < LocateSlots && filled[size_t(peak - 1)] && filled[size_t(peak + 1)])
        within = ParabolaVertex(score[size_t(peak - 1)], top, score[size_t(peak + 1)]);
    // Half height on each side, between the last slot above it and the first below.
    auto halfWay = [&](int direction, double edge) {
        int previous = peak;
        for (int s = peak + direction; s >= 0 && s < LocateSlots; s += direction) {
            if (!filled[size_t(s)]) continue;
            if (score[size_t(s)] <= top / 2) {
                const double a = score[size_t(previous)], b = score[size_t(s)];
                return at[size_t(s)] + (top / 2 - b) * (at[size_t(previous)] - at[size_t(s)]) / (a - b);
            }
            previous = s;
        }
        return edge;
    };
    out.Crest = lower + (peak + 0.5 + within) * step;
    out.Width = std::max(halfWay(1, upper) - halfWay(-1, lower), step);
    out.Height = top;
    return out;
}

// The weighted median of (value, weight) pairs; 0 for none.
double WeightedMedian(std::vector<std::pair<double, double>> v) {
    std::sort(v.begin(), v.end());
    double total = 0;
    for (const auto& p : v) total += p.second;
    double run = 0;
    for (const auto& p : v) {
        run += p.second;
        if (run >= total / 2) return p.first;
    }
    return v.empty() ? 0 : v.back().first;
}

// What the band about a crest shows: the crest's 2-theta, its standard
// error and the ring's width there, the centroid of the ring's counts, and
// whether it is a point at all.
struct MeasuredCrest {
    bool Point = false;
    double TwoTheta = 0, Error = 0, Width = 0, X = 0, Y = 0;
};

// The band from `from` over MeasureSlots slots: the region
// within `reach` of the crest (centred again on each new crest), the
// background beside it fitted as a line in 2-theta, and the tests that make
// the crest a point.
MeasuredCrest MeasureCrest(std::array<MeasureSlot, MeasureSlots> slots, double from, double crest, double reach,
                           double box) {
    MeasuredCrest out;
    // The band's brightest pixel is left out: a lone hot pixel moves
    // nothing, and a ring stands out without it.
    int brightest = -1;
    for (int s = 0; s < MeasureSlots; ++s)
        if (slots[size_t(s)].Pixels > 0 && (brightest < 0 || slots[size_t(s)].Top > slots[size_t(brightest)].Top))
            brightest = s;
    if (brightest < 0) return out;
    {
        MeasureSlot& m = slots[size_t(brightest)];
        --m.Pixels;
        m.Counts -= m.Top;
        m.Offset -= m.TopOffset;
        m.X -= m.TopX;
        m.Y -= m.TopY;
        m.CountsX -= static_cast<__int128>(m.Top) * m.TopX;
        m.CountsY -= static_cast<__int128>(m.Top) * m.TopY;
    }
    // The band's profile: each filled slot's mean counts at the mean
    // 2-theta of its pixels (from `from`), in increasing 2-theta, weighing
    // by its pixels.
    std::vector<ProfileSample> profile;
    std::vector<int> slotOf;
    for (int s = 0; s < MeasureSlots; ++s) {
        const MeasureSlot& m = slots[size_t(s)];
        if (m.Pixels == 0) continue;
        profile.push_back({ToDouble(m.Offset) / double(m.Pixels) / FixedPointPerDegree,
                           double(m.Counts) / double(m.Pixels), double(m.Pixels)});
        slotOf.push_back(s);
    }
    if (profile.size() < 3) return out;
    const LineCentroid f = CentroidOverLine(profile, crest - from, reach, CrestIterations);
    if (!f.Found) return out;
    const double c = f.Crest;

    // The ring's counts above the background, against the counting noise of
    // the background (the scatter of the samples beside the ring about their
    // line, at least its Poisson noise and at least one count a pixel): the
    // variance of the region's sum and of the background taken off it.
    const double scatter =
        f.FlankSamples > f.FlankParameters ? f.FlankScatter / (f.FlankSamples - f.FlankParameters) : 0;
    const double level = f.Level;   // the background at the crest
    const double noise = std::max({scatter, level, 1.0});
    double pixels = 0, net = 0, highest = -std::numeric_limits<double>::infinity();
    double weight = 0, sx = 0, sy = 0, width2 = 0, error2 = 0;
    for (size_t k = 0; k < profile.size(); ++k) {
        const ProfileSample& q = profile[k];
        if (!(std::abs(q.At - c) <= reach)) continue;
        const MeasureSlot& m = slots[size_t(slotOf[k])];
        const double b = f.Background(q.At);
        pixels += q.Weight;
        net += double(m.Counts) - q.Weight * b;
        highest = std::max(highest, q.Value);
        weight += double(m.Counts) - q.Weight * level;
        sx += ToDouble(m.CountsX) - level * double(m.X);
        sy += ToDouble(m.CountsY) - level * double(m.Y);
        // The sample's share of the integrals: half the span to its neighbours.
        const double lo = k > 0 ? std::max(profile[k - 1].At, c - reach) : q.At;
        const double hi = k + 1 < profile.size() ? std::min(profile[k + 1].At, c + reach) : q.At;
        const double share = (hi - lo) / 2;
        width2 += share * (q.Value - b) * (q.At - c) * (q.At - c);
        error2 += share * share * (q.At - c) * (q.At - c) * noise / q.Weight;
    }
    const double variance = noise * pixels * (1 + pixels / f.FlankWeight);
    if (!(net > PointSignificance * std::sqrt(variance)) || !(highest > box)) return out;
    if (!(weight > 0) || !(width2 > 0)) return out;
    out.Point = true;
    out.TwoTheta = from + c;
    out.Error = std::sqrt(error2) / f.Area;
    out.Width = std::sqrt(width2 / f.Area);
    out.X = sx / weight;
    out.Y = sy / weight;
    return out;
}

// The frame point nearest (x, y) whose 2-theta in `mapping` is `twoTheta`:
// steps along the 2-theta gradient. False when it lies too far away.
bool OntoTwoTheta(const DetectorMapping& mapping, double twoTheta, double& x, double& y) {
    auto at = [&](double u, double v) { return MappedTwoTheta(mapping, MapFramePoint(mapping, u, v)); };
    const double x0 = x, y0 = y, e = 0.25;
    for (int step = 0; step < 6; ++step) {
        const double t = at(x, y);
        const double gx = (at(x + e, y) - at(x - e, y)) / (2 * e);
        const double gy = (at(x, y + e) - at(x, y - e)) / (2 * e);
        const double g2 = gx * gx + gy * gy;
        if (!(g2 > 0) || !std::isfinite(t)) return false;
        const double k = (twoTheta - t) / g2;
        x += k * gx;
        y += k * gy;
        if (std::abs(twoTheta - t) < 1e-10) break;
    }
    return std::hypot(x - x0, y - y0) <= MaxProjection && std::isfinite(x) && std::isfinite(y);
}

} // namespace

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    const size_t m = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m), v.end());
    return v[m];
}

void CollectRingPoints(const FrameStore& frame, const GeometryKey& detector, int32_t width, int32_t height,
                       double low, double high, double background, double peakWidth,
                       std::vector<CalibrationRing>& rings) {
    for (CalibrationRing& ring : rings) {
        ring.Points.clear();
        ring.Width = 0;
        ring.Covered = 0;
    }
    width = std::min({width, frame.width(), frame.TwoTheta.width(), frame.Psi.width()});
    height = std::min({height, frame.height(), frame.TwoTheta.height(), frame.Psi.height()});
    const size_t ringCount = rings.size();
    if (ringCount == 0 || width < 1 || height < 1 || !std::isfinite(background)) return;
    if (!(peakWidth > 0)) peakWidth = 0;

    // Each ring is looked for up to halfway to its nearer neighbour (in the
    // 2-theta of the frame as now mapped), as far on both sides: the geometry
    // being refined may put a ring well off its line. A ring alone reaches
    // LoneRingReach, or half a peak width when that is more. The windows lie
    // in increasing 2-theta without overlapping, so the window of a pixel is
    // found by binary search.
    std::vector<size_t> order(ringCount);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return rings[a].Placed < rings[b].Placed; });
    std::vector<double> upper(ringCount), lower(ringCount);
    for (size_t k = 0; k < ringCount; ++k) {
        const double t = rings[order[k]].Placed;
        double reach = ringCount > 1 ? std::numeric_limits<double>::infinity() : std::max(LoneRingReach, peakWidth / 2);
        if (k > 0) reach = std::min(reach, (t - rings[order[k - 1]].Placed) / 2);
        if (k + 1 < ringCount) reach = std::min(reach, (rings[order[k + 1]].Placed - t) / 2);
        lower[k] = t - reach;
        upper[k] = t + reach;
    }
    auto windowOf = [&](double t) -> std::optional<size_t> {
        const size_t k = static_cast<size_t>(std::upper_bound(upper.begin(), upper.end(), t) - upper.begin());
        if (k < ringCount && lower[k] < t) return k;
        return std::nullopt;
    };
    const unsigned workers = ParallelWorkerCount(int64_t(width) * height, MinPixelsPerWorker);
    const size_t cells = ringCount * RingPsiBins;
    auto cellOf = [&](size_t window, float psi) {
        const int bin = std::clamp(RoundToInt(psi / RingPsiBinWidth), 0, RingPsiBins - 1);
        return window * RingPsiBins + static_cast<size_t>(bin);
    };
    // Runs body(worker, i, j, intensity, 2-theta, cell) for every unmasked
    // pixel inside the 2-theta limits and a ring's window, in parallel over
    // columns.
    auto forWindowPixels = [&](const auto& body) {
        ParallelFor(1, width, workers, [&](unsigned worker, int32_t lo, int32_t hi) {
            for (int32_t i = lo; i <= hi; ++i) {
                const int32_t* intensity = frame.Intensity[i];
                const float* twoTheta = frame.TwoTheta[i];
                const float* psi = frame.Psi[i];
                for (int32_t j = 1; j <= height; ++j) {
                    const int32_t v = intensity[j];
                    const double t = twoTheta[j];
                    if (v == MaskedIntensity || !(t > low && t < high)) continue;
                    if (const std::optional<size_t> k = windowOf(t)) body(worker, i, j, v, t, cellOf(*k, psi[j]));
                }
            }
        });
    };
    // The sums of all workers at `index` (workers that met no pixel have none).
    auto sumOver = [](const auto& perWorker, size_t index, auto add) {
        typename std::decay_t<decltype(perWorker[0])>::value_type all{};
        for (const auto& w : perWorker)
            if (!w.empty()) add(all, w[index]);
        return all;
    };

    // First pass: each cell's profile across its window, to find where the
    // ring stands and how wide it is. Each worker sets up its own sums.
    std::vector<std::vector<LocateSlot>> profiles(workers);
    forWindowPixels([&](unsigned worker, int32_t, int32_t, int32_t v, double t, size_t c) {
        const size_t k = c / RingPsiBins;
        const double f = (t - lower[k]) / (upper[k] - lower[k]);
        const size_t slot = static_cast<size_t>(std::clamp(static_cast<int>(f * LocateSlots), 0, LocateSlots - 1));
        std::vector<LocateSlot>& mine = profiles[worker];
        if (mine.empty()) mine.resize(cells * LocateSlots);
        LocateSlot& p = mine[c * LocateSlots + slot];
        ++p.Pixels;
        p.Counts += v;
        p.Offset += FixedOffset(t, lower[k]);
    });
    std::vector<LocatedRing> located(cells);
    std::vector<LocateSlot> merged(LocateSlots);
    for (size_t c = 0; c < cells; ++c) {
        for (int s = 0; s < LocateSlots; ++s)
            merged[size_t(s)] = sumOver(profiles, c * LocateSlots + size_t(s), [](LocateSlot& a, const LocateSlot& b) {
                a.Pixels += b.Pixels;
                a.Counts += b.Counts;
                a.Offset += b.Offset;
            });
        const size_t k = c / RingPsiBins;
        located[c] = LocateRing(merged.data(), lower[k], upper[k]);
        const int placed = static_cast<int>((rings[order[k]].Placed - lower[k]) / (upper[k] - lower[k]) * LocateSlots);
        if (merged[size_t(std::clamp(placed, 0, LocateSlots - 1))].Pixels > 0) ++rings[order[k]].Covered;
    }
    profiles = {};
    // A ring's width: the median of its cells' widths, the cells where it
    // stands higher weighing more. The band it is measured in reaches the
    // crest region and as much background again on either side.
    std::vector<double> reach(ringCount), band(ringCount);
    for (size_t k = 0; k < ringCount; ++k) {
        std::vector<std::pair<double, double>> widths;
        for (int b = 0; b < RingPsiBins; ++b) {
            const LocatedRing& l = located[k * RingPsiBins + size_t(b)];
            if (std::isfinite(l.Crest)) widths.emplace_back(l.Width, l.Height);
        }
        const double w = WeightedMedian(widths);
        const double locateStep = (upper[k] - lower[k]) / LocateSlots;
        reach[k] = RegionWidths * w;
        band[k] = reach[k] + std::max(FlankWidths * w, 2 * locateStep);
    }

    // Second pass: each cell's profile across the band about its crest, for
    // the cells where a ring was found (numbered in `measured`).
    std::vector<int32_t> measured(cells, -1);
    int32_t measuredCells = 0;
    for (size_t c = 0; c < cells; ++c)
        if (std::isfinite(located[c].Crest)) measured[c] = measuredCells++;
    std::vector<std::vector<MeasureSlot>> bands(workers);
    forWindowPixels([&](unsigned worker, int32_t i, int32_t j, int32_t v, double t, size_t c) {
        const LocatedRing& l = located[c];
        const size_t k = c / RingPsiBins;
        const double from = l.Crest - band[k];
        if (measured[c] < 0 || !(t >= from && t < l.Crest + band[k])) return;
        const size_t slot = static_cast<size_t>(
            std::clamp(static_cast<int>((t - from) / (2 * band[k]) * MeasureSlots), 0, MeasureSlots - 1));
        std::vector<MeasureSlot>& mine = bands[worker];
        if (mine.empty()) mine.resize(static_cast<size_t>(measuredCells) * MeasureSlots);
        MeasureSlot& m = mine[static_cast<size_t>(measured[c]) * MeasureSlots + slot];
        const int64_t u = FixedOffset(t, from);
        ++m.Pixels;
        m.Counts += v;
        m.X += i;
        m.Y += j;
        m.Offset += u;
        m.CountsX += static_cast<__int128>(v) * i;
        m.CountsY += static_cast<__int128>(v) * j;
        m.Take(m.Pixels == 1, v, u, i, j);
    });

    // Each cell's crest, measured and put onto the frame, in parallel over
    // cells (each writes its own).
    const DetectorMapping mapping = MakeDetectorMapping(detector);
    std::vector<std::optional<RingPoint>> found(cells);
    const unsigned cellWorkers = ParallelWorkerCount(static_cast<int64_t>(cells), 64);
    ParallelFor(0, static_cast<int32_t>(cells) - 1, cellWorkers, [&](unsigned, int32_t lo, int32_t hi) {
        std::array<MeasureSlot, MeasureSlots> slots;
        for (int32_t ci = lo; ci <= hi; ++ci) {
            const size_t c = static_cast<size_t>(ci);
            const LocatedRing& l = located[c];
            if (measured[c] < 0) continue;
            const size_t k = c / RingPsiBins;
            const size_t first = static_cast<size_t>(measured[c]) * MeasureSlots;
            for (int s = 0; s < MeasureSlots; ++s)
                slots[size_t(s)] = sumOver(bands, first + size_t(s), [](MeasureSlot& a, const MeasureSlot& b) {
                    if (b.Pixels > 0) a.Take(a.Pixels == 0, b.Top, b.TopOffset, b.TopX, b.TopY);
                    a.Pixels += b.Pixels;
                    a.Counts += b.Counts;
                    a.X += b.X;
                    a.Y += b.Y;
                    a.Offset += b.Offset;
                    a.CountsX += b.CountsX;
                    a.CountsY += b.CountsY;
                });
            const double from = l.Crest - band[k];
            const MeasuredCrest m =
                MeasureCrest(slots, from, l.Crest, reach[k], background);
            if (!m.Point) continue;
            // The crest's 2-theta as the frame's own 2-theta plane holds it;
            // a plane scaled for this frame alone is scaled back.
            double twoTheta = m.TwoTheta;
            const int32_t pi = std::clamp(RoundToInt(m.X), 1, width), pj = std::clamp(RoundToInt(m.Y), 1, height);
            const double plane = frame.TwoTheta[pi][pj];
            const double mapped = MappedTwoTheta(mapping, MapFramePoint(mapping, pi, pj));
            if (plane > 0 && std::abs(mapped / plane - 1) > 1e-6) twoTheta *= mapped / plane;
            RingPoint point{m.X, m.Y, m.Width, m.Error};
            if (OntoTwoTheta(mapping, twoTheta, point.X, point.Y)) found[c] = point;
        }
    });

    for (size_t k = 0; k < ringCount; ++k) {
        CalibrationRing& ring = rings[order[k]];
        std::vector<double> widths;
        for (int b = 0; b < RingPsiBins; ++b)
            if (const auto& p = found[k * RingPsiBins + size_t(b)]) {
                ring.Points.push_back(*p);
                widths.push_back(p->Width);
            }
        ring.Width = Median(widths);
    }
}


} // namespace orv
