/*
 * Shows an intensity profile along one row or column of the frame on a chart, and lets the user
 * drag, stretch and snap a powder standard's sticks onto its peaks. From the sticks inside the
 * marked range it then computes the wavelength, the detector angle, size, distance or beam centre,
 * offers the result and applies it through the detector settings. State is shared through the
 * workspace: slot 0 of StandardLinePixels holds the drawn pattern's number and slots 1..n its
 * sticks' pixels; LineScanData holds the profile from index 1; LineMark1 and LineMark2 bound the
 * marked range. Mouse down picks a stick, mouse move drags it, and mouse up commits the last
 * position.
 */
#include "scans/line_scan_tool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "base/numbers.h"
#include "base/peak_crest.h"
#include "chart/chart_errors.h"
#include "chart/curve_fit.h"
#include "scans/mineral_database.h"
#include "scans/mineral_list.h"
#include "scans/scan_analysis.h"
#include "scans/standard_overlay.h"
#include "workspace/detector_settings.h"
#include "workspace/host.h"
#include "workspace/run_report.h"
#include "workspace/scan_writers.h"
#include "workspace/sector_reductions.h"
#include "workspace/setting_ranges.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"
#include "scans/key_codes.h"

namespace orv {

namespace {

constexpr TColor StickRed = RGBColor(255, 0, 0);
constexpr TColor MarkBlue = RGBColor(0, 0, 255);
constexpr uint8_t MarkerCircle = 17;
constexpr double RadPerDegree = std::numbers::pi / 180.0;
constexpr int SnapReach = 10;   // pixels either side of a stick

const char* const NoStandard = "Need to select a standard!";

// Only finite positions count as placed sticks; every loop over sticks below checks this before
// reading or moving one.
bool Usable(double pixel) { return std::isfinite(pixel); }

// The pattern whose sticks are on the chart, or none.
const MineralRecord* DrawnPattern(const Workspace& ws) {
    // Slot 0 holds the drawn pattern's number, written by DrawStandardOnLineScan, not a pixel. It
    // is rounded, so 2.4 picks pattern 2, and it is checked against both MineralCount and the
    // table's size; 0 or a non-finite value gives none.
    const double index = ws.StandardLinePixels[0];
    if (!std::isfinite(index)) return nullptr;
    const int32_t m = RoundToInt(index);
    if (m < 1 || m > ws.MineralCount || static_cast<size_t>(m) >= ws.MineralTable.size()) return nullptr;
    return &ws.MineralTable[static_cast<size_t>(m)];
}

int32_t DrawnLineCount(const Workspace& ws) {
    const MineralRecord* p = DrawnPattern(ws);
    // The clamp keeps every stick loop within 0..MaxMineralLines whatever LineCount holds; with no
    // pattern drawn the count is 0, so the loops run zero times.
    return p ? std::clamp(p->LineCount, 0, MaxMineralLines) : 0;
}

// Lines are numbered from 1, like the sticks, so line i is read from Line[i - 1].
const MineralLine& LineOf(const MineralRecord& pattern, int32_t i) { return pattern.Line[static_cast<size_t>(i) - 1]; }

// With neither direction flag set the profile counts as along X; it runs along Y only when just
// the Y flag is set.
bool AlongX(const Workspace& ws) { return ws.LineScanAlongX != 0 || ws.LineScanAlongY == 0; }

void Log(Workspace& ws, Host& host, const std::string& line) {
    ws.LLog.Append(line);
    host.changed(View::Logbook);
}

// The profile on the chart, black, over the marked range.
void PlotProfile(Workspace& ws) {
    TForm34& f = ws.Form34;
    TRChart& chart = f.RChart1;
    // The chart is cleared and the whole profile is drawn, but the Y range follows only the points
    // strictly between the marks. Crosshair 2 sits at 0, and crosshairs 3 and 4 show the marks.
    const int32_t n = LineProfileLength(ws);
    chart.ClearItems();
    chart.CrossHair2().SetPosX(0);
    chart.CrossHair3().SetPosX(ws.LineMark1);
    chart.CrossHair4().SetPosX(ws.LineMark2);
    chart.SetDataColor(clBlack);
    chart.SetLineWidth(1);
    double smallest = 0, largest = 0;
    bool any = false;
    for (int32_t i = 1; i <= n; ++i) {
        const double v = ws.LineScanData[static_cast<size_t>(i)];
        if (i == 1) chart.MoveTo(i, v);
        else chart.LineTo(i, v);
        // The marks themselves are excluded, so with marks 1 and 512 the range is taken from
        // pixels 2..511; with no pixel between them both extremes stay 0.
        if (i > ws.LineMark1 && i < ws.LineMark2) {
            smallest = any ? std::min(smallest, v) : v;
            largest = any ? std::max(largest, v) : v;
            any = true;
        }
    }
    // The minimum with 0 keeps the axis down to zero for positive profiles, and the factor 1.1
    // leaves 10% of headroom above the highest point.
    chart.SetLayerRange(1, ws.LineMark1, std::min(smallest, 0.0), ws.LineMark2, 1.1 * largest);
    f.Caption = (AlongX(ws) ? " X  Line Scan at Y = " : " Y  Line Scan at X = ") + std::to_string(ws.LineScanIndex);
}

void DrawStick(Workspace& ws, const MineralRecord& pattern, int32_t i) {
    TRChart& chart = ws.Form34.RChart1;
    // Sticks are drawn at whole pixels, rounding half to even: 2.5 goes to 2 and 3.5 to 4.
    const double x = RoundHalfEven(ws.StandardLinePixels[static_cast<size_t>(i)]);
    // The stick's height comes from the chart's current top and the line's tabulated intensity, so
    // rescaling Y rescales the sticks on the next redraw.
    const double height = StandardStickHeight(chart.Scale1Y().RangeHigh(), LineOf(pattern, i).Intensity);
    chart.SetDataColor(StickRed);
    chart.SetLineWidth(2);
    chart.MoveTo(x, 0);
    chart.LineTo(x, height);
    // The width is set back to 1 so that later drawing on the chart is thin again.
    chart.SetLineWidth(1);
}

void Redraw(Workspace& ws) {
    PlotProfile(ws);
    DrawLineScanSticks(ws);
}

// Every usable stick moved by `e` pixels; only `line` with `onlyLine`.
void MoveSticks(Workspace& ws, int32_t line, double e, bool onlyLine) {
    for (int32_t i = 1, n = DrawnLineCount(ws); i <= n; ++i) {
        double& p = ws.StandardLinePixels[static_cast<size_t>(i)];
        if (Usable(p) && (i == line || !onlyLine)) p += e;
    }
}

// Every usable stick's distance from `anchor` scaled by `ratio`.
void StretchSticks(Workspace& ws, double anchor, double ratio) {
    // A non-finite ratio leaves every stick as it was. For example, anchor 100 and ratio 1.5 move
    // a stick at 140 to 160, while the anchor itself stays at 100.
    if (!std::isfinite(ratio)) return;
    for (int32_t i = 1, n = DrawnLineCount(ws); i <= n; ++i) {
        double& p = ws.StandardLinePixels[static_cast<size_t>(i)];
        if (Usable(p)) p = anchor + (p - anchor) * ratio;
    }
}

bool LineUsable(const Workspace& ws, int32_t line) {
    return line >= 1 && line <= DrawnLineCount(ws) && Usable(ws.StandardLinePixels[static_cast<size_t>(line)]);
}

// The last usable stick within the pick reach of x, 0 when none.
int32_t PickLine(const Workspace& ws, double x) {
    // The click is rounded first, and the later line wins when several lie in reach. With reach 5
    // and sticks at 98 and 103, a click at 100 picks the stick at 103.
    const double at = RoundHalfEven(x), reach = LineScanPickReach(ws);
    int32_t picked = 0;
    for (int32_t i = 1, n = DrawnLineCount(ws); i <= n; ++i) {
        const double p = ws.StandardLinePixels[static_cast<size_t>(i)];
        if (Usable(p) && std::abs(at - p) < reach) picked = i;
    }
    return picked;
}

std::string PatternName(const Workspace& ws) {
    const MineralRecord* p = DrawnPattern(ws);
    return p ? p->Name : std::string();
}

// The picked line in PName: the name (cut to 31 characters with its blank)
// and the line's hkl, the whole at most 42.
void ShowPickedLine(Workspace& ws, int32_t line) {
    const MineralRecord* p = DrawnPattern(ws);
    if (!p) return;
    // The blank ends the name before the cut, so a name of 31 characters or more loses its blank.
    // The hkl follows, and the whole text is cut to 42 characters.
    ws.Form34.PName = ((p->Name + " ").substr(0, 31) + LineOf(*p, line).Hkl).substr(0, 42);
}

void HoldCrossHair(TRChart& chart, bool held) {
    // A held stick shows as a red crosshair of width 2; a released one goes back to black of width
    // 1.
    chart.CrossHair1().SetColor(held ? clRed : clBlack);
    chart.CrossHair1().SetLineWid(held ? 2 : 1);
}

// Where between pixels the peak whose highest pixel is `top` lies: the
// Gaussian through it and its two neighbours above `floor` (peak_crest.h);
// 0 at the profile's ends.
double PeakFraction(const Workspace& ws, int32_t top, double floor) {
    // The first and last pixels lack a neighbour on one side, so no fraction is computed for them
    // and the peak stays on its pixel.
    if (top <= 1 || top >= LineProfileLength(ws)) return 0;
    const auto at = [&](int32_t k) { return ws.LineScanData[static_cast<size_t>(k)]; };
    return GaussianVertex(at(top - 1), at(top), at(top + 1), floor);
}

// The second click of a two-click range: the marks, the chart's range and
// the range's centroid in the logbook.
void MarkRange(Workspace& ws, Host& host, double first, double second) {
    const int32_t n = LineProfileLength(ws);
    // The marks are ordered whatever the click order and clamped to 1..n; max(n, 1) keeps the
    // clamp range valid when the profile is empty.
    ws.LineMark1 = std::clamp(std::min(first, second), 1.0, static_cast<double>(std::max(n, 1)));
    ws.LineMark2 = std::clamp(std::max(first, second), 1.0, static_cast<double>(std::max(n, 1)));
    double smallest = 10000, largest = 0, sum = 0, moment = 0;
    const int32_t from = RoundToInt(ws.LineMark1), to = RoundToInt(ws.LineMark2);
    // Unlike PlotProfile, this loop includes the rounded marks themselves.
    for (int32_t j = std::max(from, 1); j <= std::min(to, n); ++j) {
        const double v = ws.LineScanData[static_cast<size_t>(j)];
        smallest = std::min(smallest, v);
        largest = std::max(largest, v);
        sum += v;
        moment += j * v;
    }
    // The centroid is sum(j·v)/sum(v). For example, values 2 at pixel 10 and 6 at pixel 11 give
    // 86/8 = 10.75. A zero sum falls back to the middle of the rounded marks.
    const double centre = std::abs(sum) > 0 ? std::abs(moment / sum) : (to + from) / 2.0;
    ws.Form34.RChart1.SetLayerRange(1, ws.LineMark1, std::min(smallest, 0.0), ws.LineMark2, 1.1 * largest);
    Log(ws, host, "peak center at = " + FormatNumber(centre));
}

// ---- Calibrations ---------------------------------------------------------------

// A stick strictly inside the marks whose line has a 2-theta.
struct StickLine {
    double Pixel = 0;
    double D = 0;
    double TwoTheta = 0;   // degrees
};

// Only lines whose stick lies strictly between the marks are kept, and only when
// MineralLineTwoTheta gives them a 2-theta at the current wavelength Landa; each kept line carries
// its pixel, d and 2-theta.
std::vector<StickLine> SticksInsideMarks(const Workspace& ws, const MineralRecord& pattern) {
    std::vector<StickLine> lines;
    // The count comes from the pattern passed in, clamped like DrawnLineCount, while the pixels
    // come from the drawn sticks.
    for (int32_t i = 1, n = std::clamp(pattern.LineCount, 0, MaxMineralLines); i <= n; ++i) {
        const double p = ws.StandardLinePixels[static_cast<size_t>(i)];
        double t = 0;
        if (!Usable(p) || !(p > ws.LineMark1 && p < ws.LineMark2)) continue;
        if (!MineralLineTwoTheta(ws.Landa, LineOf(pattern, i).D, StandardMinD, t)) continue;
        lines.push_back({p, LineOf(pattern, i).D, t});
    }
    return lines;
}

const char* const NoLinesInside = "No line of the standard lies strictly inside the marked range";

LineScanFit FailedFit(const std::string& reason) {
    LineScanFit fit;
    fit.Reason = reason;
    return fit;
}

// The straight line through the fitter's points; a failure says why.
LineScanFit FitLine(const TCurveFit& fitter) {
    // A single line fails here before the fitter is asked, and so does none at all.
    if (fitter.NumData() < 2)
        return FailedFit(std::string(NoLinesInside) + " beyond one: a straight line needs two");
    LineScanFit fit;
    try {
        // CalcLinFit throws EVemoMath2Error when it cannot fit a line; that is reported as all
        // points lying at one place.
        fitter.CalcLinFit(fit.Slope, fit.Intercept, fit.R2);
    } catch (const EVemoMath2Error&) {
        return FailedFit("The lines inside the marked range all lie at one place: no straight line fits them");
    }
    // A zero or non-finite slope is refused because every caller divides by the slope or uses it
    // as a scale.
    if (fit.Slope == 0 || !std::isfinite(fit.Slope) || !std::isfinite(fit.Intercept))
        return FailedFit("The lines inside the marked range give a fit without slope: nothing can be computed");
    fit.Ok = true;
    fit.Lines = fitter.NumData();
    return fit;
}

// The standard for a calibration: the selected one, its sticks those on
// the chart. 0 after telling the user there is none.
int32_t NeedStandard(const Workspace& ws, Host& host) {
    // The standard checked is the one selected in the list, while the sticks used later come from
    // slot 0 of StandardLinePixels.
    const int32_t m = SelectedStandard(ws);
    if (m < 1) host.message(NoStandard);
    return m;
}

// Detector settings applied through the Detector Settings' Apply, all in
// one: each box set (and, when it has one, its Apply box ticked for this
// Apply only). Values Apply refuses leave the boxes as they were.
struct Setting {
    std::string* Box;
    bool* Tick;
    std::string Value;
};

// Every box is saved and set, and every tick that exists is set, before one ApplyDetectorSettings
// call, so all the values take effect together. Afterwards each tick gets back its old state; only
// when Apply refuses do the boxes get back their old text.
bool ApplySettings(Workspace& ws, Host& host, const std::vector<Setting>& settings) {
    std::vector<std::string> before;
    std::vector<bool> ticked;
    for (const Setting& s : settings) {
        before.push_back(*s.Box);
        ticked.push_back(s.Tick && *s.Tick);
        *s.Box = s.Value;
        if (s.Tick) *s.Tick = true;
    }
    const bool applied = ApplyDetectorSettings(ws, host);
    for (size_t k = 0; k < settings.size(); ++k) {
        if (settings[k].Tick) *settings[k].Tick = ticked[k];
        if (!applied) *settings[k].Box = before[k];
    }
    // The settings view is told of a change whether Apply took the values or not.
    host.changed(View::Settings);
    return applied;
}

bool ApplySetting(Workspace& ws, Host& host, std::string& box, bool* tick, const std::string& value) {
    // A null tick means the box has no Apply box of its own.
    return ApplySettings(ws, host, {{&box, tick, value}});
}

// Logs a result and asks whether to apply it.
bool Offer(Workspace& ws, Host& host, const std::string& text) {
    Log(ws, host, text);
    // The result is logged before the question, so it stays in the logbook even when the user
    // declines.
    return host.confirm(text + ", Apply?");
}

// Whether the detector is swung in the direction of the profile.
bool TiltAlongProfile(const Workspace& ws) { return AlongX(ws) != ws.Form28.CBVertical; }

} // namespace

// ---- The profile and its window ---------------------------------------------------

int32_t LineProfileLength(const Workspace& ws) {
    // Slot 0 is not part of the profile: a vector of 513 values gives 512 pixels, and an empty one
    // gives 0.
    return ws.LineScanData.empty() ? 0 : static_cast<int32_t>(ws.LineScanData.size()) - 1;
}

double LineProfileValue(const Workspace& ws, double x) {
    const int32_t n = LineProfileLength(ws);
    if (n < 1 || !std::isfinite(x)) return 0;
    // Positions are rounded and clamped to 1..n, so a position beyond either end reads the end
    // pixel; an empty profile or a non-finite x reads 0.
    return ws.LineScanData[static_cast<size_t>(std::clamp(RoundToInt(x), 1, n))];
}

// Resets every held key, pick and button flag and the range clicks, and sets the marks to the
// whole profile, so nothing carries over from an earlier scan.
void LineScanFormShow(Workspace& ws) {
    TForm34& f = ws.Form34;
    FrameToolState& keys = ws.FrameTools;
    keys.KeySHeld = keys.KeyAHeld = false;
    f.AnchorPicked = f.StretchPicked = false;
    f.LeftButtonDown = f.RightButtonDown = false;
    ws.RangeClickCount = 0;
    ws.LineMark1 = 1.0;
    // max(…, 1) keeps LineMark2 no smaller than LineMark1 when the profile is empty.
    ws.LineMark2 = std::max(LineProfileLength(ws), 1);
    // FlatDetector is cleared when the flat detector option is not chosen;
    // DetectorAngleFromStandard refuses to run without it.
    if (!ws.Form32.RFlat) ws.FlatDetector = 0;
}

void PlotLineScan(Workspace& ws) {
    Redraw(ws);
    ws.Form34.RChart1.ShowItems();
}

void DrawLineScanSticks(Workspace& ws) {
    const MineralRecord* pattern = DrawnPattern(ws);
    if (!pattern) return;
    for (int32_t i = 1, n = DrawnLineCount(ws); i <= n; ++i)
        if (LineUsable(ws, i)) DrawStick(ws, *pattern, i);
}

bool ShowLineScan(Workspace& ws, Host& host, bool alongX, const std::optional<std::string>& widthAnswer) {
    // The form is shown only after the command has made a scan; otherwise nothing changes on the
    // chart.
    if (!LineScanCommand(ws, host, alongX, widthAnswer).Made) return false;
    LineScanFormShow(ws);
    ws.Form34.Panel3 = ws.Form1.Caption;
    ws.Form34.Visible = true;
    PlotLineScan(ws);
    host.changed(View::Scan);
    return true;
}

void LineScanKeyDown(Workspace& ws, Host& host, int key) {
    FrameToolState& keys = ws.FrameTools;
    if (key == keycode::S) keys.KeySHeld = true;
    if (key == keycode::A || key == keycode::Z) keys.KeyAHeld = true;
    // The arrow codes run from Left to Down; any other key stops here once the S/A/Z flags are
    // set, and so does an arrow when no frame is loaded.
    if (key < keycode::Left || key > keycode::Down || !ws.FrameIsLoaded()) return;
    const bool rows = key == keycode::Up || key == keycode::Down;
    // Up and Down step the row (Y), bounded by FrameHeight; Left and Right step the column,
    // bounded by FrameWidth.
    const int32_t size = rows ? ws.FrameHeight : ws.FrameWidth;
    int32_t& index = ws.LineScanIndex;
    if (key == keycode::Up || key == keycode::Left) {
        if (index <= 1) return;
        // At index 1 nothing moves. An index left beyond a smaller frame is first pulled to the
        // frame's size and then stepped down.
        index = std::min(index, size) - 1;
    } else if (index < size) {
        ++index;
    } else {
        // At the far edge the index is pinned to the size and no new scan is made.
        index = size;
        return;
    }
    // The line of the last scan leaves the frame's picture.
    ws.Form1.Image1 = ws.Form1.Image2;
    // Up and Down rescan along X at the new row, Left and Right along Y at the new column; a scan
    // that is not made leaves the chart as it was.
    if (!(rows ? XLineScan(ws, host, index) : YLineScan(ws, host, index)).Made) return;
    ws.Form34.Panel3 = (rows ? "Y = " : "X = ") + std::to_string(index);
    PlotLineScan(ws);
    host.changed(View::Scan);
}

void LineScanKeyUp(Workspace& ws, int key) {
    FrameToolState& keys = ws.FrameTools;
    if (key == keycode::S) keys.KeySHeld = false;
    if (key == keycode::A || key == keycode::Z) keys.KeyAHeld = false;
}

// ---- Mouse ------------------------------------------------------------------------

double LineScanPickReach(const Workspace& ws) { return ws.FrameSize >= 2500 ? 10 : 5; }

void LineScanMouseMove(Workspace& ws, double x) {
    TForm34& f = ws.Form34;
    TRChart& chart = f.RChart1;
    // Positions at or left of pixel 1, and NaN, are ignored; the negated comparison catches NaN as
    // well.
    if (!(x > 1)) return;
    chart.CrossHair1().SetPosX(x);
    chart.SetCaption(std::to_string(RoundToInt(x)) + ", " + std::to_string(RoundToInt64(LineProfileValue(ws, x))));
    // Sticks follow a drag only once the rounded distance exceeds 2 pixels. With a stick at 100, x
    // = 102.4 gives e = 2 and nothing moves, while x = 103.6 gives e = 4 and the stick goes to
    // 104.
    if (f.LeftButtonDown && f.AnchorPicked && LineUsable(ws, f.AnchorLine)) {
        HoldCrossHair(chart, false);
        const double e = RoundHalfEven(x - ws.StandardLinePixels[static_cast<size_t>(f.AnchorLine)]);
        if (std::abs(e) > 2) {
            MoveSticks(ws, f.AnchorLine, e, ws.FrameTools.KeySHeld);
            PlotLineScan(ws);
        }
    }
    // Stretching scales every stick about the anchor so that the stretched line lands under the
    // cursor. With a = 100, s = 200 and x = 250 the ratio is 1.5, so a stick at 150 goes to 175.
    // The 1-pixel guards keep the ratio away from a near-zero divisor.
    if (f.RightButtonDown && f.StretchPicked && LineUsable(ws, f.AnchorLine) && LineUsable(ws, f.StretchLine)) {
        HoldCrossHair(chart, false);
        const double a = ws.StandardLinePixels[static_cast<size_t>(f.AnchorLine)];
        const double s = ws.StandardLinePixels[static_cast<size_t>(f.StretchLine)];
        if (std::abs(x - a) > 1 && std::abs(s - a) > 1) {
            StretchSticks(ws, a, (x - a) / (s - a));
            PlotLineScan(ws);
        }
    }
}

void LineScanMouseDown(Workspace& ws, Host& host, bool left, double x) {
    TForm34& f = ws.Form34;
    TRChart& chart = f.RChart1;
    FrameToolState& keys = ws.FrameTools;
    if (!std::isfinite(x)) return;
    // A left press with no anchor held picks the stick within reach as the anchor. With no stick
    // in reach it marks the point on the chart, unless A is held for a range.
    if (left && !f.AnchorPicked) {
        f.LeftButtonDown = true;
        chart.SetDataColor(MarkBlue);
        f.PName = PatternName(ws);
        // PickLine returns 0 when no stick is in reach, which skips this branch.
        if (const int32_t line = PickLine(ws, x)) {
            f.AnchorLine = line;
            f.AnchorPicked = true;
            HoldCrossHair(chart, true);
            ShowPickedLine(ws, line);
        } else if (!keys.KeyAHeld) {
            chart.AddMarker(MarkerCircle, x, 1.1 * LineProfileValue(ws, x));
            chart.ShowItems();
            Log(ws, host, "Marked point at " + std::to_string(RoundToInt(x)) + " pixels");
        }
    }
    // A right press picks the line to stretch; it has an effect only with a usable anchor already
    // picked.
    if (!left && !f.StretchPicked) {
        f.RightButtonDown = true;
        f.Panel3 = "X = " + std::to_string(RoundToInt(x));
        f.PName = PatternName(ws);
        if (const int32_t line = PickLine(ws, x)) {
            if (!LineUsable(ws, f.AnchorLine)) {
                // A stretch keeps one line in place: without it there is none.
                f.RightButtonDown = false;
                host.message("Pick the line that stays in place with the left button first; then stretch with the "
                             "right button");
                return;
            }
            f.StretchLine = line;
            f.StretchPicked = true;
            HoldCrossHair(chart, true);
            ShowPickedLine(ws, line);
        }
    }
    // A/Z-held left clicks count across presses. The first stores its x and shows it on crosshair
    // 4; the second marks the range and resets the count, so clicks alternate first, second.
    if (left && (keys.KeyAHeld || keys.KeyZHeld)) {
        chart.CrossHair4().SetPosX(f.LineRangeFirstClick);
        if (ws.RangeClickCount == 0) {
            chart.CrossHair3().SetPosX(0);
            f.LineRangeFirstClick = x;
            chart.CrossHair4().SetPosX(x);
        }
        if (++ws.RangeClickCount >= 2) {
            chart.CrossHair3().SetPosX(x);
            ws.RangeClickCount = 0;
            MarkRange(ws, host, f.LineRangeFirstClick, x);
        }
    }
}

void LineScanMouseUp(Workspace& ws, bool left, double x) {
    TForm34& f = ws.Form34;
    // Releasing either button ends both drags' following in LineScanMouseMove.
    f.LeftButtonDown = f.RightButtonDown = false;
    if (!std::isfinite(x)) x = 0;
    if (left && f.AnchorPicked) {
        f.AnchorPicked = false;
        HoldCrossHair(f.RChart1, false);
        if (LineUsable(ws, f.AnchorLine)) {
            const double a = ws.StandardLinePixels[static_cast<size_t>(f.AnchorLine)];
            // The final move uses the rounded distance without the 2-pixel threshold, so the
            // anchor ends on a whole pixel of the release point.
            MoveSticks(ws, f.AnchorLine, RoundHalfEven(x - a), ws.FrameTools.KeySHeld);
        }
        PlotLineScan(ws);
    }
    if (!left && f.StretchPicked) {
        f.StretchPicked = false;
        HoldCrossHair(f.RChart1, false);
        if (LineUsable(ws, f.AnchorLine) && LineUsable(ws, f.StretchLine)) {
            const double a = ws.StandardLinePixels[static_cast<size_t>(f.AnchorLine)];
            const double s = ws.StandardLinePixels[static_cast<size_t>(f.StretchLine)];
            // The ratio is taken from the release point, as during the drag; when the two lines
            // coincide the ratio used is 0.
            StretchSticks(ws, a, std::abs(s - a) > 0 ? (x - a) / (s - a) : 0);
        }
        PlotLineScan(ws);
    }
}

void LineScanZoomOut(Workspace& ws) {
    // The marks go back to the whole profile, as when the form is shown.
    ws.LineMark1 = 1.0;
    ws.LineMark2 = std::max(LineProfileLength(ws), 1);
    PlotLineScan(ws);
}

// Each usable stick is moved to the crest of the highest pixel within SnapReach pixels of it,
// searching only inside the marks and the profile.
void SnapStandardLines(Workspace& ws) {
    PlotProfile(ws);
    const int32_t n = LineProfileLength(ws);
    const MineralRecord* pattern = DrawnPattern(ws);
    for (int32_t i = 1, lines = DrawnLineCount(ws); i <= lines; ++i) {
        if (!LineUsable(ws, i)) continue;
        double& p = ws.StandardLinePixels[static_cast<size_t>(i)];
        const double c = RoundHalfEven(p);
        // For example, a stick at 100.3 with marks 1..512 searches pixels 90..110, while a mark at
        // 95 narrows the search to 95..110.
        const int32_t from = std::max(RoundToInt(std::max(c - SnapReach, ws.LineMark1)), 1);
        const int32_t to = std::min(RoundToInt(std::min(c + SnapReach, ws.LineMark2)), n);
        double best = 0, floor = std::numeric_limits<double>::infinity();
        int32_t top = 0;
        for (int32_t j = from; j <= to; ++j) {
            const double v = ws.LineScanData[static_cast<size_t>(j)];
            floor = std::min(floor, v);
            // Only values above 0 can win, so a window with no positive value leaves top at 0 and
            // the stick at its rounded pixel.
            if (v > best) {
                best = v;
                top = j;
            }
        }
        // The lowest point in reach stands for the background under the peak.
        p = top > 0 ? top + PeakFraction(ws, top, floor) : c;
        // The pattern is not null here: LineUsable needs a line count above 0, and that needs a
        // drawn pattern.
        DrawStick(ws, *pattern, i);
    }
    // The Y range is rescaled over the marks, endpoints included, after the sticks have been
    // drawn.
    double smallest = 10000, largest = 0;
    for (int32_t j = std::max(RoundToInt(ws.LineMark1), 1); j <= std::min(RoundToInt(ws.LineMark2), n); ++j) {
        smallest = std::min(smallest, ws.LineScanData[static_cast<size_t>(j)]);
        largest = std::max(largest, ws.LineScanData[static_cast<size_t>(j)]);
    }
    ws.Form34.RChart1.SetLayerRange(1, ws.LineMark1, std::min(smallest, 0.0), ws.LineMark2, 1.1 * largest);
    ws.Form34.RChart1.ShowItems();
}

// ---- Calibrations -----------------------------------------------------------------------

bool WavelengthFromStandard(Workspace& ws, Host& host) {
    if (NeedStandard(ws, host) < 1) return false;
    const MineralRecord* pattern = DrawnPattern(ws);
    const std::vector<StickLine> lines = pattern ? SticksInsideMarks(ws, *pattern) : std::vector<StickLine>{};
    const bool alongX = AlongX(ws);
    double sum = 0;
    int32_t count = 0;
    for (const StickLine& l : lines) {
        const int32_t along = RoundToInt(l.Pixel);
        // Along X, the stick's pixel is the column and the scan index the row; along Y the roles
        // swap. Sticks outside the frame, or a frame without geometry, are skipped.
        const int32_t i = alongX ? along : ws.LineScanIndex, j = alongX ? ws.LineScanIndex : along;
        if (!ws.FramePixels.HasGeometry() || i < 1 || j < 1 || i > ws.FrameWidth || j > ws.FrameHeight) continue;
        // Bragg's law, lambda = 2·d·sin(theta), with theta half of the 2-theta that the frame's
        // geometry gives at the stick's pixel. The wavelength is the mean over the sticks used.
        sum += 2 * l.D * std::sin(ws.FramePixels.TwoTheta[i][j] * RadPerDegree / 2);
        ++count;
    }
    if (count == 0) {
        host.message(std::string(NoLinesInside) + " on the frame: no wavelength can be computed");
        return false;
    }
    const double landa = sum / count;
    // A mean outside the range the wavelength box accepts is refused rather than offered.
    if (!(landa >= TypedWavelengthMin && landa <= TypedWavelengthMax)) {
        host.message("Wavelength = " + FormatWavelength(landa) + " is not between " + FormatGeneral(TypedWavelengthMin) +
                     " and " + FormatGeneral(TypedWavelengthMax) + " angstrom: the sticks do not lie on their lines");
        return false;
    }
    if (!Offer(ws, host, "Wavelength = " + FormatWavelength(landa))) return false;
    return ApplySetting(ws, host, ws.Form32.ELanda, &ws.Form32.CBlanda, FormatWavelength(landa));
}

LineScanFit DetectorAngleFit(const Workspace& ws, int32_t pattern) {
    if (pattern < 1 || pattern > ws.MineralCount || static_cast<size_t>(pattern) >= ws.MineralTable.size())
        return FailedFit(NoStandard);
    // k is the sample-to-detector distance in pixels, FrameSize·Distance/DSize; a zero DSize gives
    // 0 and the fit is refused.
    const double k = ws.DSize > 0 ? ws.FrameSize * ws.Distance / ws.DSize : 0;
    if (!(k > 0) || !std::isfinite(k))
        return FailedFit("The distance and detector size give no distance in pixels: no angle can be computed");
    const double centre = AlongX(ws) ? ws.Xo : ws.Yo;
    TCurveFit fitter;
    const MineralRecord& record = ws.MineralTable[static_cast<size_t>(pattern)];
    for (const StickLine& l : SticksInsideMarks(ws, record))
        fitter.AddPoint(std::atan((l.Pixel - centre) / k) / RadPerDegree, l.TwoTheta);
    return FitLine(fitter);
}

bool DetectorAngleFromStandard(Workspace& ws, Host& host) {
    if (NeedStandard(ws, host) < 1) return false;
    if (!ws.FlatDetector) {
        host.message("The detector angle is found on a flat detector only");
        return false;
    }
    const int32_t drawn = DrawnPattern(ws) ? RoundToInt(ws.StandardLinePixels[0]) : 0;
    const LineScanFit fit = DetectorAngleFit(ws, drawn);
    if (!fit.Ok) {
        host.message(fit.Reason);
        return false;
    }
    // The line reaches 2-theta 0 at the detector's angle, on either side of the beam.
    const double angle = fit.Slope > 0 ? -fit.Intercept : fit.Intercept;
    const bool alongX = AlongX(ws);
    const std::string text = std::string(alongX ? " 2Theta detector = " : "Tilting around X axis = ") +
                             FormatNumber(angle) + " " + FormatNumber(fit.R2);
    // The result is still logged when the detector swings the other way, but it is not offered.
    if (!TiltAlongProfile(ws)) {
        Log(ws, host, text);
        host.message(text + "\nThe detector is swung in the other direction (Diffractometer Settings, vertical): "
                            "this angle is not one of its settings and was not applied");
        return false;
    }
    if (!Offer(ws, host, text)) return false;
    // The box holds the angle without the offset that Apply adds to it.
    double offset = 0;
    // An offset that does not parse counts as 0; with an angle of 30 and an offset of 2 the box
    // gets 28.
    if (!TryParseNumber(ws.Form32.Eth2offset, offset)) offset = 0;
    return ApplySetting(ws, host, ws.Form32.E2thetaD, &ws.Form32.CB2thetaD, FormatNumber(angle - offset));
}

LineScanFit LineScanCalibrationFit(const Workspace& ws, int32_t pattern) {
    if (pattern < 1 || pattern > ws.MineralCount || static_cast<size_t>(pattern) >= ws.MineralTable.size())
        return FailedFit(NoStandard);
    const TForm32& f = ws.Form32;
    // Needs a flat or cylindrical detector, because the pixel is fitted against a function of
    // 2-theta that only those shapes are given here.
    if (!f.RFlat && !f.RCylindrical)
        return FailedFit("The calibrations from a line scan need a flat or cylindrical detector");
    // Around a cylinder's arc the pixel grows in step with 2-theta; elsewhere it grows with the
    // tangent of the angle from the detector's normal, shifted by the detector angle t when the
    // detector is flat and swung along the profile.
    const bool arc = f.RCylindrical && AlongX(ws);
    const double t = f.RFlat && TiltAlongProfile(ws) ? ws.TwoThetaD : 0;
    const std::vector<StickLine> lines = SticksInsideMarks(ws, ws.MineralTable[static_cast<size_t>(pattern)]);
    // Whether the profile runs away from the beam as 2-theta grows.
    double meanPixel = 0, meanTwoTheta = 0, covariance = 0;
    for (const StickLine& l : lines) {
        meanPixel += l.Pixel / static_cast<double>(lines.size());
        meanTwoTheta += l.TwoTheta / static_cast<double>(lines.size());
    }
    for (const StickLine& l : lines) covariance += (l.Pixel - meanPixel) * (l.TwoTheta - meanTwoTheta);
    // side is +1 when the pixel grows with 2-theta, −1 otherwise, and sets the sign of the
    // detector angle in g. With no lines the sums stay 0 and FitLine reports the failure.
    const double side = covariance >= 0 ? 1 : -1;
    TCurveFit fitter;
    for (const StickLine& l : lines) {
        const double g = l.TwoTheta + side * t;
        if (arc) fitter.AddPoint(l.TwoTheta, l.Pixel);
        else if (std::abs(g) < 90) fitter.AddPoint(std::tan(g * RadPerDegree), l.Pixel);
    }
    return FitLine(fitter);
}

bool CalibrateFromStandard(Workspace& ws, Host& host, LineScanRequest request) {
    if (NeedStandard(ws, host) < 1) return false;
    const int32_t drawn = DrawnPattern(ws) ? RoundToInt(ws.StandardLinePixels[0]) : 0;
    const LineScanFit fit = LineScanCalibrationFit(ws, drawn);
    if (!fit.Ok) {
        host.message(fit.Reason);
        return false;
    }
    TForm32& f = ws.Form32;
    const bool alongX = AlongX(ws);
    const bool cylinder = f.RCylindrical;
    const bool arc = cylinder && alongX;
    // k is pixels per unit of x: pixels per degree on the arc, otherwise the distance in pixels.
    // c, the intercept, is the pixel where x = 0, that is, the centre.
    const double k = std::abs(fit.Slope), c = fit.Intercept;
    const std::string axis = alongX ? "X" : "Y";
    const std::string centreText = " " + axis + "center = " + FormatNumber(c, 7, 1) + " " + FormatNumber(fit.R2);
    // The cylinder's length and radius as the boxes hold them.
    double length = 0, radius = 0;
    if (cylinder && (!TryParseNumber(f.ELength, length) || !TryParseNumber(f.ERadius, radius) || !(length > 0) ||
                     !(radius > 0))) {
        host.message("The detector's length and radius must be numbers above 0");
        return false;
    }
    const double width = ws.FrameWidth;
    // Size: the cylinder's length (across its axis: pixels per degree; along
    // it: the radius in pixels), else the side FrameSize pixels span.
    const double size = arc ? radius * (width / k) * std::numbers::pi / 180
                       : cylinder ? radius * width / k
                                  : ws.FrameSize * ws.Distance / k;
    std::string text, value;
    std::string* box = nullptr;
    bool* tick = nullptr;
    double result = c;
    switch (request) {
    case LineScanRequest::DetectorSize:
        result = size;
        text = "detector size in " + axis + " = " + FormatNumber(size) + centreText;
        box = cylinder ? &f.ELength : &f.EDSize;
        tick = cylinder ? nullptr : &f.CBDSize;
        break;
    case LineScanRequest::Distance:
        // For a flat detector, the distance is DSize·k/FrameSize: DSize 100, k = 1024 and
        // FrameSize 2048 give 50.
        result = cylinder ? (arc ? length * radius / size : k * length / width) : ws.DSize * k / ws.FrameSize;
        text = (cylinder ? "Radius of Camera = " : "distance = ") + FormatNumber(result) + centreText;
        box = cylinder ? &f.ERadius : &f.EDistance;
        tick = cylinder ? nullptr : &f.CBDistance;
        break;
    case LineScanRequest::Centre:
        text = centreText;
        box = alongX ? &f.EXoM : &f.EYoM;
        tick = alongX ? &f.CBXo : &f.CBYo;
        break;
    }
    // Size and distance must be above 0; a centre may be zero or negative and only needs to be
    // finite.
    if (!std::isfinite(result) || (request != LineScanRequest::Centre && !(result > 0))) {
        host.message("The fit gives no usable value: " + text);
        return false;
    }
    value = request == LineScanRequest::Centre ? FormatNumber(result, 7, 1) : FormatNumber(result);
    if (!Offer(ws, host, text)) return false;
    // Every request applies the centre along the profile with its value.
    std::vector<Setting> settings{{box, tick, value}};
    const std::string centre = FormatNumber(c, 7, 1);
    // Size and distance requests carry the centre in the same Apply, so both change together or
    // neither does; a centre request already holds it.
    if (request != LineScanRequest::Centre)
        settings.push_back({alongX ? &f.EXoM : &f.EYoM, alongX ? &f.CBXo : &f.CBYo, centre});
    if (!ApplySettings(ws, host, settings)) return false;
    (alongX ? ws.Form27.EXoM : ws.Form27.EYoM) = centre;
    if (request == LineScanRequest::Centre) {
        // The standard placed afresh about the new centre.
        PlotProfile(ws);
        // The sticks are redrawn with the current scale and shift.
        if (const int32_t m = SelectedStandard(ws); m >= 1) DrawStandardLines(ws, m, ws.StandardScale, ws.StandardShift);
        ws.Form34.RChart1.ShowItems();
    }
    return true;
}

// ---- The ".pxs" file ----------------------------------------------------------------

std::vector<std::string> LineScanFileLines(const Workspace& ws) {
    const bool alongX = AlongX(ws);
    std::vector<std::string> lines{ws.CurrentFile, std::string("Intensity profile at ") + (alongX ? "Y = " : "X = ") +
                                                       std::to_string(ws.LineScanIndex)};
    // Lines past the frame's width or height along the profile are not written, even when the
    // profile is longer.
    const int32_t n = std::min(LineProfileLength(ws), alongX ? ws.FrameWidth : ws.FrameHeight);
    for (int32_t i = 1; i <= n; ++i)
        lines.push_back(std::to_string(i) + "  " + FormatIntWidth(RoundToInt64(ws.LineScanData[static_cast<size_t>(i)]), 10));
    return lines;
}

void SaveLineScan(Workspace& ws, Host& host) {
    // A profile is needed, made along X or Y; with neither direction flag set there is nothing to
    // save.
    if (LineProfileLength(ws) < 1 || (!ws.LineScanAlongX && !ws.LineScanAlongY)) {
        host.message("Make a line scan first");
        return;
    }
    const auto path = AskScanFileName(host, ProposedSaveName(ws.CurrentFile, ".pxs"),
                                      "Intensity profiles (*.pxs)|*.PXS|All files (*.*)|*.*", ".pxs");
    if (!path) return;
    // A FileError from the overwrite check or from the write is shown to the user instead of
    // propagating.
    try {
        RefuseFrameOverwrite(ws, *path);
        WriteTextLines(*path, LineScanFileLines(ws));
    } catch (const FileError& e) {
        host.message(e.what());
    }
}

void DrawStandardOnLineScan(Workspace& ws, int32_t pattern, double scale, double shift) {
    if (!ws.Form34.Visible) {
        // Positions are placed only on the chart they are drawn on.
        std::fill(ws.StandardLinePixels.begin() + 1, ws.StandardLinePixels.end(), NoStandardLinePixel);
        return;
    }
    // Slot 0 is set before anything else, because the profile plot, the sticks and PatternName all
    // find the pattern through it.
    ws.StandardLinePixels[0] = pattern;
    PlotProfile(ws);
    DrawStandardLinesOnLineScan(ws, ws.Form34.RChart1, pattern, scale, shift);
    ws.Form34.PName = PatternName(ws);
}

void SetUpLineScanTool(Workspace& ws) {
    // Slots 1..n start cleared, so no stick counts as placed before a standard is drawn.
    std::fill(ws.StandardLinePixels.begin() + 1, ws.StandardLinePixels.end(), NoStandardLinePixel);
    TRChart& chart = ws.Form34.RChart1;
    // Crosshair 1 follows the mouse, 2 is set at 0, and 3 and 4 show the marks, as PlotProfile
    // positions them.
    SetCrossHairs(chart, {{chVert, clBlack, psSolid, 1, 1},
                          {chVert, clGreen, psSolid, 1, 1},
                          {chVert, clBlack, psDot, 1, 1},
                          {chVert, clBlack, psDot, 1, 1}});
    chart.SetMouseAction(maDragCrossH);
    chart.SetMarginRight(20);
    chart.SetMarginTop(20);
    chart.SetMarginBottom(40);
    chart.Scale1X().SetCaption("Pixels");
    chart.Scale1X().SetRangeHigh(512);
    chart.Scale1X().SetMinTicks(5);
    chart.Scale1X().SetShortTicks(true);
    chart.Scale1Y().SetRangeHigh(4000);
    chart.Scale1Y().SetMinTicks(3);
    // Registers the hook through which other code draws a standard on this chart.
    ws.Hooks.DrawStandardOnLineScan = DrawStandardOnLineScan;
}

} // namespace orv
