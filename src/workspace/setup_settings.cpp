/*
 * Carries out the commands of the batch and scan settings window on the shared Workspace. Each
 * Apply first asks its matching *Problem function. When that returns text, the text is shown and
 * nothing changes. Only after that are boxes parsed and copied into the workspace, folders entered
 * or created and files written. The status light, red when any batch output is ticked, is
 * refreshed through one helper by both the batch Apply and Close.
 */
#include "workspace/setup_settings.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "scans/psi_scan_window.h"
#include "scans/scan_analysis.h"
#include "workspace/geometry.h"
#include "workspace/host.h"
#include "base/numbers.h"
#include "workspace/program_folder.h"
#include "workspace/run_report.h"
#include "workspace/sector_scan.h"
#include "workspace/setting_ranges.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

namespace orv {

namespace fs = std::filesystem;

namespace {

// Makes `folder` the current folder; when that fails, creates it. Returns
// whether it was created (the caller then remembers it).
bool EnterOrCreateFolder(const std::string& folder, Host& host) {
    // Entering is tried first. The error_code overloads report failure in ec instead of throwing,
    // so a missing folder falls through to creation.
    std::error_code ec;
    fs::current_path(folder, ec);
    if (!ec) return false;
    fs::create_directories(folder, ec);
    // Creation is judged by is_directory as well as ec. A newly created folder is not made
    // current; only an existing one is entered.
    if (ec || !fs::is_directory(folder)) {
        host.message(folder + "can not be created");
        return false;
    }
    host.message(folder + "created");
    return true;
}

void UpdateStatusLight(Workspace& ws, Host& host) {
    // Only the batch output boxes drive the light: ticking just the 2-theta scan box makes it red.
    ws.StatusLightRed = AnyBatchOutputChosen(ws);
    ws.Form23.EWorDir = ws.FSetup.EWorkDir;
    host.changed(View::Settings);
    host.changed(View::FrameInfo);
}

} // namespace

bool AnyBatchOutputChosen(const Workspace& ws) {
    const TFSetup& s = ws.FSetup;
    return s.CB2ThScan || s.CBPsiScan || s.CBDrings || s.CBdspacing || s.CB2ThScanPeaks || s.CBPsiScanPeaks ||
           s.CBDRingsSummary || s.CBIntegrateslides || s.PSSPSummary;
}

float AcceptedSliceWidth(double typed) {
    const double rounded = RoundHalfEven(typed);
    // The test is on the rounded value, but what was typed is returned. 4.8 rounds to 5 and 4.8
    // comes back, and 0.7 gives 0.7. 2.4 rounds to 2 and 7 stays 7, so both return 5. Near 2.5
    // only 2.5 itself is kept.
    if (rounded == 1 || rounded == 5 || rounded == 10 || typed == 2.5) return static_cast<float>(typed);
    return 5.0f;
}

std::string SetupBatchProblem(const TFSetup& s) {
    double value = 0;
    if (s.Adjust2Theta)
        if (std::string problem = RangedNumberProblem(AdjustTwoThetaRange, s.E2ThetaMax, value); !problem.empty())
            return problem;
    if (s.CBIntegrateslides) {
        // A box that is not a number is reported with the text a ConversionError for it carries,
        // built without throwing.
        if (!TryParseNumber(s.ESliceWidth, value)) return ConversionError(s.ESliceWidth).what();
        // Comparing as float refuses exactly the widths AcceptedSliceWidth would replace: 3 would
        // become 5 and is refused, while 4.8 comes back as 4.8 and passes.
        if (AcceptedSliceWidth(value) != static_cast<float>(value))
            return OutOfRangeMessage("SliceWidth: " + s.ESliceWidth +
                                     " degrees is not one of 1, 2.5, 5 and 10 degrees");
    }
    return {};
}

std::string SetupScanProblem(const Workspace& ws) {
    const TFSetup& s = ws.FSetup;
    double value = 0;
    // A step box is checked only while its tick is set; the null text pointer skips it. The first
    // problem found is returned, in the order steps, roll boxes, peak boxes.
    for (const auto& [range, text] : {std::pair{&TwoThetaStepRange, s.CBth2step ? &s.Eth2step : nullptr},
                                      std::pair{&PsiStepRange, s.CBPsiStep ? &s.EPsiStep : nullptr}})
        if (text)
            if (std::string problem = RangedNumberProblem(*range, *text, value); !problem.empty()) return problem;
    if (std::string problem = RollBoxesProblem(BatchRollBoxes(ws)); !problem.empty()) return problem;
    return PeakSearchBoxesProblem(BatchPeakBoxes(ws));
}

void SetupApplyBatch(Workspace& ws, Host& host) {
    TFSetup& s = ws.FSetup;
    if (const std::string problem = SetupBatchProblem(s); !problem.empty()) {
        host.message(problem);
        return;
    }
    // Parsed only after SetupBatchProblem accepted the box, so the parse cannot meet a non-number
    // here.
    const double sliceWidth = s.CBIntegrateslides ? ParseNumber(s.ESliceWidth) : 0;

    const std::string workDir = s.EWorkDir;
    // ws.WorkDir is replaced only when the folder had to be created, while the open dialog always
    // takes the typed folder.
    if (EnterOrCreateFolder(workDir, host)) ws.WorkDir = workDir;
    ws.OpenDialogFolder = workDir;
    const std::string outputDir = s.EOutputdir;
    // Entered after the working folder. A relative output folder is therefore looked up from the
    // working folder when that one could be entered, and an existing output folder is left
    // current.
    if (EnterOrCreateFolder(outputDir, host)) ws.OutputDir = outputDir;

    const std::string settingsTxt = SettingsTxtPath(ws);
    if (FileExists(settingsTxt)) {
        // One that cannot be read is left as it is.
        std::optional<std::vector<std::string>> lines;
        try {
            lines = ReadSettingsTxt(settingsTxt);
        } catch (const FileError& e) {
            host.message(e.what());
        }
        // After a read failure lines stays empty and the file is not rewritten. Otherwise it is
        // written again from its first line, or from an empty one when the file has no lines.
        if (lines) WriteSettingsTxt(ws, lines->empty() ? std::string() : lines->front());
    }
    host.message("New experiment defined");
    UpdateStatusLight(ws, host);

    if (s.CBIntegrateslides) {
        // The parsed width goes through AcceptedSliceWidth again, so ws.SliceWidth holds the
        // accepted typed value as a float.
        ws.SliceWidth = AcceptedSliceWidth(sliceWidth);
        // The .slc path is relative, so the file lands in whichever folder the steps above left
        // current.
        RefuseFrameOverwrite(ws, s.EExperiment + ".slc");
        WriteTextLines(s.EExperiment + ".slc",
                       {"2Theta integration range =" + FormatFixed(ws.SectorTwoTheta1, 3) + " to " +
                        FormatFixed(ws.SectorTwoTheta2, 3) + " Psi range = 0 to 360; SlicesWidth = " +
                        FormatFixed(ws.SliceWidth, 3)});
    }
}

void SetupApplyScan(Workspace& ws, Host& host) {
    TFSetup& s = ws.FSetup;
    // Refused before anything changes.
    if (const std::string problem = SetupScanProblem(ws); !problem.empty()) {
        host.message(problem);
        return;
    }
    // Parsed only after validation, and stored below only for ticked boxes; unticked steps leave
    // TwoThetaStep and PsiStep as they were.
    const double step = s.CBth2step ? ParseNumber(s.Eth2step) : 0;
    const double psiStep = s.CBPsiStep ? ParseNumber(s.EPsiStep) : 0;

    ws.Form7.EPeakWidth = s.EpeakWidth;
    ws.Form7.EBHeight = s.EBHeight;
    ws.Form6.EPWidth = s.EPWidth;
    ws.Form6.EIntPer = s.EIntPer;
    ws.Form6.EMinValue = s.EMinValue;
    ws.Form6.CBMinValue = s.CBMinValue;
    ws.Form20.ProgressBar1 = 0;
    if (s.CBth2step) ws.TwoThetaStep = static_cast<float>(step);
    if (s.CBPsiStep) ws.PsiStep = static_cast<float>(psiStep);
    host.changed(View::Settings);
    host.changed(View::Progress);
    // Without a frame the boxes are stored and the bar stays at 0. With one, geometry runs before
    // the scan, with the bar at 50 between them and 100 after.
    if (!ws.FrameIsLoaded()) return;
    ComputeFrameGeometry(ws, host);
    ws.Form20.ProgressBar1 = 50;
    host.changed(View::Progress);
    N2ThetaScan1Click(ws, host);
    ws.Form20.ProgressBar1 = 100;
    host.changed(View::Progress);
}

void SetupPsiSummaryClick(Workspace& ws, Host& host) {
    // RefuseFrameOverwrite is given the path before the range line and the column header are
    // written over it.
    RefuseFrameOverwrite(ws, PsiSummaryPath(ws));
    WriteTextLines(PsiSummaryPath(ws),
                   {"2theta range from " + FormatFixed(ws.SectorTwoTheta1, 3) + " to " +
                        FormatFixed(ws.SectorTwoTheta2, 3),
                    std::string("sample ID") + " NofPeaks.." + " PeakIntensity" + " PeakArea"});
    // The Settings view is told only when the tick actually changed.
    if (!ws.FSetup.CBPsiScanPeaks) {
        ws.FSetup.CBPsiScanPeaks = true;
        host.changed(View::Settings);
    }
}

void SetupAdjust2ThetaClick(Workspace& ws, Host& host) {
    const double target = ParseNumber(ws.FSetup.E2ThetaMax);
    // The bounds are inclusive: with a sector of 10 to 40 degrees, 40 passes and 40.5 warns. The
    // box is kept either way.
    if (target < ws.SectorTwoTheta1 || target > ws.SectorTwoTheta2)
        host.message("WARNING: Value outside 2theta range selected !");
}

// Close only refreshes the light and the working folder shown in Frame Info.
void SetupClose(Workspace& ws, Host& host) { UpdateStatusLight(ws, host); }

} // namespace orv
