/*
 * Reads and writes the pole-figure files. Slice-file lines are parsed into frames, summed into a
 * cell grid for the phi axis and steps, then scaled, mirrored and stored in the workspace's
 * PoleGrid. popLA figures are parsed into a 5-degree grid and formatted back out of one, and the
 * profile tables read one row or column of that grid. BuildPoleGrid and ReadPopLA are the only
 * functions here that change the Workspace. Each failure goes through Fail, and a success ends in
 * RecordSlotMaximum; the other functions work only on the lines and grids they are given.
 */
#include "polefig/pole_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "workspace/host.h"
#include "base/numbers.h"
#include "workspace/setting_ranges.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

namespace orv {

namespace {

const char* const FormatMessage = "Error, please check data format!";
const char* const ExtensionMessage = "Error, please check data format or file extension!";
const char* const PhiAxisMessage = "Error, PhiAxis angle outside range!";
constexpr int MinSliceLines = 6;
// 360 fields of 10 characters, so 3600: the exact width that lets a frame name holding blanks be
// told apart.
constexpr int SliceDataWidth = PoleSliceCount * SliceFieldWidth;

// Strips blanks and tabs at both ends, plus a trailing CR, so CR LF lines read the same as LF
// lines.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A whole number of a fixed-width field, leading and trailing blanks
// allowed; throws ConversionError.
int64_t ParseField(std::string_view field) {
    std::string_view s = TrimBlanks(field);
    // std::from_chars accepts no leading '+', so it is removed here while a '-' is left for
    // from_chars; "      +123" becomes "123". A lone "+" leaves the string empty and fails below.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    // Refuses an empty field, a value outside int64 (ec set) and trailing characters such as
    // "12a". The message carries the untrimmed field.
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) throw ConversionError(std::string(field));
    return v;
}

// Clamps to the int32 range, so 3000000000 becomes 2147483647 instead of wrapping.
int32_t Saturate32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Row `row`, column `column` of the assembly's cells.
int64_t& Cell(std::vector<int64_t>& cells, int row, int column) {
    // The bounds are the full PoleGridRows x PoleGridColumns storage, not the R x C part in use;
    // cells are stored row-major.
    if (row < 0 || row >= PoleGridRows || column < 0 || column >= PoleGridColumns)
        throw std::out_of_range("pole grid cell outside the grid");
    return cells[static_cast<size_t>(row) * PoleGridColumns + static_cast<size_t>(column)];
}

// Records a failed load: the message, and the flag the callers test.
bool Fail(Workspace& ws, Host& host, const std::string& message) {
    ws.Poles.PoleFileLoaded = false;
    host.message(message);
    // Returns false so that callers can end with `return Fail(...)`.
    return false;
}

void RecordSlotMaximum(PoleGridBlock& p) {
    // The slot number indexes PoleSlotMax directly, so index 0 is never written here. A slot
    // outside 1..PoleViewerSlots records no maximum, but the file is still marked loaded.
    if (p.PoleSlot >= 1 && p.PoleSlot <= PoleViewerSlots) p.PoleSlotMax[static_cast<size_t>(p.PoleSlot)] = p.PoleMax;
    p.PoleFileLoaded = true;
}

} // namespace

// ---- Slice files ------------------------------------------------------------

std::string SliceFileHeader(double twoTheta1, double twoTheta2, double sliceWidth) {
    // There is no blank after "=", and each number has 3 decimals, so 10 gives "=10.000".
    return "2Theta integration range =" + FormatFixed(twoTheta1, 3) + " to " + FormatFixed(twoTheta2, 3) +
           " Psi range = 0 to 360; SlicesWidth = " + FormatFixed(sliceWidth, 3);
}

std::string SliceFileLine(const std::string& frameName, const std::vector<int32_t>& sums) {
    std::string line = frameName + " ";
    line.reserve(line.size() + sums.size() * SliceFieldWidth);
    for (int32_t v : sums) line += FormatIntWidth(v, SliceFieldWidth);
    return line;
}

// Takes only an extension of exactly three characters after the last dot, starting with 0 or 1 and
// all digits. ".057" gives 57 + 1 = 58, ".200" fails on its first digit, and ".1a0" or "frame.12"
// gives 0.
int SliceFrameRow(const std::string& frameName) {
    const auto dot = frameName.rfind('.');
    if (dot == std::string::npos || frameName.size() - dot != 4) return 0;
    const std::string_view digits = std::string_view(frameName).substr(dot + 1);
    if (digits[0] != '0' && digits[0] != '1') return 0;
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    return number + 1;
}

bool ParseSliceFile(const std::vector<std::string>& lines, int rowCount, std::vector<SliceFileFrame>& frames,
                    std::string& message) {
    frames.clear();
    // Only the first 10 characters are compared. A line shorter than that compares unequal and is
    // refused.
    if (lines.empty() || lines[0].compare(0, 10, "2Theta int") != 0) {
        message = FormatMessage;
        return false;
    }
    // Reading stops once rowCount frames are held, so lines appended after them are never looked
    // at. Skipped blank lines do not count.
    for (size_t l = 1; l < lines.size() && static_cast<int>(frames.size()) < rowCount; ++l) {
        const std::string_view text = TrimBlanks(lines[l]);
        if (text.empty()) continue;
        // Name and fields: a name with blanks is recognised by the exact
        // width of the fields behind it; otherwise the name ends at its blank.
        std::string_view name;
        size_t data = 0;
        const std::string_view line = std::string_view(lines[l]).substr(0, lines[l].find_last_not_of(" \t\r") + 1);
        // Example: "frame 1.000" plus a blank plus 3600 field characters makes 3612 characters.
        // Index 3612 - 3600 - 1 = 11 is the blank, so the data starts at 12 and the name is the
        // first 11 characters.
        if (line.size() > static_cast<size_t>(SliceDataWidth) && line[line.size() - SliceDataWidth - 1] == ' ') {
            data = line.size() - SliceDataWidth;
            name = line.substr(0, data - 1);
        } else {
            // Otherwise the name ends at the first blank, and the fields start right after that
            // one blank.
            const auto blank = line.find(' ');
            if (blank == std::string_view::npos) {
                message = FormatMessage;
                return false;
            }
            name = line.substr(0, blank);
            data = blank + 1;
        }
        SliceFileFrame frame;
        frame.Name = std::string(name);
        frame.Row = SliceFrameRow(frame.Name);
        // A bad or missing extension gives row 0 and is refused. So is a valid number beyond the
        // grid, such as ".150" when rowCount is 100.
        if (frame.Row < 1 || frame.Row > rowCount) {
            message = ExtensionMessage;
            return false;
        }
        for (int k = 0; k < PoleSliceCount; ++k) {
            const size_t at = data + static_cast<size_t>(k) * SliceFieldWidth;
            // A line too short for all 360 fields fails. Characters after the 360th field are
            // never read.
            if (at + SliceFieldWidth > line.size()) {
                message = FormatMessage;
                return false;
            }
            try {
                frame.Slices[static_cast<size_t>(k)] = ParseField(line.substr(at, SliceFieldWidth));
            } catch (const ConversionError& e) {
                message = e.what();
                return false;
            }
        }
        frames.push_back(std::move(frame));
    }
    // Even a well-formed file is refused when it holds fewer than 6 frames.
    if (static_cast<int>(frames.size()) < MinSliceLines) {
        message = FormatMessage;
        return false;
    }
    return true;
}

int64_t AssemblePoleGrid(const std::vector<SliceFileFrame>& frames, int phiAxis, double phiStep, double psiStep,
                         std::vector<int64_t>& cells) {
    cells.assign(static_cast<size_t>(PoleGridRows) * PoleGridColumns, 0);
    const int R = PoleRowCount(phiStep);
    const int C = PoleColumnCount(psiStep);
    // K counts the rows in half a turn and L is two more: a phiStep of 5 gives K = 36 and L = 38.
    const int K = RoundToInt(180.0 / phiStep);
    const int L = RoundToInt(180.0 / phiStep + 2);

    // Rows indexed by frame number, cleared: a frame missing from the file
    // leaves its row empty.
    std::vector<std::array<int64_t, 181>> halfRings(static_cast<size_t>(R) + 1);
    // The vectors are sized R + 1 so that rows 1..R index them directly. A half ring holds 181
    // slices, azimuths phiAxis - 90 to phiAxis + 90 inclusive.
    std::vector<bool> present(static_cast<size_t>(R) + 1, false);
    int span = 0;   // the highest frame row: how far round the frames go
    for (const SliceFileFrame& f : frames) {
        if (f.Row < 1 || f.Row > R) continue;
        auto& ring = halfRings[static_cast<size_t>(f.Row)];
        for (int i = 0; i <= 180; ++i) {
            // A single wrap is enough because phiAxis lies in 0..360. With phiAxis 0 and i = 0, d
            // = -90 becomes 270; with phiAxis 360 and i = 180, d = 450 becomes 90.
            int d = phiAxis + i - 90;
            if (d < 0) d += 360;
            if (d >= 360) d -= 360;
            ring[static_cast<size_t>(i)] = f.Slices[static_cast<size_t>(d)];
        }
        present[static_cast<size_t>(f.Row)] = true;
        span = std::max(span, f.Row);
    }

    // Frames that reach no further than L count as half a turn, and only their rows 1..K are used.
    // With phiStep 5, a highest row of 38 still counts as half a turn, but rows 37 and 38 are
    // dropped.
    if (span <= L) {
        // Half a turn: each half ring crosses the whole plot, its first half
        // at the frame's phi, its second half opposite.
        for (int j = 1; j <= std::min(span, K); ++j) {
            if (!present[static_cast<size_t>(j)]) continue;
            const auto& ring = halfRings[static_cast<size_t>(j)];
            for (int i = 0; i <= 180; ++i) {
                // The first half maps slice i to psi 90 - i and the second half maps it to psi i -
                // 90. With psiStep 5, i = 0 lands in column 18 and i = 90 in column 0.
                // Neighbouring slices that round to the same column add up.
                if (i < 90) Cell(cells, j - 1, RoundToInt((90 - i) / psiStep)) += ring[static_cast<size_t>(i)];
                else Cell(cells, K + j - 1, RoundToInt((i - 90) / psiStep)) += ring[static_cast<size_t>(i)];
            }
        }
    } else {
        // A whole turn: the second halves alone fill every phi.
        for (int j = 1; j <= span; ++j) {
            if (!present[static_cast<size_t>(j)]) continue;
            const auto& ring = halfRings[static_cast<size_t>(j)];
            int row = K + j - 1;
            // Rows past the grid wrap round: with R = 72 and K = 36, frame row 40 gives 75, which
            // becomes 3.
            if (row > R - 1) row -= R;
            for (int i = 90; i <= 180; ++i) Cell(cells, row, RoundToInt((i - 90) / psiStep)) += ring[static_cast<size_t>(i)];
        }
    }
    int64_t best = 0;
    // Row R repeats row 0 to close the ring at phi 360. Since best starts at 0, a grid with no
    // positive cell returns 0.
    for (int c = 0; c <= C; ++c) Cell(cells, R, c) = Cell(cells, 0, c);
    for (int r = 0; r <= R; ++r)
        for (int c = 0; c <= C; ++c) best = std::max(best, Cell(cells, r, c));
    return best;
}

std::string PhiAxisProblem(const std::string& text) {
    double axis = 0;
    // A non-number gets the conversion message. The range check uses the rounded value, so "360.4"
    // is tested as 360.
    if (!TryParseNumber(text, axis)) return ConversionError(text).what();
    const std::string problem = RangeProblem(PhiAxisRange, text, RoundToInt(axis));
    // Empty means the angle is usable. Otherwise the range message follows PhiAxisMessage on a new
    // line.
    return problem.empty() ? problem : PhiAxisMessage + ("\n" + problem);
}

bool BuildPoleGrid(Workspace& ws, Host& host, const std::string& path) {
    PoleGridBlock& p = ws.Poles;
    double phiStep = 0, psiStep = 0;
    try {
        phiStep = ParseNumber(ws.Form16.Eincph);
        psiStep = ParseNumber(ws.Form16.Eincps);
    } catch (const ConversionError& e) {
        return Fail(ws, host, e.what());
    }
    std::string why;
    if (!PoleStepsFit(phiStep, psiStep, why)) return Fail(ws, host, why);

    std::vector<std::string> lines;
    uint64_t fileSize = 0;
    try {
        // At most SliceFileReadBytes are read, while fileSize reports the whole file.
        lines = ReadStartTextLines(path, SliceFileReadBytes, fileSize);
    } catch (const FileError& e) {
        return Fail(ws, host, e.what());
    }
    const int R = PoleRowCount(phiStep);
    const int C = PoleColumnCount(psiStep);
    std::vector<SliceFileFrame> frames;
    const bool parsed = ParseSliceFile(lines, R, frames, why);
    // Fewer frames than the grid takes from a file that goes on: the lines
    // it would use do not fit in what a slice file can hold.
    if (fileSize > SliceFileReadBytes && static_cast<int>(frames.size()) < R)
        return Fail(ws, host, FileBytes::TooLarge(path, fileSize, SliceFileReadBytes).what());
    if (!parsed) return Fail(ws, host, why);

    if (const std::string problem = PhiAxisProblem(ws.Form14.EPhiAxis); !problem.empty())
        return Fail(ws, host, problem);
    // The text was already checked by PhiAxisProblem above.
    const int phiAxis = RoundToInt(ParseNumber(ws.Form14.EPhiAxis));

    std::vector<int64_t> cells;
    const int64_t rawMax = AssemblePoleGrid(frames, phiAxis, phiStep, psiStep, cells);

    p.PolePhiStep = phiStep;
    p.PolePsiStep = psiStep;
    // The workspace grid is touched only from here, after every check has passed, so a failure
    // leaves it as it was.
    p.PoleGrid.Clear();
    // Scaled to at most 9999 (a popLA field), then mirrored in phi: the
    // plot's phi runs the other way round than the frames' rotation.
    for (int r = 0; r <= R; ++r) {
        for (int c = 0; c <= C; ++c) {
            int64_t v = Cell(cells, r, c);
            if (rawMax > PoleScaleLimit)
                v = static_cast<int64_t>(std::trunc(static_cast<double>(v) / static_cast<double>(rawMax) * PoleScaleLimit));
            // R - r swaps row 0 with row R. Both hold the same values, so the closed ring stays
            // closed.
            p.PoleGrid.at(R - r, c) = Saturate32(v);
        }
    }
    // PoleMax keeps the unscaled maximum. FormatPopLAFigure later takes it as slotMax to derive
    // its factor.
    p.PoleMax = Saturate32(rawMax);
    RecordSlotMaximum(p);
    return true;
}

// ---- popLA files ------------------------------------------------------------

bool IsPopLAPath(const std::string& path) {
    const std::string ext = ToLower(FileExtension(path));
    return ext == ".epf" || ext == ".wpf";
}

bool ParsePopLA(const std::vector<std::string>& lines, PoleGridArray& grid, std::string& message) {
    constexpr size_t linesPerRing = 4;
    // Enough lines for the title, the header and four lines for each of the FivePoleColumns + 1
    // rings.
    if (lines.size() < 2 + linesPerRing * (FivePoleColumns + 1)) {
        message = FormatMessage;
        return false;
    }
    // A field of four characters; beyond the line's end it is blank, as in
    // the fixed-column reading of the format.
    auto field = [](const std::string& line, size_t at) {
        // Fields start at 1 + 4k because each ring line opens with one blank. Past the line's end
        // a field is padded to blanks and reads as 0.
        std::string f = at < line.size() ? line.substr(at, 4) : std::string();
        f.resize(4, ' ');
        return f;
    };
    auto value = [](const std::string& f) -> int32_t {
        if (TrimBlanks(f).empty()) return 0;
        return Saturate32(ParseField(f));
    };
    // The parse works on a copy, so `grid` is left unchanged when a field fails.
    PoleGridArray read = grid;
    try {
        size_t l = 2;
        for (int c = 0; c <= FivePoleColumns; ++c) {
            for (size_t part = 0; part < linesPerRing; ++part, ++l) {
                const std::string& line = lines[l];
                for (int k = 0; k < 18; ++k)
                    read.at(static_cast<int>(part) * 18 + k, c) = value(field(line, 1 + 4 * static_cast<size_t>(k)));
                if (part == linesPerRing - 1) {
                    const std::string closing = field(line, 1 + 4 * 18);
                    // The 19th field of the fourth line is row FivePoleRows. When it is blank, row
                    // 0 is copied so the ring closes.
                    read.at(FivePoleRows, c) = TrimBlanks(closing).empty() ? read.at(0, c) : value(closing);
                }
            }
        }
    } catch (const ConversionError& e) {
        message = e.what();
        return false;
    }
    grid = read;
    return true;
}

bool ReadPopLA(Workspace& ws, Host& host, const std::string& path) {
    PoleGridBlock& p = ws.Poles;
    std::string message;
    std::vector<std::string> lines;
    try {
        lines = ReadFirstTextLines(path, PopLAFigureLines, PopLAFileReadBytes);
    } catch (const FileError& e) {
        return Fail(ws, host, e.what());
    }
    PoleGridArray grid = p.PoleGrid;
    if (!ParsePopLA(lines, grid, message)) return Fail(ws, host, message);
    // A popLA figure is on 5-degree steps whatever slice file was read before.
    p.PolePhiStep = p.PolePsiStep = 5.0;
    p.PoleGrid = grid;
    // The maximum is recomputed from the grid just read, over the 5-degree rows and columns.
    p.PoleMax = PoleGridMaximum(grid, FivePoleRows, FivePoleColumns);
    RecordSlotMaximum(p);
    return true;
}

PopLAFigure FormatPopLAFigure(const PoleGridArray& grid, const std::string& title, const std::string& hkl,
                              int32_t slotMax) {
    PopLAFigure out;
    // The factor says how the written values relate to the measured ones
    // (100 when they are the same): the grid was scaled to 9999 when built.
    double factor = slotMax > PoleScaleLimit ? 999900.0 / slotMax : 100.0;
    const int32_t current = PoleGridMaximum(grid, FivePoleRows, FivePoleColumns);
    double scale = 1.0;
    if (current > PoleScaleLimit) {
        // Example: a current maximum of 12000 gives a scale of 0.83325, and a factor of 49.995
        // becomes about 41.66.
        scale = static_cast<double>(PoleScaleLimit) / current;
        factor *= scale;
        out.Rescaled = true;
    }
    // The factor rounds to a whole number, so 41.66 is written as 42 in the header's last 5
    // characters.
    out.Factor = RoundToInt(factor);
    if (out.Factor < 1) {
        out.Factor = 1;
        out.FactorClamped = true;
    }
    out.Lines.push_back(title);
    out.Lines.push_back("(" + hkl + ")  5.0 80.0  5.0360.0 1 1 2-1 3  100" + FormatIntWidth(out.Factor, 5));
    auto value = [&](int r, int c) {
        // Rescaled values pass through TruncToInt, which drops the fraction.
        const int32_t v = out.Rescaled ? TruncToInt(grid.at(r, c) * scale) : grid.at(r, c);
        return FormatIntWidth(std::max(v, -999), 4);   // negative values keep to the field too
    };
    for (int c = 0; c <= FivePoleColumns; ++c) {
        for (int part = 0; part < 4; ++part) {
            std::string line = " ";
            // Parts 0 to 2 write 18 values each (rows 0..53), and part 3 writes 19 (rows
            // 54..FivePoleRows), including the closing row that ParsePopLA reads back.
            const int last = part == 3 ? FivePoleRows : part * 18 + 17;
            for (int r = part * 18; r <= last; ++r) line += value(r, c);
            out.Lines.push_back(line);
        }
    }
    out.Lines.emplace_back();
    return out;
}

// ---- Profile files ------------------------------------------------------------

std::vector<std::string> PsiProfileLines(const PoleGridArray& grid, const std::string& title, double clickPhi) {
    // The click is cut down to a whole 5-degree row and clamped to the grid: 47.9 gives row 9,
    // labelled PHI = 45.000.
    const int r = std::clamp(TruncToInt(clickPhi / 5.0), 0, FivePoleRows);
    std::vector<std::string> lines{title, "Pole figure Psi Profile at PHI = " + FormatFixedWidth(r * 5.0, 5, 3)};
    for (int i = 0; i <= FivePoleColumns; ++i)
        lines.push_back(FormatFixedWidth(i * 5.0, 5, 3) + "   " + FormatIntWidth(grid.at(r, i), 8));
    return lines;
}

std::vector<std::string> PhiProfileLines(const PoleGridArray& grid, const std::string& title, double clickPsi) {
    const int c = std::clamp(TruncToInt(clickPsi / 5.0), 0, FivePoleColumns);
    std::vector<std::string> lines{title, "Pole figure Phi Profile at PSI = " + FormatFixedWidth(c * 5.0, 5, 3)};
    // This stops before FivePoleRows, so the closing row (phi 360, a copy of row 0) is not listed,
    // while the psi profile includes its last column.
    for (int i = 0; i < FivePoleRows; ++i)
        lines.push_back(FormatFixedWidth(i * 5.0, 5, 3) + "   " + FormatIntWidth(grid.at(i, c), 8));
    return lines;
}

} // namespace orv
