// Every number box at an edge of its range, through the command that reads
// it (a window's button, a script line, a settings file): the value at the
// edge is taken, the one just beyond it is refused with a message naming the
// range, and the data stay as they were. The edges are the program's own
// ranges; what is checked is that each box is held to its range.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/numbers.h"
#include "frame_test_support.h"
#include "polefig/pole_viewer.h"
#include "polefig/pole_worker.h"
#include "scans/theta_scan_window.h"
#include "test_support.h"
#include "workspace/detector_settings.h"
#include "workspace/frame_edits.h"
#include "workspace/host.h"
#include "workspace/script.h"
#include "workspace/sector_dialog.h"
#include "workspace/sector_reductions.h"
#include "workspace/setting_ranges.h"
#include "workspace/setup_settings.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

namespace orv {
namespace {

// The wording of each kind of range, said once word for word.
TEST(SettingRangesTest, TheRefusalSaysTheRangeAsItEnds) {
    const struct {
        NumberRange Range;
        const char* Typed;
        const char* Said;
    } rows[] = {
        {DistanceRange, " 9.99 ", "Distance: 9.99 mm is not between 10 and 50000 mm"},
        {DetectorAngleRange, "-180", "2Theta detector: -180 degrees is not above -180 and below 180 degrees"},
        {PeakWidthRange, "0", "Peak width: 0 degrees is not above 0 and at most 180 degrees"},
        {RollHeightRange, "-1", "Roll height: -1 counts is not at least 0 counts"},
        {FactorRange, "10.5", "Factor: 10.5 is not between -10 and 10"},
    };
    for (const auto& r : rows) EXPECT_EQ(RangeProblem(r.Range, r.Typed, ParseNumber(r.Typed)), r.Said);
}

// What a refusal must leave as it was.
struct State {
    std::vector<double> Numbers;
    std::vector<std::string> Texts;
    std::vector<int32_t> Pixels;
    bool operator==(const State&) const = default;
};

State Snapshot(Workspace& ws) {
    State s;
    s.Numbers = {ws.Xo, ws.Yo, ws.Landa, ws.Distance, ws.DSize, ws.TwoThetaD, ws.SectorTwoTheta1,
                 ws.SectorTwoTheta2, ws.SectorPsi1, ws.SectorPsi2, ws.TwoThetaStep, ws.PsiStep, ws.SliceWidth,
                 static_cast<double>(ws.LineScanWidth), ws.Form2.RChart1.Scale1X().RangeLow(),
                 ws.Form2.RChart1.Scale1X().RangeHigh()};
    const TForm32& f = ws.Form32;
    s.Texts = {f.EXoM, f.EYoM, f.ELanda, f.E2thetaD, f.Eth2offset, f.EPhiAxis, f.EDistance, f.EDSize, f.EPixSize,
               f.ELength, f.ERadius, f.ESampleX, f.ESampleY, ws.Form27.EXoM, ws.Form27.EYoM, ws.Form14.EPhiAxis,
               ws.Form16.EPhiAxis, ws.Form6.EPWidth, ws.Form6.EIntPer, ws.Form7.EPeakWidth, ws.Form7.EBHeight,
               ws.FSetup.Eth2step, ws.FSetup.CBth2step ? "ticked" : "", ws.FPoleF.Eangle, ws.WorkDir};
    for (int32_t i = 1; i <= ws.FrameWidth; ++i)
        for (int32_t j = 1; j <= ws.FrameHeight; ++j) s.Pixels.push_back(ws.FramePixels.Intensity[i][j]);
    return s;
}

using Box = std::function<std::string&(Workspace&)>;
#define BOX(member) [](Workspace& w) -> std::string& { return w.member; }
// Whether the value typed is in force: in `member`, as a number or as text.
#define AT(member)                                                                                         \
    [](Workspace& w, double v, const std::string&) {                                                       \
        return w.member == static_cast<std::remove_cvref_t<decltype(w.member)>>(v);                        \
    }
#define TEXT_AT(member) [](Workspace& w, double, const std::string& t) { return w.member == t; }
#define CHECK(expression) [](Workspace& w, double v, const std::string& t) { return (void)v, (void)t, (expression); }

// A command given the typed text; false when it says it did nothing.
using Command = std::function<bool(Workspace&, Host&, const std::string&)>;
#define COMMAND(call) [](Workspace& w, Host& h, const std::string& t) { return (void)t, (call); }
#define DONE(call) [](Workspace& w, Host& h, const std::string& t) { return (void)t, (call), true; }
using Check = std::function<bool(Workspace&, double, const std::string&)>;

// One box: made ready, typed into (or its text given to the command), the
// command run; `Taken` answers whether the value is in force.
struct Edge {
    const char* What;
    NumberRange Range;
    bool High;   // the upper end
    std::function<void(Workspace&)> Prepare;
    Box Typed;   // nothing: the text goes to the command itself
    Command Run;
    Check Taken = nullptr;
    // Where the box is held to more than its range.
    std::string Inside = {}, Outside = {}, Named = {};
};

// The end of the range and a value just beyond it, as typed: an end that
// the range leaves out is beyond, and a step inside it is taken.
std::pair<std::string, std::string> EdgeTexts(const NumberRange& r, bool high) {
    const double end = high ? r.Highest : r.Lowest, outward = high ? 1 : -1;
    const double step = r.Whole ? 1 : (end == 0 ? 1e-3 : std::abs(end) * 1e-3);
    const bool included = high ? r.HighestIncluded : r.LowestIncluded;
    return {FormatGeneral(included ? end : end - outward * step), FormatGeneral(included ? end + outward * step : end)};
}

// The folder of the files the rows write, and the current folder meanwhile
// (the batch settings' Apply enters its folders).
const test::TempDir& Folder() {
    static const test::TempDir dir;
    return dir;
}
std::string InFolder(const std::string& name) { return Folder().file(name); }

const Command Apply = COMMAND(ApplyDetectorSettings(w, h));
const Command ApplyScan = DONE(SetupApplyScan(w, h));
const Command ApplyBatch = DONE(SetupApplyBatch(w, h));
const Command Sector = COMMAND(FMaskButton1Click(w, h));

std::function<void(Workspace&)> Ticked(bool TForm32::*box, int shape = 1) {
    return [box, shape](Workspace& w) {
        w.Form32.SelectShape(shape);
        w.Form32.*box = true;
    };
}
// A box Apply reads only with the distance: taken when the distance was.
std::function<void(Workspace&)> WithDistance(bool TForm32::*box, int shape = 1) {
    return [box, shape](Workspace& w) {
        Ticked(box, shape)(w);
        w.Form32.CBDistance = true;
        w.Form32.EDistance = "100";
    };
}
const Check DistanceTaken = CHECK(w.Distance == 100);

// A script of one line, `line` with the typed text in place of "#" (its
// value in force says whether it was taken).
Command ScriptLine(std::string line) {
    return [line](Workspace& ws, Host& host, const std::string& text) {
        std::string typed = line;
        typed.replace(typed.find('#'), 1, text);
        WriteTextLines(InFolder("edge.txt"), {typed});
        RunScriptFile(ws, host, InFolder("edge.txt"));
        return true;
    };
}

// A settings file of the boxes as they are, line `n` (from 1) replaced.
Command SettingsLine(size_t n) {
    return [n](Workspace& ws, Host& host, const std::string& text) {
        const std::string path = InFolder("edge.set");
        SaveSettingsFile(ws, path);
        std::vector<std::string> lines = ReadTextLines(path);
        lines.at(n - 1) = text;
        WriteTextLines(path, lines);
        return LoadSettingsFile(ws, host, path);
    };
}

void Frame(Workspace& ws) {
    test::MakeFrame(ws, 16, 8);
    for (int32_t i = 1; i <= 16; ++i)
        for (int32_t j = 1; j <= 8; ++j) ws.FramePixels.Intensity[i][j] = 100 * i + j;
}

const auto None = [](Workspace&) {};

std::vector<Edge> Edges() {
    Workspace framed;
    Frame(framed);
    using F = TForm32;
    return {
        // Detector Settings' Apply.
        {"distance", DistanceRange, true, Ticked(&F::CBDistance), BOX(Form32.EDistance), Apply, AT(Distance)},
        {"detector size", DetectorSizeRange, true, Ticked(&F::CBDSize), BOX(Form32.EDSize), Apply, AT(DSize)},
        {"wavelength", WavelengthRange, false, Ticked(&F::CBlanda), BOX(Form32.ELanda), Apply, AT(Landa)},
        {"detector angle", DetectorAngleRange, false, Ticked(&F::CB2thetaD), BOX(Form32.E2thetaD), Apply,
         AT(TwoThetaD)},
        {"angle offset", AngleOffsetRange, true, Ticked(&F::CB2thetaD), BOX(Form32.Eth2offset), Apply, AT(TwoThetaD)},
        // The angle is held with its offset too: 100 and 80 make a half turn.
        {"angle with its offset", DetectorAngleWithOffsetRange, true,
         [](Workspace& w) {
             w.Form32.CB2thetaD = true;
             w.Form32.E2thetaD = "100";
         },
         BOX(Form32.Eth2offset), Apply, CHECK(w.TwoThetaD == 100 + v), "79.5", "80",
         std::string(DetectorAngleWithOffsetRange.Name) + ": 180.000"},
        {"centre column", CentreRange(true), true, Ticked(&F::CBXo), BOX(Form32.EXoM), Apply, AT(Xo)},
        {"centre row", CentreRange(false), false, Ticked(&F::CBYo), BOX(Form32.EYoM), Apply, AT(Yo)},
        {"pixel size", PixelSizeRange, false, WithDistance(&F::CBPixSize), BOX(Form32.EPixSize), Apply, DistanceTaken},
        {"curved length", CurvedLengthRange, true, WithDistance(&F::CBDistance, 2), BOX(Form32.ELength), Apply,
         DistanceTaken},
        {"radius", CurvedRadiusRange, false, WithDistance(&F::CBDistance, 3), BOX(Form32.ERadius), Apply,
         DistanceTaken},
        {"sample offset", SampleOffsetYRange, false, WithDistance(&F::CBSampleOffset, 2), BOX(Form32.ESampleY),
         Apply, DistanceTaken},
        // The phi axis is taken rounded to a degree.
        {"phi axis", PhiAxisRange, true, Ticked(&F::CB2thetaD), BOX(Form32.EPhiAxis), Apply,
         TEXT_AT(Form16.EPhiAxis), "360.4", "360.6"},
        {"wavelength window", WavelengthRange, true, None, BOX(Form19.Elanda), COMMAND(ApplyWavelength(w, h)),
         AT(Landa)},
        {"Correct2Theta", MeasuredTwoThetaRange, false, [](Workspace& w) { w.F2Theta.RBDistance = false; },
         BOX(F2Theta.E2ThetaMeasured), DONE(Correct2ThetaOK(w, h)),
         CHECK(test::Logged(w, "2Theta offset corrected = " + FormatNumber(ParseNumber(w.F2Theta.E2ThetaCorrect) - v)))},

        // The sector dialog and the script's sector; a psi through 0 is
        // kept a turn higher.
        {"sector 2theta", TwoThetaMaxRange, true, None, BOX(FMask.Eth2), Sector, AT(SectorTwoTheta2)},
        {"sector psi through 0", PsiMinRange, false, None, BOX(FMask.EPsi1), Sector,
         CHECK(w.SectorPsi1 == static_cast<float>(v + 360))},
        {"sector psi", PsiMaxRange, true, None, BOX(FMask.EPsi2), Sector, AT(SectorPsi2)},
        {"SETANGRA", PsiMaxRange, true, None, nullptr, ScriptLine("SETANGRA 3 40 20 # "), AT(SectorPsi2)},
        {"SET2THST", TwoThetaStepRange, true, None, nullptr, ScriptLine("SET2THST # "),
         CHECK(w.FSetup.Eth2step == t && w.FSetup.CBth2step)},
        {"FINDCENT", CentreRange(true), false, None, nullptr, ScriptLine("FINDCENT # 0 0 1 1 0"), TEXT_AT(Form27.EXoM)},

        // The batch and scan settings.
        {"2theta step", TwoThetaStepRange, false, [](Workspace& w) { w.FSetup.CBth2step = true; },
         BOX(FSetup.Eth2step), ApplyScan, AT(TwoThetaStep)},
        {"psi step", PsiStepRange, false, [](Workspace& w) { w.FSetup.CBPsiStep = true; }, BOX(FSetup.EPsiStep),
         ApplyScan, AT(PsiStep)},
        {"roll width", RollWidthRange, true, None, BOX(FSetup.EpeakWidth), ApplyScan, TEXT_AT(Form7.EPeakWidth)},
        {"roll height", RollHeightRange, false, None, BOX(FSetup.EBHeight), ApplyScan, TEXT_AT(Form7.EBHeight)},
        {"peak width", PeakWidthRange, false, None, BOX(FSetup.EPWidth), ApplyScan, TEXT_AT(Form6.EPWidth)},
        {"peak percent", MinIntensityRange, true, None, BOX(FSetup.EIntPer), ApplyScan, TEXT_AT(Form6.EIntPer)},
        {"adjust target", AdjustTwoThetaRange, false,
         [](Workspace& w) {
             w.FSetup.Adjust2Theta = true;
             w.FSetup.EWorkDir = w.FSetup.EOutputdir = Folder().path().string();
         },
         BOX(FSetup.E2ThetaMax), ApplyBatch, CHECK(w.Form23.EWorDir == w.FSetup.EWorkDir)},
        // Slices are of four widths only.
        {"slice width", {}, true,
         [](Workspace& w) {
             w.FSetup.CBIntegrateslides = true;
             w.FSetup.EWorkDir = w.FSetup.EOutputdir = Folder().path().string();
             w.FSetup.EExperiment = InFolder("Exp1");
         },
         BOX(FSetup.ESliceWidth), ApplyBatch, AT(SliceWidth), "10", "3",
         "SliceWidth: 3 degrees is not one of 1, 2.5, 5 and 10 degrees"},

        // The scan windows' Zoom In, as its OK reads it.
        {"zoom", ZoomMinRange, false, None, BOX(Form5.EXMin),
         [](Workspace& w, Host& h, const std::string&) {
             const std::string problem = ZoomBoxesProblem(w.Form5);
             problem.empty() ? ThetaZoomIn(w, w.Form5) : h.message(problem);
             return problem.empty();
         },
         CHECK(w.Form2.RChart1.Scale1X().RangeLow() == v)},

        // Frame edits (the factor, constant and smoothing window are held to
        // theirs where those commands are tested).
        {"mask below", MaskThresholdRange, true, Frame, nullptr, DONE(MaskPixelsByValue(w, h, t, MaskSide::Below)),
         CHECK(w.FramePixels.Intensity[16][8] == -1)},
        // The line scan's width: up to the 8 rows of the frame along a row,
        // its 16 columns along a column.
        {"line scan width along x", LineScanWidthRange(framed, true), true, Frame, nullptr,
         COMMAND(LineScanCommand(w, h, true, t).Made), CHECK(w.LineScanWidth == v && v == 8)},
        {"line scan width along y", LineScanWidthRange(framed, false), true, Frame, nullptr,
         COMMAND(LineScanCommand(w, h, false, t).Made), CHECK(w.LineScanWidth == v && v == 16)},

        // Pole figures: the generator's windows and the viewer's points.
        {"pole generator window", ReflectionWindowRange, true,
         [](Workspace& w) {
             w.Form16.Edit1 = Folder().path().string() + "/";
             w.Form16.Memo1 = {"a", "b", "c", "d", "e", "f"};
             w.Form16.Edit2 = "6";
         },
         BOX(Form16.edit4), [](Workspace& w, Host& h, const std::string&) {
             try {   // as the window runs it
                 return PoleGenerateAllowed(w, h);
             } catch (const std::exception& e) {
                 h.message(e.what());
                 return false;
             }
         }},
        // The angle between the point and the pole is the point's psi.
        {"pole angle", PolePsiRange, true, [](Workspace& w) { w.FPoleF.EPHI = w.FPoleF.EPSI3 = w.FPoleF.EPHI3 = "0"; },
         BOX(FPoleF.EPSI), DONE(AngleClick(w, h)), CHECK(w.FPoleF.Eangle == FormatFixed(v, 1))},

        // A settings file: the line is not taken, the box keeps its text.
        {".set distance", DistanceRange, true, None, nullptr, SettingsLine(6), TEXT_AT(Form32.EDistance)},
        {".set centre", CentreRange(true), false, None, nullptr, SettingsLine(1), TEXT_AT(Form27.EXoM)},
        {".set curved length", CurvedLengthRange, false, [](Workspace& w) { w.Form32.SelectShape(2); }, nullptr,
         SettingsLine(12), TEXT_AT(Form32.ELength)},
    };
}

TEST(SettingRangesTest, EveryBoxTakesItsEdgeAndRefusesJustBeyondNamingItsRange) {
    struct Entered {
        const std::filesystem::path current = std::filesystem::current_path();
        Entered() { std::filesystem::current_path(Folder().path()); }
        ~Entered() { std::filesystem::current_path(current); }
    } entered;
    for (Edge& e : Edges()) {
        SCOPED_TRACE(e.What);
        if (e.Inside.empty()) std::tie(e.Inside, e.Outside) = EdgeTexts(e.Range, e.High);
        if (e.Named.empty()) e.Named = RangeProblem(e.Range, e.Outside, ParseNumber(e.Outside));
        // The command, then whether the value is in force.
        auto press = [&](Workspace& ws, Host& host, const std::string& text) {
            return e.Run(ws, host, text) && (!e.Taken || e.Taken(ws, ParseNumber(text), text));
        };
        {
            Workspace ws;
            RecordingHost host;
            e.Prepare(ws);
            if (e.Typed) e.Typed(ws) = e.Inside;
            EXPECT_TRUE(press(ws, host, e.Inside)) << e.Inside;
            for (const std::string& m : host.messages) EXPECT_EQ(m.find("out of range"), std::string::npos) << m;
        }
        Workspace ws;
        RecordingHost host;
        e.Prepare(ws);
        if (e.Typed) e.Typed(ws) = e.Outside;
        const State before = Snapshot(ws);
        EXPECT_FALSE(press(ws, host, e.Outside)) << e.Outside;
        const std::string said = host.messages.empty() ? "" : host.messages.back();
        EXPECT_NE(said.find(e.Named), std::string::npos) << said;
        EXPECT_TRUE(Snapshot(ws) == before);
        if (e.Typed) {
            EXPECT_EQ(e.Typed(ws), e.Outside) << "the user's text stays for correcting";
        }
    }
}

// A settings file that loaded before still loads: its texts that are no
// number, and a flat detector's curved dimensions, are taken as they stand.
TEST(SettingRangesTest, SettingsFilesOfEveryKindStillLoad) {
    test::TempDir dir;
    Workspace ws;
    RecordingHost host;
    ws.Form32.EDistance = "far";
    ws.Form32.ELength = "0";
    ws.Form32.ERadius = "-1";
    SaveSettingsFile(ws, dir.file("old.set"));
    Workspace other;
    ASSERT_TRUE(LoadSettingsFile(other, host, dir.file("old.set")));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(other.Form32.EDistance, "far");
    EXPECT_EQ(other.Form32.ELength, "0");
    EXPECT_EQ(other.Form32.ERadius, "-1");
    EXPECT_EQ(other.SetupProblems, 0);
}

} // namespace
} // namespace orv
