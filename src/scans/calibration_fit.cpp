/*
 * Drives the fitting tool on the workspace: it fills the tool's boxes from the geometry in force,
 * can fill its peak width and background from the sector scan, builds a CalibrationSetup of rings
 * and ring points, runs FitDetectorGeometry, and writes the best geometry into the boxes, the
 * logbook and the Detector Settings. PrepareCalibration comes before the fit and ReportCalibration
 * after it. ApplyCalibration asks before applying when ReportCalibration left text in FitMismatch;
 * OpenFitTool, PrepareCalibration and a successful Apply clear it. Inside the setup, lengths are
 * in pixels, and the report turns them back into millimetres. TFitThread runs the same search on
 * its own thread and shares progress, stop and finish through atomics.
 */
#include "scans/calibration_fit.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/numbers.h"
#include "scans/mineral_list.h"
#include "scans/peak_search.h"
#include "scans/scan_analysis.h"
#include "scans/standard_overlay.h"
#include "workspace/detector_settings.h"
#include "workspace/geometry.h"
#include "workspace/host.h"
#include "workspace/workspace.h"

namespace orv {

namespace {

// The mean auto peak width is taken only when it lies strictly between these bounds, in degrees;
// otherwise the box keeps its text.
constexpr double MinAutoWidth = 0.09, MaxAutoWidth = 1.2;

std::string F3(double v) { return FormatFixed(v, 3); }

// The clamp keeps SectorScan indexing inside 0..MaxScanPoints; a negative count gives 0, which is
// a single point.
int32_t LastScanPoint(const Workspace& ws) { return std::clamp(ws.SectorScanPoints, 0, MaxScanPoints); }

PeakWork ScanCopy(const Workspace& ws) {
    const int32_t n = LastScanPoint(ws);
    PeakWork work(static_cast<size_t>(n) + 1);
    // Points 0..n are copied, so the work holds n+1 values; a count of 500 gives 501.
    for (int32_t k = 0; k <= n; ++k) work[static_cast<size_t>(k)] = ws.SectorScan[static_cast<size_t>(k)].Intensity;
    return work;
}

bool Cylinder(const GeometryKey& key) { return key.Shape == DetectorShape::Cylinder; }

} // namespace

// ---- The tool's commands --------------------------------------------------------------

bool OpenFitTool(Workspace& ws, Host& host) {
    if (SelectedStandard(ws) < 1) {
        host.message("Need to select a standard!");
        return false;
    }
    TForm41Fit& f = ws.Form41Fit;
    const TForm32& d = ws.Form32;
    f.EXo = FormatNumber(ws.Xo);
    f.EYo = FormatNumber(ws.Yo);
    f.E2theta = FormatNumber(ws.TwoThetaD);
    f.EDistancemm = FormatNumber(ws.Distance);
    f.EDSizemm = FormatNumber(ws.DSize);
    f.Cylindrical = d.RCylindrical;
    // A freshly opened tool has no verdict, so Apply will not ask first.
    f.FitMismatch.clear();
    if (f.Cylindrical) {
        // On a cylinder the distance and size boxes show the settings window's radius and length
        // text, not ws.Distance and ws.DSize.
        f.Label3 = "Radius(mm)";
        f.EDistancemm = d.ERadius;
        f.Label6 = "Detector Length(mm)";
        f.EDSizemm = d.ELength;
        // The sample offset in force is where the fit starts from.
        f.EXoffset = d.CBSampleOffset ? d.ESampleX : "0.000";
        f.EYoffset = d.CBSampleOffset ? d.ESampleY : "0.000";
    } else {
        f.Label3 = "Distance(mm)";
        f.Label6 = "Dectector Size(mm)";
    }
    f.Visible = true;
    host.changed(View::Settings);
    return true;
}

// Distance clears size and both offsets, size clears distance, either offset clears distance and
// the beam centre, and Xo or Yo clears only the offsets; Angle clears nothing.
void TickFitBox(TForm41Fit& f, FitBox box) {
    switch (box) {
    case FitBox::DSize: f.CBdistance = false; break;
    case FitBox::Distance: f.CBDSize = f.CBXOffset = f.CBYoffset = false; break;
    case FitBox::XOffset:
    case FitBox::YOffset: f.CBdistance = f.CBXo = f.CBYo = false; break;
    case FitBox::Xo:
    case FitBox::Yo: f.CBXOffset = f.CBYoffset = false; break;
    case FitBox::Angle: break;
    }
}

void AutoFitPeakWidth(Workspace& ws, Host& host) {
    TForm41Fit& f = ws.Form41Fit;
    if (!f.CBPK) return;
    // FromThetaScan is 1 only while the peak-search boxes are read, and it is reset before the
    // result is checked.
    ws.FromThetaScan = 1;
    const std::optional<PeakSearchParams> read = ReadPeakSearchBoxes(ws.Form6, ws.TwoThetaStep, host);
    ws.FromThetaScan = 0;
    if (!read) return;
    PeakSearchParams params = *read;
    const PeakWork work = ScanCopy(ws);
    const int32_t n = LastScanPoint(ws);
    // The direct beam does not set the scan's height.
    params.TopFrom = n + 1;
    for (int32_t k = 1; k <= n; ++k)
        if (ws.SectorScan[static_cast<size_t>(k)].TwoTheta > DirectBeamLimit) {
            params.TopFrom = k;
            break;
        }
    const PeakTable peaks = SearchScanPeaks(work, params);
    if (peaks.empty()) return;
    double sum = 0;
    for (const PeakRecord& p : peaks) sum += p.Width;
    const double mean = sum / static_cast<double>(peaks.size());
    // Widths 0.2, 0.3 and 0.4 give a mean of 0.3, which is accepted; a mean of 1.5 leaves the box
    // unchanged.
    if (mean > MinAutoWidth && mean < MaxAutoWidth) f.EPeakwidth = FormatNumber(mean, 7, 2);
}

void AutoFitBackground(Workspace& ws, Host& host) {
    TForm41Fit& f = ws.Form41Fit;
    if (!f.cbbck) return;
    const std::optional<RollSettings> roll = ReadRollBoxes(ws.Form7, ws.TwoThetaStep, host);
    if (!roll) return;
    PeakWork work = ScanCopy(ws);
    const RollingBackgroundSums sums = RemoveRollingBackground(work, roll->HalfWidth, roll->Height);
    const int32_t n = LastScanPoint(ws);
    // The box gets 1.1 times the mean rolling background per point, and the sum is divided by n,
    // not n+1: a sum of 20000 over n 1000 gives 22.
    if (n > 1) f.EBackground = FormatFixed(1.1 * sums.BackgroundSum / n, 0);
}

CalibrationStart PrepareCalibration(Workspace& ws, Host& host) {
    CalibrationStart out;
    TForm41Fit& f = ws.Form41Fit;
    AutoFitPeakWidth(ws, host);
    AutoFitBackground(ws, host);
    host.changed(View::Settings);
    // With no Vary box ticked there is no set-up and no refusal, so StartCalibration only resets
    // the progress bar and returns true.
    if (!(f.CBXo || f.CBYo || f.CB2theta || f.CBdistance || f.CBDSize || f.CBXOffset || f.CBYoffset)) return out;
    f.FitMismatch.clear();
    auto refuse = [&](const std::string& why) {
        host.message(why);
        out.Refused = true;
        return out;
    };
    const FrameGeometry* geometry = ws.FramePixels.Geometry();
    // geometry is dereferenced only after HasGeometry has passed, because || stops at the first
    // true test.
    if (!ws.FrameIsLoaded() || !ws.FramePixels.HasGeometry() || geometry->Key.Shape == DetectorShape::None)
        return refuse("Need to open a file first");
    const int32_t pattern = SelectedStandard(ws);
    if (pattern < 1) return refuse("Need to select a standard!");

    // Every box is parsed before the set-up is built, so a ConversionError leaves nothing changed
    // except the Auto boxes.
    const double width = ParseNumber(f.EPeakwidth);
    const double background = ParseNumber(f.EBackground);
    const double angle = ParseNumber(f.E2theta);
    const double distance = ParseNumber(f.EDistancemm);
    const double xo = ParseNumber(f.EXo), yo = ParseNumber(f.EYo);
    const double xOffset = ParseNumber(f.EXoffset), yOffset = ParseNumber(f.EYoffset);

    CalibrationSetup setup;
    setup.Detector = geometry->Key;
    const bool cylinder = Cylinder(setup.Detector);
    // A start the Detector Settings would refuse is a typing error, not a
    // geometry to fit from.
    if (!cylinder) {
        for (const std::string& problem : {DistanceProblem(f.EDistancemm, distance), DetectorAngleProblem(angle)})
            if (!problem.empty()) return refuse("Value out of range !\n" + problem);
    }
    if (cylinder) {
        // Millimetres per pixel along the cylinder, as the settings give it.
        setup.PixelSize = ws.FrameWidth > 0 ? ParseNumber(ws.Form32.ELength) / ws.FrameWidth : 0;
        if (!(setup.PixelSize > 0)) return refuse("Curved detector: the length must be greater than 0");
    }
    TrialGeometry& s = setup.Start;
    s.Xo = xo;
    s.Yo = yo;
    s.Angle = angle;
    // A flat distance becomes pixels by FrameSize/DSize, so 150 mm with 2048 pixels over 200 mm
    // gives 1536. A DSize of 0 gives an infinite or NaN distance, which the next test refuses.
    s.Distance = cylinder ? distance / setup.PixelSize : distance * ws.FrameSize / ws.DSize;
    if (cylinder) {
        s.XOffset = xOffset / setup.PixelSize;
        s.YOffset = yOffset / setup.PixelSize;
    }
    if (!(s.Distance > 0) || !std::isfinite(s.Distance))
        return refuse("Sample to detector distance must be greater than 0");

    // The rings are the selected standard's lines that fall within the sector's 2-theta limits.
    setup.Rings = CalibrationRings(ws.MineralTable[static_cast<size_t>(pattern)], ws.Landa, ws.StandardScale,
                                   ws.StandardShift, ws.SectorTwoTheta1, ws.SectorTwoTheta2, width,
                                   ws.ScanMaxIntensity);
    // What the check that the standard explains the frame needs once the fit is done.
    const MineralRecord& standard = ws.MineralTable[static_cast<size_t>(pattern)];
    // LineCount is clamped so that a bad count cannot read beyond Line.
    for (int32_t i = 0; i < std::clamp(standard.LineCount, 0, MaxMineralLines); ++i)
        setup.Standard.Lines.push_back({standard.Line[size_t(i)].D, standard.Line[size_t(i)].Intensity});
    setup.Standard.Landa = ws.Landa;
    setup.Standard.Low = ws.SectorTwoTheta1;
    setup.Standard.High = ws.SectorTwoTheta2;
    CollectRingPoints(ws.FramePixels, setup.Detector, ws.FrameWidth, ws.FrameHeight, ws.SectorTwoTheta1,
                      ws.SectorTwoTheta2, background, width, setup.Rings);
    if (setup.PointCount() == 0)
        return refuse("No ring points to fit: no ring near a line of the standard stands clearly out of the "
                      "counting noise of the frame's background and above the background box (" +
                      f.EBackground + ")");

    // The offsets get a grid range only on a cylinder, the angle only on a flat detector, and the
    // distance when either distance or size is ticked; Yo gets none here.
    setup.HalfRange = CalibrationHalfRanges(cylinder && f.CBXOffset, cylinder && f.CBYoffset, f.CBXo,
                                            !cylinder && f.CB2theta, f.CBdistance || f.CBDSize);
    setup.VaryXo = f.CBXo;
    setup.VaryYo = f.CBYo;
    setup.VaryXOffset = cylinder && f.CBXOffset;
    setup.VaryYOffset = cylinder && f.CBYoffset;
    out.Setup = std::move(setup);
    return out;
}

bool ReportCalibration(Workspace& ws, Host& host, const CalibrationSetup& setup, const CalibrationResult& result) {
    if (!std::isfinite(result.Residual)) {
        host.message("The fit found no geometry that maps the ring points");
        return false;
    }
    TForm41Fit& f = ws.Form41Fit;
    const TrialGeometry& best = result.Best;
    const double R = best.Distance;
    const double m = setup.PixelSize;
    const bool cylinder = Cylinder(setup.Detector);
    // A floor of 1 avoids dividing by zero in the per-point residual when no point was used.
    const int32_t points = std::max(result.Points, 1);
    ws.LLog.Append(std::to_string(result.Points) + " points from " + std::to_string(result.Rings) +
                   " rings used for fitting. Residuals = " + FormatFixed(result.Residual / points, 5));
    std::string line = "Beam coord = " + F3(best.Xo) + ", " + F3(best.Yo);
    // The fit moves one of distance and size; the logbook gives the one it
    // moved and the other as it stays in force, not the other's equivalent.
    double distanceMm = 0, size = 0;
    // On a cylinder, a fitted size is radius × FrameWidth / R: a radius of 100 mm, 3000 pixels and
    // R of 1000 give 300.
    if (cylinder) {
        const double radius = ParseNumber(ws.Form32.ERadius);
        distanceMm = f.CBDSize ? radius : R * m;
        size = f.CBDSize ? radius * ws.FrameWidth / R : ws.DSize;
        line += " Radius (mm) = " + F3(distanceMm) + " Detector size = " + F3(size);
        if (f.CBXOffset) line += " Offset in X (mm) = " + F3(best.XOffset * m);
        if (f.CBYoffset) line += " Offset in Y (mm) = " + F3(best.YOffset * m);
    } else {
        // On a flat detector the distance is DSize × R / FrameSize: 200 mm × 1536 / 2048 gives 150
        // mm.
        distanceMm = f.CBDSize ? ws.Distance : ws.DSize * R / ws.FrameSize;
        size = f.CBDSize ? ws.FrameSize * ws.Distance / R : ws.DSize;
        line += " Detector Angle (deg) = " + F3(best.Angle) + " Distance (mm) = " + F3(distanceMm) +
                " Detector size = " + F3(size);
    }
    ws.LLog.Append(line);
    f.FitMismatch.clear();
    // Only the first failing check sets the text, and CheckFittedStandard runs only when both
    // earlier checks pass.
    if (result.MissingLine != 0)
        f.FitMismatch = "The standard does not match the frame: its strongest line on the frame (2-theta " +
                        F3(result.MissingLine) + " deg.) shows no ring";
    else if (!result.Matches())
        f.FitMismatch = "The standard does not match the frame: its points lie a median of " +
                        FormatFixed(result.Misfit, 2) + " ring widths (standard deviations) from its lines; a fit "
                        "that matches lies within " + FormatFixed(CalibrationResult::MaxCalibrationMisfit, 1);
    else if (const StandardCheck check = CheckFittedStandard(ws.FramePixels, setup, result); !check.Explains())
        f.FitMismatch = "The standard does not match the frame: " + StandardCheckReason(check);
    // The boxes take the fit's values even on a mismatch, so the user sees what Apply would set.
    if (f.CBdistance) f.EDistancemm = FormatNumber(distanceMm);
    if (f.CBDSize) f.EDSizemm = FormatNumber(size);
    f.EXo = FormatNumber(best.Xo);
    f.EYo = FormatNumber(best.Yo);
    f.E2theta = FormatNumber(best.Angle);
    if (cylinder) {
        f.EXoffset = FormatNumber(best.XOffset * m);
        f.EYoffset = FormatNumber(best.YOffset * m);
    }
    f.ProgressBar1 = 100;
    host.changed(View::Logbook);
    host.changed(View::Settings);
    // FitMismatch is kept so that Apply can ask about it later.
    if (!f.FitMismatch.empty()) {
        host.message(f.FitMismatch);
        return false;
    }
    return true;
}

bool StartCalibration(Workspace& ws, Host& host) {
    TForm41Fit& f = ws.Form41Fit;
    const CalibrationStart start = PrepareCalibration(ws, host);
    if (start.Refused) return false;
    bool ok = true;
    if (start.Setup) {
        f.ProgressBar1 = 10;
        host.changed(View::Settings);
        const CalibrationResult result = FitDetectorGeometry(*start.Setup, [&](int percent) {
            f.ProgressBar1 = percent;
            host.changed(View::Settings);
        });
        ok = ReportCalibration(ws, host, *start.Setup, result);
    }
    // The bar returns to 0 on every path that was not refused, the failing one included.
    f.ProgressBar1 = 0;
    host.changed(View::Settings);
    return ok;
}

bool ApplyCalibration(Workspace& ws, Host& host) {
    TForm41Fit& f = ws.Form41Fit;
    TForm32& d = ws.Form32;
    if (!f.FitMismatch.empty() && !host.confirm(f.FitMismatch + ".\nApply it all the same?")) return false;
    const bool cylinder = d.RCylindrical;
    // Everything that must be a number is read before any box changes.
    std::string height, angle;
    if (cylinder) {
        const double length = ParseNumber(f.EDSizemm);
        height = ws.FrameWidth > 0 ? FormatNumber(length * ws.FrameHeight / ws.FrameWidth) : d.EHeight;
    } else {
        // The tool's angle is the detector's in force, offset included; the
        // box holds it without, as Apply adds the offset.
        angle = FormatNumber(ParseNumber(f.E2theta) - ParseNumber(d.Eth2offset));
    }
    // This snapshot is used to restore the boxes and the overlay when Apply is refused.
    const TForm32 before = d;
    const auto scaleBefore = ws.StandardScale;
    const auto shiftBefore = ws.StandardShift;
    d.EXoM = f.EXo;
    d.EYoM = f.EYo;
    d.CBXo = d.CBYo = true;
    if (cylinder) {
        d.ERadius = f.EDistancemm;
        d.ELength = f.EDSizemm;
        d.EHeight = height;
        d.ESampleX = f.EXoffset;
        d.ESampleY = f.EYoffset;
        d.CBSampleOffset = true;
    } else {
        d.EDistance = f.EDistancemm;
        d.EDSize = f.EDSizemm;
        d.E2thetaD = angle;
        d.CBDistance = d.CBDSize = d.CB2thetaD = true;
    }
    ws.StandardScale = 1;
    ws.StandardShift = 0;
    // A box the Detector Settings refuse (not a number, out of range) stops
    // Apply before the geometry changes: their boxes and the overlay then
    // stay as they were instead of keeping the tool's text.
    const auto inForce = [&ws] { return std::array<double, 6>{ws.Xo, ws.Yo, ws.Distance, ws.DSize, ws.TwoThetaD, ws.Landa}; };
    const auto geometryBefore = inForce();
    const auto refused = [&] {
        d = before;
        ws.StandardScale = scaleBefore;
        ws.StandardShift = shiftBefore;
        host.changed(View::Settings);
    };
    bool applied = false;
    try {
        applied = ApplyDetectorSettings(ws, host);
    } catch (...) {
        refused();
        throw;
    }
    // A false result with unchanged geometry is rolled back; a false result with changed geometry
    // keeps the new boxes and still returns false.
    if (!applied && inForce() == geometryBefore) {
        refused();
        return false;
    }
    d.CBXo = d.CBYo = false;
    // A cylinder also clears the flat-detector ticks, and a flat detector clears the sample-offset
    // tick.
    if (cylinder) d.CBDistance = d.CBDSize = d.CB2thetaD = false;
    else d.CBSampleOffset = false;
    f.FitMismatch.clear();
    host.changed(View::Settings);
    return applied;
}

bool FitToStandardSteps(Workspace& ws, Host& host, bool autoAdjust, int rounds) {
    if (autoAdjust && !AutoAdjustStandard(ws, host)) return false;
    if (!OpenFitTool(ws, host)) return false;
    // The loop stops at the first failed Start or Apply; with rounds of 0 or less it only opens
    // the tool.
    for (int round = 0; round < rounds; ++round)
        if (!StartCalibration(ws, host) || !ApplyCalibration(ws, host)) return false;
    return true;
}

void SetUpStandardTools(Workspace& ws) {
    ws.Hooks.DrawStandardOverlay = DrawSelectedStandard;
    ws.Hooks.FitToStandard = FitToStandardSteps;
}

// ---- The worker --------------------------------------------------------------------------

TFitThread::TFitThread(CalibrationSetup setup) : setup_(std::move(setup)) {
    // Progress starts at 10, the same as StartCalibration's bar.
    progress_ = 10;
    thread_ = std::thread([this] {
        try {
            // An exception leaves result_ at its default and its text in error_.
            result_ = FitDetectorGeometry(setup_, [this](int percent) { progress_ = percent; }, &stop_);
        } catch (const std::exception& e) {
            error_ = e.what();
        }
        // finished_ is set after result_ or error_ is written; the atomic store makes them visible
        // to a caller that sees Finished() true.
        finished_ = true;
    });
}

TFitThread::~TFitThread() {
    // Setting stop_ lets the search return at its next check; the join then completes before any
    // member is destroyed.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

} // namespace orv
