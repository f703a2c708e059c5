/*
 * Loads, saves, checks and applies the detector settings of the settings window (Form32), and
 * echoes them into the Frame Info (Form23), pattern-centre (Form27) and pole-figure boxes. Every
 * typed number is checked against its range before anything changes. Once a value is in force,
 * RecomputeAfterGeometryChange remaps the pixels, redraws the picture and repeats the 2-theta
 * scan, in that order. Correct2ThetaOK rescales the distance or detector size so that a measured
 * peak lands on its known 2-theta.
 */
#include "workspace/detector_settings.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "polefig/pole_files.h"
#include "workspace/frame_display.h"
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

namespace {

constexpr double Pi = 3.14159265358979323846;

// Converts degrees to radians before taking the tangent.
double TanDegrees(double a) { return std::tan(a * Pi / 180.0); }

// Recomputes what depends on the geometry: pixels, picture, scan.
bool RecomputeAfterGeometryChange(Workspace& ws, Host& host) {
    // The mapping result is only returned; the redraw and the scan run even when mapping fails.
    // The progress bar is set to 50 and then 100 between the steps.
    const bool mapped = ComputeFrameGeometry(ws, host);
    ws.Form20.ProgressBar1 = 50;
    host.changed(View::Progress);
    RedrawFrame(ws, host);
    ws.Form20.ProgressBar1 = 100;
    host.changed(View::Progress);
    N2ThetaScan1Click(ws, host);
    return mapped;
}

} // namespace

// Writes 19 lines in the order LoadSettingsFile reads them. The shape is written as 1 flat, 2
// cylindrical or 3 sphere, and as 1 when no shape is selected. RefuseFrameOverwrite is called
// before anything is written.
void SaveSettingsFile(const Workspace& ws, const std::string& fileName) {
    const TForm32& f = ws.Form32;
    std::string shape = f.RFlat ? "1" : f.RCylindrical ? "2" : f.RSphere ? "3" : "1";
    RefuseFrameOverwrite(ws, fileName);
    WriteTextLines(fileName, {f.EXoM, f.EYoM, f.ELanda, f.E2thetaD, f.EPhiAxis, f.EDistance, f.EDSize,
                              ws.Form28.Ediffractometer, ws.Form28.EUser, ws.Form28.CBVertical ? "1" : "0",
                              shape, f.ELength, f.EHeight, f.ERadius, f.EAMax, f.EPixSize, f.EDSizeX, f.EDSizeY,
                              f.Eth2offset});
}

// Returns false with a message when the file cannot be read, is not text or is too short; in those
// cases nothing is changed. Otherwise it returns true, even when some values were refused.
bool LoadSettingsFile(Workspace& ws, Host& host, const std::string& fileName) {
    std::vector<std::string> lines;
    try {
        const FileBytes bytes = FileBytes::Read(fileName, MaxSettingsFileBytes);
        if (!LooksLikeText(bytes.view())) {
            host.message("Not a settings file: " + fileName);
            return false;
        }
        lines = SplitTextLines(bytes.view());
    } catch (const FileError& e) {
        host.message(e.what());
        return false;
    }
    if (lines.size() < SettingsFileMinLines) {
        host.message("Not a settings file (fewer than " + std::to_string(SettingsFileMinLines) +
                     " lines): " + fileName);
        return false;
    }
    // One-based, so line(1) is the file's first line.
    auto line = [&](size_t n) -> const std::string& { return lines[n - 1]; };
    auto optional = [&](size_t n, const char* fallback) {
        return n <= lines.size() && !lines[n - 1].empty() ? lines[n - 1] : std::string(fallback);
    };

    TForm32& f = ws.Form32;
    // A number outside its box's range is not taken: the box keeps what it
    // held and the message names the range. Texts that are no number load
    // as they stand (Apply answers them), so every file that loaded before
    // still loads.
    std::string refused;
    // Returns true for text that is no number, and otherwise only when the value is in range. With
    // `rounded` the rounded value is checked, so 89.6 is tested as 90. Each refusal is added to
    // `refused`.
    auto ranged = [&](const std::string& text, const NumberRange& range, bool rounded = false) {
        double value = 0;
        if (!TryParseNumber(text, value)) return true;
        const std::string problem = RangeProblem(range, text, rounded ? RoundToInt(value) : value);
        if (!problem.empty()) refused += "\n" + problem;
        return problem.empty();
    };
    // The centre also goes into Form27's boxes, so the centre search starts from the loaded
    // values.
    if (ranged(line(1), CentreRange(true))) f.EXoM = ws.Form27.EXoM = line(1);
    if (ranged(line(2), CentreRange(false))) f.EYoM = ws.Form27.EYoM = line(2);
    if (ranged(line(3), WavelengthRange)) f.ELanda = line(3);
    if (ranged(line(4), DetectorAngleRange)) f.E2thetaD = line(4);
    // The phi axis is used rounded to a degree, as PhiAxisProblem takes it.
    if (ranged(line(5), PhiAxisRange, true)) f.EPhiAxis = ws.Form14.EPhiAxis = ws.Form16.EPhiAxis = line(5);
    if (ranged(line(6), DistanceRange)) f.EDistance = line(6);
    if (ranged(line(7), DetectorSizeRange)) f.EDSize = line(7);
    ws.Form28.Ediffractometer = line(8);
    ws.Form28.EUser = line(9);
    ws.Form28.CBVertical = line(10) == "1";
    // Any other shape text leaves the shape and FlatDetector as they were.
    if (line(11) == "1" || line(11) == "2" || line(11) == "3") {
        f.SelectShape(line(11)[0] - '0');
        ws.FlatDetector = f.RFlat ? 1 : 0;
    }
    // A flat detector's file may carry any curved dimensions: unused.
    const bool curved = f.RCylindrical || f.RSphere;
    if (!curved || ranged(line(12), CurvedLengthRange)) f.ELength = line(12);
    // The height, maximum angle and pixel size are taken unchecked.
    f.EHeight = line(13);
    if (!curved || ranged(line(14), CurvedRadiusRange)) f.ERadius = line(14);
    f.EAMax = line(15);
    f.EPixSize = line(16);
    f.EDSizeX = optional(17, "512");
    f.EDSizeY = optional(18, "512");
    if (const std::string offset = optional(19, "0.000"); ranged(offset, AngleOffsetRange)) f.Eth2offset = offset;
    host.changed(View::Settings);
    // Refused values are reported as a setup problem of the run. The values that were accepted
    // stay in force.
    if (!refused.empty())
        ReportRunProblem(ws, host, RunProblem::Setup,
                         OutOfRangeMessage("Not loaded from " + FileNameOnly(fileName) + ":" + refused), true);

    try {
        // A failure to write is only shown as a message; the logbook line is still written.
        WriteSettingsTxt(ws, fileName);
    } catch (const FileError& e) {
        host.message(e.what());
    }
    ws.LLog.Append("Loaded Settings " + FileNameOnly(fileName));
    host.changed(View::Logbook);
    return true;
}

std::string DistanceProblem(const std::string& typed, double distance) {
    return RangeProblem(DistanceRange, typed, distance);
}

std::string DetectorAngleProblem(double angle) {
    return RangeProblem(DetectorAngleWithOffsetRange, FormatNumber(angle), angle);
}

// Returns the first problem in box order, or "" when every checked box passes. Boxes paired with
// nullptr (not ticked, or not used for this shape) are skipped.
std::string DetectorSettingsProblem(const Workspace& ws) {
    const TForm32& f = ws.Form32;
    const bool curved = f.RCylindrical || f.RSphere;
    // In the order of the window's boxes; each only where Apply or the
    // geometry reads it.
    const std::pair<const NumberRange, const std::string*> boxes[] = {
        {CentreRange(true), f.CBXo ? &f.EXoM : nullptr},
        {CentreRange(false), f.CBYo ? &f.EYoM : nullptr},
        {WavelengthRange, f.CBlanda ? &f.ELanda : nullptr},
        {DetectorAngleRange, f.CB2thetaD ? &f.E2thetaD : nullptr},
        {AngleOffsetRange, f.CB2thetaD ? &f.Eth2offset : nullptr},
        {DistanceRange, f.CBDistance ? &f.EDistance : nullptr},
        {DetectorSizeRange, f.CBDSize ? &f.EDSize : nullptr},
        {PixelSizeRange, f.CBPixSize ? &f.EPixSize : nullptr},
        // With the pixel size ticked the geometry works the length out itself.
        {CurvedLengthRange, curved && !f.CBPixSize ? &f.ELength : nullptr},
        {CurvedRadiusRange, curved ? &f.ERadius : nullptr},
        {SampleOffsetXRange, f.RCylindrical && f.CBSampleOffset ? &f.ESampleX : nullptr},
        {SampleOffsetYRange, f.RCylindrical && f.CBSampleOffset ? &f.ESampleY : nullptr},
    };
    // Receives each parsed value; only the problem text is used.
    double value = 0;
    for (const auto& [range, text] : boxes)
        if (text)
            if (std::string problem = RangedNumberProblem(range, *text, value); !problem.empty()) return problem;
    if (f.CB2thetaD) {
        // The angle and offset are checked separately, then again as a sum. For example, 30 and
        // 0.5 give 30.5, which is checked against the range for the angle with its offset.
        const double angle = ParseNumber(f.E2thetaD) + ParseNumber(f.Eth2offset);
        if (std::string problem = DetectorAngleProblem(angle); !problem.empty()) return OutOfRangeMessage(problem);
        // Apply hands the phi axis on to the pole-figure windows.
        if (std::string problem = PhiAxisProblem(f.EPhiAxis); !problem.empty()) return problem;
    }
    return {};
}

bool ApplyDetectorSettings(Workspace& ws, Host& host) {
    TForm32& f = ws.Form32;
    TForm23& info = ws.Form23;
    // Read every ticked box first: one that is not a number stops Apply with
    // nothing changed.
    const double xo = f.CBXo ? ParseNumber(f.EXoM) : 0;
    const double yo = f.CBYo ? ParseNumber(f.EYoM) : 0;
    const double landa = f.CBlanda ? ParseNumber(f.ELanda) : 0;
    const double dsize = f.CBDSize ? ParseNumber(f.EDSize) : 0;
    const double distance = f.CBDistance ? ParseNumber(f.EDistance) : 0;
    const double angle = f.CB2thetaD ? ParseNumber(f.E2thetaD) : 0;
    const double offset = f.CB2thetaD ? ParseNumber(f.Eth2offset) : 0;

    // A value outside its range is refused, with its field and range, before
    // anything changes: the geometry in force and the boxes that show it
    // keep agreeing.
    if (const std::string problem = DetectorSettingsProblem(ws); !problem.empty()) {
        host.message(problem);
        return false;
    }

    // Each value is written only if its box is ticked; unticked values keep the geometry in force.
    if (f.CBXo) ws.Xo = xo;
    if (f.CBYo) ws.Yo = yo;
    // Frame Info shows the centre in force.
    if (f.CBXo) info.EXo = FormatNumber(xo);
    if (f.CBYo) info.EYo = FormatNumber(yo);
    if (f.CBlanda) {
        ws.Landa = landa;
        // The wavelength is reformatted into both boxes, so they show what is in force.
        info.EWaveLen = f.ELanda = FormatWavelength(ws.Landa);
    }
    if (f.CBDSize) {
        ws.DSize = dsize;
        info.EDSizemm = FormatNumber(dsize);
    }
    if (f.CBDistance) {
        ws.Distance = distance;
        info.EDistancemm = FormatNumber(distance);
    }
    if (f.CB2thetaD) {
        // TwoThetaD holds the sum, while Frame Info shows the typed angle without the offset.
        ws.TwoThetaD = angle + offset;
        info.E2ThetaD = f.E2thetaD;
        ws.Form14.EPhiAxis = ws.Form16.EPhiAxis = f.EPhiAxis;
    }
    host.changed(View::FrameInfo);
    host.changed(View::Settings);
    // With no frame loaded there is nothing to remap, so the result is true.
    return !ws.FrameIsLoaded() || RecomputeAfterGeometryChange(ws, host);
}

std::string FormatWavelength(double landa) {
    // Five significant digits, at least five decimals, then the trailing
    // zeros beyond the usual three dropped.
    int decimals = 5;
    // The number of decimals is 4 minus floor(log10|landa|), clamped to 5..9. For example, 1.5406
    // gives 5 and 0.070926 gives 6. Zero and non-finite values keep 5.
    if (landa != 0 && std::isfinite(landa))
        decimals = std::clamp(4 - static_cast<int>(std::floor(std::log10(std::abs(landa)))), 5, 9);
    std::string text = FormatNumber(landa, 15, decimals);
    const size_t point = text.find('.');
    // Text without a point, or in exponent form, is returned untouched.
    if (point == std::string::npos || text.find_first_of("eE") != std::string::npos) return text;
    while (text.size() > point + 4 && text.back() == '0') text.pop_back();
    return text;
}

// Returns "" for an anode it does not list.
std::string WavelengthPreset(const std::string& anode) {
    if (anode == "Mo") return "0.70926";
    if (anode == "Cu") return "1.54060";
    if (anode == "Co") return "1.78890";
    if (anode == "Fe") return "1.93597";
    if (anode == "Cr") return "2.28962";
    return {};
}

bool ApplyWavelength(Workspace& ws, Host& host) {
    double landa = 0;
    // Out-of-range or non-numeric text from Form19 is refused with a message, and nothing changes.
    if (std::string problem = RangedNumberProblem(WavelengthRange, ws.Form19.Elanda, landa); !problem.empty()) {
        host.message(problem);
        return false;
    }
    ws.Landa = landa;
    ws.Form23.EWaveLen = ws.Form32.ELanda = FormatWavelength(ws.Landa);
    host.changed(View::FrameInfo);
    host.changed(View::Settings);
    return true;
}

void Correct2ThetaOK(Workspace& ws, Host& host) {
    // An angle of a half turn or more is a typing error, never a peak.
    double measured = 0, correct = 0;
    // Each angle is parsed and range-checked in turn; the first failure stops everything before
    // any change.
    for (const auto& [range, text, angle] :
         {std::tuple{&MeasuredTwoThetaRange, &ws.F2Theta.E2ThetaMeasured, &measured},
          std::tuple{&CorrectTwoThetaRange, &ws.F2Theta.E2ThetaCorrect, &correct}}) {
        *angle = ParseNumber(*text);
        if (std::string problem = RangeProblem(*range, *text, *angle); !problem.empty()) {
            host.message(OutOfRangeMessage(problem));
            return;
        }
    }
    const double d = std::fabs(ws.TwoThetaD);
    const double offset = correct - measured;
    // Both peaks must lie more than 0.1 degree from the detector angle. For example, with d = 30,
    // a measured 30.05 gives a tangent near zero, and the correction is refused.
    const bool allowed = std::fabs(d - std::fabs(correct)) > 0.1 && std::fabs(d - std::fabs(measured)) > 0.1;
    TForm32& f = ws.Form32;
    // Scales one geometry value by the ratio of the two tangents, then the
    // geometry, the message, the logbook and a new scan. A result outside the
    // value's range is refused with nothing changed.
    auto correctValue = [&](double& value, double ratio, const NumberRange& range, std::string& box,
                            std::string& infoBox, bool& tick, const std::string& message, const std::string& logLine) {
        // The refusal message is shown only when a correction is actually chosen.
        if (!allowed) {
            host.message("Please selects a peak at larger 2Theta angles !");
            return false;
        }
        // fabs keeps the result positive even though the ratio's sign follows that of the two
        // tangents.
        const double corrected = std::fabs(value * ratio);
        if (std::string problem = RangeProblem(range, FormatNumber(corrected), corrected); !problem.empty()) {
            host.message(OutOfRangeMessage(problem));
            return false;
        }
        value = corrected;
        box = infoBox = FormatNumber(value);
        // Ticking the box makes a later Apply carry the corrected value.
        tick = true;
        ComputeFrameGeometry(ws, host);
        UpdateProfileExtrema(ws);
        host.changed(View::Settings);
        host.message(message + box);
        ws.LLog.Append(logLine + box);
        N2ThetaScan1Click(ws, host);
        return true;
    };
    // For example, with d = 30, measured 40 and correct 40.5, the ratio is tan(-10)/tan(-10.5) ≈
    // 0.1763/0.1853 ≈ 0.951. A distance of 1000 becomes about 951, and the detector size is scaled
    // by 1/ratio.
    const double ratio = TanDegrees(d - std::fabs(measured)) / TanDegrees(d - std::fabs(correct));
    // Neither correction applies to cylindrical detectors. The distance comes first, and a refusal
    // stops before the size and the offset log line.
    if (!f.RCylindrical && ws.F2Theta.RBDistance &&
        !correctValue(ws.Distance, ratio, DistanceRange, f.EDistance, ws.Form23.EDistancemm, f.CBDistance,
                      "IMPORTANT: Sample to Detector distance changed to ", "New Sample to Detector Distance = "))
        return;
    if (!f.RCylindrical && ws.F2Theta.RBDSize &&
        !correctValue(ws.DSize, 1 / ratio, DetectorSizeRange, f.EDSize, ws.Form23.EDSizemm, f.CBDSize,
                      "IMPORTANT: Detector Size changed to ", "New Detector Size set to = "))
        return;
    // The offset is logged even when neither correction was chosen.
    ws.LLog.Append("2Theta offset corrected = " + FormatNumber(offset));
    ws.ScanStage = 4;
    host.changed(View::Logbook);
}

} // namespace orv
