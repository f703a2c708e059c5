/*
 * Builds the frame window's pictures: the colour palette and display scale, the full-size
 * rendering, the 100-pixel thumbnail, the zoom window's magnified view and the marks left by
 * clicks. Colours pass between functions as 0x00BBGGRR and are stored in RgbImage as display
 * words. Brightness from the track bar, divided by MaxIntensity, gives the DisplayScale that
 * colours each intensity. A redraw renders into Form1.Image1 and overlays the sector and marks. It
 * then copies Image1 into Image2, sets PicturePending, and, through ShowFramePicture, tells the
 * host.
 */
#include "workspace/frame_display.h"
#include "workspace/frame_display_pass.h"

#include <algorithm>
#include <cmath>

#include "workspace/host.h"
#include "base/numbers.h"
#include "workspace/sector_overlay.h"
#include "workspace/sector_scan.h"
#include "workspace/workspace.h"

namespace orv {

// ---- RgbImage ---------------------------------------------------------------

void RgbImage::Reset(int32_t width, int32_t height, uint32_t color) {
    // Negative sizes become 0, so the pixel count below is never negative.
    Width = std::max(0, width);
    Height = std::max(0, height);
    Pixels.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height), DisplayWord(color));
}

// ---- Palette and scale ----------------------------------------------------------

std::vector<uint32_t> MakePaletteRamp() {
    // Entries 0..255 run black to red, 256..511 add green up to yellow, 512..765 add blue towards
    // white; entries 766..4000 stay 0.
    std::vector<uint32_t> ramp(PaletteLength, 0);
    for (int i = 0; i < PaletteRampLength; ++i) {
        if (i <= 255)
            ramp[i] = MakeColor(i, 0, 0);
        else if (i <= 511)
            ramp[i] = MakeColor(255, std::min(i - 255, 255), 0);   // 511 would carry into blue
        else
            ramp[i] = MakeColor(255, 255, i - 511);
    }
    return ramp;
}

std::vector<uint32_t> MakePalette() {
    const std::vector<uint32_t> ramp = MakePaletteRamp();
    std::vector<uint32_t> palette(PaletteLength);
    for (int i = 0; i < PaletteLength; ++i) {
        int entry;
        // Entries 0..64 step through the ramp by 8 (0..512); entries 65..1023 take 512 +
        // round(i/3), e.g. i = 300 gives ramp entry 612, and i = 761 gives 766, which is clamped
        // to 765.
        if (i <= 64)
            entry = 8 * i;
        else if (i <= 1023)
            entry = 512 + static_cast<int>(RoundHalfEven(i / 768.0 * 256.0));
        else {
            palette[i] = WhiteColor;
            continue;
        }
        // Entries 761..1023 would point past the ramp: they take its last colour.
        palette[i] = ramp[std::min(entry, PaletteRampLength - 1)];
    }
    return palette;
}

void BuildPalette(Workspace& ws) {
    ws.PaletteBackup = MakePaletteRamp();
    ws.Palette = MakePalette();
}

double DisplayScale(const Workspace& ws) {
    // Example: Brightness 1000 and MaxIntensity 5000 give a scale of 0.2.
    return static_cast<double>(ws.Brightness) / (ws.MaxIntensity > 0 ? ws.MaxIntensity : 1);
}

FrameColors::FrameColors(const std::vector<uint32_t>& palette, double scale)
    : scale_(scale), white_(DisplayWord(WhiteColor)), masked_(DisplayWord(MaskedColor)) {
    // A palette shorter than PaletteWhiteIndex is padded with white.
    for (int k = 0; k < PaletteWhiteIndex; ++k)
        words_[k] = DisplayWord(k < static_cast<int>(palette.size()) ? palette[k] : WhiteColor);
}

uint32_t IntensityColor(const std::vector<uint32_t>& palette, double scale, int32_t intensity) {
    return ColorOfDisplayWord(FrameColors(palette, scale)(intensity));
}

int32_t BrightnessFromTrackBar(int p) {
    // Example: p = 40 gives 236 + 10 = 246, p = 50 gives 600, p = 60 gives 2080; p = 100 gives
    // 8000, doubled nine times to 4096000.
    int32_t b = p >= 50 ? TruncToInt((7400.0 * p - 370000.0) / 50.0) + 600 : TruncToInt(590.0 * p / 100.0) + 10;
    const bool doubles[] = {p > 75, p > 80, p > 85, p > 87, p >= 90, p > 92, p > 94, p > 96, p > 98};
    for (bool d : doubles)
        if (d) b *= 2;
    return b;
}

// ---- Rendering --------------------------------------------------------------------

int32_t UsedColumns(const Workspace& ws) { return std::max(0, std::min(ws.FrameWidth, ws.FramePixels.width())); }
int32_t UsedRows(const Workspace& ws) { return std::max(0, std::min(ws.FrameHeight, ws.FramePixels.height())); }

int32_t DisplayHeight(const Workspace& ws) {
    if (ws.FrameWidth <= 0 || ws.FrameHeight <= 0) return 0;
    // A display of more than about 2^27 pixels is not drawn in full.
    const int64_t limit = (int64_t{1} << 27) / (std::max(1, ws.DisplayWidth) + 1);
    // The frame's aspect at the display width, e.g. width 1000 for a 1024 x 2048 frame gives 2000
    // rows.
    const int32_t h = RoundToInt(static_cast<double>(std::max(1, ws.DisplayWidth)) * ws.FrameHeight / ws.FrameWidth);
    return static_cast<int32_t>(std::min<int64_t>(h, limit));
}

float DisplayPixelScale(const Workspace& ws) {
    return static_cast<float>(ws.FrameWidth) / static_cast<float>(std::max(1, ws.DisplayWidth));
}

std::vector<int32_t> DisplaySources(float scale, int32_t first, int32_t count, int32_t lo, int32_t hi) {
    std::vector<int32_t> sources(static_cast<size_t>(std::max(0, count)));
    for (int32_t k = 0; k < count; ++k) {
        // Under the default rounding mode, halves round to even; e.g. scale 1.5 and k = 1 gives
        // 1.5, which becomes 2.
        const double v = std::nearbyint(static_cast<double>(scale) * (first + k));
        sources[k] = v >= lo && v <= hi ? static_cast<int32_t>(v) : -1;
    }
    return sources;
}

void RenderFrameInto(const Workspace& ws, RgbImage& image) {
    DrawDisplayPixels(ws, image, true, NoOverlay{}, 0);
}

void RenderFrame(Workspace& ws) {
    RenderFrameInto(ws, ws.Form1.Image1);
    DrawFrameMarks(ws, ws.Form1.Image1);
    ws.Form1.PicturePending = true;
}

void RenderFrameToImage(const Workspace& ws, RgbImage& target) {
    if (ws.FrameWidth <= 0 || ws.FrameHeight <= 0 || ws.FramePixels.empty()) return;
    // One thumbnail row per 1% of the width, e.g. a 1024 x 512 frame gives 50 rows.
    const int32_t n = std::min(RoundToInt(ws.FrameHeight * 100.0 / ws.FrameWidth), 100000);
    // Pixels are written at columns 1..100 and rows 1..n, so the picture needs 101 x (n + 1);
    // growing keeps the old pixels at the top left and fills the rest white.
    if (target.Width < 101 || target.Height < n + 1) {
        RgbImage grown;
        grown.Reset(std::max(target.Width, 101), std::max(target.Height, n + 1), WhiteColor);
        for (int32_t y = 0; y < target.Height; ++y)
            std::copy(target.Row(y), target.Row(y) + target.Width, grown.Row(y));
        target = std::move(grown);
    }
    const FrameColors colors(ws);
    const double step = ws.FrameWidth / 100.0;
    const int32_t width = UsedColumns(ws), height = UsedRows(ws);
    uint32_t word = DisplayWord(WhiteColor);
    for (int32_t i = 1; i <= n; ++i) {
        // Rows use the same column-based step, so the thumbnail keeps the frame's aspect; e.g.
        // FrameWidth 1000 gives step 10, and i = 1 samples row 11.
        const int32_t row = TruncToInt(step * i + 1);
        for (int32_t j = 1; j <= 100; ++j) {
            const int32_t col = TruncToInt(step * j + 1);
            // Outside the frame the previous colour is repeated.
            if (col > 0 && col < width && row > 0 && row < height)
                word = colors(ws.FramePixels.Intensity[col][row]);
            target.Row(i)[j] = word;
        }
    }
}

void DrawSectorOverlay(Workspace& ws, Host& host) {
    // A rectangular sector and an angular one are drawn by different routines.
    if (ws.RectangularSector)
        DrawSectorRectangle(ws, host);
    else
        DrawAngularSector(ws, ws.SectorTwoTheta1, ws.SectorPsi1, ws.SectorTwoTheta2, ws.SectorPsi2);
    DrawFrameMarks(ws, ws.Form1.Image1);
    // The copy holds the sector and lasting marks so that passing marks can be drawn over it
    // afresh.
    ws.Form1.Image2 = ws.Form1.Image1;
    ws.Form1.PicturePending = true;
}

void RedrawFramePicture(Workspace& ws, Host& host) {
    RenderFrameWithSector(ws, host);
    ws.Form1.Image2 = ws.Form1.Image1;
}

void ShowFramePicture(Workspace& ws, Host& host) {
    ws.Form1.PicturePending = true;
    host.changed(View::Frame);
}

void RedrawFrame(Workspace& ws, Host& host) {
    RedrawFramePicture(ws, host);
    ShowFramePicture(ws, host);
}

void RedrawSectorThenScan(Workspace& ws, Host& host) {
    RedrawFrame(ws, host);
    // The frame and sector are redrawn before the scan of that sector is computed.
    N2ThetaScan1Click(ws, host);
}

void BlankFramePicture(Workspace& ws, int32_t width, int32_t height) {
    ws.Form1.Image1.Reset(width, height, WhiteColor);
    ws.Form1.Image2 = ws.Form1.Image1;
    ws.Form1.PicturePending = true;
}

namespace {

void CrossOn(RgbImage& image, int32_t x, int32_t y) {
    // Set ignores points outside the picture; the 64-bit sums keep x + d from overflowing.
    for (int32_t d = -5; d <= 5; ++d) {
        image.Set(static_cast<int64_t>(x) + d, y, BlueColor);
        image.Set(x, static_cast<int64_t>(y) + d, BlueColor);
    }
}

// The mark of a picked ring point: a dotted circle of radius 3.
void DottedCircleOn(RgbImage& image, int32_t x, int32_t y) {
    constexpr double Pi = 3.14159265358979323846;
    // Twelve dots, one every 30 degrees (even steps of 15 degrees).
    for (int k = 0; k < 24; k += 2) {
        const double a = k * Pi / 12;
        image.Set(static_cast<int64_t>(x) + RoundToInt(3 * std::cos(a)),
                  static_cast<int64_t>(y) + RoundToInt(3 * std::sin(a)), BlueColor);
    }
}

// The screen pixel of a place on the frame, false when the display has no scale.
bool ScreenOf(const Workspace& ws, const FramePoint& p, int32_t& x, int32_t& y) {
    const double g = DisplayPixelScale(ws);
    // A zero or negative frame width, or a NaN ratio, fails this test, and nothing is drawn.
    if (!(g > 0)) return false;
    x = RoundToInt(p.Column / g);
    y = RoundToInt(p.Row / g);
    return true;
}

} // namespace

void DrawCross(Workspace& ws, int32_t x, int32_t y) { CrossOn(ws.Form1.Image1, x, y); }

void DrawFrameMarks(const Workspace& ws, RgbImage& image) {
    const FrameToolState& t = ws.FrameTools;
    int32_t x = 0, y = 0;
    // Only as many ring marks are drawn as the fit currently holds points, so clearing the fit
    // hides them.
    const size_t held = std::min(t.RingPointMarks.size(), static_cast<size_t>(std::max(0, ws.CurveFit1.NumData())));
    for (size_t k = 0; k < held; ++k)
        if (ScreenOf(ws, t.RingPointMarks[k], x, y)) DottedCircleOn(image, x, y);
    // Only clicks whose places are stored are drawn, at most three.
    const int32_t clicks = std::clamp(t.SectorClicks, 0, static_cast<int32_t>(t.ClickPlaces.size()));
    for (int32_t k = 0; k < clicks; ++k)
        if (ScreenOf(ws, t.ClickPlaces[static_cast<size_t>(k)], x, y)) CrossOn(image, x, y);
}

// ---- Zoom -----------------------------------------------------------------------------

uint32_t ZoomColor(double scale, int32_t intensity) {
    if (intensity < 0) return MaskedColor;
    const double v = intensity * scale;
    // Also catches NaN: v >= 768 or NaN draws white.
    if (!(v < 768)) return WhiteColor;
    const int t = v > 0 ? static_cast<int>(std::trunc(v)) : 0;
    // Each step of the ramp is capped at 255 so that no component carries
    // into the next one.
    if (t <= 32) return MakeColor(std::min(8 * t, 255), 0, 0);
    if (t <= 64) return MakeColor(255, std::min(8 * t - 256, 255), 0);
    return MakeColor(255, 255, std::min(22 + (t - 64) / 3, 255));
}

void ZoomSource(const Workspace& ws, int32_t x, int32_t y, int32_t& column, int32_t& row) {
    const int32_t cx = ws.FrameTools.ZoomX, cy = ws.FrameTools.ZoomY;
    // Frames up to 512 are magnified twice, so two zoom pixels show one frame pixel; e.g. x = 64
    // shows column cx. Larger frames are shown one to one, and x = 63 shows cx.
    if (ws.FrameSize <= 512) {
        column = x / 2 + cx - 32;
        row = y / 2 + cy - 32;
    } else {
        column = x + cx - 63;
        row = y + cy - 63;
    }
}

void DrawZoom(Workspace& ws) {
    RgbImage& image = ws.Form21.Image2;
    image.Reset(ZoomImageSize, ZoomImageSize, WhiteColor);
    const double scale = DisplayScale(ws);
    const int32_t width = ws.FrameWidth, height = ws.FrameHeight;
    for (int32_t i = 1; i <= 126; ++i) {
        for (int32_t j = 1; j <= 126; ++j) {
            int32_t col = 0, row = 0;
            ZoomSource(ws, j, i, col, row);
            // Zoom pixels whose source lies outside the frame stay white.
            if (col < 0 || col > width || row < 0 || row > height || !ws.FramePixels.contains(col, row)) continue;
            image.Set(j, i, ZoomColor(scale, ws.FramePixels.Intensity[col][row]));
        }
    }
    // A blue cross is used on a bright centre (white at the middle or yellow nearby), a white one
    // otherwise.
    const bool bright = image.Get(63, 63) == WhiteColor || image.Get(55, 63) == YellowColor;
    const uint32_t cross = bright ? BlueColor : WhiteColor;
    // Row and column 63 are crossed across the whole 127-pixel picture; Set drops anything past
    // the edge.
    for (int32_t k = 1; k <= 127; ++k) {
        image.Set(k, 63, cross);
        image.Set(63, k, cross);
    }
}

// ---- Brightness -------------------------------------------------------------------

void TrackBar1Change(Workspace& ws, Host& host) {
    // Without a frame the track bar changes nothing, not even Brightness.
    if (!ws.FrameIsLoaded()) return;
    ws.Brightness = BrightnessFromTrackBar(ws.Form22.TrackBar1);
    RedrawFrame(ws, host);
}

void Form22TrackBar1Change(Workspace& ws, Host& host, int position) {
    // Positions outside 0..100 are clamped, and the edit box mirrors the clamped value.
    ws.Form22.TrackBar1 = std::clamp(position, 0, 100);
    ws.Form22.Edit1 = std::to_string(ws.Form22.TrackBar1);
    TrackBar1Change(ws, host);
}

} // namespace orv
