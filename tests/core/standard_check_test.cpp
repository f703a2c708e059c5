// Whether a standard explains a frame: frames rendered by pyFAI
// (tests/data/calibration: flat, tilted, centre near a corner or an edge,
// beam stops masked or as a shadow, module gaps, dead and hot pixels, a
// polarised beam, weak rings in counting noise, corundum with the lines its
// pattern leaves out), judged against the shipped patterns in geometries
// worked out by hand: the one each frame was rendered with, and the one a
// fit of its near twin would end at.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "calibration_test_support.h"
#include "scans/mineral_database.h"
#include "scans/standard_check.h"
#include "test_support.h"
#include "workspace/geometry.h"

using namespace orv;
using namespace orv::test;

namespace {

constexpr double Mo = 0.7093;

// The shipped pattern of `formula`, over the range 0..high.
FittedStandard Shipped(const std::string& formula, double high = 90) {
    const MineralFile file = ParseMineralFile(ShippedMineralBytes());
    for (const MineralRecord& r : file.Records)
        if (r.Formula == formula) {
            FittedStandard s;
            for (int32_t k = 0; k < r.LineCount; ++k) s.Lines.push_back({r.Line[size_t(k)].D, r.Line[size_t(k)].Intensity});
            s.Landa = Mo;
            s.High = high;
            return s;
        }
    throw std::runtime_error("no pattern " + formula);
}

double TwoTheta(double d) { return 2 * std::asin(Mo / (2 * d)) * 180 / std::numbers::pi; }
double Tan(double degrees) { return std::tan(degrees * std::numbers::pi / 180); }
double Atan(double v) { return std::atan(v) * 180 / std::numbers::pi; }

// The certified lattice constants, and the ceria lines that silicon has no twin of.
constexpr double SiA = 5.431179, CeO2A = 5.411651;
const double Ceria200 = CeO2A / 2, Ceria222 = CeO2A / std::sqrt(12.0), Ceria420 = CeO2A / std::sqrt(20.0);

struct Frame {
    const char* Name;
    const char* Standard;
};
const Frame Frames[] = {
    {"flat_si", "Si"},          {"flat_si_noise", "Si"},          {"gaps_si_noise", "Si"},
    {"tilt25_lab6", "LaB6"},    {"tilt25_lab6_noise", "LaB6"},    {"edge_lab6_noise", "LaB6"},
    {"offcentre_ceo2", "CeO2"}, {"offcentre_ceo2_noise", "CeO2"}, {"gaps_ceo2", "CeO2"},
    {"gaps_al2o3_noise", "Al2O3"},
};

// The frame loaded and mapped as rendered; its geometry.
GeometryKey Rendered(Workspace& ws, Host& host, const std::string& name) {
    LoadCalibrationFrame(ws, host, name);
    if (!ComputeFrameGeometry(ws, host)) throw std::runtime_error("geometry refused");
    return ws.FramePixels.Geometry()->Key;
}

} // namespace

// In the geometry it was rendered with, every frame is explained by its own
// standard and by no other (rings 0.1 degree wide).
TEST(StandardCheckTest, EachFrameIsExplainedByItsOwnStandardOnly) {
    for (const Frame& frame : Frames) {
        Workspace ws;
        RecordingHost host;
        const GeometryKey key = Rendered(ws, host, frame.Name);
        for (const char* standard : {"Si", "LaB6", "CeO2", "Al2O3"}) {
            SCOPED_TRACE(std::string(frame.Name) + " against " + standard);
            const StandardCheck check = CheckStandardExplainsFrame(ws.FramePixels, key, Shipped(standard), 0.1);
            EXPECT_EQ(check.Explains(), std::string(standard) == frame.Standard) << StandardCheckReason(check);
        }
    }
}

// Silicon and ceria lie 0.36 per cent apart and every silicon line has a
// ceria twin: a fit of one to the other's frame ends at a distance that lays
// the first lines onto each other, D' = D tan(2-theta of the frame's 111) /
// tan(2-theta of the standard's 111), where all twins pair up. What is left
// are ceria's 200, 222 and 420: rings that silicon does not explain (a ring
// at 2-theta t seen at atan(tan t D / D')), or lines that a silicon frame
// does not show; 200, at 29 per cent, always, also with a hot pixel on its
// crest. Within 0..40 degrees, where the frames draw every line of both.
TEST(StandardCheckTest, ANearTwinLeavesTheLinesWithoutATwin) {
    const double si111 = TwoTheta(SiA / std::sqrt(3.0)), ceria111 = TwoTheta(CeO2A / std::sqrt(3.0));
    const std::vector<double> ceria = {TwoTheta(Ceria200), TwoTheta(Ceria222), TwoTheta(Ceria420)};
    for (const char* name : {"offcentre_ceo2", "offcentre_ceo2_noise", "gaps_ceo2"}) {
        SCOPED_TRACE(std::string("silicon on ") + name);
        Workspace ws;
        RecordingHost host;
        GeometryKey key = Rendered(ws, host, name);
        // A hot pixel on 200's crest (the first place on the frame above,
        // left of, below or right of the centre).
        const double r = key.Distance * key.FrameSize / key.DSize * Tan(ceria[0]);
        for (const auto& [dx, dy] : {std::pair{0, -1}, {-1, 0}, {0, 1}, {1, 0}}) {
            const int32_t i = static_cast<int32_t>(std::lround(key.Xo + dx * r));
            const int32_t j = static_cast<int32_t>(std::lround(key.Yo + dy * r));
            if (i < 1 || j < 1 || i > key.Width || j > key.Height || ws.FramePixels.Intensity[i][j] < 0) continue;
            ws.FramePixels.Intensity[i][j] = 60000;
            break;
        }
        const double scale = Tan(ceria111) / Tan(si111);
        key.Distance *= scale;
        const StandardCheck check = CheckStandardExplainsFrame(ws.FramePixels, key, Shipped("Si", 40), 0.1);
        EXPECT_TRUE(check.MissingLines.empty()) << StandardCheckReason(check);
        ASSERT_FALSE(check.UnexplainedRings.empty());
        for (const double t : check.UnexplainedRings)
            EXPECT_TRUE(std::any_of(ceria.begin(), ceria.end(), [&](double c) {
                return std::abs(t - Atan(Tan(c) / scale)) < 0.05;
            })) << t;
        EXPECT_NEAR(check.UnexplainedRings[0], Atan(Tan(ceria[0]) / scale), 0.05);
    }
    for (const char* name : {"flat_si", "flat_si_noise", "gaps_si_noise"}) {
        SCOPED_TRACE(std::string("ceria on ") + name);
        Workspace ws;
        RecordingHost host;
        GeometryKey key = Rendered(ws, host, name);
        key.Distance *= Tan(si111) / Tan(ceria111);
        const StandardCheck check = CheckStandardExplainsFrame(ws.FramePixels, key, Shipped("CeO2", 40), 0.1);
        EXPECT_TRUE(check.UnexplainedRings.empty()) << StandardCheckReason(check);
        ASSERT_FALSE(check.MissingLines.empty());
        for (const double t : check.MissingLines)
            EXPECT_TRUE(std::any_of(ceria.begin(), ceria.end(), [&](double c) { return std::abs(t - c) < 1e-3; })) << t;
        EXPECT_NEAR(check.MissingLines[0], ceria[0], 1e-3);
    }
}

// Rings that are no line of the pattern and still its standard's: a
// laboratory tube's K-alpha-2 (Cu: a wavelength 0.25 per cent longer, half
// as strong) doubling every ring of LaB6 on a detector swung to 50 degrees
// (27 to 73 degrees of 2-theta), where the companions of 110, 111 and 210
// (50, 20 and 26 per cent, above the weaker lines' 16) lie 3.1, 3.8 and 5.1
// ring widths off them; and the rings of LaB6 beyond the last line of its
// pattern (d 1.253 A), out to 45 degrees, as strong as its middle lines.
// Hot pixels beside the rings.
TEST(StandardCheckTest, CompanionsAndRingsBeyondThePatternAreExplained) {
    struct Case {
        const char* Name;
        double Landa, Tilt, Distance, Width;
        bool Doublet;
    };
    for (const Case& c : {Case{"Cu K-alpha 1 and 2", 1.5406, 50, 60, 0.025, true},
                          Case{"every ring", Mo, 0, 40, 0.06, false}}) {
        SCOPED_TRACE(c.Name);
        PowderGeometry g;
        g.Landa = c.Landa;
        g.Distance = c.Distance;
        g.TwoThetaD = c.Tilt;   // facing the sample at this 2-theta in the middle
        // Each ring as strong as its line in the pattern; those beyond it at 30.
        FittedStandard standard = Shipped("LaB6");
        standard.Landa = c.Landa;
        std::vector<double> spacings, heights;
        for (const double d : CalibrantSpacings("LaB6"))
            if (d > 0.9) {
                spacings.push_back(d);
                heights.push_back(30);
                for (const StandardLine& line : standard.Lines)
                    if (std::abs(line.D / d - 1) < 1e-4) heights.back() = line.Intensity;
            }
        if (c.Doublet)
            for (size_t k = 0, n = spacings.size(); k < n; ++k) {
                spacings.push_back(spacings[k] * 1.5406 / 1.54439);
                heights.push_back(heights[k] / 2);
            }
        Workspace ws;
        RecordingHost host;
        DrawPowderFrame(ws, host, g, spacings, heights, c.Width);
        for (int k = 0; k < 40; ++k) ws.FramePixels.Intensity[1 + 12 * k][40 + 11 * k] = 60000;
        const StandardCheck check =
            CheckStandardExplainsFrame(ws.FramePixels, ws.FramePixels.Geometry()->Key, standard, c.Width);
        EXPECT_TRUE(check.Explains()) << StandardCheckReason(check);
    }
}
