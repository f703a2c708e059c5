/*
 * Shows up to PoleViewerSlots pole figures side by side: each is loaded from a slice or popLA file
 * into a slot's grid, rendered as a colour disc on a square panel, and kept as a clean copy
 * beneath the click markers. Rendering maps each panel pixel to psi (distance from the centre) and
 * phi (screen angle), interpolates the grid bilinearly and picks a palette colour. Drawing always
 * goes through ws.Poles.PoleGrid, the working grid, so commands copy a slot's figure into it
 * before drawing or writing it out. Clicking a panel marks a pole and fills the phi and psi
 * profile charts; two clicks on a chart measure a peak, and two marked poles give the angle
 * between them. PoleSlotFilled, PoleSlotMax and PoleFigure count slots from 1, while Image,
 * ImageClean, panelp and Ehkl count from 0.
 */
#include "polefig/pole_viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "polefig/pole_files.h"
#include "workspace/host.h"
#include "base/numbers.h"
#include "workspace/run_report.h"
#include "workspace/setting_ranges.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

namespace orv {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Degree = Pi / 180.0;
constexpr uint32_t Black = MakeColor(0, 0, 0);
constexpr uint32_t MarkerCircleColor = MakeColor(0, 0, 255);
constexpr uint32_t MarkerLineColor = MakeColor(255, 0, 0);
const char* const PoleFilter = "Slices files (*.slc)|*.slc|popLA files (*.?pf)|*.?PF|All files (*.*)|*.*";

// Rendering later resets an image to plotSize + 3 pixels square, so a panel's size follows the
// last picture drawn into it.
void BlankPanel(RgbImage& image) { image.Reset(PolePanelSize, PolePanelSize, WhiteColor); }

// A straight line, both end pixels included.
void DrawLine(RgbImage& image, int x1, int y1, int x2, int y2, uint32_t color) {
    // Bresenham's method: err tracks the offset from the ideal line (dy is kept negative), and one
    // test per axis decides whether x, y or both step.
    const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    while (true) {
        image.Set(x1, y1, color);
        if (x1 == x2 && y1 == y2) break;
        const int e2 = 2 * err;
        if (e2 >= dy) { err += dy; x1 += sx; }
        if (e2 <= dx) { err += dx; y1 += sy; }
    }
}

// A circle's outline about (cx, cy).
void DrawCircle(RgbImage& image, int cx, int cy, int radius, uint32_t color) {
    // A radius of zero or less marks the centre pixel alone.
    if (radius <= 0) {
        image.Set(cx, cy, color);
        return;
    }
    // Midpoint circle: one octant is walked from (radius, 0) until x falls below y, and the sign
    // of err decides whether x steps inward.
    int x = radius, y = 0, err = 1 - radius;
    while (x >= y) {
        for (auto [px, py] : {std::pair{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}})
            image.Set(cx + px, cy + py, color);
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
}

void Notify(Host& host) { host.changed(View::PoleFigures); }

// Whether the 5-degree commands may run; otherwise tells the user.
bool FiveDegreeSteps(const Workspace& ws, Host& host) {
    std::string message;
    // PoleStepsAreFive fills message only when it refuses, and that text is shown as it is.
    if (PoleStepsAreFive(ws.Poles, message)) return true;
    host.message(message);
    return false;
}

void ClearProfileChart(TRChart& chart) {
    chart.ClearItems();
    chart.SetCaption("");
    chart.ShowItems();
}

// Empties a panel whose load failed, so that nothing of an earlier figure
// stays in it.
void EmptySlot(Workspace& ws, int slot) {
    PoleGridBlock& p = ws.Poles;
    // PoleSlotFilled is indexed by the slot itself, the panel arrays by slot - 1.
    p.PoleSlotFilled[static_cast<size_t>(slot)] = false;
    p.PoleFigure(slot).Clear();
    ws.FPoleF.panelp[static_cast<size_t>(slot - 1)].clear();
    BlankPanel(ws.FPoleF.Image[static_cast<size_t>(slot - 1)]);
    BlankPanel(ws.FPoleF.ImageClean[static_cast<size_t>(slot - 1)]);
}

void SetUpProfileChart(TRChart& chart, const std::string& axis, TColor markColor, TPenStyle fourthStyle) {
    chart.Scale1X().SetCaption(axis);
    auto set = [&](int n, TColor color, TPenStyle style, int layer) {
        TCrossHair& ch = chart.CrossHair(n);
        ch.SetColor(color);
        ch.SetLineType(style);
        ch.SetLayer(layer);
        ch.SetMode(chVert);
    };
    set(1, clBlack, psSolid, 1);
    set(2, markColor, psDot, 1);
    set(3, markColor, psDot, 1);
    set(4, clBlack, fourthStyle, 4);
    // Crosshair 1 follows the mouse.
    chart.OnMouseMoveInChart = [](TRChart& c, bool, TShiftState, double x, double) { c.CrossHair1().SetPosX(x); };
}

// The phi and psi profiles through the clicked pole, drawn from the working
// grid.
void DrawPoleProfiles(Workspace& ws, int psiDegrees, int phiDegrees) {
    TFPoleF& f = ws.FPoleF;
    const PoleGridBlock& p = ws.Poles;
    const int R = PoleRowCount(p.PolePhiStep);
    const int C = PoleColumnCount(p.PolePsiStep);
    // Truncation takes the cell at or below the angle: psi 47 with a step of 5 gives column 9, and
    // clamping keeps a rim click inside the grid.
    const int column = std::clamp(TruncToInt(psiDegrees / p.PolePsiStep), 0, C);
    const int row = std::clamp(TruncToInt(phiDegrees / p.PolePhiStep), 0, R);

    // Crosshairs 2 and 3 are parked at 0 and the pen starts at the origin, so each profile's first
    // LineTo draws from (0, 0).
    auto start = [](TRChart& chart, TColor color) {
        chart.ClearItems();
        chart.SetCaption("");
        chart.CrossHair2().SetPosX(0);
        chart.CrossHair3().SetPosX(0);
        chart.SetDataColor(color);
        chart.MoveTo(0, 0);
    };
    TRChart& phiChart = f.RChart2;
    start(phiChart, clBlue);
    int32_t largest = 0;
    // The phi profile runs down the clicked column over rows 0 to R - 1, while the psi profile
    // below runs along the clicked row up to column C inclusive.
    for (int r = 0; r < R; ++r) {
        const int32_t v = p.PoleGrid.at(r, column);
        phiChart.LineTo(r * p.PolePhiStep, v);
        largest = std::max(largest, v);
    }
    // The y range ends 10% above the largest value so the peak stays inside the chart; x spans the
    // whole turn of phi.
    phiChart.SetLayerRange(1, 0, 0, 360, 1.1 * largest);
    phiChart.ShowItems();

    TRChart& psiChart = f.RChart1;
    start(psiChart, clRed);
    largest = 0;
    for (int c = 0; c <= C; ++c) {
        const int32_t v = p.PoleGrid.at(row, c);
        psiChart.LineTo(c * p.PolePsiStep, v);
        largest = std::max(largest, v);
    }
    psiChart.SetLayerRange(1, 0, 0, 90, 1.1 * largest);
    psiChart.ShowItems();
}

// Every loaded panel's clean copy takes the panel's picture.
void KeepCleanCopies(Workspace& ws) {
    // Empty slots are copied too, so their blank panels stay blank; any click marker drawn on
    // Image is dropped along with the old clean copies.
    for (size_t k = 0; k < PoleViewerSlots; ++k) ws.FPoleF.ImageClean[k] = ws.FPoleF.Image[k];
}

} // namespace

TFPoleF::TFPoleF() : PolePalette(MakePolePalette()) {
    for (auto& image : Image) BlankPanel(image);
    for (auto& image : ImageClean) BlankPanel(image);
    // The psi chart's picks are red and dotted, the phi chart's blue; only the fourth crosshair's
    // line style differs between the two.
    SetUpProfileChart(RChart1, "PSI (deg)", clRed, psDot);
    SetUpProfileChart(RChart2, "PHI (deg)", clBlue, psSolid);
}

// ---- Pure pieces --------------------------------------------------------------

std::vector<uint32_t> MakePolePalette() {
    // Four ramps of 256 entries each: i = 300 lies on the blue-to-red ramp and gives (44, 0, 211);
    // from 1024 on every entry is white.
    std::vector<uint32_t> palette(PolePaletteLength);
    for (int i = 0; i < PolePaletteLength; ++i) {
        int r = 255 - i, g = 255 - i, b = 255;   // white to blue
        if (i >= 256) { r = i - 256; g = 0; b = 511 - i; }   // blue to red
        if (i >= 512) { r = 255; g = i - 512; b = 0; }       // red to yellow
        if (i >= 767) { r = 255; g = 255; b = i - 767; }     // yellow to white
        if (i >= 1024) r = g = b = 255;
        // The clamp is needed at the ramp ends, e.g. i = 1023 gives b = 256 on the last ramp.
        palette[static_cast<size_t>(i)] = MakeColor(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
    }
    return palette;
}

void PixelToPsiPhi(int x, int y, int plotSize, double& psi, double& phi) {
    // With plotSize 200 the centre is 100: pixel (150, 100) is 50 pixels out, so psi = 50 * 180 /
    // 200 = 45, and the plot's edge is psi 90.
    const int centre = plotSize / 2;
    const double dx = x - centre, dy = y - centre;
    psi = std::sqrt(dx * dx + dy * dy) * 180.0 / plotSize;
    const double t = std::atan2(dy, dx) / Degree;   // screen y grows downward
    // Phi counts anticlockwise on screen: pixel (100, 50) gives t = -90 and phi 90, pixel (100,
    // 150) gives t = 90 and phi 270, and straight right gives 360, not 0.
    phi = t >= 0 ? 360.0 - t : -t;
}

double PoleGridValue(const PoleGridArray& grid, double phi, double psi, double phiStep, double psiStep) {
    const int R = PoleRowCount(phiStep);
    const int C = PoleColumnCount(psiStep);
    // With phi 12.5 and a step of 5, p = 2.5, so row 2 is read with weight m = 0.5 toward row 3.
    const double p = phi / phiStep, q = psi / psiStep;
    const int i = TruncToInt(p), j = TruncToInt(q);
    const double m = p - i, o = q - j;
    // Past the closing row the turn goes on from row 1; past the last
    // column the rim repeats.
    auto row = [R](int k) { return std::clamp(k > R ? k - R : k, 0, R); };
    auto col = [C](int k) { return std::clamp(k, 0, C); };
    const double r = grid.at(row(i), col(j)), t = grid.at(row(i + 1), col(j));
    const double u = grid.at(row(i), col(j + 1)), v = grid.at(row(i + 1), col(j + 1));
    // Bilinear blend of the four neighbours: with m = o = 0.5 it is their plain mean, with m = o =
    // 0 just the lower corner r.
    return r + m * (t - r) + o * (u - r) + m * o * (v + r - t - u);
}

int PoleColorIndex(double value, double maximum, bool tenLevels, bool logarithmic) {
    if (logarithmic) {
        // The +1 keeps a zero value at log 0; a maximum of 1 makes the log maximum 0, and the
        // resulting infinity or NaN is handled below.
        value = std::log10(value + 1);
        maximum = std::log10(maximum);
    }
    // Ten levels: a value at half the maximum gives trunc(5.5) = 5, index 512; at 0.95 of it
    // trunc(10.45) = 10, index 1024, which the clamp keeps inside the palette.
    double index = tenLevels ? 1024.0 * std::trunc(value * 11 / maximum) / 10 : value * 1024 / maximum;
    // A zero value over a zero maximum is NaN and takes the first colour.
    if (std::isnan(index)) index = 0;
    return static_cast<int>(std::trunc(std::clamp(index, 0.0, PolePaletteLength - 1.0)));
}

double AngleBetweenPoles(double psi1, double phi1, double psi2, double phi2) {
    auto axis = [](double psi, double phi) {
        // Each pole becomes a unit vector with psi measured from the z axis and phi around it.
        return std::array<double, 3>{std::sin(psi * Degree) * std::cos(phi * Degree),
                                     std::sin(psi * Degree) * std::sin(phi * Degree), std::cos(psi * Degree)};
    };
    const auto a = axis(psi1, phi1), b = axis(psi2, phi2);
    // Rounding can push the dot product just past ±1; the clamp keeps the square root real.
    const double e = std::clamp(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], -1.0, 1.0);
    // The angle between the two axes, not between the two directions.
    return std::atan2(std::sqrt(1.0 - e * e), std::fabs(e)) / Degree;
}

void RenderPoleGrid(const PoleGridArray& grid, double phiStep, double psiStep, int plotSize, bool tenLevels,
                    bool logarithmic, const std::vector<uint32_t>& palette, RgbImage& image) {
    // Pixels run from 1 to plotSize, so the image has a border around the disc.
    image.Reset(plotSize + 3, plotSize + 3, WhiteColor);
    const int32_t maximum = PoleGridMaximum(grid, PoleRowCount(phiStep), PoleColumnCount(psiStep));
    // A grid without positive counts, or a palette shorter than PolePaletteLength, leaves the
    // picture white.
    if (maximum <= 0 || palette.size() < static_cast<size_t>(PolePaletteLength)) return;
    for (int y = 1; y <= plotSize; ++y) {
        for (int x = 1; x <= plotSize; ++x) {
            double psi = 0, phi = 0;
            PixelToPsiPhi(x, y, plotSize, psi, phi);
            // The corners outside the psi-90 circle stay white.
            if (psi >= 90) continue;
            const double value = PoleGridValue(grid, phi, psi, phiStep, psiStep);
            image.Set(x, y, palette[static_cast<size_t>(PoleColorIndex(value, maximum, tenLevels, logarithmic))]);
        }
    }
    const int centre = plotSize / 2;
    DrawLine(image, centre, 0, centre, plotSize, Black);
    DrawLine(image, 0, centre, plotSize, centre, Black);
    // The circles have radii plotSize / 6, / 3 and / 2: with plotSize 300 they are 50, 100 and 150
    // pixels, which is psi 30, 60 and 90.
    for (int k = 1; k <= 3; ++k) DrawCircle(image, centre, centre, RoundToInt(k * 0.5 * plotSize / 3), Black);
}

// ---- The window's commands -------------------------------------------------------

void DrawPoleFigure(Workspace& ws, RgbImage& image) {
    TFPoleF& f = ws.FPoleF;
    const PoleGridBlock& p = ws.Poles;
    // Form14.RadioButton1 selects the ten-level scale and Rloga the logarithmic one.
    RenderPoleGrid(p.PoleGrid, p.PolePhiStep, p.PolePsiStep, f.PlotSize, ws.Form14.RadioButton1, f.Rloga,
                   f.PolePalette, image);
    // The panel's readout then shows the grid's maximum as set by the reader.
    f.panelout = std::to_string(p.PoleMax);
}

void ResetPoleViewer(Workspace& ws, Host& host) {
    TFPoleF& f = ws.FPoleF;
    for (auto& caption : f.panelp) caption.clear();
    for (auto& image : f.Image) BlankPanel(image);
    for (auto& image : f.ImageClean) BlankPanel(image);
    ClearProfileChart(f.RChart1);
    ClearProfileChart(f.RChart2);
    ws.Poles.PoleCount = 0;
    ws.Poles.PoleSlotFilled.fill(false);
    f.EPSI.clear();
    f.EPHI.clear();
    f.EPSI3.clear();
    f.EPHI3.clear();
    f.Eangle.clear();
    f.LitPoint = 0;
    Notify(host);
}

void PoleViewerShown(Workspace& ws, Host& host) {
    TFPoleF& f = ws.FPoleF;
    f.PlotSize = PolePlotSize;
    // Both steps go back to 5 degrees each time the window is shown.
    ws.Poles.PolePsiStep = ws.Poles.PolePhiStep = 5.0;
    ws.Poles.PoleCount = 0;
    ws.Poles.PoleSlotFilled.fill(false);
    f.PolePalette = MakePolePalette();
    Notify(host);
}

bool LoadPoleFigure(Workspace& ws, Host& host, int index, const std::string& path) {
    TFPoleF& f = ws.FPoleF;
    PoleGridBlock& p = ws.Poles;
    // An index equal to PoleViewerSlots is accepted: its slot lies past the panels and is drawn as
    // the preview instead.
    if (index < 0 || index > PoleViewerSlots) {
        host.message("Only four pole figures can be shown at a time");
        return false;
    }
    // Loading into the first index starts a fresh set, so old captions, pictures, charts and
    // marked poles go away.
    if (index == 0) {
        for (auto& caption : f.panelp) caption.clear();
        for (auto& image : f.Image) BlankPanel(image);
        ClearProfileChart(f.RChart1);
        ClearProfileChart(f.RChart2);
        f.EPSI.clear();
        f.EPHI.clear();
        f.EPSI3.clear();
        f.EPHI3.clear();
        f.Eangle.clear();
    }
    p.PoleFileLoaded = true;
    // Slots count from 1, so index 0 fills slot 1 and panel 0.
    p.PoleSlot = index + 1;
    const int slot = p.PoleSlot;
    // Files with a popLA name are read as such; any other is treated as a slice file and turned
    // into a grid.
    const bool loaded = IsPopLAPath(path) ? ReadPopLA(ws, host, path) : BuildPoleGrid(ws, host, path);
    if (!loaded) {
        if (slot <= PoleViewerSlots) EmptySlot(ws, slot);
        Notify(host);
        return false;
    }
    const std::string name = FileNameOnly(path);
    if (slot <= PoleViewerSlots) {
        const size_t k = static_cast<size_t>(slot - 1);
        f.panelp[k] = name;
        DrawPoleFigure(ws, f.Image[k]);
        // The panel keeps its own copy of the working grid, so later loads or clicks can replace
        // PoleGrid without losing this figure.
        p.PoleFigure(slot) = p.PoleGrid;
        f.ImageClean[k] = f.Image[k];
        p.PoleSlotFilled[static_cast<size_t>(slot)] = true;
        // PoleCount becomes the slot just filled; loading in index order leaves it at the highest
        // panel in use.
        p.PoleCount = slot;
    } else {
        // The preview is drawn at PolePreviewPlotSize, and the panels' plot size is restored
        // afterwards.
        const int32_t plotSize = f.PlotSize;
        f.PlotSize = PolePreviewPlotSize;
        DrawPoleFigure(ws, f.Preview);
        f.PlotSize = plotSize;
    }
    ws.LLog.Append("pole figure " + name + " displayed");
    host.changed(View::Logbook);
    Notify(host);
    return true;
}

void OpenPoleFigures(Workspace& ws, Host& host, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    TFPoleF& f = ws.FPoleF;
    // A new set may be corrected for absorption again, and its rotation counter starts at 0.
    f.Button4Enabled = true;
    f.Edit2 = "0";
    ws.Poles.PoleCount = 0;
    ws.Poles.PoleSlotFilled.fill(false);
    for (auto& image : f.Image) BlankPanel(image);
    for (auto& image : f.ImageClean) BlankPanel(image);
    std::string skipped;
    for (size_t i = 0; i < paths.size(); ++i) {
        // Files past the last panel are not opened; their names are gathered into one message.
        if (i < PoleViewerSlots) LoadPoleFigure(ws, host, static_cast<int>(i), paths[i]);
        else skipped += (skipped.empty() ? "" : ", ") + FileNameOnly(paths[i]);
    }
    if (!skipped.empty()) host.message("Only four pole figures can be shown at a time; not opened: " + skipped);
    Notify(host);
}

void Open1Click(Workspace& ws, Host& host) { OpenPoleFigures(ws, host, host.askOpenFileNames(PoleFilter, true)); }

void PolePanelMouseMove(Workspace& ws, Host& host, int panel, int x, int y) {
    (void)host;
    const PoleGridBlock& p = ws.Poles;
    // Panels without a figure leave the readout as it was.
    if (!p.SlotHasFigure(panel)) return;
    TFPoleF& f = ws.FPoleF;
    double psi = 0, phi = 0;
    PixelToPsiPhi(x, y, f.PlotSize, psi, phi);
    if (psi >= 90) {
        f.panelout.clear();
        return;
    }
    const double value = PoleGridValue(p.PoleFigure(panel), phi, psi, p.PolePhiStep, p.PolePsiStep);
    const std::string psiText = std::to_string(RoundToInt(psi)), phiText = std::to_string(RoundToInt(phi));
    const std::string valueText = " I = " + std::to_string(RoundToInt(value));
    // Panel 1 reads psi first, the others phi first.
    f.panelout = panel == 1 ? "psi = " + psiText + " phi = " + phiText + valueText
                            : "phi = " + phiText + " psi = " + psiText + valueText;
}

void PolePanelMouseDown(Workspace& ws, Host& host, int panel, int x, int y) {
    TFPoleF& f = ws.FPoleF;
    PoleGridBlock& p = ws.Poles;
    // The click position and slot are kept even when the panel holds no figure.
    f.PoleClickX = x;
    f.PoleClickY = y;
    p.PoleSlot = panel;
    if (!p.SlotHasFigure(panel)) return;
    // PoleScratch holds the clicked figure for the peak measurements on the profile charts.
    p.PoleScratch = p.PoleFigure(panel);
    p.PoleGrid = p.PoleFigure(panel);

    // The count alternates between 1 and 2: odd clicks fill the first pole's boxes, even clicks
    // the second's and reset the count.
    ++f.PoleClickCount;
    PixelToPsiPhi(x, y, f.PlotSize, f.PoleClickPsi, f.PoleClickPhi);
    const int a = RoundToInt(f.PoleClickPsi), b = RoundToInt(f.PoleClickPhi);

    // The marker: a circle of the pole's psi and a line towards its phi.
    const int centre = f.PlotSize / 2;
    // The marker circle's radius follows psi: with PlotSize 300 and psi 45 it is 300 * 0.5 * 45 /
    // 90 = 75 pixels, never beyond the rim.
    const int radius = std::min(f.PlotSize / 2, RoundToInt(f.PlotSize * 0.5 * f.PoleClickPsi / 90));
    const int endX = RoundToInt(std::cos(f.PoleClickPhi * Degree) * f.PlotSize / 2 + centre);
    // The end point subtracts the sine because screen y grows downward, matching PixelToPsiPhi's
    // phi.
    const int endY = RoundToInt(centre - std::sin(f.PoleClickPhi * Degree) * f.PlotSize / 2);
    // Every loaded panel goes back to its clean copy first, so only the newest marker shows.
    for (int k = 1; k <= p.PoleCount; ++k) f.Image[static_cast<size_t>(k - 1)] = f.ImageClean[static_cast<size_t>(k - 1)];
    RgbImage& image = f.Image[static_cast<size_t>(panel - 1)];
    DrawCircle(image, centre, centre, radius, MarkerCircleColor);
    DrawLine(image, centre, centre, endX, endY, MarkerLineColor);

    if (f.PoleClickCount == 1) {
        f.EPHI = std::to_string(b);
        f.EPSI = std::to_string(a);
        f.LitPoint = 1;
    } else {
        f.EPHI3 = std::to_string(b);
        f.EPSI3 = std::to_string(a);
        f.LitPoint = 2;
        f.PoleClickCount = 0;
    }
    // A click that rounds to psi 90 or beyond draws no profiles.
    if (a < 90) DrawPoleProfiles(ws, a, b);
    Notify(host);
}

void PoleProfileMouseDown(Workspace& ws, Host& host, bool psiChart, int X, int Y) {
    TFPoleF& f = ws.FPoleF;
    const PoleGridBlock& p = ws.Poles;
    // Picks need a marked pole, since the profiles come from it.
    if (f.EPSI.empty()) return;
    TRChart& chart = psiChart ? f.RChart1 : f.RChart2;
    PoleProfilePick& pick = psiChart ? f.PsiPick : f.PhiPick;
    double x = 0, y = 0;
    chart.PixelToWorld(1, X, Y, x, y);
    const int32_t at = RoundToInt(x);
    chart.SetCaption((psiChart ? "Psi = " : "Phi = ") + std::to_string(at));
    // The first pick only places crosshair 2 and hides crosshair 3; the second pick measures.
    if (pick.Count == 0) {
        chart.CrossHair3().SetPosX(0);
        chart.CrossHair2().SetPosX(x);
        pick.First = at;
        pick.Count = 1;
        Notify(host);
        return;
    }
    chart.CrossHair3().SetPosX(x);
    // The two picks may come in either order.
    const int32_t lo = std::min(pick.First, at), hi = std::max(pick.First, at);
    const int R = PoleRowCount(p.PolePhiStep), C = PoleColumnCount(p.PolePsiStep);
    // The cells between the picks: columns of the clicked phi row on the psi
    // chart, rows of the clicked psi column on the phi chart.
    const double step = psiChart ? p.PolePsiStep : p.PolePhiStep;
    const int limit = psiChart ? C : R;
    // The fixed index is the clicked pole's row on the psi chart and its column on the phi chart,
    // truncated and clamped as in DrawPoleProfiles.
    const int fixed = psiChart ? std::clamp(TruncToInt(f.PoleClickPhi / p.PolePhiStep), 0, R)
                               : std::clamp(TruncToInt(f.PoleClickPsi / p.PolePsiStep), 0, C);
    const int first = std::clamp(TruncToInt(lo / step), 0, limit), last = std::clamp(TruncToInt(hi / step), 0, limit);
    int64_t area = 0;
    // intMax starts at 1, so the width below never divides by zero.
    int32_t intMax = 1;
    for (int k = first; k <= last; ++k) {
        const int32_t v = psiChart ? p.PoleScratch.at(fixed, k) : p.PoleScratch.at(k, fixed);
        area += v;
        intMax = std::max(intMax, v);
    }
    // The width is the area over the peak height times the step: cells of 10, 20 and 10 with step
    // 5 give 5 * 40 / 20 = 10.0.
    const double fwhm = step * static_cast<double>(area) / intMax;
    const std::string text = "IntMax = " + std::to_string(intMax) + " Area = " + std::to_string(area) +
                             " FWHM = " + FormatFixed(fwhm, 1);
    chart.SetCaption(text);
    ws.LLog.Append((psiChart ? "Peak at PSI profile with " : "Peak at PHI Profile with ") + text);
    host.changed(View::Logbook);
    pick.Count = 0;
    Notify(host);
}

void AngleClick(Workspace& ws, Host& host) {
    TFPoleF& f = ws.FPoleF;
    if (f.EPSI.empty() || f.EPSI3.empty()) return;
    // A std::runtime_error from reading the four boxes becomes a message and leaves Eangle
    // unchanged.
    try {
        // Points of a pole figure: psi up to 90 degrees, phi a whole turn.
        const double psi1 = RangedNumber(PolePsiRange, f.EPSI), phi1 = RangedNumber(PolePhiRange, f.EPHI);
        const double psi2 = RangedNumber(PolePsiRange, f.EPSI3), phi2 = RangedNumber(PolePhiRange, f.EPHI3);
        f.Eangle = FormatFixed(AngleBetweenPoles(psi1, phi1, psi2, phi2), 1);
    } catch (const std::runtime_error& e) {
        host.message(e.what());
        return;
    }
    Notify(host);
}

void RotatePoleFigures(Workspace& ws, Host& host, int direction) {
    TFPoleF& f = ws.FPoleF;
    PoleGridBlock& p = ws.Poles;
    // Rotation needs a loaded figure and 5-degree steps, since each turn moves the grid by one
    // 5-degree row.
    if (p.PoleCount < 1 || !FiveDegreeSteps(ws, host)) return;
    int32_t total = 0;
    try {
        total = ParseInteger(f.Edit2);
    } catch (const ConversionError& e) {
        host.message(e.what());
        return;
    }
    // Edit2 keeps the total rotation in degrees; adding in 64 bits keeps the sum from overflowing.
    f.Edit2 = std::to_string(int64_t{total} + (direction >= 0 ? 5 : -5));
    for (int k = 1; k <= p.PoleCount; ++k) {
        if (!p.SlotHasFigure(k)) continue;
        RotatePoleRows(p.PoleFigure(k), direction);
        // The rotated figure becomes the working grid because DrawPoleFigure renders only
        // PoleGrid.
        p.PoleGrid = p.PoleFigure(k);
        DrawPoleFigure(ws, f.Image[static_cast<size_t>(k - 1)]);
    }
    // Clean copies are taken from the new pictures, which also drops any click marker.
    KeepCleanCopies(ws);
    Notify(host);
}

void CorrectAbsorptionClick(Workspace& ws, Host& host) {
    TFPoleF& f = ws.FPoleF;
    PoleGridBlock& p = ws.Poles;
    if (p.PoleCount < 1 || !f.Button4Enabled || !FiveDegreeSteps(ws, host)) return;
    for (int k = 1; k <= p.PoleCount; ++k) {
        if (!p.SlotHasFigure(k)) continue;
        CorrectPoleAbsorption(p.PoleFigure(k));
        p.PoleGrid = p.PoleFigure(k);
        DrawPoleFigure(ws, f.Image[static_cast<size_t>(k - 1)]);
    }
    KeepCleanCopies(ws);
    // The correction runs once per set; OpenPoleFigures enables it again.
    f.Button4Enabled = false;
    Notify(host);
}

namespace {

bool AnyFigure(const PoleGridBlock& p) {
    for (int k = 1; k <= PoleViewerSlots; ++k)
        if (p.SlotHasFigure(k)) return true;
    return false;
}

bool WriteLines(const Workspace& ws, Host& host, const std::string& path, const std::vector<std::string>& lines) {
    try {
        // Any FileError, from the overwrite check or the write, is shown and yields false.
        RefuseFrameOverwrite(ws, path);
        WriteTextLines(path, lines);
        return true;
    } catch (const FileError& e) {
        host.message(e.what());
        return false;
    }
}

// The profiles are written from the clicked figure under its file name, or
// from the working grid under no title.
const PoleGridArray& ProfileGrid(Workspace& ws, std::string& title) {
    PoleGridBlock& p = ws.Poles;
    title.clear();
    if (p.SlotHasFigure(p.PoleSlot)) {
        // As a side effect the working grid becomes the clicked figure.
        p.PoleGrid = p.PoleFigure(p.PoleSlot);
        title = ws.FPoleF.panelp[static_cast<size_t>(p.PoleSlot - 1)];
    }
    return p.PoleGrid;
}

} // namespace

bool SavePoleFigures(Workspace& ws, Host& host, const std::string& path) {
    PoleGridBlock& p = ws.Poles;
    if (!FiveDegreeSteps(ws, host)) return false;
    if (!AnyFigure(p)) {
        host.message("No pole figure to save");
        return false;
    }
    std::vector<std::string> lines;
    std::vector<std::string> notes;
    for (int k = 1; k <= p.PoleCount; ++k) {
        if (!p.SlotHasFigure(k)) continue;
        p.PoleGrid = p.PoleFigure(k);
        // The maximum saved is that of slot k, not of the last grid loaded.
        p.PoleMax = p.PoleSlotMax[static_cast<size_t>(k)];
        const std::string& title = ws.FPoleF.panelp[static_cast<size_t>(k - 1)];
        PopLAFigure figure =
            FormatPopLAFigure(p.PoleGrid, title, ws.FPoleF.Ehkl[static_cast<size_t>(k - 1)], p.PoleMax);
        lines.insert(lines.end(), figure.Lines.begin(), figure.Lines.end());
        // Notes about raised scale factors are gathered now but logged only after the file has
        // been written.
        if (figure.FactorClamped)
            notes.push_back("popLA scale factor of " + title + " raised from 0 to 1: its maximum " +
                            std::to_string(p.PoleMax) + " is too large for the factor's field");
    }
    if (!WriteLines(ws, host, path, lines)) return false;
    for (const auto& note : notes) ws.LLog.Append(note);
    if (!notes.empty()) host.changed(View::Logbook);
    return true;
}

bool SavePsiProfile(Workspace& ws, Host& host, const std::string& path) {
    if (!FiveDegreeSteps(ws, host)) return false;
    std::string title;
    const PoleGridArray& grid = ProfileGrid(ws, title);
    // The psi profile is taken along the row of the clicked phi.
    return WriteLines(ws, host, path, PsiProfileLines(grid, title, ws.FPoleF.PoleClickPhi));
}

bool SavePhiProfile(Workspace& ws, Host& host, const std::string& path) {
    if (!FiveDegreeSteps(ws, host)) return false;
    std::string title;
    const PoleGridArray& grid = ProfileGrid(ws, title);
    // The phi profile is taken down the column of the clicked psi.
    return WriteLines(ws, host, path, PhiProfileLines(grid, title, ws.FPoleF.PoleClickPsi));
}

void SavePoleFigures1Click(Workspace& ws, Host& host) {
    if (!FiveDegreeSteps(ws, host)) return;
    if (!AnyFigure(ws.Poles)) {
        host.message("No pole figure to save");
        return;
    }
    const auto name = host.askSaveFileName("", "popLA files (*.epf)|*.EPF|All files (*.*)|*.*");
    // A cancelled dialog saves nothing; the extension is added to the name chosen.
    if (name) SavePoleFigures(ws, host, WithExtension(*name, ".epf"));
}

void SavePsiProfile1Click(Workspace& ws, Host& host) {
    if (!FiveDegreeSteps(ws, host)) return;
    const auto name = host.askSaveFileName("", "PsiProfile(*.psp)|*.PSP|All files (*.*)|*.*");
    if (name) SavePsiProfile(ws, host, WithExtension(*name, ".psp"));
}

void SavePhiProfile1Click(Workspace& ws, Host& host) {
    if (!FiveDegreeSteps(ws, host)) return;
    const auto name = host.askSaveFileName("", "PhiProfile(*.php)|*.PHP|All files (*.*)|*.*");
    if (name) SavePhiProfile(ws, host, WithExtension(*name, ".php"));
}

bool PoleSettingsOK(Workspace& ws, Host& host) {
    // A phi axis that fails the check is reported and copied nowhere.
    if (const std::string problem = PhiAxisProblem(ws.Form14.EPhiAxis); !problem.empty()) {
        host.message(problem);
        return false;
    }
    // An accepted phi axis is copied to the other two setting forms.
    ws.Form32.EPhiAxis = ws.Form16.EPhiAxis = ws.Form14.EPhiAxis;
    host.changed(View::Settings);
    return true;
}

} // namespace orv
