/*
 * Finds a peak's crest between samples in three ways: a three-point parabola vertex, the same
 * vertex on logarithms above a floor (falling back to the plain one), and two iterated centroids.
 * CentroidOverFloor re-centres a bin window on each result and weighs bins by their height above
 * the window's lowest bin. CentroidOverLine fits a straight background beside a region, integrates
 * what stands above it by trapezoids and shifts the region by the centroid's offset.
 */
#include "base/peak_crest.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv {

double ParabolaVertex(double before, double top, double after) {
    // The second difference is negative only when the middle stands above its neighbours' mean,
    // and the negated test also rejects NaN. Example: 1, 3, 2 gives bend −3 and offset
    // 0.5·(1−2)/−3 ≈ 0.17, towards the larger neighbour.
    const double bend = before - 2 * top + after;
    if (!(bend < 0)) return 0;
    return std::clamp(0.5 * (before - after) / bend, -0.5, 0.5);
}

double GaussianVertex(double before, double top, double after, double floor) {
    // Both neighbours must stand above the floor so that their logarithms exist.
    if (before > floor && after > floor)
        return ParabolaVertex(std::log(before - floor), std::log(top - floor), std::log(after - floor));
    return ParabolaVertex(before, top, after);
}

std::optional<double> CentroidOverFloor(const std::vector<ProfileSample>& bins, double first, double step,
                                        double start, int window, double reach) {
    const int last = static_cast<int>(bins.size()) - 1;
    double c = start;
    for (int iteration = 0; iteration < 8; ++iteration) {
        // The bin holding the current crest: with first 10, step 0.5 and c 12.3 it is bin 4, and
        // the window is cut to the bins there are.
        const int middle = static_cast<int>(std::floor((c - first) / step));
        const int from = std::max(middle - window, 0), to = std::min(middle + window, last);
        if (from > to) return std::nullopt;
        // Only bins of positive weight set the floor; a window of empty bins leaves weights at 0
        // and gives none below.
        double floor = std::numeric_limits<double>::infinity();
        for (int b = from; b <= to; ++b)
            if (bins[size_t(b)].Weight > 0) floor = std::min(floor, bins[size_t(b)].Value);
        double weights = 0, moment = 0;
        for (int b = from; b <= to; ++b) {
            const ProfileSample& x = bins[size_t(b)];
            if (!(x.Weight > 0)) continue;
            // The lowest bin adds nothing, and a bin's pixel count never enters the centroid.
            const double above = x.Value - floor;
            weights += above;
            moment += above * x.At;
        }
        if (!(weights > 0)) return std::nullopt;
        const double next = moment / weights;
        // Reach is measured from the caller's start, not the last crest, so small steps cannot add
        // up to a long drift.
        if (!std::isfinite(next) || std::abs(next - start) > reach) return std::nullopt;
        const bool settled = std::abs(next - c) < 0.01 * step;
        c = next;
        if (settled) break;
    }
    return c;
}

LineCentroid CentroidOverLine(const std::vector<ProfileSample>& profile, double start, double reach, int iterations) {
    LineCentroid out;
    if (profile.size() < 2) return out;
    double c = start;
    double b0 = 0, b1 = 0;
    // The line is expressed about the current crest, so b0 is the background's height at c.
    auto background = [&](double at) { return b0 + b1 * (at - c); };
    auto inRegion = [&](const ProfileSample& q) { return std::abs(q.At - c) <= reach; };
    // Checked before each iteration and again after the last move, since a move can push the
    // region past the profile's ends.
    auto across = [&] { return profile.front().At <= c - reach && profile.back().At >= c + reach; };
    double area = 0;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        if (!across()) return out;
        // The background through the samples beside the region.
        double sw = 0, st = 0, stt = 0, sm = 0, stm = 0;
        bool left = false, right = false;
        int flank = 0;
        for (const ProfileSample& q : profile) {
            if (inRegion(q)) continue;
            const double t = q.At - c;
            sw += q.Weight;
            st += q.Weight * t;
            stt += q.Weight * t * t;
            sm += q.Weight * q.Value;
            stm += q.Weight * t * q.Value;
            left = left || t < 0;
            right = right || t > 0;
            ++flank;
        }
        if (flank == 0) return out;
        // The weighted least-squares normal equations in t; det is positive only when the flank
        // positions spread.
        const double det = sw * stt - st * st;
        // A slope needs flanks on both sides and more than two samples; otherwise the level is
        // their weighted mean.
        if (left && right && flank > 2 && det > 0) {
            b1 = (sw * stm - st * sm) / det;
            b0 = (sm - b1 * st) / sw;
            out.FlankParameters = 2;
        } else {
            b1 = 0;
            b0 = sm / sw;
            out.FlankParameters = 1;
        }
        out.FlankSamples = flank;
        out.FlankWeight = sw;
        out.FlankScatter = 0;
        for (const ProfileSample& q : profile)
            if (!inRegion(q)) out.FlankScatter += q.Weight * (q.Value - background(q.At)) * (q.Value - background(q.At));
        // The region above the background, by the trapezoid rule.
        area = 0;
        // The moment is taken about c, so moment / area is the crest's shift.
        double moment = 0, lastT = 0, lastH = 0;
        bool started = false;
        auto add = [&](double t, double h) {
            if (started) {
                area += (t - lastT) * (h + lastH) / 2;
                moment += (t - lastT) * (h * (t - c) + lastH * (lastT - c)) / 2;
            }
            started = true;
            lastT = t;
            lastH = h;
        };
        for (size_t k = 0; k + 1 < profile.size(); ++k) {
            const double t0 = profile[k].At, t1 = profile[k + 1].At;
            const double h0 = profile[k].Value - background(t0), h1 = profile[k + 1].Value - background(t1);
            auto between = [&](double t) { return t1 > t0 ? h0 + (h1 - h0) * (t - t0) / (t1 - t0) : h0; };
            // The region's ends are interpolated between the samples that straddle them. Example:
            // samples at 0, 1, 2, 3 with c 1.5 and reach 1 give points at 0.5, 1, 2 and 2.5.
            if (t0 <= c - reach && t1 > c - reach) add(c - reach, between(c - reach));
            if (t1 > c - reach && t1 < c + reach) add(t1, h1);
            if (t0 < c + reach && t1 >= c + reach) add(c + reach, between(c + reach));
        }
        if (!(area > 0)) return out;
        const double moved = moment / area;
        c += moved;
        if (std::abs(moved) < 1e-9) break;
    }
    if (!across()) return out;
    out.Found = true;
    out.Crest = c;
    out.Level = b0;
    out.Slope = b1;
    out.Area = area;
    return out;
}

} // namespace orv
