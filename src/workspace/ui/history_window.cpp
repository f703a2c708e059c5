/*
 * Shows up to HistoryPictures frames as small pictures with captions in a scrolling grid of two
 * columns. setSlot puts a frame and its caption into the picture its slot maps to. A left press on
 * a picture label is caught by the event filter and becomes pictureClick, which starts the loading
 * worker only when HistoryPictureClick accepts the click and startLoading has been set. The window
 * places itself beside its anchor window each time it is shown.
 */
#include "workspace/ui/history_window.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "workspace/history.h"
#include "workspace/ui/qt_host.h"
#include "workspace/ui/screen_placement.h"
#include "workspace/workspace.h"

namespace orv {

namespace {

// Every picture label has this fixed size; setSlot scales frames to fit just inside it.
constexpr int PictureWidth = 104;
constexpr int PictureHeight = 66;
constexpr int WindowHeight = 280;

} // namespace

TForm17Window::TForm17Window(Workspace& ws, QtHost& host, QWidget* parent)
    : RecordWindow(ws, host, "TForm17", "History", {}, parent) {
    auto* sheet = new QWidget;
    auto* grid = new QGridLayout(sheet);
    grid->setSpacing(4);
    grid->setContentsMargins(4, 4, 4, 4);
    // Two pictures a row, in the order 1, 2 / 3, 4 / ... / 9, 10.
    for (int k = 1; k <= HistoryPictures; ++k) {
        auto* cell = new QWidget(sheet);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        auto* image = new QLabel(cell);
        image->setObjectName(QString("Image%1").arg(k));
        image->setFixedSize(PictureWidth, PictureHeight);
        image->setAlignment(Qt::AlignCenter);
        image->setFrameStyle(QFrame::Box | QFrame::Plain);
        image->setCursor(Qt::PointingHandCursor);
        image->installEventFilter(this);
        auto* panel = new QLabel(cell);
        panel->setObjectName(QString("Pan%1").arg(k));
        panel->setFixedWidth(PictureWidth);
        panel->setAlignment(Qt::AlignCenter);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        column->addWidget(image);
        column->addWidget(panel);
        // Picture k goes to row (k-1)/2 and column (k-1)%2; for example, k = 5 lands in row 2,
        // column 0.
        grid->addWidget(cell, (k - 1) / 2, (k - 1) % 2);
        images_[static_cast<size_t>(k - 1)] = image;
        panels_[static_cast<size_t>(k - 1)] = panel;
        cells_[static_cast<size_t>(k - 1)] = cell;
    }
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(sheet);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(scroll_);
    // The width fits the grid plus the vertical scroll bar, so the horizontal bar, which is always
    // off, is never needed; the height stays fixed and the rest scrolls.
    resize(sheet->sizeHint().width() + scroll_->verticalScrollBar()->sizeHint().width() + 4, WindowHeight);
}

void TForm17Window::setSlot(int slot, const QImage& image, const QString& caption) {
    const int picture = HistoryPictureOfSlot(slot);
    // A negative picture number means the slot has no picture here, so nothing changes.
    if (picture < 0) return;
    const size_t i = static_cast<size_t>(picture - 1);
    QPixmap pixmap = QPixmap::fromImage(image);
    if (!pixmap.isNull())
        pixmap = pixmap.scaled(PictureWidth - 2, PictureHeight - 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    images_[i]->setPixmap(pixmap);
    panels_[i]->setText(caption);
    panels_[i]->setToolTip(caption);
    // The odd slots begin a row: scroll so that the newest picture is seen.
    if (slot % 2 == 1) scroll_->verticalScrollBar()->setValue(cells_[i]->y());
}

bool TForm17Window::hasPicture(int picture) const {
    if (picture < 1 || picture > HistoryPictures) return false;
    // An empty picture is one whose pixmap is null, which setSlot also produces for an empty
    // image.
    return !images_[static_cast<size_t>(picture - 1)]->pixmap().isNull();
}

void TForm17Window::pictureClick(int picture) {
    if (HistoryPictureClick(ws_, picture) && startLoading) startLoading();
}

bool TForm17Window::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The label's index in images_ gives the picture number; presses on any other watched
        // object fall through to the base filter.
        auto it = std::find(images_.begin(), images_.end(), watched);
        if (it != images_.end() && mouse->button() == Qt::LeftButton) {
            pictureClick(static_cast<int>(it - images_.begin()) + 1);
            // The press is consumed so that the label does not handle it too.
            return true;
        }
    }
    return RecordWindow::eventFilter(watched, event);
}

void TForm17Window::place() {
    PlaceBesideWindow(this, anchor_, {Beside::Below, Beside::Right, Beside::Left, Beside::Above}, neverCover_,
                      keepClear_);
}

void TForm17Window::showEvent(QShowEvent* event) {
    // Beside the frame window, never over its picture.
    place();
    // The window is placed before the base class handles the show.
    RecordWindow::showEvent(event);
}

} // namespace orv
