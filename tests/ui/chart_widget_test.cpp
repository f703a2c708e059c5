/*
 * Tests for TRChartWidget, the Qt widget that shows a TRChart. The widget's size becomes the
 * chart's size, and ShowItems on the chart repaints the widget through the chart's OnRepaint hook.
 * Mouse and key events are passed on to the chart's callbacks and to crosshair dragging, with keys
 * turned into numeric codes. The clipboard copy works even when the widget is never shown, and the
 * hook is removed when the widget is destroyed. Two further checks cover the painting of axis
 * labels and the pointer shape over the chart.
 */
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPixmap>
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart/rchart.h"
#include "chart/ui/chart_painter.h"
#include "chart/ui/chart_widget.h"

using namespace orv;

namespace {

// Turns a chart colour into the packed QRgb that QImage::pixel returns, so a grabbed pixel can be
// compared with a chart colour directly.
QRgb Rgb(TColor c) { return ToQColor(c).rgb(); }

// Gives the event both its local and its global position and delivers it with sendEvent, which is
// synchronous, so the chart has already reacted by the time the next line of the test checks it.
void SendMouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(p), w.mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

// A move changes no button, but buttons says what is held: holding LeftButton makes the move part
// of a drag, and NoButton makes it a plain hover.
void Move(QWidget& w, QPoint p, Qt::MouseButtons buttons) {
    SendMouse(w, QEvent::MouseMove, p, Qt::NoButton, buttons);
}

} // namespace

TEST(ChartWidgetTest, WidgetSizeBecomesTheChartSize) {
    TRChart chart;
    TRChartWidget widget(chart);
    widget.resize(640, 300);
    widget.show();
    QApplication::processEvents();
    EXPECT_EQ(chart.Width(), 640);
    EXPECT_EQ(chart.Height(), 300);
    // The plot is 70 pixels narrower than the widget, so here it is 570 pixels wide.
    EXPECT_EQ(chart.PlotWidth(), 640 - 70);
}

TEST(ChartWidgetTest, ShowItemsRepaintsTheWidget) {
    TRChart chart;
    TRChartWidget widget(chart);
    widget.resize(280, 200);
    widget.show();
    chart.SetLayerRange(1, 0, 0, 210, 140);
    QApplication::processEvents();
    EXPECT_EQ(widget.grab().toImage().pixel(150, 90), Rgb(clWhite));
    chart.SetDataColor(clRed);
    chart.MoveTo(0, 70);
    chart.LineTo(210, 70);
    // Drawing alone leaves the widget unchanged. ShowItems asks for the repaint, and processEvents
    // lets the queued paint run before the grab. The line at data y 70, halfway up 0..140, covers
    // pixel (150, 90), which was white before.
    chart.ShowItems();
    QApplication::processEvents();
    EXPECT_EQ(widget.grab().toImage().pixel(150, 90), Rgb(clRed));
}

TEST(ChartWidgetTest, DraggingACrossHairWithTheMouse) {
    TRChart chart;
    TRChartWidget widget(chart);
    widget.resize(280, 200);
    widget.show();
    QApplication::processEvents();
    chart.SetLayerRange(1, 0, 0, 210, 140);
    // In this mode a left drag moves the vertical crosshair, which starts at data x 100.
    chart.SetMouseAction(maDragCrossH);
    chart.CrossHair1().SetMode(chVert);
    chart.CrossHair1().SetColor(clGreen);
    chart.CrossHair1().SetPosX(100);
    std::vector<double> inChart;
    // Only moves inside the plot are recorded, as data x values.
    chart.OnMouseMoveInChart = [&](TRChart&, bool in, TShiftState, double x, double) {
        if (in) inChart.push_back(x);
    };
    int downs = 0, ups = 0;
    // Counts only presses that are the left button and also carry ssLeft in the shift state.
    chart.OnMouseDown = [&](TRChart&, TMouseButton b, TShiftState s, int, int) {
        downs += b == TMouseButton::mbLeft && (s & ssLeft);
    };
    chart.OnMouseUp = [&](TRChart&, TMouseButton, TShiftState, int, int) { ++ups; };

    // Here pixel x minus 50 gives data x, so the press at pixel 152 lies near the crosshair at
    // data 100 (pixel 150).
    SendMouse(widget, QEvent::MouseButtonPress, {152, 80}, Qt::LeftButton, Qt::LeftButton);
    // The first move at the press point takes hold of the crosshair without moving it, and records
    // data x 102.
    Move(widget, {152, 80}, Qt::LeftButton);     // picks
    EXPECT_EQ(chart.CrossHair1().PosX(), 100);
    // Moving 28 pixels right drags the crosshair to data 130, which is pixel 180.
    Move(widget, {180, 80}, Qt::LeftButton);     // moves
    EXPECT_EQ(chart.CrossHair1().PosX(), 130);
    // After the release, a hover to pixel 200 is still reported as data 150, but the crosshair
    // stays at 130.
    SendMouse(widget, QEvent::MouseButtonRelease, {180, 80}, Qt::LeftButton, Qt::NoButton);
    Move(widget, {200, 80}, Qt::NoButton);
    EXPECT_EQ(chart.CrossHair1().PosX(), 130);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(inChart, (std::vector<double>{102, 130, 150}));

    QApplication::processEvents();
    QImage shown = widget.grab().toImage();
    // The crosshair is painted green at its new pixel 180, and its old pixel 150 is white again.
    EXPECT_EQ(shown.pixel(180, 100), Rgb(clGreen));
    EXPECT_EQ(shown.pixel(150, 100), Rgb(clWhite));
}

TEST(ChartWidgetTest, KeysReachTheChartAsWindowsKeyCodes) {
    TRChart chart;
    TRChartWidget widget(chart);
    std::vector<int> keys;
    chart.OnKeyDown = [&](TRChart&, int& key, TShiftState) { keys.push_back(key); };
    // Releases are stored negated, so presses and releases can be told apart in the one list.
    chart.OnKeyUp = [&](TRChart&, int& key, TShiftState) { keys.push_back(-key); };
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(&widget, &release);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(&widget, &left);
    // The press and release of A give 65 and -65, and the Left arrow gives 37. VirtualKeyFromQt is
    // static, so it can be checked without any event.
    EXPECT_EQ(keys, (std::vector<int>{65, -65, 37}));
    EXPECT_EQ(TRChartWidget::VirtualKeyFromQt(Qt::Key_Z), 90);
    EXPECT_EQ(TRChartWidget::VirtualKeyFromQt(Qt::Key_F2), 113);
}

TEST(ChartWidgetTest, CopyBitmapToClipboardGoesThroughTheWidget) {
    // A widget built without a chart owns one, which Chart() returns. This widget is never shown
    // or resized.
    TRChartWidget widget;
    TRChart& chart = widget.Chart();
    chart.SetLayerRange(1, 0, 0, 210, 140);
    chart.SetDataColor(clBlue);
    chart.MoveTo(0, 70);
    chart.LineTo(210, 70);
    QGuiApplication::clipboard()->clear();
    // Even so, the clipboard image holds the blue line at the same pixel the shown widget used in
    // the repaint test.
    chart.CopyBitmapToClipboard(false);
    QImage copy = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(copy.pixel(150, 90), Rgb(clBlue));
}

TEST(ChartWidgetTest, ChartOutlivingItsWidgetStopsCallingIt) {
    TRChart chart;
    {
        TRChartWidget widget(chart);
        // Building the widget sets OnRepaint on the chart. Destroying it clears the hook, so the
        // chart calls no widget that is gone.
        EXPECT_TRUE(static_cast<bool>(chart.OnRepaint));
    }
    EXPECT_FALSE(static_cast<bool>(chart.OnRepaint));
    chart.ShowItems();    // no widget to update: nothing happens
}

// Ranges whose y labels are widest: negative, in exponents, and zero among them.
TEST(ChartWidgetTest, AxisLabelsOfNegativeValuesAndZeroArePaintedWhole) {
    // Tiny values in exponent form, large symmetric values, and a range that is negative
    // throughout.
    for (const auto& [low, high] : {std::pair{-5e-11, 5e-11}, {-4e6, 4e6}, {-12000.0, -2000.0}}) {
        SCOPED_TRACE(low);
        TRChartWidget widget;
        TRChart& chart = widget.Chart();
        widget.resize(400, 300);
        chart.SetLayerRange(1, 0, low, 100, high);
        widget.show();
        QApplication::processEvents();
        const QImage image = widget.grab().toImage();
        const TScale& scale = chart.ScaleRendererY(1);
        const QFontMetrics metrics(ToQFont(scale.Font()));
        // A pixel darker than gray 160 counts as painted text.
        auto ink = [&](int x, int y) { return qGray(image.pixel(x, y)) < 160; };
        // Nothing is cut at the control's edge ...
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 2; ++x) EXPECT_FALSE(ink(x, y)) << "row " << y;
        // ... and each label is there whole, its sign included, left of the
        // axis's ticks.
        const std::vector<double> ticks = scale.Ticks().Long;
        // Each range has to produce at least one label with a minus sign, so the check on signs is
        // not empty.
        int negative = 0;
        for (size_t i = 0; i < ticks.size(); ++i) {
            // LabelText counts ticks from 1, while the tick vector counts from 0.
            const QString label = QString::fromStdString(scale.LabelText(static_cast<int>(i) + 1, ticks[i])).trimmed();
            negative += label.startsWith('-');
            const int row = scale.ValueToPixel(ticks[i]);
            int left = image.width(), right = -1;
            // Scans a band one font height tall, centred on the tick's row, and stops 7 pixels
            // short of the left margin so that the tick marks are not counted.
            for (int y = row - metrics.height() / 2; y < row + metrics.height() / 2; ++y)
                for (int x = 0; x < chart.MarginLeft() - 7; ++x)
                    if (ink(x, y)) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            // The ink found must be at least the label's text width less 3 pixels. A label cut at
            // the edge or missing its sign would be narrower.
            EXPECT_GE(right - left + 1, metrics.horizontalAdvance(label) - 3) << label.toStdString();
        }
        EXPECT_GT(negative, 0);
    }
}

TEST(ChartWidgetTest, ThePointerOverAChartIsTheCross) {
    // The scan windows' charts drag their crosshairs; the others act not.
    for (TMouseActMode action : {maDragCrossH, maNone}) {
        TRChartWidget widget;
        TRChart& chart = widget.Chart();
        chart.SetMouseAction(action);
        chart.SetMouseCursorFixed(false);
        widget.resize(280, 200);
        chart.SetLayerRange(1, 0, 0, 210, 140);
        widget.show();
        QApplication::processEvents();
        // The pointer may be set as an application override cursor instead of the widget's own
        // cursor, so the override is checked first.
        auto shown = [&] {
            const QCursor* over = QGuiApplication::overrideCursor();
            return over ? over->shape() : widget.cursor().shape();
        };
        Move(widget, QPoint(150, 90), Qt::NoButton);   // inside the plot
        EXPECT_EQ(shown(), Qt::CrossCursor) << int(action);
        Move(widget, QPoint(20, 90), Qt::NoButton);    // on the axis's margin
        EXPECT_EQ(shown(), Qt::CrossCursor) << int(action);
        // After each pass the Leave event has to remove any override cursor, which the check after
        // the loop confirms.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
