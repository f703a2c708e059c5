/*
 * Routes mouse and key input on the frame picture to the frame tools. A mouse-down is turned into
 * a frame pixel and then passed to the eraser, the centre pick, a ring point for the circle fit
 * and a four-click sector, in that order; these are not exclusive, so one click can feed several.
 * Mouse moves refresh the read-outs, zoom and scan crosshair, and erase while MouseHeld. Mouse-up
 * clears MouseHeld and rescans after an erase. The sector's partial clicks and the held-key flags
 * live in ws.FrameTools between calls, so the fourth sector click only counts after three made
 * with the same tool.
 */
#include "workspace/frame_tools.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "workspace/frame_display.h"
#include "workspace/host.h"
#include "base/numbers.h"
#include "workspace/sector_overlay.h"
#include "workspace/sector_scan.h"
#include "workspace/workspace.h"

namespace orv {

// Both outputs are written even when false is returned. Example: x = 100 with g = 2.5 gives column
// 250. Column and row 0 are the border, so they count as outside.
bool ScreenToFrame(const Workspace& ws, double x, double y, int32_t& column, int32_t& row) {
    const double g = DisplayPixelScale(ws);
    column = RoundToInt(x * g);
    row = RoundToInt(y * g);
    return column >= 1 && row >= 1 && column <= UsedColumns(ws) && row <= UsedRows(ws);
}

void EraseAt(Workspace& ws, int32_t x, int32_t y, int32_t column, int32_t row) {
    const int32_t size = ws.FrameTools.EraserSize;
    // The frame square and the screen square differ in size: with EraserSize 3 and g = 2, half is
    // 6, giving a 13 x 13 frame block under a 7 x 7 painted block around (x, y).
    const int32_t half = RoundToInt(size * static_cast<double>(DisplayPixelScale(ws)));
    // Only frame pixels: the border cells stay as they are.
    const int32_t x1 = std::max(1, column - half), x2 = std::min(UsedColumns(ws), column + half);
    const int32_t y1 = std::max(1, row - half), y2 = std::min(UsedRows(ws), row + half);
    for (int32_t i = x1; i <= x2; ++i)
        for (int32_t j = y1; j <= y2; ++j) ws.FramePixels.Intensity[i][j] = MaskedIntensity;
    // A new store version, so results kept from the old intensities are not reused.
    ws.FramePixels.Changed();
    for (int32_t i = x - size; i <= x + size; ++i)
        for (int32_t j = y - size; j <= y + size; ++j) ws.Form1.Image1.Set(i, j, MaskedColor);
    // Image1MouseUp reads Erased to decide whether the 2-theta scan must be made anew.
    ws.FrameTools.Erased = true;
    ws.Form1.PicturePending = true;
}

void FindRingPoint(const Workspace& ws, int32_t column, int32_t row, int32_t& pointColumn, int32_t& pointRow) {
    pointColumn = column;
    pointRow = row;
    // Starting at 1 means only pixels above 1 can win, and masked pixels (-1) never do. The strict
    // > keeps the first maximum met, scanning by column and then by row.
    int32_t brightest = 1;
    const int32_t x1 = std::max(1, column - 5), x2 = std::min(UsedColumns(ws), column + 5);
    const int32_t y1 = std::max(1, row - 5), y2 = std::min(UsedRows(ws), row + 5);
    for (int32_t i = x1; i <= x2; ++i) {
        for (int32_t j = y1; j <= y2; ++j) {
            const int32_t v = ws.FramePixels.Intensity[i][j];
            if (v > brightest) {
                brightest = v;
                pointColumn = i;
                pointRow = j;
            }
        }
    }
}

bool ProjectToFlatPlane(const Workspace& ws, const LabPoint& pixel, double& u, double& v) {
    // Written as !(Y > 0) so that a NaN Y is rejected as well. Example: X = 10, Y = 200, Z = -5
    // with D = 400 gives u = 20, v = -10.
    if (!(pixel.Y > 0)) return false;
    u = static_cast<double>(pixel.X) * ws.FlatDistancePixels / pixel.Y;
    v = static_cast<double>(pixel.Z) * ws.FlatDistancePixels / pixel.Y;
    return true;
}

namespace {

// A mark just added goes onto the picture and onto its clean copy, which a
// passing mark (the ring under the mouse) is drawn over afresh.
void KeepNewMark(Workspace& ws) {
    DrawFrameMarks(ws, ws.Form1.Image1);
    DrawFrameMarks(ws, ws.Form1.Image2);
    ws.Form1.PicturePending = true;
}

} // namespace

bool PickRingPoint(Workspace& ws, int32_t column, int32_t row) {
    int32_t pc = column, pr = row;
    FindRingPoint(ws, column, row, pc, pr);
    double u = 0, v = 0;
    // On failure nothing is added and no mark is drawn.
    if (!ProjectToFlatPlane(ws, ws.FramePixels.Lab(pc, pr), u, v)) return false;
    // The marks of points cleared since the last pick went with them.
    ForgetClearedRingPointMarks(ws);
    ws.CurveFit1.AddPoint(u, v);
    // The table holds 500 points; the fit takes any number.
    if (ws.CentrePointCount < MaxCentrePoints) {
        ++ws.CentrePointCount;
        ws.CentrePoints[ws.CentrePointCount] = {RoundToInt(u), RoundToInt(v)};
    }
    // The mark is kept at the chosen frame pixel, not at the projected (u, v).
    ws.FrameTools.RingPointMarks.push_back({static_cast<double>(pc), static_cast<double>(pr)});
    KeepNewMark(ws);
    return true;
}

bool ForgetClearedRingPointMarks(Workspace& ws) {
    FrameToolState& t = ws.FrameTools;
    // Clamped at 0 so that a negative NumData empties the marks instead of wrapping.
    const size_t held = static_cast<size_t>(std::max(0, ws.CurveFit1.NumData()));
    if (t.RingPointMarks.size() <= held) return false;
    t.RingPointMarks.resize(held);
    return true;
}

namespace {

// Example: 10 and 14 give 12.
int32_t MeanOf(int32_t a, int32_t b) { return RoundToInt((static_cast<double>(a) + b) / 2.0); }

// The four clicks made: the sector becomes the rectangle x1, y1 - x2, y2,
// its corners in order as the scan uses them.
void SetRectangleSector(Workspace& ws) {
    FrameToolState& t = ws.FrameTools;
    TFMask& m = ws.FMask;
    // Sorted so that X1 <= X2 and Y1 <= Y2, whichever side was clicked first.
    if (t.SectorX2 < t.SectorX1) std::swap(t.SectorX1, t.SectorX2);
    if (t.SectorY2 < t.SectorY1) std::swap(t.SectorY1, t.SectorY2);
    ws.LLog.Append("Rectangular sector = " + std::to_string(t.SectorX1) + ", " + std::to_string(t.SectorY1) + ", " +
                   std::to_string(t.SectorX2) + ", " + std::to_string(t.SectorY2));
    m.CBRectangle = true;
    ws.RectangularSector = 1;
    m.EX1 = std::to_string(t.SectorX1);
    m.Ex2 = std::to_string(t.SectorX2);
    m.EY1 = std::to_string(t.SectorY1);
    m.EY2 = std::to_string(t.SectorY2);
    // The angle limits are opened to their full span so that only the rectangle restricts the
    // sector.
    m.Eth1 = "0";
    m.Eth2 = "90";
    m.EPsi1 = "0";
    m.EPsi2 = "360";
    // Only corners inside the store count. If none is inside, the 2-theta range collapses to 0..0.
    float largest = 0;
    for (int32_t x : {t.SectorX1, t.SectorX2})
        for (int32_t y : {t.SectorY1, t.SectorY2})
            if (ws.FramePixels.contains(x, y)) largest = std::max(largest, ws.FramePixels.Pixel(x, y).TwoTheta);
    ws.SectorTwoTheta1 = 0;
    ws.SectorTwoTheta2 = largest;
}

void SetAngularSector(Workspace& ws) {
    TFMask& m = ws.FMask;
    ws.RectangularSector = 0;
    m.CBRectangle = false;
    // Uses the sector limits that SectorClick set in ws just before calling.
    ws.LLog.Append("Angular sector = " + SectorLimitsText(ws.SectorTwoTheta1, ws.SectorPsi1, ws.SectorTwoTheta2, ws.SectorPsi2));
    m.Eth1 = FormatNumber(ws.SectorTwoTheta1);
    m.Eth2 = FormatNumber(ws.SectorTwoTheta2);
    m.EPsi1 = FormatNumber(ws.SectorPsi1);
    m.EPsi2 = FormatNumber(ws.SectorPsi2);
}

} // namespace

void SectorClick(Workspace& ws, Host& host, int32_t x, int32_t y, int32_t column, int32_t row) {
    FrameToolState& t = ws.FrameTools;
    // Pixel gives zeros for a place outside the planes.
    const FramePixel p = ws.FramePixels.Pixel(column, row);
    // Clicks made with the other tool (the other key or button) do not count.
    const bool rectangle = t.KeySHeld || t.SBSelectRect;
    // Abandoning sets SectorClicks to 0, so this click becomes corner 1 of the new tool.
    if (rectangle != t.ClickRectangle) AbandonSectorClicks(ws, host);
    // The click's cross stays until the sector is set or given up.
    const double g = DisplayPixelScale(ws);
    // The cross for this click is stored at the scaled screen position. Indices outside
    // ClickPlaces are skipped.
    if (t.SectorClicks >= 0 && t.SectorClicks < static_cast<int32_t>(t.ClickPlaces.size()))
        t.ClickPlaces[static_cast<size_t>(t.SectorClicks)] = {x * g, y * g};
    // Each click after the first averages with the previous one on a shared edge, so the corners
    // run (X1,Y1), (X2,Y1), (X2,Y2), (X1,Y2). Example: clicks at (10,20), (50,22), (52,60),
    // (12,58) give Y1 = 21, X2 = 51, Y2 = 59, X1 = 11.
    switch (t.SectorClicks) {
    case 0:
        t.ClickRectangle = rectangle;
        t.ClickTwoTheta1 = p.TwoTheta;
        t.SectorX1 = column;
        t.SectorY1 = row;
        t.SectorClicks = 1;
        break;
    case 1:
        t.ClickTwoTheta2 = p.TwoTheta;
        t.ClickPsi1 = p.Psi;
        t.SectorX2 = column;
        t.SectorY1 = MeanOf(t.SectorY1, row);
        t.SectorClicks = 2;
        break;
    case 2:
        t.ClickTwoTheta2 = (t.ClickTwoTheta2 + p.TwoTheta) / 2;
        t.ClickPsi2 = p.Psi;
        t.SectorY2 = row;
        t.SectorX2 = MeanOf(t.SectorX2, column);
        t.SectorClicks = 3;
        break;
    // Any count of 3 or more finishes the sector and resets the count to 0.
    default:
        t.ClickTwoTheta1 = (t.ClickTwoTheta1 + p.TwoTheta) / 2;
        t.SectorY2 = MeanOf(t.SectorY2, row);
        t.SectorX1 = MeanOf(t.SectorX1, column);
        t.SectorClicks = 0;
        // 2-theta is sorted; psi is not, since Psi1 comes from click 2 and Psi2 from click 3.
        ws.SectorTwoTheta1 = std::min(t.ClickTwoTheta1, t.ClickTwoTheta2);
        ws.SectorTwoTheta2 = std::max(t.ClickTwoTheta1, t.ClickTwoTheta2);
        ws.SectorPsi1 = t.ClickPsi1;
        ws.SectorPsi2 = t.ClickPsi2;
        if (rectangle)
            SetRectangleSector(ws);
        else
            SetAngularSector(ws);
        // Only the button flags are cleared; a held key keeps the tool active for another sector.
        t.SBSelectRect = false;
        t.SBSelectAng = false;
        host.changed(View::Logbook);
        host.changed(View::Sector);
        // Returns before KeepNewMark, because the full redraw replaces the crosses.
        RedrawSectorThenScan(ws, host);
        return;
    }
    // Clicks 1 to 3 only: the new cross is drawn onto both pictures.
    KeepNewMark(ws);
    host.changed(View::Sector);
    ShowFramePicture(ws, host);
}

bool AbandonSectorClicks(Workspace& ws, Host& host) {
    FrameToolState& t = ws.FrameTools;
    // Without pending clicks the host is not notified.
    if (t.SectorClicks == 0) return false;
    t.SectorClicks = 0;
    if (ws.FrameIsLoaded()) RedrawFrame(ws, host);   // their crosses go
    host.changed(View::Sector);
    return true;
}

std::string SectorClickPromptText(bool rectangle, int32_t clicks) {
    // The clamp keeps the corner number within 1..4. Example: clicks = 2 gives "next click sets
    // corner 3 of 4 (Esc starts again)".
    const int32_t next = std::clamp(clicks, 0, 3) + 1;
    std::string text = rectangle ? "Rectangular sector: " : "Angular sector: ";
    text += "next click sets corner " + std::to_string(next) + " of 4";
    if (clicks > 0) text += " (Esc starts again)";
    return text;
}

std::string SectorClickPrompt(const Workspace& ws) {
    const FrameToolState& t = ws.FrameTools;
    // Once clicking has begun, the kind fixed by the first click is shown; before that, the tool
    // currently selected.
    const bool rectangle = t.SectorClicks > 0 ? t.ClickRectangle : (t.KeySHeld || t.SBSelectRect);
    const bool active = t.SectorClicks > 0 || t.KeyAHeld || t.KeySHeld || t.SBSelectRect || t.SBSelectAng;
    if (!active || !ws.FrameIsLoaded()) return {};
    return SectorClickPromptText(rectangle, t.SectorClicks);
}

FrameClick Image1MouseDown(Workspace& ws, Host& host, int32_t x, int32_t y) {
    FrameClick click;
    // Without a frame, both FrameClick flags stay false and MouseHeld is not set.
    if (!ws.FrameIsLoaded()) return click;
    click.ShowZoom = true;
    FrameToolState& t = ws.FrameTools;
    t.MouseHeld = true;
    int32_t column = 0, row = 0;
    if (!ScreenToFrame(ws, x, y, column, row)) {
        // A click beside the frame gives up the sector being clicked.
        AbandonSectorClicks(ws, host);
        return click;
    }
    // Erasing runs first, so a centre or ring pick on the same click reads the masked pixels.
    if (t.SBEraser) {
        EraseAt(ws, x, y, column, row);
        ShowFramePicture(ws, host);
    }
    // The centre pick applies only when the detector 2-theta is 0.
    if (t.KeyCHeld && ws.TwoThetaD == 0) {
        // The picked pixel goes into the boxes of the axes it changes: an
        // axis whose "Vary" box is clear keeps its centre, and its boxes
        // keep showing it.
        if (ws.Form27.CBXo) ws.Form27.EXoM = ws.Form32.EXoM = std::to_string(column);
        if (ws.Form27.CBYo) ws.Form27.EYoM = ws.Form32.EYoM = std::to_string(row);
        ws.Form27.ProgressBar1 = 0;
        host.changed(View::Settings);
        click.ShowCentreWindow = true;
        // The centre command on the picked centre, as the window's pick does.
        if (ws.Hooks.FindCentre)
            if (const std::string problem = ws.Hooks.FindCentre(ws, host, true); !problem.empty()) host.message(problem);
        // The cross goes over the picture the command has drawn.
        DrawCross(ws, x, y);
        ShowFramePicture(ws, host);
    }
    // PickRingPoint returns false for pixels with no flat projection, and then nothing is redrawn.
    if (ws.Form27.RCircle && PickRingPoint(ws, column, row)) ShowFramePicture(ws, host);
    if (t.KeyAHeld || t.KeySHeld || t.SBSelectRect || t.SBSelectAng) SectorClick(ws, host, x, y, column, row);
    return click;
}

void Image1MouseMove(Workspace& ws, Host& host, int32_t x, int32_t y) {
    if (!ws.FrameIsLoaded()) return;
    FrameToolState& t = ws.FrameTools;
    int32_t column = 0, row = 0;
    // Off the frame, the read-outs are blanked instead of showing stale values.
    if (!ScreenToFrame(ws, x, y, column, row)) {
        ws.Form21.Panel4.clear();
        ws.Form21.Panel1.clear();
        return;
    }
    if (t.MouseHeld && t.SBEraser) {
        EraseAt(ws, x, y, column, row);
        ShowFramePicture(ws, host);
    }
    const FramePixel p = ws.FramePixels.Pixel(column, row);
    // The 2-theta scan window's working chart follows the mouse.
    ws.Form2.RChart1.CrossHair1().SetPosX(p.TwoTheta);
    t.ZoomX = column;
    t.ZoomY = row;
    DrawZoom(ws);
    ws.Form21.Panel4 =
        "X= " + std::to_string(column) + ", Y= " + std::to_string(row) + ", I= " + std::to_string(p.Intensity);
    // Psi is shown rounded to a whole degree.
    ws.Form21.Panel1 = "2Theta= " + FormatNumber(p.TwoTheta) + ", Psi= " + std::to_string(RoundToInt(p.Psi));
}

void Image1MouseUp(Workspace& ws, Host& host) {
    FrameToolState& t = ws.FrameTools;
    t.MouseHeld = false;
    // Erased is cleared either way, so the next mouse-up does not rescan unless another erase
    // happens.
    const bool erased = t.Erased && t.SBEraser;
    t.Erased = false;
    if (erased && ws.FrameIsLoaded()) N2ThetaScan1Click(ws, host);
}

void ZoomImageMouseMove(Workspace& ws, int32_t x, int32_t y) {
    if (!ws.FrameIsLoaded()) return;
    int32_t column = 0, row = 0;
    // Unlike ScreenToFrame, the clamp admits index 0; the contains check then drops anything
    // outside the store.
    ZoomSource(ws, x, y, column, row);
    column = std::clamp(column, 0, std::max(0, ws.FrameWidth));
    row = std::clamp(row, 0, std::max(0, ws.FrameHeight));
    if (!ws.FramePixels.contains(column, row)) return;
    const FramePixel p = ws.FramePixels.Pixel(column, row);
    ws.Form21.Panel4 =
        "x, y = " + std::to_string(column) + "," + std::to_string(row) + ", I = " + std::to_string(p.Intensity);
    ws.Form21.Panel1 =
        "2Theta = " + FormatNumber(p.TwoTheta, 7, 1) + ", Psi = " + std::to_string(RoundToInt(p.Psi));
}

namespace {
// Maps the key codes of 'A', 'S', 'C' and 'Z' to their held flags; any other key gives nullptr.
bool* KeyFlag(FrameToolState& t, int key) {
    switch (key) {
    case 65: return &t.KeyAHeld;
    case 83: return &t.KeySHeld;
    case 67: return &t.KeyCHeld;
    case 90: return &t.KeyZHeld;
    default: return nullptr;
    }
}
} // namespace

bool IsToolKey(int key) {
    // A throwaway state, so the lookup touches no real flags.
    FrameToolState probe;
    return KeyFlag(probe, key) != nullptr;
}

void FrameKeyDown(Workspace& ws, int key) {
    // Without a frame, key-downs are ignored, while key-ups still clear their flags.
    if (!ws.FrameIsLoaded()) return;
    if (bool* flag = KeyFlag(ws.FrameTools, key)) *flag = true;
}

void FrameKeyUp(Workspace& ws, int key) {
    // Releasing a key always clears its flag, so that no key stays held.
    if (bool* flag = KeyFlag(ws.FrameTools, key)) *flag = false;
}

void ZoomCircle1Click(Workspace& ws, Host& host) {
    // With a frame loaded, this does nothing.
    if (!ws.FrameIsLoaded()) host.message("Need to open a file first");
}

} // namespace orv
