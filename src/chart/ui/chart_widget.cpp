/*
 * Hosts one TRChart, either owned or borrowed, and turns Qt input into the chart's Windows-style
 * shift states, buttons and virtual key codes. The chart's repaint and copy callbacks are bound to
 * this widget in Attach and cleared again in the destructor. Each paint first widens the left
 * margin for the labels if they need it, then refreshes and presents the image cache. The cursor
 * the chart asks for is set as an application-wide override cursor, which the widget pushes at
 * most once and pops when the mouse leaves or the widget is destroyed.
 */
#include "chart/ui/chart_widget.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "chart/chart_paint.h"

namespace orv {

namespace {

TShiftState ShiftFrom(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier) s |= ssShift;
    if (modifiers & Qt::AltModifier) s |= ssAlt;
    if (modifiers & Qt::ControlModifier) s |= ssCtrl;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

// Any other button, including none, reaches the chart as the left button.
TMouseButton ButtonFrom(Qt::MouseButton button) {
    switch (button) {
    case Qt::RightButton: return TMouseButton::mbRight;
    case Qt::MiddleButton: return TMouseButton::mbMiddle;
    default: return TMouseButton::mbLeft;
    }
}

// Mouse positions reach the chart as signed 16-bit values.
int Clamp16(int v) { return std::clamp(v, -32768, 32767); }

} // namespace

// Owned_ is declared before Chart_, so it is built first and get() already points at the new
// chart.
TRChartWidget::TRChartWidget(QWidget* parent)
    : QWidget(parent), Owned_(std::make_unique<TRChart>()), Chart_(Owned_.get()) {
    Attach();
}

TRChartWidget::TRChartWidget(TRChart& chart, QWidget* parent) : QWidget(parent), Chart_(&chart) {
    Attach();
}

// The callbacks capture this, so a borrowed chart that outlives the widget would otherwise call
// into a destroyed object.
TRChartWidget::~TRChartWidget() {
    ReleaseCursor();
    Chart_->OnRepaint = nullptr;
    Chart_->OnCopyBitmap = nullptr;
}

void TRChartWidget::Attach() {
    // Mouse tracking makes moves without a held button reach MouseMove, and StrongFocus lets key
    // events reach the chart.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The windows give their charts the cross; the chart itself asks for it
    // where its mouse action wants one (ApplyCursor).
    setCursor(Qt::CrossCursor);
    // Read once, before any paint widens the margin, so later paints never place the plot left of
    // the chart's own margin.
    LeastMarginLeft_ = Chart_->MarginLeft();
    resize(Chart_->Width(), Chart_->Height());
    Chart_->OnRepaint = [this] { update(); };
    Chart_->OnCopyBitmap = [](TRChart& chart, bool blackAndWhite) {
        CopyChartToClipboard(chart, blackAndWhite);
    };
}

void TRChartWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    {
        // Labels wider than the margin (a minus sign, an exponent) would be
        // cut at the control's edge: the plot makes room for them.
        QPainterChartCanvas measure(painter);
        // The measuring canvas uses the painter that draws, so the label widths match the font
        // that will actually be used.
        const int margin = LeftMarginForLabels(*Chart_, measure, LeastMarginLeft_);
        if (margin != Chart_->MarginLeft()) Chart_->SetMarginLeft(margin);
    }
    Cache_.Update(*Chart_);
    Cache_.Present(*Chart_, painter);
}

void TRChartWidget::resizeEvent(QResizeEvent*) {
    Chart_->SetBounds(x(), y(), width(), height());
}

void TRChartWidget::moveEvent(QMoveEvent*) {
    Chart_->SetBounds(x(), y(), width(), height());
}

void TRChartWidget::mouseMoveEvent(QMouseEvent* event) {
    QPoint p = event->position().toPoint();
    Chart_->MouseMove(ShiftFrom(event->modifiers(), event->buttons()), Clamp16(p.x()), Clamp16(p.y()));
    // MouseMove may change the cursor the chart asks for.
    ApplyCursor();
}

void TRChartWidget::mousePressEvent(QMouseEvent* event) {
    QPoint p = event->position().toPoint();
    Chart_->MouseDown(ButtonFrom(event->button()), ShiftFrom(event->modifiers(), event->buttons()),
                      Clamp16(p.x()), Clamp16(p.y()));
}

void TRChartWidget::mouseReleaseEvent(QMouseEvent* event) {
    QPoint p = event->position().toPoint();
    // The released button is still part of the state, as the chart expects.
    Chart_->MouseUp(ButtonFrom(event->button()),
                    ShiftFrom(event->modifiers(), event->buttons() | event->button()), Clamp16(p.x()),
                    Clamp16(p.y()));
}

void TRChartWidget::enterEvent(QEnterEvent*) { Chart_->MouseEnter(); }

void TRChartWidget::leaveEvent(QEvent*) {
    ReleaseCursor();
    Chart_->MouseLeave();
}

void TRChartWidget::keyPressEvent(QKeyEvent* event) {
    int key = VirtualKeyFromQt(event->key());
    Chart_->KeyDown(key, ShiftFrom(event->modifiers(), Qt::NoButton));
}

void TRChartWidget::keyReleaseEvent(QKeyEvent* event) {
    // A held key therefore gives repeated KeyDown calls but only one KeyUp.
    if (event->isAutoRepeat()) return;
    int key = VirtualKeyFromQt(event->key());
    Chart_->KeyUp(key, ShiftFrom(event->modifiers(), Qt::NoButton));
}

// The chart wants Tab for itself.
bool TRChartWidget::focusNextPrevChild(bool) { return false; }

void TRChartWidget::ApplyCursor() {
    Qt::CursorShape shape;
    switch (Chart_->ScreenCursor()) {
    case TChartCursor::crDefault: ReleaseCursor(); return;
    case TChartCursor::Unchanged: return;
    case TChartCursor::crCross: shape = Qt::CrossCursor; break;
    case TChartCursor::Hand: shape = Qt::OpenHandCursor; break;
    case TChartCursor::ZoomWindow:
    case TChartCursor::ZoomDrag:
    case TChartCursor::ZoomWindowPos: shape = Qt::SizeAllCursor; break;
    default: return;
    }
    // setOverrideCursor pushes onto Qt's override stack, while changeOverrideCursor replaces the
    // top entry. The flag keeps this widget to a single pushed entry, which ReleaseCursor pops
    // exactly once.
    if (CursorOverridden_) {
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(shape));
        CursorOverridden_ = true;
    }
}

void TRChartWidget::ReleaseCursor() {
    if (!CursorOverridden_) return;
    QGuiApplication::restoreOverrideCursor();
    CursorOverridden_ = false;
}

int TRChartWidget::VirtualKeyFromQt(int qtKey) {
    // Qt codes for A-Z, 0-9 and space equal their Windows key codes. F1 maps to 112, so F24 maps
    // to 135, and any key not listed passes on its low 16 bits.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) ||
        qtKey == Qt::Key_Space)
        return qtKey;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 112 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: return qtKey & 0xFFFF;
    }
}

} // namespace orv
