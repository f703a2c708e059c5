/*
 * Tests the setup dialog actions: the slice-width rule, the batch Apply with its folders,
 * Settings.txt, slice file and current-folder change, the Psi summary file, the scan Apply and the
 * 2-theta adjust warning. Tests that change the process's current folder first create a
 * KeepCurrentFolder, whose destructor restores the folder even when an ASSERT returns early.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"
#include "workspace/host.h"
#include "workspace/setup_settings.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

using namespace orv;
using orv::test::TempDir;

namespace {
// Tests that change the current folder put it back.
struct KeepCurrentFolder {
    // Captured at construction, before the test moves anywhere.
    std::filesystem::path saved = std::filesystem::current_path();
    ~KeepCurrentFolder() { std::filesystem::current_path(saved); }
};
} // namespace

// In these cases, widths that round to 0 or 2 fall back to 5, while 2.5, 1.2 and 10 are kept as
// given.
TEST(SetupSettingsTest, SliceWidthRule) {
    EXPECT_FLOAT_EQ(AcceptedSliceWidth(2.5), 2.5f);
    EXPECT_FLOAT_EQ(AcceptedSliceWidth(2.4), 5.0f);
    EXPECT_FLOAT_EQ(AcceptedSliceWidth(1.2), 1.2f);   // rounds to 1
    EXPECT_FLOAT_EQ(AcceptedSliceWidth(0.5), 5.0f);   // rounds to 0
    EXPECT_FLOAT_EQ(AcceptedSliceWidth(10), 10.0f);
    EXPECT_FLOAT_EQ(AcceptedSliceWidth(1.5), 5.0f);   // rounds to 2
}

// With both folders present, WorkDir keeps its old value while the dialog folder and Form23 take
// the new one. Settings.txt keeps its first line and rewrites lines two and three from WorkDir and
// OutputDir. The process moves into the output folder, and a ticked 2-theta scan turns the status
// light red.
TEST(SetupSettingsTest, ApplyWithExistingFoldersKeepsWorkDirAndRewritesSettingsTxt) {
    KeepCurrentFolder keep;
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "work");
    std::filesystem::create_directories(dir.path() / "out");
    Workspace ws;
    RecordingHost host;
    ws.InstallDir = dir.path().string();
    ws.WorkDir = "/old/work";
    ws.OutputDir = "/old/out";
    WriteTextLines(dir.file("Settings.txt"), {"/x/last.set", "a", "b"});
    ws.FSetup.EWorkDir = dir.file("work");
    ws.FSetup.EOutputdir = dir.file("out");
    ws.FSetup.CB2ThScan = true;
    SetupApplyBatch(ws, host);
    EXPECT_EQ(ws.WorkDir, "/old/work");
    EXPECT_EQ(ws.OpenDialogFolder, dir.file("work"));
    EXPECT_EQ(host.messages, std::vector<std::string>{"New experiment defined"});
    EXPECT_EQ(test::ReadBytes(dir.file("Settings.txt")), "/x/last.set\r\n/old/work\r\n/old/out\r\n");
    EXPECT_TRUE(ws.StatusLightRed);
    EXPECT_EQ(ws.Form23.EWorDir, dir.file("work"));
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.file("out")));
}

// A missing work folder is created and reported as its path followed directly by "created", with
// no space between them. The slice file is named after the experiment and written in the output
// folder, with ranges and width shown to three decimals.
TEST(SetupSettingsTest, ApplyCreatesMissingFoldersAndTheSliceFile) {
    KeepCurrentFolder keep;
    TempDir dir;
    Workspace ws;
    RecordingHost host;
    ws.FSetup.EWorkDir = dir.file("newwork");
    ws.FSetup.EOutputdir = dir.path().string();
    ws.FSetup.CBIntegrateslides = true;
    ws.FSetup.ESliceWidth = "2.5";
    ws.FSetup.EExperiment = "Exp9";
    ws.SectorTwoTheta1 = 10;
    ws.SectorTwoTheta2 = 12.5f;
    SetupApplyBatch(ws, host);
    ASSERT_GE(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0], dir.file("newwork") + "created");
    EXPECT_EQ(ws.WorkDir, dir.file("newwork"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("newwork")));
    EXPECT_FLOAT_EQ(ws.SliceWidth, 2.5f);
    EXPECT_EQ(test::ReadBytes(dir.file("Exp9.slc")),
              "2Theta integration range =10.000 to 12.500 Psi range = 0 to 360; SlicesWidth = 2.500\r\n");
    EXPECT_TRUE(ws.StatusLightRed);   // slices count as a batch output
}

// Each click empties the file, so two clicks still leave a single header. The click also ticks
// CBPsiScanPeaks.
TEST(SetupSettingsTest, PsiSummaryClickEmptiesTheFileEachTime) {
    KeepCurrentFolder keep;
    TempDir dir;
    std::filesystem::current_path(dir.path());
    Workspace ws;
    RecordingHost host;
    ws.SectorTwoTheta1 = 5;
    ws.SectorTwoTheta2 = 40;
    SetupPsiSummaryClick(ws, host);
    SetupPsiSummaryClick(ws, host);
    EXPECT_EQ(test::ReadBytes(dir.file("Exp1.PSU")),
              "2theta range from 5.000 to 40.000\r\nsample ID NofPeaks.. PeakIntensity PeakArea\r\n");
    EXPECT_TRUE(ws.FSetup.CBPsiScanPeaks);
}

// With no frame loaded, Apply only copies the step and the peak boxes into the workspace and
// Form6, and sends no message.
TEST(SetupSettingsTest, ScanApplyWithoutFrameOnlyCopiesAndSetsSteps) {
    Workspace ws;
    RecordingHost host;
    ws.FSetup.CBth2step = true;
    ws.FSetup.Eth2step = "0.02";
    ws.FSetup.EPWidth = "0.50";
    ws.FSetup.CBMinValue = true;
    SetupApplyScan(ws, host);
    EXPECT_FLOAT_EQ(ws.TwoThetaStep, 0.02f);
    EXPECT_EQ(ws.Form6.EPWidth, "0.50");
    EXPECT_TRUE(ws.Form6.CBMinValue);
    EXPECT_TRUE(host.messages.empty());
}

// 15 lies outside the 20..30 sector and warns; 25 lies inside and adds nothing, so exactly one
// message results.
TEST(SetupSettingsTest, AdjustAngleOutsideSectorWarns) {
    Workspace ws;
    RecordingHost host;
    ws.SectorTwoTheta1 = 20;
    ws.SectorTwoTheta2 = 30;
    ws.FSetup.E2ThetaMax = "15.000";
    SetupAdjust2ThetaClick(ws, host);
    ws.FSetup.E2ThetaMax = "25";
    SetupAdjust2ThetaClick(ws, host);
    EXPECT_EQ(host.messages, std::vector<std::string>{"WARNING: Value outside 2theta range selected !"});
}
