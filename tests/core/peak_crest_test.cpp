// The crest estimates, each against a peak worked by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/peak_crest.h"

using namespace orv;

// Through (-1, 1), (0, 3), (1, 2) the parabola is -1.5 x^2 + 0.5 x + 3, its
// vertex at 1/6. Three values that do not bend down have none; a vertex
// beyond half a step is held there.
TEST(PeakCrest, ParabolaVertex) {
    EXPECT_DOUBLE_EQ(ParabolaVertex(1, 3, 2), 1.0 / 6);
    EXPECT_DOUBLE_EQ(ParabolaVertex(2, 3, 1), -1.0 / 6);
    EXPECT_EQ(ParabolaVertex(2, 2, 2), 0);
    EXPECT_EQ(ParabolaVertex(1, 2, 3), 0);
    EXPECT_EQ(ParabolaVertex(0, 2, 3), 0.5);   // the vertex of -0.5 x^2 + 1.5 x + 2 lies at 1.5
}

// A Gaussian of height 100 and standard deviation 1.2 at 0.3 over a floor of
// 50, sampled at -1, 0 and 1: its crest exactly. Through the counts as they
// are (a floor of 0) the vertex lies at 0.2869; with a neighbour at or below
// the floor, that of the parabola through the values: (40, 100, 60) bends
// by -100 and leans 0.1 to the right.
TEST(PeakCrest, GaussianVertex) {
    auto at = [](double x) { return 50 + 100 * std::exp(-(x - 0.3) * (x - 0.3) / (2 * 1.2 * 1.2)); };
    EXPECT_NEAR(GaussianVertex(at(-1), at(0), at(1), 50), 0.3, 1e-12);
    EXPECT_NEAR(GaussianVertex(at(-1), at(0), at(1), 0), 0.2869, 1e-4);
    EXPECT_DOUBLE_EQ(GaussianVertex(40, 100, 60, 50), 0.1);
}

// Bins of width 1 from 0, at their middles, 5 counts but for 2, 4 and 3 at
// 9.5, 10.5 and 11.5: the centroid above the floor of 5 is (2 x 9.5 + 4 x
// 10.5 + 3 x 11.5) / 9 = 95.5 / 9, from a start anywhere on the peak, also
// where the bin at 11.5 holds fewer pixels than the others. A bin holding
// nothing takes no part; a crest farther than `reach` from the start is
// none.
TEST(PeakCrest, CentroidOverFloor) {
    std::vector<ProfileSample> bins;
    for (int k = 0; k < 21; ++k) bins.push_back({k + 0.5, 5, 8});
    bins[9].Value = 7;
    bins[10].Value = 9;
    bins[11] = {11.5, 8, 2};
    for (double start : {9.2, 10.5, 12.0}) EXPECT_NEAR(*CentroidOverFloor(bins, 0, 1, start, 4, 5), 95.5 / 9, 1e-12);
    bins[12] = {0, 0, 0};
    EXPECT_NEAR(*CentroidOverFloor(bins, 0, 1, 10.5, 4, 5), 95.5 / 9, 1e-12);
    EXPECT_FALSE(CentroidOverFloor(bins, 0, 1, 12.0, 4, 0.5));
    for (ProfileSample& b : bins) b.Value = 5;
    EXPECT_FALSE(CentroidOverFloor(bins, 0, 1, 10.5, 4, 5));
}

// Samples at 0..20 on the background 10 + 0.5 t, with 1, 3, 3, 1 above it
// at 9, 10, 11, 12: from a start at 10 the region of 3 either side moves to
// the peak's middle, 10.5, and finds the line and the peak's area (8 by the
// trapezoid rule). A level taken for the background would lean the crest
// to the higher side. Not found when the profile does not reach across the
// region, or nothing stands above the background.
TEST(PeakCrest, CentroidOverLine) {
    std::vector<ProfileSample> profile;
    for (int t = 0; t <= 20; ++t) profile.push_back({double(t), 10 + 0.5 * t, 4});
    profile[9].Value += 1;
    profile[10].Value += 3;
    profile[11].Value += 3;
    profile[12].Value += 1;
    const LineCentroid c = CentroidOverLine(profile, 10, 3, 8);
    ASSERT_TRUE(c.Found);
    EXPECT_NEAR(c.Crest, 10.5, 1e-12);
    EXPECT_NEAR(c.Background(10.5), 15.25, 1e-12);
    EXPECT_NEAR(c.Slope, 0.5, 1e-12);
    EXPECT_NEAR(c.Area, 8, 1e-12);
    EXPECT_EQ(c.FlankParameters, 2);
    EXPECT_FALSE(CentroidOverLine(profile, 18.5, 3, 8).Found);   // the region passes the profile's end
    for (ProfileSample& s : profile) s.Value = 10 + 0.5 * s.At;
    EXPECT_FALSE(CentroidOverLine(profile, 10, 3, 8).Found);
}
