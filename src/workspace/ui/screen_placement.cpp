#include "workspace/ui/screen_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "workspace/window_placement.h"

namespace orv {

namespace {

ScreenRect ToScreenRect(const QRect& r) { return {r.left(), r.top(), r.width(), r.height()}; }

// The windows this applies to: top-level windows and dialogs, not menus,
// tool tips or the splash.
bool IsPlacedWindow(const QWidget* w) {
    if (!w->isWindow()) return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

} // namespace

QRect AvailableArea(const QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return QRect();
    // A window placed off every screen belongs on the one nearest to it.
    if (const QScreen* at = QGuiApplication::screenAt(window->frameGeometry().center())) screen = at;
    return screen->availableGeometry();
}

void KeepOnScreen(QWidget* window) {
    const QRect area = AvailableArea(window);
    if (area.isEmpty()) return;
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    // The window manager's frame around the client area (none before the
    // window is decorated).
    const int extraWidth = std::max(0, outer.width() - inner.width());
    const int extraHeight = std::max(0, outer.height() - inner.height());
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    const ScreenRect fitted = FitOnScreen(ToScreenRect(outer), ToScreenRect(area), least.width() + extraWidth,
                                          least.height() + extraHeight);
    if (fitted == ToScreenRect(outer)) return;
    const QSize client(std::max(1, fitted.Width - extraWidth), std::max(1, fitted.Height - extraHeight));
    if (client != inner.size()) window->resize(client);
    // A window's position is that of its outer frame.
    if (fitted.Left != outer.left() || fitted.Top != outer.top()) window->move(fitted.Left, fitted.Top);
}

void PlaceBesideWindow(QWidget* window, const QWidget* anchor, const std::vector<Beside>& sides,
                       const std::vector<const QWidget*>& neverCover, const std::vector<const QWidget*>& keepClear) {
    if (!anchor) return;
    const QRect area = AvailableArea(anchor);
    if (area.isEmpty()) return;
    // A window that was never given a size takes the one showing would give it.
    if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();
    // The frame the window manager puts round the client area: the window's
    // own once it has one, else the anchor's.
    auto frameOf = [](const QWidget* w) { return QSize(w->frameGeometry().size() - w->geometry().size()); };
    QSize frame = frameOf(window);
    if (frame.width() <= 0 && frame.height() <= 0) frame = frameOf(anchor);
    frame = frame.expandedTo(QSize(0, 0));
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize()) + frame;
    auto shown = [window](const std::vector<const QWidget*>& windows) {
        std::vector<ScreenRect> rects;
        for (const QWidget* w : windows)
            if (w && w != window && w->isVisible()) rects.push_back(ToScreenRect(w->frameGeometry()));
        return rects;
    };
    const ScreenRect placed =
        PlaceBeside({0, 0, window->width() + frame.width(), window->height() + frame.height()},
                    ToScreenRect(anchor->frameGeometry()), ToScreenRect(area), sides, shown(neverCover),
                    shown(keepClear), least.width(), least.height());
    const QSize client(std::max(1, placed.Width - frame.width()), std::max(1, placed.Height - frame.height()));
    if (client != window->size()) window->resize(client);
    window->move(placed.Left, placed.Top);
}

OnScreenKeeper::OnScreenKeeper(QObject* parent) : QObject(parent) {}

bool OnScreenKeeper::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Showing and resizing, and the program's own moves; where the user drags
    // a window (a spontaneous move) is left as the user wants it.
    const bool placing = type == QEvent::Show || type == QEvent::Resize || (type == QEvent::Move && !event->spontaneous());
    if (type == QEvent::Resize && event->spontaneous()) given_.remove(static_cast<QWidget*>(watched));
    if (placing && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (type == QEvent::Move && w->isVisible() && given_.contains(w)) {
            const GivenSize given = given_.take(w);
            if (w->size() == given.Left) w->resize(w->size().expandedTo(given.Wanted));
        }
        if (IsPlacedWindow(w) && (type == QEvent::Show || w->isVisible())) {
            check(w, 0);
            // Again once the window manager has framed it, which makes it larger.
            if (type == QEvent::Show) check(w, 250);
        }
    }
    return QObject::eventFilter(watched, event);
}

void OnScreenKeeper::check(QWidget* w, int delay) {
    const QPointer<QWidget> window(w);
    auto& pending = delay == 0 ? soon_ : later_;
    if (pending.contains(window)) return;
    pending.push_back(window);
    // Once the window stands where it was put.
    QTimer::singleShot(delay, this, [this, window, &pending] {
        pending.removeAll(window);
        if (!window || !window->isVisible()) return;
        const QSize before = window->size();
        KeepOnScreen(window);
        if (!given_.contains(window) && (window->width() < before.width() || window->height() < before.height())) {
            if (!watched_.contains(window.data())) {
                watched_.insert(window.data());
                connect(window, &QObject::destroyed, this, [this, w = window.data()] {
                    given_.remove(w);
                    watched_.remove(w);
                });
            }
            given_.insert(window, {before, window->size()});
        }
    });
}

} // namespace orv
