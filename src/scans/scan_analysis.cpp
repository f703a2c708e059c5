#include "scans/scan_analysis.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <vector>

#include "scans/psi_scan_window.h"
#include "scans/theta_scan_window.h"
#include "workspace/host.h"
#include "base/numbers.h"
#include "workspace/setting_ranges.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

namespace orv {

namespace {

constexpr TColor CrossHairDashDot = 6257476;

// The working charts: crosshair 1 follows the mouse, 2 marks a point, 3 and
// 4 the ends of a range; the user drags the nearest one.
void SetWorkingChart(TRChart& chart, TColor first, int firstWidth) {
    SetCrossHairs(chart, {{chVert, first, psSolid, firstWidth, 1},
                          {chVert, clRed, psSolid, 1, 1},
                          {chVert, CrossHairDashDot, psDashDot, 1, 1},
                          {chVert, CrossHairDashDot, psDashDot, 1, 1}});
    chart.SetMouseAction(maDragCrossH);
}

// The overview strips: crosshairs 1 and 2 show the range the working chart displays.
void SetOverviewChart(TRChart& chart) {
    SetCrossHairs(chart, {{chVert, clBlue, psDot, 1, 1},
                          {chVert, clBlue, psDot, 1, 1},
                          {chOff, clBlack, psSolid, 1, 3},
                          {chOff, clBlack, psSolid, 1, 4}});
}

// A batch step of a scan window: a box that is not a number or a file that
// cannot be written is reported, and the run goes on with its next output.
template <typename Step>
void BatchStep(Host& host, Step step) {
    try {
        step();
    } catch (const ConversionError& e) {
        host.message(e.what());
    } catch (const FileError& e) {
        host.message(e.what());
    }
}

} // namespace

void SetCrossHairs(TRChart& chart, const CrossHairLook (&looks)[4]) {
    for (int n = 1; n <= 4; ++n) {
        const CrossHairLook& look = looks[n - 1];
        TCrossHair& c = chart.CrossHair(n);
        c.SetMode(look.Mode);
        c.SetColor(look.Color);
        c.SetLineType(look.Style);
        c.SetLineWid(look.Width);
        c.SetLayer(look.Layer);
    }
}

std::optional<PeakSearchParams> ReadPeakSearchBoxes(const TForm6& boxes, double step, Host& host) {
    const double width = ParseNumber(boxes.EPWidth);
    PeakSearchParams p;
    p.Percent = ParseInteger(boxes.EIntPer);
    p.Absolute = boxes.CBMinValue;
    if (p.Absolute) p.Minimum = ParseInteger(boxes.EMinValue);
    if (const std::string problem = PeakSearchBoxesProblem(boxes); !problem.empty() || !(step > 0)) {
        host.message(problem.empty() ? OutOfRangeMessage("the scan has no step") : problem);
        return std::nullopt;
    }
    p.Window = RoundToInt(width / step);
    p.Step = step;
    return p;
}

std::optional<RollSettings> ReadRollBoxes(const TForm7& boxes, double step, Host& host) {
    const double width = ParseNumber(boxes.EPeakWidth);
    RollSettings r;
    r.Height = ParseInteger(boxes.EBHeight);
    if (const std::string problem = RollBoxesProblem(boxes); !problem.empty()) {
        host.message(problem);
        return std::nullopt;
    }
    r.HalfWidth = step > 0 ? RoundToInt(width / step) : 0;
    if (r.HalfWidth < 1) {
        host.message("The roll width must be at least one scan step (" + FormatFixed(step, 3) + " deg.)");
        return std::nullopt;
    }
    return r;
}

TForm6 BatchPeakBoxes(const Workspace& ws) {
    TForm6 boxes = ws.Form6;
    boxes.EPWidth = ws.FSetup.EPWidth;
    boxes.EIntPer = ws.FSetup.EIntPer;
    boxes.EMinValue = ws.FSetup.EMinValue;
    boxes.CBMinValue = ws.FSetup.CBMinValue;
    return boxes;
}

TForm7 BatchRollBoxes(const Workspace& ws) {
    TForm7 boxes;
    boxes.EPeakWidth = ws.FSetup.EpeakWidth;
    boxes.EBHeight = ws.FSetup.EBHeight;
    return boxes;
}

void SetUpScanAnalysis(Workspace& ws) {
    SetWorkingChart(ws.Form2.RChart1, clGreen, 2);
    SetOverviewChart(ws.Form2.RChart2);
    SetWorkingChart(ws.Form12.RChart2, clBlack, 1);
    SetOverviewChart(ws.Form12.RChart1);
    ws.Form2.RChart1.Scale1X().SetCaption("2Theta (deg.)");
    ws.Form12.RChart2.Scale1X().SetCaption("Psi (deg.)");

    BatchHooks& batch = ws.Batch;
    batch.RemoveThetaBackground = [](Workspace& w, Host& h) {
        BatchStep(h, [&] {
            if (RemoveThetaBackground(w, h, BatchRollBoxes(w))) w.ScanBackgroundRemoved = 1;
        });
    };
    batch.FindThetaPeaks = [](Workspace& w, Host& h) {
        BatchStep(h, [&] { FindThetaPeaks(w, h, BatchPeakBoxes(w)); });
    };
    batch.RemovePsiBackground = [](Workspace& w, Host& h) {
        BatchStep(h, [&] { RemovePsiBackground(w, h, BatchRollBoxes(w)); });
    };
    batch.FindPsiPeaks = [](Workspace& w, Host& h) {
        BatchStep(h, [&] { FindPsiPeaks(w, h, BatchPeakBoxes(w)); });
    };
}

namespace {

constexpr const char* IntensitiesFileName = "intensities.out";

// Whether a line is one the program writes to "intensities.out": a frame's
// file name, then six band sums, each a blank and a whole number right-
// aligned in ten characters (wider when it needs more room).
bool IsBandSumLine(std::string_view line) {
    constexpr int Sums = 6, Width = 10;
    for (int field = Sums; field >= 1; --field) {
        const size_t blank = line.find_last_of(' ');
        if (blank == std::string_view::npos) return false;
        const std::string_view sum = line.substr(blank + 1);
        const std::string_view digits = sum.substr(!sum.empty() && sum[0] == '-' ? 1 : 0);
        const bool number = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
        if (!number && sum != "NAN" && sum != "INF" && sum != "-INF") return false;
        // The blanks before it: the field's padding and the one that parts it
        // from what comes before; before the first sum the name may end in
        // blanks of its own.
        const size_t start = line.find_last_not_of(' ', blank);
        const size_t blanks = start == std::string_view::npos ? blank + 1 : blank - start;
        const size_t wanted = 1 + (sum.size() < Width ? Width - sum.size() : 0);
        if (field > 1 ? blanks != wanted : blanks < wanted) return false;
        line = line.substr(0, blank + 1 - blanks);
    }
    return true;
}

// Why the band sums may not go to an existing `path` ("" when they may):
// it holds lines other than the program's band sums (among its first
// `limit` bytes). Such a file is the user's, or another program's.
std::string ForeignIntensitiesFile(const std::string& path, uint64_t limit) {
    if (!FileExists(path)) return {};
    const std::string leftAlone = ": it is left as it is, and no band sums are written to it";
    std::ifstream in(path, std::ios::binary);
    if (!in) return path + " cannot be read" + leftAlone;
    std::string text;
    std::vector<char> block(1 << 16);
    uint64_t read = 0;
    bool ours = true;
    while (ours && read < limit && in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        read += got;
        text.append(block.data(), got);
        // The whole lines read so far; a line longer than a block is no band line.
        const size_t end = text.find_last_of("\r\n");
        if (end == std::string::npos) {
            ours = text.size() < block.size();
            continue;
        }
        ForEachTextLine(std::string_view(text).substr(0, end + 1), [&](std::string_view line) {
            ours = line.empty() || IsBandSumLine(line);
            return ours;
        });
        text.erase(0, end + 1);
    }
    if (ours && !in.bad() && read < limit && !text.empty()) ours = IsBandSumLine(text);
    if (in.bad()) return path + " cannot be read" + leftAlone;
    return ours ? std::string() : path + " holds lines the program did not write" + leftAlone;
}

} // namespace

std::string IntensitiesFilePath(const Workspace& ws) {
    if (!ws.IntensitiesFile.empty()) return ws.IntensitiesFile;
    if (ws.OutputDir.empty()) return {};
    // A file this run did not start takes lines only when it holds the
    // program's band sums; its first block tells.
    const std::string path = JoinPath(ws.OutputDir, IntensitiesFileName);
    if (std::string problem = ForeignIntensitiesFile(path, 1 << 16); !problem.empty()) throw FileError(problem);
    return path;
}

void StartIntensitiesFile(Workspace& ws) {
    const std::string path = JoinPath(ws.OutputDir, IntensitiesFileName);
    ws.IntensitiesFile.clear();
    // Only a file that holds nothing but band sums is emptied for the new
    // run: a file of that name may be the user's, even a frame.
    if (std::string problem = ForeignIntensitiesFile(path, UINT64_MAX); !problem.empty()) {
        ws.LLog.Append(problem);
        return;
    }
    try {
        WriteTextLines(path, {});
        ws.IntensitiesFile = path;
    } catch (const FileError& e) {
        ws.LLog.Append(e.what());
    }
}

void ScanLog(Workspace& ws, Host& host, const std::string& line) {
    ws.LLog.Append(line);
    host.changed(View::Logbook);
}

double TopAboveMarkers(const TRChart& chart, double xLow, double xHigh, double bottom, double top) {
    constexpr double Reach = 5;   // pixels kept free above a marker's point
    const double h = chart.PlotHeight();
    if (h <= 2 * Reach || !(top > bottom)) return top;
    if (xHigh < xLow) std::swap(xLow, xHigh);
    double raised = top;
    for (const ChartItem& item : chart.Items()) {
        if (item.Kind != kItemMarker || item.X < xLow || item.X > xHigh) continue;
        // top - y must span Reach pixels of the plot's h for (top - bottom).
        const double needed = (item.Y * h - Reach * bottom) / (h - Reach);
        raised = std::max(raised, needed);
    }
    return raised;
}

void KeepMarkersInside(TRChart& chart) {
    const TScaleProps& x = chart.Scale1X();
    const TScaleProps& y = chart.Scale1Y();
    const double top = TopAboveMarkers(chart, x.RangeLow(), x.RangeHigh(), y.RangeLow(), y.RangeHigh());
    if (top != y.RangeHigh()) chart.SetLayerRange(1, x.RangeLow(), y.RangeLow(), x.RangeHigh(), top);
}

} // namespace orv
