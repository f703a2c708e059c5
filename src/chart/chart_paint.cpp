/*
 * Paints a chart onto a TChartCanvas in separate steps: the window with its caption and scales,
 * the plot area's filled frame, the visible items with the plot frame drawn over them, and the
 * crosshairs. A black-and-white flag replaces every colour with black on white. Items are
 * converted from world to pixel positions, clamped, and shifted so the plot's top-left lands at
 * the caller's x0, y0. Line segments go through PolylineBuffer, which is flushed whenever pen
 * colour, style or width changes, so each run of segments with one pen becomes as few Polyline
 * calls as possible. LeftMarginForLabels measures Y labels so a caller can widen the left margin
 * before painting.
 */
#include "chart/chart_paint.h"

#include <algorithm>
#include <array>
#include <vector>

#include "chart/pixels.h"

namespace orv {

namespace {

int ClampItemPixel(long double p) {
    // Clamped before the conversion to an integer, so no world value overflows.
    return PixelFromReal(std::clamp(p, static_cast<long double>(-kItemPixelLimit),
                                    static_cast<long double>(kItemPixelLimit)));
}

// Collects line-to points and draws them as polylines of at most
// kPolylineBatch points; consecutive batches share their joining point.
class PolylineBuffer {
public:
    // Current_ is where the next segment starts: the start point, a moved-to point or the last
    // point drawn.
    explicit PolylineBuffer(TChartCanvas& canvas, TPoint start) : Canvas_(canvas), Current_(start) {}

    // Pending segments are drawn first, so a line never joins across a move.
    void MoveTo(TPoint p) {
        Flush();
        Current_ = p;
    }

    void Append(TPoint p) {
        // A new batch begins with the current point so the segment leading to `p` is drawn.
        if (Count_ == 0) Points_[Count_++] = Current_;
        Points_[Count_++] = p;
        // A full batch is drawn at once and the next one opens with its last point, so the line
        // continues without a gap and Count_ never exceeds the array.
        if (Count_ == kPolylineBatch) {
            Flush();
            Points_[Count_++] = Current_;
        }
    }

    void Flush() {
        if (Count_ == 0) return;
        // A batch holding only its opening point draws nothing.
        if (Count_ > 1) Canvas_.Polyline(Points_.data(), Count_);
        Current_ = Points_[Count_ - 1];
        Count_ = 0;
    }

private:
    TChartCanvas& Canvas_;
    TPoint Current_;
    std::array<TPoint, kPolylineBatch> Points_;
    int Count_ = 0;
};

} // namespace

TSize AreaBitmapSize(const TRChart& chart) {
    // The plot frame runs from x0 to x0 + PlotWidth, covering PlotWidth + 1 pixels; a negative
    // size becomes 0 and the paint steps then draw nothing.
    return {std::max(chart.PlotWidth() + 1, 0), std::max(chart.PlotHeight() + 1, 0)};
}

void PaintWindowStep(const TRChart& chart, TChartCanvas& canvas, bool blackAndWhite) {
    const int W = chart.Width(), H = chart.Height();
    const TColor wind = blackAndWhite ? clWhite : chart.WindColor();
    canvas.SetPen(wind, psSolid, 1);
    canvas.SetBrush(wind, false);
    canvas.Rectangle(0, 0, W, H);

    if (!chart.Caption().empty()) {
        canvas.SetPen(blackAndWhite ? clBlack : chart.ChartFrameColor(), psSolid, 1);
        canvas.SetBrushClear(true);
        TFont font = chart.Font();
        if (blackAndWhite) font.Color = clBlack;
        int x = chart.CaptionPosX(), y = chart.CaptionPosY();
        // Example: cahChartCenter with CaptionPosX 0, MarginLeft 40 and PlotWidth 300 gives x =
        // 190; taCenter then moves it left by half the text's width.
        switch (chart.CaptionAnchorHoriz()) {
        case cahControlLeft: break;
        case cahChartLeft: x += chart.MarginLeft(); break;
        case cahChartCenter: x += chart.MarginLeft() + chart.PlotWidth() / 2; break;
        case cahChartRight: x += W - chart.MarginRight() - chart.ShadowWidth(); break;
        case cahControlRight: x += W; break;
        }
        switch (chart.CaptionAnchorVert()) {
        case cavControlTop: break;
        case cavChartTop: y += chart.MarginTop(); break;
        case cavChartCenter: y += chart.MarginTop() + chart.PlotHeight() / 2; break;
        case cavChartBottom: y += H - chart.MarginBottom(); break;
        case cavControlBottom: y += H; break;
        }
        int width = canvas.TextExtent(chart.Caption(), font).cx;
        if (chart.CaptionAlignment() == taRightJustify) x -= width;
        else if (chart.CaptionAlignment() == taCenter) x -= width / 2;
        canvas.TextOut(x, y, chart.Caption(), font);
        canvas.SetBrushClear(false);
    }

    // In black and white a recoloured copy is painted, leaving the chart's own scale unchanged.
    auto paintScale = [&](const TScale& scale) {
        if (!blackAndWhite) {
            scale.Paint(canvas);
            return;
        }
        TScale copy = scale;
        copy.SetColorScale(clBlack);
        copy.SetColorBackGnd(clWhite);
        TFont font = copy.Font();
        font.Color = clBlack;
        copy.SetFont(font);
        copy.Paint(canvas);
    };
    for (int n = 1; n <= kChartLayers; ++n) paintScale(chart.ScaleRendererX(n));
    for (int n = 1; n <= kChartLayers; ++n) paintScale(chart.ScaleRendererY(n));
}

void PaintAreaStep(const TRChart& chart, TChartCanvas& canvas, int x0, int y0, bool blackAndWhite) {
    TSize size = AreaBitmapSize(chart);
    if (size.cx <= 0 || size.cy <= 0) return;
    canvas.SetPen(blackAndWhite ? clBlack : chart.ChartFrameColor(), psSolid, 1);
    canvas.SetBrush(blackAndWhite ? clWhite : chart.ChartColor(), false);
    canvas.Rectangle(x0, y0, x0 + size.cx, y0 + size.cy);
}

void PaintRenderStep(const TRChart& chart, TChartCanvas& canvas, int x0, int y0, bool blackAndWhite) {
    TSize size = AreaBitmapSize(chart);
    if (size.cx <= 0 || size.cy <= 0) return;
    // The pen starts in the chart colour; usePen compares against it, so the first line item
    // always sets its own pen.
    const TColor chartColor = blackAndWhite ? clWhite : chart.ChartColor();
    int penWidth = chart.LineWidth();
    TColor penColor = chartColor;
    TPenStyle penStyle = psSolid;
    canvas.SetPen(penColor, penStyle, penWidth);
    canvas.SetBrush(chartColor, false);

    // WorldToPixelReal gives positions in control pixels, margins included; dx, dy move the plot's
    // top-left corner to x0, y0.
    const int dx = x0 - chart.MarginLeft(), dy = y0 - chart.MarginTop();
    PolylineBuffer line(canvas, {x0, y0});
    // Pending segments are drawn before the pen changes, so each keeps the pen it was added with.
    auto usePen = [&](TColor c, TPenStyle style) {
        if (c == penColor && style == penStyle) return;
        line.Flush();
        penColor = c;
        penStyle = style;
        canvas.SetPen(penColor, penStyle, penWidth);
    };

    for (const ChartItem& item : chart.Items()) {
        if (!chart.ClassVisible(item.Class) || !chart.LayerVisible(item.Layer)) continue;
        // A width change also flushes, keeping the current colour and style.
        if (item.LineWidth != penWidth) {
            line.Flush();
            penWidth = item.LineWidth;
            canvas.SetPen(penColor, penStyle, penWidth);
        }
        long double rx, ry;
        chart.WorldToPixelReal(item.Layer, item.X, item.Y, rx, ry);
        TPoint p{ClampItemPixel(rx) + dx, ClampItemPixel(ry) + dy};
        const TColor c = blackAndWhite ? clBlack : item.Color;
        switch (item.Kind) {
        case kItemMoveTo:
            line.MoveTo(p);
            break;
        case kItemLineTo:
            usePen(c, item.PenStyle);
            line.Append(p);
            break;
        case kItemMarker:
            // A marker flushes pending segments first, so items still appear in list order.
            line.Flush();
            usePen(c, item.PenStyle);
            DrawMarker(canvas, item.MarkerType, p.X, p.Y);
            break;
        default:
            break;
        }
    }
    line.Flush();

    // The frame goes over the data.
    const int pw = chart.PlotWidth(), ph = chart.PlotHeight();
    canvas.SetPen(blackAndWhite ? clBlack : chart.ChartFrameColor(), psSolid, 1);
    const TPoint frame[5] = {{x0, y0}, {x0 + pw, y0}, {x0 + pw, y0 + ph}, {x0, y0 + ph}, {x0, y0}};
    // Five points close the frame's rectangle.
    canvas.Polyline(frame, 5);
}

void PaintCrossHairs(const TRChart& chart, TChartCanvas& canvas, int ox, int oy) {
    const int left = chart.MarginLeft(), top = chart.MarginTop();
    // The shadow is excluded, so crosshairs stop at the plot's visible edge.
    const int right = chart.Width() - chart.MarginRight() - chart.ShadowWidth();
    const int bottom = chart.Height() - chart.MarginBottom() - chart.ShadowWidth();
    for (int n = 1; n <= 4; ++n) {
        const TCrossHair& ch = chart.CrossHair(n);
        if (ch.Mode() == chOff) continue;
        int px, py;
        // ox, oy are subtracted from every coordinate below, drawing into a canvas whose origin
        // lies there.
        chart.WorldToPixel(ch.Layer(), ch.PosX(), ch.PosY(), px, py);
        canvas.SetPen(ch.Color(), ch.LineType(), ch.LineWid());
        // Half the line width keeps a thick crosshair clear of the frame.
        const int half = ch.LineWid() / 2;
        // Only strictly inside the plot area, ending one pixel short of the
        // far edge; a crosshair on the frame or outside is not drawn.
        if ((ch.Mode() == chHoriz || ch.Mode() == chBoth) && top + half < py && py < bottom - half)
            canvas.Line(left + half + 1 - ox, py - oy, right - half - 1 - ox, py - oy);
        if ((ch.Mode() == chVert || ch.Mode() == chBoth) && left + half < px && px < right - half)
            canvas.Line(px - ox, top + half + 1 - oy, px - ox, bottom - half - 1 - oy);
    }
}

// Only visible scales of type sctYR that show figures count. Example: outward 5 and a widest label
// of 30 pixels give 2 + 30 + 8 + 5 = 45, which replaces `least` only when larger.
int LeftMarginForLabels(const TRChart& chart, TChartCanvas& canvas, int least) {
    int margin = least;
    for (int n = 1; n <= kChartLayers; ++n) {
        const TScale& scale = chart.ScaleRendererY(n);
        if (!scale.Visible() || scale.ScaleType() != sctYR || scale.LabelType() == ftNoFigs) continue;
        // The axis stands ScalePos pixels left of the plot's edge.
        const int outward = chart.MarginLeft() - scale.BaseLine();
        // Labels are numbered from 1, hence i + 1.
        const std::vector<double> ticks = scale.Ticks().Long;
        for (size_t i = 0; i < ticks.size(); ++i) {
            const int width = canvas.TextExtent(scale.LabelText(static_cast<int>(i) + 1, ticks[i]), scale.Font()).cx;
            margin = std::max(margin, 2 + width + 8 + outward);
        }
    }
    return margin;
}

// Draws a hollow circle whose box runs from x−3, y−3 to x+4, y+4; the brush is cleared so what
// lies beneath shows through, then restored.
void DrawMarker(TChartCanvas& canvas, int /*markerType*/, int x, int y) {
    canvas.SetBrushClear(true);
    canvas.Ellipse(x - 3, y - 3, x + 4, y + 4);
    canvas.SetBrushClear(false);
}

} // namespace orv
