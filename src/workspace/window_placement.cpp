#include "workspace/window_placement.h"

#include <algorithm>
#include <optional>

namespace orv {

namespace {
// One axis: position and size inside [start, start + length).
void FitAxis(int& position, int& size, int start, int length, int minimum) {
    if (length <= 0) return;
    size = std::clamp(size, 1, length);
    position = std::max(position, start);
    const int end = start + length;
    if (position + size <= end) return;
    const int left = end - position;   // what remains from the position on
    if (left >= std::min(size, std::max(minimum, 1)))
        size = left;
    else
        position = end - size;
}
} // namespace

ScreenRect FitOnScreen(ScreenRect window, const ScreenRect& area, int minWidth, int minHeight) {
    FitAxis(window.Left, window.Width, area.Left, area.Width, minWidth);
    FitAxis(window.Top, window.Height, area.Top, area.Height, minHeight);
    return window;
}

bool Inside(const ScreenRect& inner, const ScreenRect& outer) {
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right() <= outer.Right() &&
           inner.Bottom() <= outer.Bottom();
}

bool Overlap(const ScreenRect& a, const ScreenRect& b) {
    return a.Left < b.Right() && b.Left < a.Right() && a.Top < b.Bottom() && b.Top < a.Bottom();
}

namespace {

long long OverlapArea(const ScreenRect& a, const ScreenRect& b) {
    if (!Overlap(a, b)) return 0;
    const long long w = std::min(a.Right(), b.Right()) - std::max(a.Left, b.Left);
    const long long h = std::min(a.Bottom(), b.Bottom()) - std::max(a.Top, b.Top);
    return w * h;
}

// Along a side: lined up with the anchor's near edge (`alignEnd`: its far
// one) and moved along it into the area.
void AlongSide(bool alignEnd, int& pos, int size, int anchorStart, int anchorEnd, int areaStart, int areaEnd) {
    pos = alignEnd ? anchorEnd - size : anchorStart;
    pos = std::clamp(pos, areaStart, std::max(areaStart, areaEnd - size));
}

// Across a side, after the anchor (right, below) or before it: against the
// anchor or at the area's far edge. `shrink`: against the anchor, the window
// gives up what runs past the area's edge, down to `minimum`.
void AcrossSide(bool after, bool far, bool shrink, int& pos, int& size, int anchorStart, int anchorEnd, int areaStart,
                int areaEnd, int minimum) {
    if (after) {
        pos = far ? areaEnd - size : anchorEnd;
        if (shrink && !far) size = std::max(std::min(size, areaEnd - pos), minimum);
    } else {
        pos = far ? areaStart : anchorStart - size;
        if (shrink && !far && pos < areaStart) {
            size = std::max(anchorStart - areaStart, minimum);
            pos = anchorStart - size;
        }
    }
}

// The places on one side, in their order: against the anchor, then at the
// area's far edge; each lined up with the anchor's near edge, then its far
// one.
std::vector<ScreenRect> PlacesOn(Beside side, ScreenRect w, const ScreenRect& anchor, const ScreenRect& area,
                                 bool shrink, int minWidth, int minHeight) {
    std::vector<ScreenRect> places;
    for (bool far : {false, true}) {
        for (bool alignEnd : {false, true}) {
            ScreenRect r = w;
            if (side == Beside::Right || side == Beside::Left) {
                AlongSide(alignEnd, r.Top, r.Height, anchor.Top, anchor.Bottom(), area.Top, area.Bottom());
                AcrossSide(side == Beside::Right, far, shrink, r.Left, r.Width, anchor.Left, anchor.Right(), area.Left,
                           area.Right(), minWidth);
            } else {
                AlongSide(alignEnd, r.Left, r.Width, anchor.Left, anchor.Right(), area.Left, area.Right());
                AcrossSide(side == Beside::Below, far, shrink, r.Top, r.Height, anchor.Top, anchor.Bottom(), area.Top,
                           area.Bottom(), minHeight);
            }
            places.push_back(r);
        }
    }
    return places;
}

} // namespace

ScreenRect PlaceBeside(ScreenRect window, const ScreenRect& anchor, const ScreenRect& area,
                       const std::vector<Beside>& sides, const std::vector<ScreenRect>& neverCover,
                       const std::vector<ScreenRect>& keepClear, int minWidth, int minHeight) {
    // A window smaller than its least size is not made larger.
    minWidth = std::min(minWidth, window.Width);
    minHeight = std::min(minHeight, window.Height);
    auto usable = [&](const ScreenRect& r) {
        return Inside(r, area) && !Overlap(r, anchor) &&
               std::none_of(neverCover.begin(), neverCover.end(), [&](const ScreenRect& n) { return Overlap(r, n); });
    };
    auto covered = [&](const ScreenRect& r) {
        long long sum = 0;
        for (const ScreenRect& k : keepClear) sum += OverlapArea(r, k);
        return sum;
    };
    for (bool shrink : {false, true})
        for (Beside side : sides)
            for (const ScreenRect& r : PlacesOn(side, window, anchor, area, shrink, minWidth, minHeight))
                if (usable(r) && covered(r) == 0) return r;
    std::optional<ScreenRect> best;
    long long least = 0;
    for (bool shrink : {false, true})
        for (Beside side : sides)
            for (const ScreenRect& r : PlacesOn(side, window, anchor, area, shrink, minWidth, minHeight))
                if (usable(r) && (!best || covered(r) < least)) {
                    best = r;
                    least = covered(r);
                }
    if (best) return *best;
    const std::vector<ScreenRect> first =
        PlacesOn(sides.empty() ? Beside::Right : sides.front(), window, anchor, area, false, minWidth, minHeight);
    return FitOnScreen(first.front(), area, minWidth, minHeight);
}

} // namespace orv
