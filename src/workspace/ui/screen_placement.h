#pragma once
// Keeps every window and dialog of the program wholly on the screen: each
// one, when it is shown or the program moves or resizes it, is fitted into
// the available area of its screen (FitOnScreen).

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QRect>
#include <QWidget>
#include <vector>

#include "workspace/window_placement.h"

namespace orv {

// The area of `window`'s screen that windows may use (without panels).
QRect AvailableArea(const QWidget* window);
// Fits the window's outer frame into the available area of its screen.
void KeepOnScreen(QWidget* window);

// Moves `window` beside `anchor` (PlaceBeside): never over the visible ones
// of `neverCover`, clear of those of `keepClear` where it can be, giving up
// size only where no side holds it whole. Before the window manager has
// framed `window` its frame is taken to be as thick as the anchor's.
void PlaceBesideWindow(QWidget* window, const QWidget* anchor, const std::vector<Beside>& sides,
                       const std::vector<const QWidget*>& neverCover = {},
                       const std::vector<const QWidget*>& keepClear = {});

// Watches the program's windows (installed on the application).
class OnScreenKeeper : public QObject {
public:
    explicit OnScreenKeeper(QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fits `window` after `delay` ms, once however often it is asked.
    void check(QWidget* window, int delay);
    QList<QPointer<QWidget>> soon_, later_;
    // Windows that gave up size where the program had put them, with the
    // size they had: moved by the program again, still at the size they were
    // left with, they take it back as far as the screen lets them. A user's
    // resize keeps the size the user chose.
    struct GivenSize {
        QSize Wanted, Left;   // before and after the window gave it up
    };
    QHash<QWidget*, GivenSize> given_;
    QSet<QWidget*> watched_;   // windows whose end removes their entry
};

} // namespace orv
