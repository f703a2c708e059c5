#include <gtest/gtest.h>

#include "workspace/window_placement.h"

using namespace orv;

TEST(WindowPlacementTest, WindowsAreKeptOnTheScreenAtTheirPlaceWhereTheyCanBe) {
    const ScreenRect screen{0, 0, 1920, 1200};
    struct Row {
        const char* what;
        ScreenRect window;
        int minWidth, minHeight;
        ScreenRect placed;
    };
    const Row rows[] = {
        {"fits: unchanged", {100, 150, 800, 600}, 200, 200, {100, 150, 800, 600}},
        // 1028 + 900 runs 8 past the edge: it gives them up where it stands.
        {"past the right edge", {1028, 150, 900, 640}, 400, 300, {1028, 150, 892, 640}},
        // 1059 high from 150 runs 9 past the bottom.
        {"past the bottom", {0, 150, 1026, 1059}, 100, 60, {0, 150, 1026, 1050}},
        // Giving up what lies beyond would leave it below its least size: it moves back.
        {"a dialog that cannot shrink", {600, 900, 500, 400}, 300, 400, {600, 800, 500, 400}},
        {"above and left of the screen", {-40, -30, 300, 200}, 100, 100, {0, 0, 300, 200}},
        {"larger than the screen", {10, 10, 2500, 1500}, 100, 100, {10, 10, 1910, 1190}},
        {"a minimum larger than itself", {1800, 100, 200, 100}, 500, 50, {1720, 100, 200, 100}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const ScreenRect placed = FitOnScreen(r.window, screen, r.minWidth, r.minHeight);
        EXPECT_EQ(placed, r.placed) << placed.Left << "," << placed.Top << " " << placed.Width << "x" << placed.Height;
        EXPECT_TRUE(Inside(placed, screen));
    }
    // An area that does not start at the origin (a panel above the windows).
    const ScreenRect below{0, 40, 1920, 1160};
    EXPECT_EQ(FitOnScreen({0, 0, 1268, 140}, below, 100, 100), (ScreenRect{0, 40, 1268, 140}));
}

TEST(WindowPlacementTest, WindowsOpenBesideWhatTheyBelongTo) {
    const std::vector<Beside> belowFirst{Beside::Below, Beside::Right, Beside::Left, Beside::Above};
    const std::vector<Beside> rightFirst{Beside::Right, Beside::Below, Beside::Left, Beside::Above};
    // The start layouts of 1920 x 1200 and 1280 x 800 screens: the main
    // window across the top, the frame window under it, the 2-theta window
    // beside that and the logbook under it.
    const ScreenRect big{0, 0, 1920, 1200}, small{0, 0, 1280, 800};
    const ScreenRect main{0, 0, 1270, 130}, frame{0, 130, 520, 580};
    const ScreenRect scanBig{520, 130, 900, 670}, logBig{520, 800, 640, 260};
    const ScreenRect scanSmall{520, 130, 760, 670}, logSmall{520, 600, 640, 200};
    const ScreenRect history{0, 0, 260, 300}, list{0, 0, 560, 452}, dialog{0, 0, 204, 213};
    struct Row {
        const char* what;
        ScreenRect window, anchor, area;
        std::vector<Beside> sides;
        std::vector<ScreenRect> never, keep;
        int minWidth, minHeight;
        ScreenRect placed;
    };
    const Row rows[] = {
        {"History under the frame window", history, frame, big, belowFirst, {main}, {scanBig, logBig}, 70, 70,
         {0, 710, 260, 300}},
        // No side holds it whole without covering the 2-theta window: it
        // gives up height under the frame window rather.
        {"History on a small screen", history, frame, small, belowFirst, {main}, {scanSmall, logSmall}, 70, 70,
         {0, 710, 260, 90}},
        // Too wide beside the 2-theta window even at its least: under it,
        // lined up with its right edge, where it covers least of the logbook.
        {"the list beside the 2-theta window", list, scanBig, big, rightFirst, {main}, {frame, logBig}, 512, 389,
         {860, 800, 560, 400}},
        {"a dialog right of its window", dialog, scanBig, big, rightFirst, {}, {}, 175, 209, {1420, 130, 204, 213}},
        {"a dialog left of a window at the right edge", dialog, scanSmall, small, rightFirst, {}, {}, 175, 209,
         {316, 130, 204, 213}},
        // Nowhere beside it: the window is only kept on the screen.
        {"an anchor filling the screen", {0, 0, 300, 200}, {0, 0, 800, 600}, {0, 0, 800, 600}, rightFirst, {}, {},
         100, 100, {500, 0, 300, 200}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const ScreenRect placed = PlaceBeside(r.window, r.anchor, r.area, r.sides, r.never, r.keep, r.minWidth,
                                              r.minHeight);
        EXPECT_EQ(placed, r.placed) << placed.Left << "," << placed.Top << " " << placed.Width << "x" << placed.Height;
        EXPECT_TRUE(Inside(placed, r.area));
    }
}
