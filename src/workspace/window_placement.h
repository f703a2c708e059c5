#pragma once
// Where a window goes on the screen: wholly inside the area the desktop
// leaves to windows, at the position the program asked for while it fits.

#include <vector>

namespace orv {

// A rectangle of screen pixels (a window's outer frame, or the screen's
// available area).
struct ScreenRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int Right() const { return Left + Width; }    // one past the last column
    int Bottom() const { return Top + Height; }   // one past the last row
    bool operator==(const ScreenRect&) const = default;
};

// `window` placed inside `area`. A window that fits stays as it is. One that
// runs past the right or bottom edge keeps its position and gives up what
// lies beyond, unless that would leave it smaller than `minWidth` x
// `minHeight` (or than itself, when it is smaller): then it moves back
// instead. A window above or left of the area moves into it, and one larger
// than the area is shrunk to it.
ScreenRect FitOnScreen(ScreenRect window, const ScreenRect& area, int minWidth, int minHeight);

// Whether `inner` lies wholly inside `outer`.
bool Inside(const ScreenRect& inner, const ScreenRect& outer);
// Whether the two share a pixel.
bool Overlap(const ScreenRect& a, const ScreenRect& b);

// The side of another window a window opens on.
enum class Beside { Right, Below, Left, Above };

// Where a window opens next to `anchor`, wholly inside `area`, `window`
// giving its size (and least size `minWidth` x `minHeight`). On each side in
// the order of `sides` it may stand against the anchor or at the area's far
// edge, lined up with the anchor's near or far edge (top or bottom beside it,
// left or right above or below it) and moved along it into the area. It never
// covers the anchor or any of `neverCover`. The first such place that covers
// none of `keepClear` either wins; then the first that does so with the
// window given up where it would run past the area's edge, down to its least
// size; then, whole or so given up, the place that covers least of
// `keepClear`. Where there is no such place the window is fitted into the
// area on the first side (FitOnScreen).
ScreenRect PlaceBeside(ScreenRect window, const ScreenRect& anchor, const ScreenRect& area,
                       const std::vector<Beside>& sides, const std::vector<ScreenRect>& neverCover,
                       const std::vector<ScreenRect>& keepClear, int minWidth, int minHeight);

} // namespace orv
