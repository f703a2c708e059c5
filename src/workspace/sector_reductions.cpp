/*
 * Reductions of the loaded frame, sharing their inputs and results through Workspace. Integrate
 * logs the sector's statistics, then runs the 2-theta and psi scans with display switched off and
 * logs each peak's position and integral breadth. CalculateDSpacing makes one pass of the
 * integration kernel with 5-degree psi rows and picks each row's strongest bin inside the sector's
 * 2-theta limits. DSpacingCrests refines each crest from per-worker fixed-point slot sums, and
 * each crest becomes a d-spacing. PsiSliceSums feeds the batch and interactive slice files, and
 * LineScan averages rows or columns in parallel into LineScanData.
 */
#include "workspace/sector_reductions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "base/numbers.h"
#include "base/parallel.h"
#include "base/peak_crest.h"
#include "polefig/pole_files.h"
#include "workspace/frame_display.h"
#include "workspace/host.h"
#include "workspace/integration.h"
#include "workspace/run_report.h"
#include "workspace/scan_writers.h"
#include "workspace/sector_overlay.h"
#include "workspace/sector_scan.h"
#include "workspace/setting_ranges.h"
#include "workspace/setup_settings.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

namespace orv {

namespace {

// The kernel takes a 2-theta band with both ends included, compared in
// single precision: these turn strict limits into included ones, so that
// t >= FloatAbove(a) holds exactly when t > a for every float t.
float FloatAbove(double a) {
    // The cast rounds to the nearest float, which may equal or fall below a. One step upward then
    // gives the smallest float above a. For a = 10.0, f becomes the float just above 10, so t = 10
    // is left out.
    float f = static_cast<float>(a);
    if (!(static_cast<double>(f) > a)) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// The mirror of FloatAbove: the largest float strictly below b, so the kernel's included upper end
// keeps only t < b.
float FloatBelow(double b) {
    float f = static_cast<float>(b);
    if (!(static_cast<double>(f) < b)) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
}

// The loops stop at whichever is smaller, the declared frame size or the stored plane, so they
// never index past the stored pixels.
int32_t UsedWidth(const Workspace& ws) { return std::min(ws.FrameWidth, ws.FramePixels.width()); }
int32_t UsedHeight(const Workspace& ws) { return std::min(ws.FrameHeight, ws.FramePixels.height()); }

// Every logbook line here also tells the host the logbook changed, so the window refreshes after
// each append.
void Log(Workspace& ws, Host& host, const std::string& line) {
    ws.LLog.Append(line);
    host.changed(View::Logbook);
}

// The scans of Integrate are made without being shown.
template <typename Scan>
void Unshown(Workspace& ws, Scan scan) {
    // The flag is restored on both the normal and the exception path. A throwing scan therefore
    // leaves ShowScanResults as it was before.
    const uint8_t shown = ws.ShowScanResults;
    ws.ShowScanResults = 0;
    try {
        scan();
    } catch (...) {
        ws.ShowScanResults = shown;
        throw;
    }
    ws.ShowScanResults = shown;
}

// Largest value over `bins` (starting from 1, the first maximum wins), its
// bin, and the sum of all of them.
struct PeakOfScan {
    // Sum of every value added, the numerator of the breadth.
    double Total = 0;
    // Starts at 1, so only values above 1 move the peak. The breadth's divisor is therefore never
    // below 1.
    double Top = 1;
    // -1 until the first value is added, so it also marks that no bin fell in range.
    int32_t Bin = -1;
};

template <typename Value>
void AddToPeak(PeakOfScan& p, int32_t bin, Value value) {
    p.Total += value;
    if (p.Bin < 0) p.Bin = bin;   // the range's first bin until a bin exceeds 1
    // Strictly greater, so among equal maxima the first bin keeps the peak.
    if (value > p.Top) {
        p.Top = value;
        p.Bin = bin;
    }
}

// Integral breadth is Total x step / Top. For intensities 2, 6, 2 and a step of 0.1, it is 10 x
// 0.1 / 6 = 0.167.
void IntegrateTwoTheta(Workspace& ws, Host& host) {
    Unshown(ws, [&] { N2ThetaScan1Click(ws, host); });
    // The limits are put in order, so a sector entered with t1 > t2 still selects its bins.
    const double lo = std::min(ws.SectorTwoTheta1, ws.SectorTwoTheta2);
    const double hi = std::max(ws.SectorTwoTheta1, ws.SectorTwoTheta2);
    PeakOfScan peak;
    // Caps the loop at MaxScanPoints however many points the scan reports; a negative count adds
    // nothing.
    const int32_t last = std::clamp(ws.SectorScanPoints, 0, MaxScanPoints);
    for (int32_t k = 1; k <= last; ++k) {
        const ProfilePoint& b = ws.SectorScan[static_cast<size_t>(k)];
        if (b.TwoTheta >= lo && b.TwoTheta <= hi) AddToPeak(peak, k, static_cast<double>(b.Intensity));
    }
    // With no bin inside lo..hi, the position falls back to lo and the breadth to 0 / 1.
    const double at = peak.Bin >= 0 ? ws.SectorScan[static_cast<size_t>(peak.Bin)].TwoTheta : lo;
    const double breadth = peak.Total * ws.TwoThetaStep / peak.Top;
    Log(ws, host, "2ThetaMax =" + FormatNumber(at) + ";  FWHM2Theta = " + FormatNumber(breadth));
}

// Logs nothing when PsiScan1Click reports that no scan was made.
void IntegratePsi(Workspace& ws, Host& host) {
    bool made = false;
    Unshown(ws, [&] { made = PsiScan1Click(ws, host); });
    if (!made) return;
    const double step = ws.PsiStep;
    const int32_t n = std::min(RoundToInt(360.0 / step), PsiScanLength - 1);
    // Maps psi to its nearest bin, clamped to 0..n. With a step of 5, psi 12.4 gives Round(2.48) =
    // 2.
    auto bin = [&](double psi) { return std::clamp(RoundToInt(psi / step), 0, n); };
    PeakOfScan peak;
    auto add = [&](int32_t from, int32_t to) {
        for (int32_t k = from; k <= to; ++k) AddToPeak(peak, k, static_cast<double>(ws.PsiScanData[static_cast<size_t>(k)]));
    };
    const double lo = ws.SectorPsi1, hi = ws.SectorPsi2;
    // Equal limits take the wrap branch, which covers the whole circle.
    if (hi > lo) {
        add(bin(lo), bin(hi));
    } else {
        // The sector runs through 360/0.
        add(bin(lo), bin(360.0));
        add(0, bin(hi));
    }
    // Clamped at 0, so a scan with no bins reports psi 0.
    const double at = std::max(peak.Bin, 0) * step;
    const double breadth = step * peak.Total / peak.Top;
    Log(ws, host, "PsiMax =" + FormatNumber(at) + ";  FWHMPsi = " + FormatNumber(breadth));
}

} // namespace

// ---- Integrate ----------------------------------------------------------------

void Integrate1Click(Workspace& ws, Host& host) {
    if (!ws.FrameIsLoaded()) {
        host.message("Need to open a file first !");
        return;
    }
    // A rectangle has no 2-theta or psi limits, so it gets its statistics and no scans.
    if (ws.RectangularSector) {
        RectangleSectorStatistics(ws);
        host.changed(View::Logbook);
        return;
    }
    // The logbook order is the statistics lines first, then the 2-theta peak line, then the psi
    // peak line.
    AngularSectorStatistics(ws, ws.SectorTwoTheta1, ws.SectorPsi1, ws.SectorTwoTheta2, ws.SectorPsi2);
    host.changed(View::Logbook);
    IntegrateTwoTheta(ws, host);
    IntegratePsi(ws, host);
}

// ---- d-spacing against psi ------------------------------------------------------

std::string SectorBandRefusal(const Workspace& ws) {
    // The checks run in order, so a missing frame is reported before a rectangle sector. An empty
    // string means the command may go on.
    if (!ws.FrameIsLoaded()) return "Need to open a file first !";
    if (ws.RectangularSector) return "Define a 2Theta range using the Mask Sector tool !";
    return {};
}

namespace {

constexpr double CrestRegionWidths = 1.5;   // the crest region reaches this many line widths (FWHM) either side
constexpr double CrestFlankWidths = 1.0;    // the background beside it, as many more (two bins at least)
// Before the cap, a slot is a 32nd of a bin. With step 0.05 and a band 0.3 wide, that gives 192
// slots.
constexpr int CrestSlotsPerBin = 32;
// Also the fixed stride of each worker's slot array, row r occupying [r x 640, r x 640 + 640).
constexpr int MaxCrestSlots = 640;
constexpr int CrestIterations = 8;
// 2^24 per degree. Offsets rounded to integers add up to the same total in any order, so the
// crests do not depend on the worker count.
constexpr double FixedPointPerDegree = 16777216.0;   // 2-theta offsets in exact integer sums
// Passed to ParallelWorkerCount as the least work per worker.
constexpr int64_t MinPixelsPerWorker = 65536;

// Where a row's line is profiled finely.
struct CrestBand {
    double Line = 0;      // the strongest bin's 2-theta
    double Reach = 0;     // the crest region, either side
    double From = 0, SlotWidth = 0;
    // The band's start From and SlotWidth give slot k as From + k x SlotWidth .. From + (k + 1) x
    // SlotWidth.
    int32_t Slots = 0;    // 0: the row has no line
};

struct CrestSlot {
    // Per slot: pixels seen, their summed intensity and their summed fixed-point 2-theta offsets
    // from the band's start.
    int64_t Pixels = 0, Counts = 0, Offset = 0;
};

// Mean intensity per pixel; an empty bin counts as 0.
double BinMean(const ProfilePoint& p) { return p.Count > 0 ? double(p.Intensity) / p.Count : 0; }

// The line's full width at half its height above the row's lowest bin
// inside lo..hi, from the bins on either side of `top` (interpolated
// between the last above half and the first below), at least a bin.
double LineWidth(const ProfileRow& row, int32_t top, double step, float lo, float hi, double floor) {
    // With no bin inside lo..hi, the floor is infinite and the width is one step. A top not above
    // the floor gives one step as well.
    if (!(BinMean(row[size_t(top)]) > floor)) return step;
    const double half = floor + (BinMean(row[size_t(top)]) - floor) / 2;
    // Walks out from top, skipping empty bins. It returns `edge` on leaving lo..hi or the row,
    // otherwise interpolates between the last bin above half and the first at or below it. For
    // means 10 at 20.0, 4 at 20.1 and a half of 6, it returns 20.067.
    auto halfWay = [&](int32_t direction, double edge) {
        int32_t previous = top;
        for (int32_t k = top + direction; k >= 0 && k < static_cast<int32_t>(row.size()); k += direction) {
            const ProfilePoint& p = row[size_t(k)];
            if (!(p.TwoTheta > lo && p.TwoTheta < hi)) break;
            if (p.Count == 0) continue;
            const double a = BinMean(row[size_t(previous)]), b = BinMean(p);
            // The previous bin's mean is always above half and b is not, so a - b is positive.
            if (b <= half) return p.TwoTheta + (half - b) * (row[size_t(previous)].TwoTheta - p.TwoTheta) / (a - b);
            previous = k;
        }
        return edge;
    };
    return std::max(halfWay(1, hi) - halfWay(-1, lo), step);
}

} // namespace

std::vector<double> DSpacingCrests(const FrameStore& pixels, int32_t width, int32_t height,
                                   const std::vector<ProfileRow>& rows, const std::vector<int32_t>& strongest,
                                   double step, float lo, float hi) {
    // Only rows that have both a profile and a strongest bin are handled.
    const size_t rowCount = std::min(rows.size(), strongest.size());
    std::vector<double> crests(rowCount, 0.0);
    // Width and height are cut to every plane, so the three planes are indexed alike.
    width = std::min({width, pixels.Intensity.width(), pixels.TwoTheta.width(), pixels.Psi.width()});
    height = std::min({height, pixels.Intensity.height(), pixels.TwoTheta.height(), pixels.Psi.height()});
    if (!pixels.HasGeometry() || width < 1 || height < 1 || !(step > 0)) return crests;

    // Each row's line, its width on the row's bins, and the band about it.
    std::vector<CrestBand> bands(rowCount);
    std::vector<double> floors(rowCount, 0.0);
    for (size_t r = 0; r < rowCount; ++r) {
        const ProfileRow& row = rows[r];
        const int32_t top = strongest[r];
        // A row with no line keeps crest 0.
        if (top < 0 || top >= static_cast<int32_t>(row.size())) continue;
        // The lowest bin mean strictly inside lo..hi; it stays infinite when no bin qualifies.
        double floor = std::numeric_limits<double>::infinity();
        for (const ProfilePoint& p : row)
            if (p.Count > 0 && p.TwoTheta > lo && p.TwoTheta < hi) floor = std::min(floor, BinMean(p));
        floors[r] = floor;
        CrestBand& band = bands[r];
        band.Line = row[size_t(top)].TwoTheta;
        // The bin's own 2-theta is the fallback crest when neither refinement succeeds.
        crests[r] = band.Line;
        const double w = LineWidth(row, top, step, lo, hi, floor);
        band.Reach = CrestRegionWidths * w;
        // With w = 0.1 and step 0.02, Reach = 0.15, plus max(0.1, 0.04) of flank, gives 0.25
        // either side of the line, clipped to lo..hi.
        const double reach = band.Reach + std::max(CrestFlankWidths * w, 2 * step);
        band.From = std::max<double>(band.Line - reach, lo);
        const double to = std::min<double>(band.Line + reach, hi);
        // Clipping may leave no room, and then Slots stays 0 and the row keeps its bin's 2-theta.
        if (!(to > band.From)) continue;
        // For a band 0.5 wide with step 0.02, ceil(0.5 / 0.000625) = 800 slots, capped to 640, so
        // SlotWidth = 0.5 / 640.
        band.Slots = std::clamp(static_cast<int32_t>(std::ceil((to - band.From) / (step / CrestSlotsPerBin))), 1,
                                MaxCrestSlots);
        band.SlotWidth = (to - band.From) / band.Slots;
    }

    // The rows' fine profiles, each worker into sums of its own. Most pixels
    // lie outside every band: the bands merged where they overlap (rows
    // mostly share their line) say so from the 2-theta plane alone, in
    // single precision as the plane holds it (widened to the floats about
    // the bands' ends, cut to the strict limits lo..hi).
    std::vector<std::pair<float, float>> windows;
    // Each window reaches one float beyond its band's ends but stays strictly inside lo..hi.
    for (const CrestBand& band : bands)
        if (band.Slots > 0)
            windows.emplace_back(
                std::max(std::nextafter(static_cast<float>(band.From), -1e30f), std::nextafter(lo, 1e30f)),
                std::min(std::nextafter(static_cast<float>(band.From + band.Slots * band.SlotWidth), 1e30f),
                         std::nextafter(hi, -1e30f)));
    // After sorting by start, overlapping or touching windows are merged into disjoint, ordered
    // ranges.
    std::sort(windows.begin(), windows.end());
    std::vector<std::pair<float, float>> merged;
    for (const auto& w : windows) {
        if (!merged.empty() && w.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, w.second);
        else
            merged.push_back(w);
    }
    if (merged.empty()) return crests;
    // The first merged range whose end is at or above t is the only one that can hold it.
    auto inBands = [&](float t) {
        for (const auto& [from, to] : merged)
            if (t <= to) return t >= from;
        return false;
    };
    const int32_t lastRow = static_cast<int32_t>(rowCount) - 1;
    // Round(psi / 5), halves to even, without a library call per pixel; -1
    // for a psi outside 0..360.
    auto rowOf = [&](float psi) {
        if (!(psi >= 0 && psi <= 360)) return -1;
        // For psi 12.5, q = 2.5 and r = 2 is even, so the row stays 2. For psi 17.5, r = 3 is odd
        // and rounds to 4.
        const double q = psi / static_cast<double>(DSpacingStep);
        int32_t r = static_cast<int32_t>(std::floor(q));
        const double fraction = q - r;
        if (fraction > 0.5 || (fraction == 0.5 && (r & 1))) ++r;
        // Row 72 is the same direction as row 0, as in CalculateDSpacing.
        return r == DSpacingRows ? 0 : r;
    };
    const unsigned workers = ParallelWorkerCount(int64_t{width} * height, MinPixelsPerWorker);
    std::vector<std::vector<CrestSlot>> parts(workers);
    // Columns are split among the workers, and each worker adds only into parts[worker], so no
    // sums are shared while the workers run.
    ParallelFor(1, width, workers, [&](unsigned worker, int32_t from, int32_t to) {
        std::vector<CrestSlot>& mine = parts[worker];
        for (int32_t i = from; i <= to; ++i) {
            // The planes are indexed by column first, then by row.
            const int32_t* intensity = pixels.Intensity[i];
            const float* twoTheta = pixels.TwoTheta[i];
            const float* psi = pixels.Psi[i];
            for (int32_t j = 1; j <= height; ++j) {
                // The 2-theta first: the other planes are read only inside the bands.
                const float t = twoTheta[j];
                if (!inBands(t)) continue;
                const int32_t v = intensity[j];
                if (v == MaskedIntensity) continue;
                const int32_t r = rowOf(psi[j]);
                // Pixels outside psi 0..360, or in a row beyond the rows given, are left out.
                if (r < 0 || r > lastRow) continue;
                const CrestBand& band = bands[size_t(r)];
                if (band.Slots == 0) continue;
                const double f = (t - band.From) / band.SlotWidth;
                // The band's window was widened by one float, so a t just past either end of the
                // band is dropped here.
                if (!(f >= 0 && f < band.Slots)) continue;
                // Allocated on the first pixel only, so a worker that meets none keeps an empty
                // part, and the merge skips it.
                if (mine.empty()) mine.resize(rowCount * MaxCrestSlots);
                CrestSlot& slot = mine[size_t(r) * MaxCrestSlots + static_cast<size_t>(f)];
                ++slot.Pixels;
                slot.Counts += v;
                slot.Offset += static_cast<int64_t>(std::nearbyint((t - band.From) * FixedPointPerDegree));
            }
        }
    });

    // Merging the integer sums in worker order gives the same totals for any split.
    for (size_t r = 0; r < rowCount; ++r) {
        const CrestBand& band = bands[r];
        if (band.Slots == 0) continue;
        std::vector<ProfileSample> profile;
        for (int32_t k = 0; k < band.Slots; ++k) {
            CrestSlot sum;
            for (const std::vector<CrestSlot>& part : parts) {
                if (part.empty()) continue;
                const CrestSlot& x = part[r * MaxCrestSlots + size_t(k)];
                sum.Pixels += x.Pixels;
                sum.Counts += x.Counts;
                sum.Offset += x.Offset;
            }
            // Each filled slot becomes one sample: the mean 2-theta of its pixels, their mean
            // intensity, and the pixel count as weight.
            if (sum.Pixels > 0)
                profile.push_back({band.From + double(sum.Offset) / double(sum.Pixels) / FixedPointPerDegree,
                                   double(sum.Counts) / double(sum.Pixels), double(sum.Pixels)});
        }
        const LineCentroid crest = CentroidOverLine(profile, band.Line, band.Reach, CrestIterations);
        if (crest.Found) {
            crests[r] = crest.Crest;
            continue;
        }
        // Too little room beside the line: the Gaussian through its bins.
        const ProfileRow& row = rows[r];
        const int32_t top = strongest[r];
        auto usable = [&](int32_t k) {
            return k >= 0 && k < static_cast<int32_t>(row.size()) && row[size_t(k)].Count > 0 &&
                   row[size_t(k)].TwoTheta > lo && row[size_t(k)].TwoTheta < hi;
        };
        // Needs a nonempty neighbour inside lo..hi on each side. Otherwise the crest stays at the
        // bin's 2-theta, and the Gaussian's vertex is scaled from bins to degrees by step.
        if (usable(top - 1) && usable(top + 1))
            crests[r] = band.Line + step * GaussianVertex(BinMean(row[size_t(top - 1)]), BinMean(row[size_t(top)]),
                                                          BinMean(row[size_t(top + 1)]), floors[r]);
    }
    return crests;
}

void CalculateDSpacing(Workspace& ws) {
    // Bins 0..last, with a negative ScanPoints giving bin 0 only.
    const int32_t last = std::clamp(ws.ScanPoints, 0, MaxScanPoints);
    IntegrationRequest request;
    request.FirstColumn = 1;
    request.LastColumn = UsedWidth(ws);
    request.FirstRow = 1;
    request.LastRow = UsedHeight(ws);
    request.Axis = ScanAxis::TwoTheta;
    request.Grid = ScanGrid{ws.MinTwoTheta, ws.TwoThetaStep, last};
    // Row 72 (psi at or above 357.5) is the same direction as row 0.
    request.PsiRows = ScanGrid{0.0, DSpacingStep, DSpacingRows};
    // Row DSpacingRows is read below, so the psi grid yields rows 0..72.
    std::vector<ScanBins> rows = IntegrateFrame(ws.FramePixels, request);
    // Folds row 72, where psi is 357.5 or more, into row 0 bin by bin.
    for (size_t k = 0; k < rows[DSpacingRows].size(); ++k) {
        rows[0][k].Sum += rows[DSpacingRows][k].Sum;
        rows[0][k].Count += rows[DSpacingRows][k].Count;
    }

    // Reassigned on every call, so stale rows never survive.
    ws.PsiProfiles.assign(DSpacingRows, ProfileRow(static_cast<size_t>(last) + 1));
    const float lo = ws.SectorTwoTheta1, hi = ws.SectorTwoTheta2;
    std::vector<int32_t> strongest(DSpacingRows, -1);
    for (int32_t r = 0; r < DSpacingRows; ++r) {
        ProfileRow& profile = ws.PsiProfiles[static_cast<size_t>(r)];
        const ScanBins& bins = rows[static_cast<size_t>(r)];
        double best = 0;
        for (int32_t k = 0; k <= last; ++k) {
            ProfilePoint& p = profile[static_cast<size_t>(k)];
            p.TwoTheta = ws.FrameProfile[static_cast<size_t>(k)].TwoTheta;
            p.Intensity = static_cast<float>(bins[static_cast<size_t>(k)].Sum);
            // Counts beyond 32 bits saturate at INT32_MAX.
            p.Count = static_cast<int32_t>(std::min<int64_t>(bins[static_cast<size_t>(k)].Count, INT32_MAX));
            // Best starts at 0, so only a positive sum strictly inside the limits counts, and
            // strict > keeps the first of equal sums.
            if (p.TwoTheta > lo && p.TwoTheta < hi && bins[static_cast<size_t>(k)].Sum > best) {
                best = bins[static_cast<size_t>(k)].Sum;
                strongest[static_cast<size_t>(r)] = k;
            }
        }
    }
    const std::vector<double> crests = DSpacingCrests(ws.FramePixels, UsedWidth(ws), UsedHeight(ws), ws.PsiProfiles,
                                                      strongest, ws.TwoThetaStep, lo, hi);
    DSpacingTable& table = ws.DSpacingData;
    table.Step = DSpacingStep;
    table.Count = DSpacingRows;
    table.D.assign(DSpacingRows, 0.0f);
    for (int32_t r = 0; r < DSpacingRows; ++r) {
        const double t = crests[static_cast<size_t>(r)];
        // A row with no line, or a crest of 0.1 degree or less, gets d = 0.
        table.D[static_cast<size_t>(r)] =
            strongest[static_cast<size_t>(r)] >= 0 && t > 0.1 ? static_cast<float>(DSpacing(ws.Landa, t)) : 0.0f;
    }
}

bool Calculatedspacing1Click(Workspace& ws, Host& host) {
    if (const std::string refusal = SectorBandRefusal(ws); !refusal.empty()) {
        host.message(refusal);
        return false;
    }
    CalculateDSpacing(ws);
    // A header pair, then one line per row: psi and d, each through FormatFixedWidth with 5 and 3.
    ws.LLog.Append("d-spacing vs Psi angle, 2Theta " + FormatNumber(ws.SectorTwoTheta1) + " to " +
                   FormatNumber(ws.SectorTwoTheta2));
    ws.LLog.Append("Psi angle    d-spacing");
    const DSpacingTable& table = ws.DSpacingData;
    for (int32_t r = 0; r < table.Count; ++r)
        ws.LLog.Append(FormatFixedWidth(r * static_cast<double>(table.Step), 5, 3) + "   " +
                       FormatFixedWidth(table.D[static_cast<size_t>(r)], 5, 3));
    host.changed(View::Logbook);
    return true;
}

// ---- Psi slices ---------------------------------------------------------------

std::vector<int64_t> PsiSliceSums(const FrameStore& pixels, int32_t width, int32_t height, double twoTheta1,
                                  double twoTheta2, double sliceWidth) {
    // Slices of at least a hundredth of a degree.
    const int32_t n = sliceWidth >= 0.01 ? RoundToInt(360.0 / sliceWidth) : 0;
    // Too narrow, or a width that rounds to no slice, gives an empty result.
    if (n < 1) return {};
    IntegrationRequest request;
    request.FirstColumn = 1;
    request.LastColumn = width;
    request.FirstRow = 1;
    request.LastRow = height;
    request.Axis = ScanAxis::Psi;
    // Slice n holds the pixels within half a slice below 360 degrees.
    request.Grid = ScanGrid{0.0, sliceWidth, n};
    // The kernel includes both band ends, so the strict limits become the nearest floats inside
    // them.
    request.TwoTheta1 = FloatAbove(twoTheta1);
    request.TwoTheta2 = FloatBelow(twoTheta2);
    // A psi-axis request yields one row of bins, 0..n.
    const ScanBins bins = std::move(IntegrateFrame(pixels, request)[0]);
    std::vector<int64_t> sums(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) sums[static_cast<size_t>(k)] = static_cast<int64_t>(bins[static_cast<size_t>(k)].Sum);
    // With a width of 5, n = 72, and bin 72 (psi 357.5 to 360) is added into slice 0.
    sums[0] += static_cast<int64_t>(bins[static_cast<size_t>(n)].Sum);
    return sums;
}

std::string SliceLine(const std::string& frameName, const std::vector<int64_t>& sums) {
    // Saturated into 32 bits, and never below what 10 characters can show.
    constexpr int64_t Lowest = -999999999;
    std::vector<int32_t> fields(sums.size());
    // A sum of 5,000,000,000 is written as 2147483647, and -2,000,000,000 as -999999999.
    for (size_t k = 0; k < sums.size(); ++k)
        fields[k] = static_cast<int32_t>(std::clamp<int64_t>(sums[k], Lowest, std::numeric_limits<int32_t>::max()));
    return SliceFileLine(frameName, fields);
}

std::string InteractiveSliceHeader(double twoTheta1, double twoTheta2, double sliceWidth) {
    return "2Theta integration range =" + FormatNumber(twoTheta1) + " to " + FormatNumber(twoTheta2) +
           " Psi range = 0 to 360; SlicesWidth in Psi angle = " + FormatNumber(sliceWidth, 7, 1);
}

double BatchSliceWidth(Workspace& ws) {
    // Stored back into SliceWidth, which is why WriteSectorSlices reports a settings change.
    ws.SliceWidth = AcceptedSliceWidth(ParseNumber(ws.FSetup.ESliceWidth));
    return ws.SliceWidth;
}

void WriteSectorSlices(Workspace& ws, Host& host) {
    const double width = BatchSliceWidth(ws);
    const std::vector<int64_t> sums = PsiSliceSums(ws.FramePixels, UsedWidth(ws), UsedHeight(ws),
                                                   ws.SectorTwoTheta1, ws.SectorTwoTheta2, width);
    const std::string line = SliceLine(FileNameOnly(ws.CurrentFile), sums);
    const std::string path = ws.FSetup.EExperiment + ".slc";
    // Called before either write, so a refusal leaves the file untouched.
    RefuseFrameOverwrite(ws, path);
    // An existing file only gains the frame's line; a new one gets the header first.
    if (FileExists(path))
        AppendTextLine(path, line);
    else
        WriteTextLines(path, {SliceFileHeader(ws.SectorTwoTheta1, ws.SectorTwoTheta2, width), line});
    host.changed(View::Settings);
}

void Integratesectorslides1Click(Workspace& ws, Host& host, const std::optional<std::string>& answer) {
    if (const std::string refusal = SectorBandRefusal(ws); !refusal.empty()) {
        host.message(refusal);
        return;
    }
    // A missing answer, or one of spaces only, ends the command without a message.
    if (!answer || answer->find_first_not_of(' ') == std::string::npos) return;
    double width = 0;
    if (!TryParseNumber(*answer, width)) {
        host.message(ConversionError(*answer).what());
        return;
    }
    bool valid = false;
    // The width is valid when it lies within 0.001 of any listed value.
    for (double w : {1.0, 2.5, 5.0, 10.0, 20.0}) valid = valid || std::fabs(width - w) < 0.001;
    if (!valid) {
        host.message("Invalid value; default value of 5 used !");
        width = 5;
    }
    const std::string header = InteractiveSliceHeader(ws.SectorTwoTheta1, ws.SectorTwoTheta2, width);
    // The header is logged before the file is written, so it stays in the logbook even when
    // writing fails.
    Log(ws, host, header);
    const std::vector<int64_t> sums = PsiSliceSums(ws.FramePixels, UsedWidth(ws), UsedHeight(ws),
                                                   ws.SectorTwoTheta1, ws.SectorTwoTheta2, width);
    const std::string name = FileNameOnly(ws.CurrentFile);
    // A file error becomes a message and the sums are not logged.
    try {
        RefuseFrameOverwrite(ws, ws.FSetup.EExperiment + ".slc");
        WriteTextLines(ws.FSetup.EExperiment + ".slc", {header, SliceLine(name, sums)});
    } catch (const FileError& e) {
        host.message(e.what());
        return;
    }
    std::string logged = name + " ";
    // The logged sums are the raw 64-bit values, not the saturated fields of the file.
    for (size_t k = 0; k < sums.size(); ++k) logged += (k ? " " : "") + std::to_string(sums[k]);
    Log(ws, host, logged);
}

// ---- Line scans ---------------------------------------------------------------

namespace {

LineScanResult LineScan(Workspace& ws, Host& host, bool alongX, int32_t index) {
    LineScanResult result;
    if (!ws.FrameIsLoaded()) {
        host.message("Need to open a file first");
        return result;
    }
    const int32_t width = UsedWidth(ws), height = UsedHeight(ws);
    const int32_t length = alongX ? width : height;     // values along the line
    const int32_t across = alongX ? height : width;     // rows (columns) summed
    result.Caption = (alongX ? " X  Line Scan at Y = " : " Y  Line Scan at X = ") + std::to_string(index);
    ws.LineScanAlongX = alongX ? 1 : 0;
    ws.LineScanAlongY = alongX ? 0 : 1;
    // LineMark2 only ever comes down here; LineScanCommand resets it to the full line.
    ws.LineMark2 = std::min(ws.LineMark2, static_cast<double>(length));
    const int32_t w = ws.LineScanWidth > 0 ? ws.LineScanWidth : 1;
    // Computed in 64 bits, so index ± w cannot overflow, and cut to 1..across.
    const int64_t first = std::max<int64_t>(int64_t{index} - w, 1);
    const int64_t last = std::min<int64_t>(int64_t{index} + w, across);
    // Always 2w + 1, even when the frame cut the range. For index 1 and w = 2, rows 1..3 are
    // summed and divided by 5.
    const double divisor = 2.0 * w + 1.0;
    // Entry 0 is unused; values sit at 1..length.
    ws.LineScanData.assign(static_cast<size_t>(std::max(length, 0)) + 1, 0.0);
    const FramePlane<int32_t>& intensity = ws.FramePixels.Intensity;
    const unsigned workers = ParallelWorkerCount(int64_t{length} * std::max<int64_t>(last - first + 1, 1), 1 << 16);
    // Each i is written by exactly one worker, so the writes never collide.
    ParallelFor(1, length, workers, [&](unsigned, int32_t lo, int32_t hi) {
        for (int32_t i = lo; i <= hi; ++i) {
            int64_t sum = 0;
            for (int64_t k = first; k <= last; ++k) {
                const int32_t v = alongX ? intensity[i][static_cast<int32_t>(k)] : intensity[static_cast<int32_t>(k)][i];
                if (v != MaskedIntensity) sum += v;
            }
            ws.LineScanData[static_cast<size_t>(i)] = static_cast<double>(sum) / divisor;
        }
    });
    bool any = false;
    for (int32_t i = 1; i <= length; ++i) {
        // Only values strictly between the marks count. With none, both extremes stay 0.
        if (!(i > ws.LineMark1 && i < ws.LineMark2)) continue;
        const double v = ws.LineScanData[static_cast<size_t>(i)];
        result.Smallest = any ? std::min(result.Smallest, v) : v;
        result.Largest = any ? std::max(result.Largest, v) : v;
        any = true;
    }
    result.Made = true;

    // A white line across the frame picture where the scan was taken.
    const double g = DisplayPixelScale(ws);
    RgbImage& picture = ws.Form1.Image1;
    if (g > 0) {
        const int32_t at = RoundToInt(index / g);
        if (alongX)
            for (int32_t x = 0; x < picture.Width; ++x) picture.Set(x, at, WhiteColor);
        else
            for (int32_t y = 0; y < picture.Height; ++y) picture.Set(at, y, WhiteColor);
        ShowFramePicture(ws, host);
    }
    Log(ws, host, result.Caption + ";  largest = " + FormatNumber(result.Largest) + ";  smallest = " +
                      FormatNumber(result.Smallest));
    return result;
}

} // namespace

LineScanResult XLineScan(Workspace& ws, Host& host, int32_t y) { return LineScan(ws, host, true, y); }
LineScanResult YLineScan(Workspace& ws, Host& host, int32_t x) { return LineScan(ws, host, false, x); }

LineScanResult LineScanCommand(Workspace& ws, Host& host, bool alongX, const std::optional<std::string>& widthAnswer) {
    if (!ws.FrameIsLoaded()) {
        host.message("Need to open a file first");
        return {};
    }
    double centre = 0, width = 1;
    const std::string& box = alongX ? ws.Form32.EYoM : ws.Form32.EXoM;
    // With no answer typed, the width is "1".
    const std::string typed = widthAnswer ? *widthAnswer : std::string("1");
    if (!TryParseNumber(box, centre)) {
        host.message(ConversionError(box).what());
        return {};
    }
    if (!TryParseNumber(typed, width)) {
        host.message(ConversionError(typed).what());
        return {};
    }
    const int32_t size = alongX ? ws.FrameHeight : ws.FrameWidth;
    // Every value is divided by 2w + 1: a width beyond the frame would only
    // shrink the profile towards zero.
    if (const std::string problem = RangeProblem(LineScanWidthRange(ws, alongX), typed, width); !problem.empty()) {
        host.message(OutOfRangeMessage(problem));
        return {};
    }
    // A centre on or outside the frame's edge becomes the middle, size / 2 in integers (1024 gives
    // 512).
    if (centre <= 0 || centre >= size) centre = size / 2;
    ws.LineScanIndex = RoundToInt(centre);
    // The marks are reset to the whole line, so the extremes cover every value but the two ends.
    ws.LineMark1 = 1;
    ws.LineMark2 = alongX ? ws.FrameWidth : ws.FrameHeight;
    ws.LineScanWidth = RoundToInt(width);
    // The line of an earlier scan goes.
    ws.Form1.Image1 = ws.Form1.Image2;
    return alongX ? XLineScan(ws, host, ws.LineScanIndex) : YLineScan(ws, host, ws.LineScanIndex);
}

void SetUpSectorReductions(Workspace& ws) {
    ws.Batch.IntegrateSector = [](Workspace& w, Host& h) { Integrate1Click(w, h); };
    // The batch d-spacing calls CalculateDSpacing directly, without SectorBandRefusal's checks.
    ws.Batch.CalculateDSpacing = [](Workspace& w, Host&) { CalculateDSpacing(w); };
    ws.Batch.WriteSectorSlices = [](Workspace& w, Host& h) { WriteSectorSlices(w, h); };
}

} // namespace orv
