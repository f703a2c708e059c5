#pragma once
// The ranges the settings are kept in, and the one check every window,
// script command and settings file uses for a number typed into a box.
//
// Two steps repair settings instead, each with its own rules, and the
// differences between them are deliberate:
// - a box (the Detector Settings' Apply, the wavelength window's OK, every
//   other window's button, a script line, a ".set" file) refuses a value
//   outside its range with a message naming the range, and changes nothing;
// - the reader settings step checks what a frame file states (or what the
//   ticked boxes put in its place) before the frame is installed, and
//   repairs a value it refuses, so a frame always gets a usable geometry.
// A file is allowed a wider wavelength than a box.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orv {

struct Workspace;
struct TForm5;
struct TForm6;
struct TForm7;

// ---- What a frame file may state ---------------------------------------------

// Wavelength, angstrom: up to 20 in a file. The pole-figure and
// frame-arithmetic workers keep only 0.05 and up, the load and merge chains
// 0.01 and up; what replaces a refused one is Mo K-alpha as the program's
// default shows it.
constexpr double FileWavelengthMin = 0.01;
constexpr double FileWavelengthMinWorkers = 0.05;
constexpr double FileWavelengthMax = 20;
constexpr double WavelengthReplacement = 0.711;

// Detector size and distance (the ranges below): what the reader step puts
// in place of one it refuses.
constexpr double FileDetectorSizeReplacement = 62;    // after a frame file (and its box) failed
constexpr double DistanceReplacement = 60;

// ---- A number box's range ---------------------------------------------------------

struct NumberRange {
    const char* Name;   // the box as messages name it ("Distance")
    const char* Unit;   // written after each number ("mm"), or ""
    double Lowest;
    double Highest;
    bool LowestIncluded = true;
    bool HighestIncluded = true;
    bool Whole = false;   // the box holds a whole number

    bool Holds(double v) const {
        return (LowestIncluded ? v >= Lowest : v > Lowest) && (HighestIncluded ? v <= Highest : v < Highest);
    }
};

// Why `value`, typed as `typed`, is refused ("Distance: 5 mm is not between
// 10 and 50000 mm"), or "" when it lies inside the range.
std::string RangeProblem(const NumberRange& range, std::string_view typed, double value);
// The message of a refusal: "Value out of range !" and the problem's line.
std::string OutOfRangeMessage(const std::string& problem);

// A value outside its range; what() is the whole message.
class RangeError : public std::runtime_error {
public:
    explicit RangeError(const std::string& problem) : std::runtime_error(OutOfRangeMessage(problem)) {}
};

// The number in `text` (a whole number for a whole range). Throws
// ConversionError when the text is none, RangeError when it lies outside.
double RangedNumber(const NumberRange& range, std::string_view text);
// The same, answered: the message of the refusal ("" when `value` took the
// number), for a text that is not a number too.
std::string RangedNumberProblem(const NumberRange& range, std::string_view text, double& value);

// ---- The ranges ---------------------------------------------------------------------

// Detector Settings. Wavelength 0.01 to 10 angstrom, what X-ray tubes and
// beamlines use; detector size (the side the frame spans) 10 to 500 mm,
// from a small CCD to the largest image plates; distance 10 to 50000 mm,
// from a detector next to the sample to a long beamline hutch; the
// detector angle less than a half turn either way, with its offset too.
inline constexpr NumberRange WavelengthRange{"Wavelength", "angstrom", 0.01, 10};
inline constexpr NumberRange DetectorSizeRange{"Detector size", "mm", 10, 500};
inline constexpr NumberRange DistanceRange{"Distance", "mm", 10, 50000};
inline constexpr NumberRange DetectorAngleRange{"2Theta detector", "degrees", -180, 180, false, false};
inline constexpr NumberRange AngleOffsetRange{"2Theta offset", "degrees", -180, 180, false, false};
inline constexpr NumberRange DetectorAngleWithOffsetRange{"2Theta of the detector (with the offset)", "degrees",
                                                          -180, 180, false, false};
// Pixels from 1 um to 10 mm: no detector's are finer or coarser.
inline constexpr NumberRange PixelSizeRange{"Pixel size", "um", 1, 10000};
// A curved detector: its radius is its distance, and its length along the
// arc no shorter than the smallest detector nor longer than five metres.
inline constexpr NumberRange CurvedLengthRange{"Length", "mm", 10, 5000};
inline constexpr NumberRange CurvedRadiusRange{"Radius", "mm", 10, 50000};
// A sample displaced by a metre or more is off the diffractometer.
inline constexpr NumberRange SampleOffsetXRange{"Sample offset X", "mm", -1000, 1000};
inline constexpr NumberRange SampleOffsetYRange{"Sample offset Y", "mm", -1000, 1000};
// The phi rotation axis, a direction on the frame (used rounded to a degree).
inline constexpr NumberRange PhiAxisRange{"Phi axis", "degrees", 0, 360};
// The same ends as the reader settings step and the line-scan tool test them.
constexpr double TypedWavelengthMin = WavelengthRange.Lowest;
constexpr double TypedWavelengthMax = WavelengthRange.Highest;
constexpr double DetectorSizeMin = DetectorSizeRange.Lowest;
constexpr double DetectorSizeMax = DetectorSizeRange.Highest;
constexpr double DistanceMin = DistanceRange.Lowest;
constexpr double DistanceMax = DistanceRange.Highest;

// The pattern centre may lie far off the frame: a detector swung to high
// angles, a curved strip, a small part cut from a large frame (the cut
// keeps the centre where it was). No bound tied to the frame in force is
// safe, so the centre's column and row lie within 2.5 times the widest
// frame the readers and the merge make (24000 pixels) either way, as far as
// the centre search looks on such a frame.
constexpr double CentreReachFrames = 2.5;
constexpr int32_t LargestFrameSide = 24000;
// The range of the centre's column (`column`) or row.
NumberRange CentreRange(bool column);
// Why the centre window's boxes cannot serve its button, or "": "Set"
// (`set`) reads the boxes of the ticked axes, "FindCenter" with "Auto" and
// "Init Position" starts from both when an axis is ticked.
std::string CentreWindowProblem(const Workspace& ws, bool set);

// The sector dialog and the script's sector: 2-theta 0 to 180 degrees; psi
// 0 to 360, or down to -180 for a sector through 0 (-45 is 315).
inline constexpr NumberRange TwoThetaMinRange{"2Theta min", "degrees", 0, 180};
inline constexpr NumberRange TwoThetaMaxRange{"2Theta Max", "degrees", 0, 180};
inline constexpr NumberRange PsiMinRange{"Psi min", "degrees", -180, 360};
inline constexpr NumberRange PsiMaxRange{"Psi Max", "degrees", -180, 360};
// Why the four sector limits (2-theta min, max, psi min, max, as typed)
// cannot be the sector ("" when they can).
std::string SectorLimitsProblem(const std::array<std::string, 4>& texts);

// Scan settings. The 2-theta step is one the geometry uses (it rounds
// finer ones up to 0.0025 and cuts coarser ones to 0.5); psi bins of at
// least 0.05 degrees fill the psi scan's 7209 points.
inline constexpr NumberRange TwoThetaStepRange{"2Theta Scan step", "degrees", 0.0025, 0.5};
inline constexpr NumberRange PsiStepRange{"Psi Scan step", "degrees", 0.05, 360};
// Widths of peaks and of the rolling background: above 0, at most a whole
// scan; thresholds a share of the scan's height, or counts.
inline constexpr NumberRange PeakWidthRange{"Peak width", "degrees", 0, 180, false};
inline constexpr NumberRange MinIntensityRange{"Min Intensity", "%", 0, 100, true, true, true};
inline constexpr NumberRange MinAbsIntensityRange{"Min Abs Intensity", "counts", INT32_MIN, INT32_MAX,
                                                  true, true, true};
inline constexpr NumberRange RollWidthRange{"Roll width", "degrees", 0, 180, false};
inline constexpr NumberRange RollHeightRange{"Roll height", "counts", 0, INT32_MAX, true, true, true};
// The batch's 2-theta to adjust the strongest peak to, as the geometry
// step takes it.
inline constexpr NumberRange AdjustTwoThetaRange{"Adjust2ThetaMaximum", "degrees", 0.1, 90};
// Zoom In serves both scan windows: angles from -180 (a psi range through
// 0) up to a whole turn; any intensities.
inline constexpr NumberRange ZoomMinRange{"Amin", "degrees", -180, 360};
inline constexpr NumberRange ZoomMaxRange{"AMax", "degrees", -180, 360};
// Why the FindPeaks, Background or Zoom In dialog's boxes cannot serve
// their OK (a box that is no number, or one outside its range), or "".
std::string PeakSearchBoxesProblem(const TForm6& boxes);
std::string RollBoxesProblem(const TForm7& boxes);
std::string ZoomBoxesProblem(const TForm5& boxes);

// Frame edits: the factor and constant the input boxes name, the smoothing
// window, and a threshold a 32-bit pixel can reach.
inline constexpr NumberRange FactorRange{"Factor", "", -10, 10};
inline constexpr NumberRange ConstantRange{"Constant", "", -1000, 1000};
inline constexpr NumberRange SmoothingWidthRange{"Smoothing window", "pixels", 1, 20, true, true, true};
inline constexpr NumberRange MaskThresholdRange{"Intensity", "counts", INT32_MIN, INT32_MAX};

// The line scan's width: 1 up to the frame's rows (`alongX`) or columns.
NumberRange LineScanWidthRange(const Workspace& ws, bool alongX);

// Pole figures: the generator's 2-theta windows, and the points of the
// viewer's angle (psi 0 to 90 degrees on a pole figure, phi a whole turn).
inline constexpr NumberRange ReflectionWindowRange{"Reflection 2Theta", "degrees", 0, 180};
inline constexpr NumberRange BackgroundWindowRange{"Background 2Theta", "degrees", 0, 180};
inline constexpr NumberRange PolePsiRange{"Psi", "degrees", 0, 90, true, true, true};
inline constexpr NumberRange PolePhiRange{"Phi", "degrees", 0, 360, true, true, true};

// Correct2Theta: a peak's 2-theta less than a half turn either way.
inline constexpr NumberRange MeasuredTwoThetaRange{"2Theta measured", "degrees", -180, 180, false, false};
inline constexpr NumberRange CorrectTwoThetaRange{"2Theta correct", "degrees", -180, 180, false, false};

} // namespace orv
