// Every number box at the edges of its range, through the command that reads
// it (a window's button, a script line, a settings file): the value at the
// edge is taken, the one just beyond it is refused with a message naming the
// range, and the data stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// One box: made ready, typed into (or written into a file), then its
// command; `Press` answers whether the value was taken.
struct Edge {
    const char* What;
    std::function<void(Workspace&)> Prepare;
    Box Typed;   // nothing: the text goes to the command itself
    std::function<bool(Workspace&, Host&, const std::string&)> Press;
    const char* Inside;
    const char* Outside;
    const char* Named;   // the refusal's line naming the range
};

// The folder of the files the rows write, and the current folder meanwhile
// (the batch settings' Apply enters its folders).
const test::TempDir& Folder() {
    static const test::TempDir dir;
    return dir;
}
std::string InFolder(const std::string& name) { return Folder().file(name); }

bool Apply(Workspace& ws, Host& host, const std::string&) { return ApplyDetectorSettings(ws, host); }

void Tick(Workspace& ws, bool TForm32::*box) {
    ws.Form32.*box = true;
    // Distance ticked too: Apply took the boxes when it took the distance.
    ws.Form32.CBDistance = true;
    ws.Form32.EDistance = "100";
}

bool Applied(Workspace& ws, Host& host) { return ApplyDetectorSettings(ws, host) && ws.Distance == 100; }

// A script of one line, `line` with the typed text in place of "#".
bool RunLine(Workspace& ws, Host& host, std::string line, const std::string& text) {
    line.replace(line.find('#'), 1, text);
    WriteTextLines(InFolder("edge.txt"), {line});
    return RunScriptFile(ws, host, InFolder("edge.txt")) == ScriptEnd::Completed;
}

// A settings file of the boxes as they are, line `n` (from 1) replaced.
bool LoadLine(Workspace& ws, Host& host, size_t n, const std::string& text) {
    const std::string path = InFolder("edge.set");
    SaveSettingsFile(ws, path);
    std::vector<std::string> lines = ReadTextLines(path);
    lines.at(n - 1) = text;
    WriteTextLines(path, lines);
    const std::vector<std::string> before = {ws.Form32.EXoM, ws.Form32.EDistance, ws.Form32.ELength};
    return LoadSettingsFile(ws, host, path) && before != std::vector<std::string>{ws.Form32.EXoM, ws.Form32.EDistance,
                                                                                  ws.Form32.ELength};
}

void Frame(Workspace& ws) {
    test::MakeFrame(ws, 16, 8);
    for (int32_t i = 1; i <= 16; ++i)
        for (int32_t j = 1; j <= 8; ++j) ws.FramePixels.Intensity[i][j] = 100 * i + j;
}

const auto None = [](Workspace&) {};

const Edge Edges[] = {
    // Detector Settings' Apply.
    {"distance", [](Workspace& w) { w.Form32.CBDistance = true; }, BOX(Form32.EDistance),
     [](Workspace& w, Host& h, const std::string& t) { return Apply(w, h, t) && w.Distance == 50000; }, "50000",
     "50000.01", "Distance: 50000.01 mm is not between 10 and 50000 mm"},
    {"distance low", [](Workspace& w) { w.Form32.CBDistance = true; }, BOX(Form32.EDistance),
     [](Workspace& w, Host& h, const std::string& t) { return Apply(w, h, t) && w.Distance == 10; }, "10", "9.99",
     "Distance: 9.99 mm is not between 10 and 50000 mm"},
    {"detector size", [](Workspace& w) { w.Form32.CBDSize = true; }, BOX(Form32.EDSize),
     [](Workspace& w, Host& h, const std::string& t) { return Apply(w, h, t) && w.DSize == 500; }, "500", "500.5",
     "Detector size: 500.5 mm is not between 10 and 500 mm"},
    {"wavelength", [](Workspace& w) { w.Form32.CBlanda = true; }, BOX(Form32.ELanda),
     [](Workspace& w, Host& h, const std::string& t) { return Apply(w, h, t) && w.Landa == 0.01; }, "0.01", "0.0099",
     "Wavelength: 0.0099 angstrom is not between 0.01 and 10 angstrom"},
    {"detector angle", [](Workspace& w) { w.Form32.CB2thetaD = true; }, BOX(Form32.E2thetaD),
     [](Workspace& w, Host& h, const std::string& t) { return Apply(w, h, t) && w.TwoThetaD == -179.9; }, "-179.9",
     "-180", "2Theta detector: -180 degrees is not above -180 and below 180 degrees"},
    {"angle offset", [](Workspace& w) { w.Form32.CB2thetaD = true; }, BOX(Form32.Eth2offset),
     [](Workspace& w, Host& h, const std::string& t) { return Apply(w, h, t) && w.TwoThetaD == 179.5; }, "179.5",
     "180", "2Theta offset: 180 degrees is not above -180 and below 180 degrees"},
    {"angle with its offset",
     [](Workspace& w) {
         w.Form32.CB2thetaD = true;
         w.Form32.E2thetaD = "100";
     },
     BOX(Form32.Eth2offset),
     [](Workspace& w, Host& h, const std::string& t) { return Apply(w, h, t) && w.TwoThetaD == 179.5; }, "79.5", "80",
     "2Theta of the detector (with the offset): 180.000 degrees is not above -180 and below 180 degrees"},
    {"centre column", [](Workspace& w) { w.Form32.CBXo = true; }, BOX(Form32.EXoM),
     [](Workspace& w, Host& h, const std::string& t) { return Apply(w, h, t) && w.Xo == 60000; }, "60000", "60000.5",
     "Xo: 60000.5 pixels is not between -60000 and 60000 pixels"},
    {"centre row", [](Workspace& w) { w.Form32.CBYo = true; }, BOX(Form32.EYoM),
     [](Workspace& w, Host& h, const std::string& t) { return Apply(w, h, t) && w.Yo == -60000; }, "-60000",
     "-60001", "Yo: -60001 pixels is not between -60000 and 60000 pixels"},
    {"pixel size", [](Workspace& w) { Tick(w, &TForm32::CBPixSize); }, BOX(Form32.EPixSize),
     [](Workspace& w, Host& h, const std::string&) { return Applied(w, h); }, "1", "0.9",
     "Pixel size: 0.9 um is not between 1 and 10000 um"},
    {"curved length",
     [](Workspace& w) {
         w.Form32.SelectShape(2);
         Tick(w, &TForm32::CBDistance);
     },
     BOX(Form32.ELength), [](Workspace& w, Host& h, const std::string&) { return Applied(w, h); }, "5000", "5000.5",
     "Length: 5000.5 mm is not between 10 and 5000 mm"},
    {"radius",
     [](Workspace& w) {
         w.Form32.SelectShape(3);
         Tick(w, &TForm32::CBDistance);
     },
     BOX(Form32.ERadius), [](Workspace& w, Host& h, const std::string&) { return Applied(w, h); }, "10", "9.5",
     "Radius: 9.5 mm is not between 10 and 50000 mm"},
    {"sample offset",
     [](Workspace& w) {
         w.Form32.SelectShape(2);
         Tick(w, &TForm32::CBSampleOffset);
     },
     BOX(Form32.ESampleY), [](Workspace& w, Host& h, const std::string&) { return Applied(w, h); }, "-1000",
     "-1000.5", "Sample offset Y: -1000.5 mm is not between -1000 and 1000 mm"},
    // The phi axis is taken rounded to a degree.
    {"phi axis", [](Workspace& w) { w.Form32.CB2thetaD = true; }, BOX(Form32.EPhiAxis),
     [](Workspace& w, Host& h, const std::string& t) { return Apply(w, h, t) && w.Form16.EPhiAxis == t; }, "360.4",
     "360.6", "Phi axis: 360.6 degrees is not between 0 and 360 degrees"},
    {"wavelength window", None, BOX(Form19.Elanda),
     [](Workspace& w, Host& h, const std::string&) { return ApplyWavelength(w, h) && w.Landa == 10; }, "10", "10.5",
     "Wavelength: 10.5 angstrom is not between 0.01 and 10 angstrom"},
    {"Correct2Theta", [](Workspace& w) { w.F2Theta.RBDistance = false; }, BOX(F2Theta.E2ThetaMeasured),
     [](Workspace& w, Host& h, const std::string&) {
         Correct2ThetaOK(w, h);
         return test::Logged(w, "2Theta offset corrected = 199.900");
     },
     "-179.9", "-180", "2Theta measured: -180 degrees is not above -180 and below 180 degrees"},

    // The sector dialog and the script's sector.
    {"sector 2theta", None, BOX(FMask.Eth2),
     [](Workspace& w, Host& h, const std::string&) { return FMaskButton1Click(w, h) && w.SectorTwoTheta2 == 180; },
     "180", "180.001", "2Theta Max: 180.001 degrees is not between 0 and 180 degrees"},
    {"sector psi through 0", None, BOX(FMask.EPsi1),
     [](Workspace& w, Host& h, const std::string&) { return FMaskButton1Click(w, h) && w.SectorPsi1 == 180; },
     "-180", "-180.5", "Psi min: -180.5 degrees is not between -180 and 360 degrees"},
    {"sector psi", None, BOX(FMask.EPsi2),
     [](Workspace& w, Host& h, const std::string&) { return FMaskButton1Click(w, h) && w.SectorPsi2 == 360; }, "360",
     "360.5", "Psi Max: 360.5 degrees is not between -180 and 360 degrees"},
    {"SETANGRA", None, nullptr,
     [](Workspace& w, Host& h, const std::string& t) {
         return RunLine(w, h, "SETANGRA 3 40 20 # ", t) && w.SectorPsi2 == 360;
     },
     "360", "361", "Psi Max: 361 degrees is not between -180 and 360 degrees"},
    {"SET2THST", None, nullptr,
     [](Workspace& w, Host& h, const std::string& t) {
         return RunLine(w, h, "SET2THST # ", t) && w.FSetup.Eth2step == t && w.FSetup.CBth2step;
     },
     "0.5", "0.51", "2Theta Scan step: 0.51 degrees is not between 0.0025 and 0.5 degrees"},
    {"FINDCENT", None, nullptr,
     [](Workspace& w, Host& h, const std::string& t) {
         RunLine(w, h, "FINDCENT # 0 0 1 1 0", t);
         return w.Form27.EXoM == t;
     },
     "-60000", "-60000.5", "Xo: -60000.5 pixels is not between -60000 and 60000 pixels"},

    // The batch and scan settings.
    {"2theta step", [](Workspace& w) { w.FSetup.CBth2step = true; }, BOX(FSetup.Eth2step),
     [](Workspace& w, Host& h, const std::string&) {
         SetupApplyScan(w, h);
         return w.TwoThetaStep == 0.0025f;
     },
     "0.0025", "0.0024", "2Theta Scan step: 0.0024 degrees is not between 0.0025 and 0.5 degrees"},
    {"psi step", [](Workspace& w) { w.FSetup.CBPsiStep = true; }, BOX(FSetup.EPsiStep),
     [](Workspace& w, Host& h, const std::string&) {
         SetupApplyScan(w, h);
         return w.PsiStep == 0.05f;
     },
     "0.05", "0.049", "Psi Scan step: 0.049 degrees is not between 0.05 and 360 degrees"},
    {"roll width", None, BOX(FSetup.EpeakWidth),
     [](Workspace& w, Host& h, const std::string& t) {
         SetupApplyScan(w, h);
         return w.Form7.EPeakWidth == t;
     },
     "180", "180.5", "Roll width: 180.5 degrees is not above 0 and at most 180 degrees"},
    {"roll height", None, BOX(FSetup.EBHeight),
     [](Workspace& w, Host& h, const std::string& t) {
         SetupApplyScan(w, h);
         return w.Form7.EBHeight == t;
     },
     "0", "-1", "Roll height: -1 counts is not at least 0 counts"},
    {"peak width", None, BOX(FSetup.EPWidth),
     [](Workspace& w, Host& h, const std::string& t) {
         SetupApplyScan(w, h);
         return w.Form6.EPWidth == t;
     },
     "0.001", "0", "Peak width: 0 degrees is not above 0 and at most 180 degrees"},
    {"peak percent", None, BOX(FSetup.EIntPer),
     [](Workspace& w, Host& h, const std::string& t) {
         SetupApplyScan(w, h);
         return w.Form6.EIntPer == t;
     },
     "100", "101", "Min Intensity: 101 % is not between 0 and 100 %"},
    {"adjust target",
     [](Workspace& w) {
         w.FSetup.Adjust2Theta = true;
         w.FSetup.EWorkDir = w.FSetup.EOutputdir = Folder().path().string();
     },
     BOX(FSetup.E2ThetaMax),
     [](Workspace& w, Host& h, const std::string&) {
         SetupApplyBatch(w, h);
         return w.Form23.EWorDir == w.FSetup.EWorkDir;
     },
     "0.1", "0.09", "Adjust2ThetaMaximum: 0.09 degrees is not between 0.1 and 90 degrees"},
    {"slice width",
     [](Workspace& w) {
         w.FSetup.CBIntegrateslides = true;
         w.FSetup.EWorkDir = w.FSetup.EOutputdir = Folder().path().string();
         w.FSetup.EExperiment = InFolder("Exp1");
     },
     BOX(FSetup.ESliceWidth),
     [](Workspace& w, Host& h, const std::string&) {
         SetupApplyBatch(w, h);
         return w.SliceWidth == 10;
     },
     "10", "3", "SliceWidth: 3 degrees is not one of 1, 2.5, 5 and 10 degrees"},

    // The scan windows' Zoom In, as its OK reads it.
    {"zoom", None, BOX(Form5.EXMin),
     [](Workspace& w, Host& h, const std::string&) {
         if (const std::string problem = ZoomBoxesProblem(w.Form5); !problem.empty()) {
             h.message(problem);
             return false;
         }
         ThetaZoomIn(w, w.Form5);
         return w.Form2.RChart1.Scale1X().RangeLow() == -180;
     },
     "-180", "-181", "Amin: -181 degrees is not between -180 and 360 degrees"},

    // Frame edits: the input boxes' values.
    {"multiply", Frame, nullptr,
     [](Workspace& w, Host& h, const std::string& t) {
         return MultiplyFrame(w, h, t) && w.FramePixels.Intensity[2][3] == -2030;
     },
     "-10", "-10.01", "Factor: -10.01 is not between -10 and 10"},
    {"add", Frame, nullptr,
     [](Workspace& w, Host& h, const std::string& t) {
         return AddConstantToFrame(w, h, t) && w.FramePixels.Intensity[2][3] == 1203;
     },
     "1000", "1000.5", "Constant: 1000.5 is not between -1000 and 1000"},
    {"smooth", Frame, nullptr, [](Workspace& w, Host& h, const std::string& t) { return SmoothFrame(w, h, t); },
     "20", "21", "Smoothing window: 21 pixels is not between 1 and 20 pixels"},
    {"mask below", Frame, nullptr,
     [](Workspace& w, Host& h, const std::string& t) {
         return MaskPixelsByValue(w, h, t, MaskSide::Below) && w.FramePixels.Intensity[16][8] == -1;
     },
     "2147483647", "2147483648", "Intensity: 2147483648 counts is not between -2147483648 and 2147483647 counts"},
    // The line scan's half-width, along a row of the 8-row frame.
    {"line scan width", Frame, nullptr,
     [](Workspace& w, Host& h, const std::string& t) {
         return LineScanCommand(w, h, true, t).Made && w.LineScanWidth == 8;
     },
     "8", "8.5", "Width: 8.5 pixels is not between 1 and 8 pixels"},
    {"line scan width low", Frame, nullptr,
     [](Workspace& w, Host& h, const std::string& t) {
         return LineScanCommand(w, h, false, t).Made && w.LineScanWidth == 1;
     },
     "1", "0.9", "Width: 0.9 pixels is not between 1 and 16 pixels"},

    // Pole figures: the generator's windows and the viewer's points.
    {"pole generator window",
     [](Workspace& w) {
         w.Form16.Edit1 = Folder().path().string() + "/";
         w.Form16.Memo1 = {"a", "b", "c", "d", "e", "f"};
         w.Form16.Edit2 = "6";
     },
     BOX(Form16.edit4),
     [](Workspace& w, Host& h, const std::string&) {
         try {   // as the window runs it
             return PoleGenerateAllowed(w, h);
         } catch (const std::exception& e) {
             h.message(e.what());
             return false;
         }
     },
     "180",
     "180.5", "Reflection 2Theta: 180.5 degrees is not between 0 and 180 degrees"},
    {"pole angle",
     [](Workspace& w) { w.FPoleF.EPHI = w.FPoleF.EPSI3 = w.FPoleF.EPHI3 = "0"; }, BOX(FPoleF.EPSI),
     [](Workspace& w, Host& h, const std::string&) {
         AngleClick(w, h);
         return w.FPoleF.Eangle == "90.0";
     },
     "90", "91", "Psi: 91 degrees is not between 0 and 90 degrees"},

    // A settings file: the line is not taken, the box keeps its text.
    {".set distance", None, nullptr,
     [](Workspace& w, Host& h, const std::string& t) { return LoadLine(w, h, 6, t) && w.Form32.EDistance == t; },
     "50000", "50001", "Distance: 50001 mm is not between 10 and 50000 mm"},
    {".set centre", None, nullptr,
     [](Workspace& w, Host& h, const std::string& t) { return LoadLine(w, h, 1, t) && w.Form27.EXoM == t; },
     "-60000", "-60000.1", "Xo: -60000.1 pixels is not between -60000 and 60000 pixels"},
    {".set curved length", [](Workspace& w) { w.Form32.SelectShape(2); }, nullptr,
     [](Workspace& w, Host& h, const std::string& t) { return LoadLine(w, h, 12, t) && w.Form32.ELength == t; },
     "10", "9", "Length: 9 mm is not between 10 and 5000 mm"},
};

TEST(SettingRangesTest, EveryBoxTakesItsEdgeAndRefusesJustBeyondNamingItsRange) {
    const std::filesystem::path current = std::filesystem::current_path();
    std::filesystem::current_path(Folder().path());
    for (const Edge& e : Edges) {
        {
            Workspace ws;
            RecordingHost host;
            e.Prepare(ws);
            if (e.Typed) e.Typed(ws) = e.Inside;
            EXPECT_TRUE(e.Press(ws, host, e.Inside)) << e.What << " " << e.Inside;
            for (const std::string& m : host.messages)
                EXPECT_EQ(m.find("out of range"), std::string::npos) << e.What << ": " << m;
        }
        Workspace ws;
        RecordingHost host;
        e.Prepare(ws);
        if (e.Typed) e.Typed(ws) = e.Outside;
        const State before = Snapshot(ws);
        EXPECT_FALSE(e.Press(ws, host, e.Outside)) << e.What << " " << e.Outside;
        ASSERT_FALSE(host.messages.empty()) << e.What;
        EXPECT_NE(host.messages.back().find(e.Named), std::string::npos) << e.What << ": " << host.messages.back();
        EXPECT_TRUE(Snapshot(ws) == before) << e.What;
        if (e.Typed) {
            EXPECT_EQ(e.Typed(ws), e.Outside) << e.What << ": the user's text stays for correcting";
        }
    }
    std::filesystem::current_path(current);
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
