/*
 * Turns the text typed in a box into a number checked against a NumberRange, and a refused value
 * into a message naming the range's bounds. RangedNumber throws for a text that is not a number
 * and for a value outside its range. RangedNumberProblem catches these and answers the message
 * instead. Each dialog check runs its boxes through it in order and answers the first problem.
 */
#include "workspace/setting_ranges.h"

#include "base/numbers.h"
#include "workspace/workspace.h"

namespace orv {

namespace {

std::string WithUnit(const std::string& number, const char* unit) {
    // An empty unit leaves the number bare.
    return *unit ? number + " " + unit : number;
}

// The typed text as the message quotes it: without its blanks, printable.
std::string Quoted(std::string_view typed) {
    // A text of only spaces and tabs is quoted as empty.
    const size_t first = typed.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = typed.find_last_not_of(" \t");
    return PrintableExcerpt(typed.substr(first, last - first + 1));
}

} // namespace

// The test uses `value`, but the message quotes the text as typed. When both ends are named, only
// the upper end carries the unit. A range ending at INT32_MAX but not starting at INT32_MIN names
// only its lower end: Roll height with -3 gives "Roll height: -3 counts is not at least 0 counts".
// A range spanning all 32-bit values names both ends.
std::string RangeProblem(const NumberRange& range, std::string_view typed, double value) {
    if (range.Holds(value)) return {};
    const std::string low = FormatGeneral(range.Lowest);
    const std::string high = WithUnit(FormatGeneral(range.Highest), range.Unit);
    std::string bounds;
    // A range that ends only where whole numbers do has no upper end to name.
    if (range.Highest == INT32_MAX && range.Lowest != INT32_MIN)
        bounds = (range.LowestIncluded ? "at least " : "above ") + WithUnit(low, range.Unit);
    else if (range.LowestIncluded && range.HighestIncluded)
        bounds = "between " + low + " and " + high;
    else if (range.LowestIncluded)
        bounds = "at least " + low + " and below " + high;
    else if (range.HighestIncluded)
        bounds = "above " + low + " and at most " + high;
    else
        bounds = "above " + low + " and below " + high;
    return std::string(range.Name) + ": " + WithUnit(Quoted(typed), range.Unit) + " is not " + bounds;
}

std::string OutOfRangeMessage(const std::string& problem) { return "Value out of range !\n" + problem; }

double RangedNumber(const NumberRange& range, std::string_view text) {
    // A whole range parses an integer, then widens it to double.
    const double value = range.Whole ? ParseInteger(text) : ParseNumber(text);
    if (std::string problem = RangeProblem(range, text, value); !problem.empty()) throw RangeError(problem);
    return value;
}

std::string RangedNumberProblem(const NumberRange& range, std::string_view text, double& value) {
    // Any std::runtime_error, RangeError among them, becomes the answer; `value` is then left as
    // it was.
    try {
        value = RangedNumber(range, text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

NumberRange CentreRange(bool column) {
    // 2.5 * 24000 gives -60000 to 60000 pixels.
    const double reach = CentreReachFrames * LargestFrameSide;
    return {column ? "Xo" : "Yo", "pixels", -reach, reach};
}

std::string CentreWindowProblem(const Workspace& ws, bool set) {
    const TForm27& f = ws.Form27;
    // A start is FindCenter with Auto, Init Position and at least one ticked axis, and it checks
    // both axes, column first; Set checks only the ticked axes.
    const bool start = !set && (f.CBXo || f.CBYo) && f.RAuto && f.CBInitPos;
    double value = 0;
    for (const bool column : {true, false}) {
        if (!(start || (set && (column ? f.CBXo : f.CBYo)))) continue;
        const std::string& text = column ? f.EXoM : f.EYoM;
        if (std::string problem = RangedNumberProblem(CentreRange(column), text, value); !problem.empty())
            return problem;
    }
    return {};
}

std::string SectorLimitsProblem(const std::array<std::string, 4>& texts) {
    const NumberRange* ranges[] = {&TwoThetaMinRange, &TwoThetaMaxRange, &PsiMinRange, &PsiMaxRange};
    double value = 0;
    // The texts follow the ranges' order (2-theta min, max, psi min, max), and the first problem
    // wins.
    for (size_t k = 0; k < texts.size(); ++k)
        if (std::string problem = RangedNumberProblem(*ranges[k], texts[k], value); !problem.empty()) return problem;
    return {};
}

namespace {
// The first problem of the boxes, each against its range.
std::string FirstProblem(std::initializer_list<std::pair<const NumberRange*, const std::string*>> boxes) {
    double value = 0;
    for (const auto& [range, text] : boxes)
        if (std::string problem = RangedNumberProblem(*range, *text, value); !problem.empty()) return problem;
    return {};
}
} // namespace

std::string PeakSearchBoxesProblem(const TForm6& boxes) {
    if (std::string problem = FirstProblem({{&PeakWidthRange, &boxes.EPWidth}, {&MinIntensityRange, &boxes.EIntPer}});
        !problem.empty())
        return problem;
    // The absolute minimum is checked only when its box is ticked.
    return boxes.CBMinValue ? FirstProblem({{&MinAbsIntensityRange, &boxes.EMinValue}}) : std::string();
}

std::string RollBoxesProblem(const TForm7& boxes) {
    return FirstProblem({{&RollWidthRange, &boxes.EPeakWidth}, {&RollHeightRange, &boxes.EBHeight}});
}

std::string ZoomBoxesProblem(const TForm5& boxes) {
    // With CBAMax ticked the intensity boxes are not read; otherwise they need only parse as
    // numbers, with no range.
    if (std::string problem = FirstProblem({{&ZoomMinRange, &boxes.EXMin}, {&ZoomMaxRange, &boxes.EXmax}});
        !problem.empty() || boxes.CBAMax)
        return problem;
    double value = 0;
    for (const std::string* box : {&boxes.EYMin, &boxes.EYMax})
        if (!TryParseNumber(*box, value)) return ConversionError(*box).what();
    return {};
}

NumberRange LineScanWidthRange(const Workspace& ws, bool alongX) {
    // Along X the width spans rows, so it reaches FrameHeight; otherwise FrameWidth.
    return {"Width", "pixels", 1, static_cast<double>(alongX ? ws.FrameHeight : ws.FrameWidth)};
}

} // namespace orv
