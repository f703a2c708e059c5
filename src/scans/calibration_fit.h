#pragma once
// The "Fitting Standard Tool": refines the detector geometry against the
// Debye rings of the selected powder standard. Its commands take the
// geometry in force and the tool's boxes, collect the ring points
// (ring_points.h), run the geometry fit (geometry_fit.h) on the calling
// thread for scripts or on a worker (TFitThread) for the window, and report
// and apply the result. A fit whose points stay off the lines, that finds
// no ring for the standard's strongest line on the frame, or whose standard
// does not explain the frame (a line it predicts shows no ring, a ring of the
// frame is none of its lines) is refused: the standard does not match the
// frame.

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "scans/geometry_fit.h"
#include "scans/ring_points.h"

namespace orv {

class Host;
struct TForm41Fit;
struct Workspace;

// ---- The tool's commands on the workspace ----------------------------------

// "Fit" on the 2-theta scan window: without a selected standard "Need to
// select a standard!" and false; else the tool's boxes take the geometry in
// force (a cylindrical detector its radius, length and sample offset) and
// the tool is to be shown.
bool OpenFitTool(Workspace& ws, Host& host);

// The "Vary" boxes that exclude each other: ticking one clears the others.
enum class FitBox { Xo, Yo, Angle, Distance, DSize, XOffset, YOffset };
void TickFitBox(TForm41Fit& f, FitBox box);

// The "Auto" boxes: the peak width from the scan's peaks (kept outside
// 0.09..1.2 degrees) and the background from its rolling background.
void AutoFitPeakWidth(Workspace& ws, Host& host);
void AutoFitBackground(Workspace& ws, Host& host);

// "Start" up to the search: the "Auto" boxes, then the rings and their
// points. No set-up when no "Vary" box is ticked; Refused (the user was
// told) without a frame, a standard or any ring point. Throws
// ConversionError for a box that is not a number.
struct CalibrationStart {
    std::optional<CalibrationSetup> Setup;
    bool Refused = false;
};
CalibrationStart PrepareCalibration(Workspace& ws, Host& host);
// The best geometry into the tool's boxes and the logbook. False (nothing
// changed, the user told) when no trial gave a residual. False too, the
// user told why, when the fit does not match the standard or the standard
// does not explain the frame: the boxes then show what it found, and Apply
// asks before it applies it.
bool ReportCalibration(Workspace& ws, Host& host, const CalibrationSetup& setup, const CalibrationResult& result);
// "Start" on the calling thread (scripts). False when it was refused or failed.
bool StartCalibration(Workspace& ws, Host& host);
// "Apply": the tool's geometry into the Detector Settings, the overlay back
// to shift 0 and scale 1, and the settings applied. After a fit that did not
// match the standard it first asks whether to apply it all the same (an
// unattended run answers No). False when that was declined, a box was not a
// number or Apply refused a value.
bool ApplyCalibration(Workspace& ws, Host& host);

// FITTOSTD once the standard is selected and the boxes set: "AA" when asked,
// "Fit", then `rounds` times "Start" and "Apply". False when a step failed;
// a fit that does not match the standard is not applied.
bool FitToStandardSteps(Workspace& ws, Host& host, bool autoAdjust, int rounds);

// The script's and the scans' hooks of the overlay and the fit.
void SetUpStandardTools(Workspace& ws);

// The search on its own thread, on a set-up taken from the workspace; the
// window polls it and reports the result on the main thread.
class TFitThread {
public:
    explicit TFitThread(CalibrationSetup setup);
    ~TFitThread();   // stops the search and waits for it
    TFitThread(const TFitThread&) = delete;
    TFitThread& operator=(const TFitThread&) = delete;

    void Stop() { stop_ = true; }
    bool Finished() const { return finished_; }
    int Progress() const { return progress_; }
    const CalibrationSetup& Setup() const { return setup_; }
    // Once Finished(): the result, and what went wrong ("" when nothing did).
    const CalibrationResult& Result() const { return result_; }
    const std::string& Error() const { return error_; }

private:
    CalibrationSetup setup_;
    CalibrationResult result_;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> progress_{0};
    std::thread thread_;
};

} // namespace orv
