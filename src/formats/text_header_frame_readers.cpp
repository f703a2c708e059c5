// Frames whose header is text lines followed by binary pixels:
// "PIXEL_SIZE=" frames, keyed-line frames ("No" on line 1), "HeaderID"
// frames and PANalytical frames.

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "formats/binary_io.h"
#include "formats/frame_readers.h"
#include "base/numbers.h"
#include "workspace/detector_settings.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

namespace orv {

namespace {

// Line `n` (counted from 1) of the header, or an empty line past its end.
std::string_view Line(const std::vector<std::string_view>& lines, size_t n) {
    return n >= 1 && n <= lines.size() ? lines[n - 1] : std::string_view();
}

// The header's text lines: never more than the first 64 KiB, so a binary
// file without line breaks is not searched to its end.
std::vector<std::string_view> HeaderLines(std::string_view bytes, size_t count) {
    return LeadingLines(bytes.substr(0, TextHeaderBytes), count);
}

// A value the header does not give: the Detector Settings box, or 0 (which
// the settings step repairs) when the box does not hold a number.
double BoxOrZero(const std::string& box) {
    // A box that does not parse gives 0 instead of throwing.
    double v = 0;
    return TryParseNumber(box, v) ? v : 0;
}

// These values are defaults; each reader then overwrites the ones its header gives.
void DefaultGeometryFromBoxes(const TForm32& form, NewFrame& frame) {
    frame.Xo = BoxOrZero(form.EXoM);
    frame.Yo = BoxOrZero(form.EYoM);
    frame.TwoThetaD = BoxOrZero(form.E2thetaD);
    frame.Distance = BoxOrZero(form.EDistance);
    frame.DSize = BoxOrZero(form.EDSize);
    frame.Landa = BoxOrZero(form.ELanda);
}

// Where a "HeaderID" header ends: after line 2 and the "Dim_1" line among
// the ten after it; a header that line 1 opens with "{" runs on to its
// closing "}" line (looked for among its text lines).
uint64_t HeaderIdEnd(std::string_view bytes) {
    // Two fixed lines and the ten after them.
    constexpr size_t DimLines = 12;
    std::vector<std::string_view> lines = HeaderLines(bytes, DimLines);
    // This is fewer than 2 when the head holds fewer lines.
    size_t last = std::min<size_t>(2, lines.size());
    // Only the first "Dim_1" line counts, and it must match this exact spacing.
    for (size_t n = 3; n <= lines.size(); ++n)
        if (StartsWith(lines[n - 1], "Dim_1          =")) {
            last = n;
            break;
        }
    // Strips spaces and tabs at both ends; a blank line becomes empty.
    const auto trimmed = [](std::string_view line) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) return std::string_view();
        return line.substr(first, line.find_last_not_of(" \t") - first + 1);
    };
    if (StartsWith(trimmed(Line(lines, 1)), "{")) {
        lines = HeaderLines(bytes, std::numeric_limits<size_t>::max());
        for (size_t n = 3; n <= lines.size() && LooksLikeText(lines[n - 1]); ++n)
            if (trimmed(lines[n - 1]) == "}") {
                // The header ends at whichever comes later, the brace or the Dim_1 line.
                last = std::max(last, n);
                break;
            }
    }
    lines.resize(last);
    // Turns the kept lines into the byte offset just past the last of them.
    return LeadingLinesEnd(bytes.substr(0, TextHeaderBytes), lines);
}

} // namespace

ReadOutcome ReadPixelSizeFrame(const ReaderContext& context, const std::string&, NewFrame& frame) {
    ByteView file(context.Bytes);
    const std::vector<std::string_view> lines = HeaderLines(context.Bytes, 28);
    if (!StartsWith(Line(lines, 6), "PIXEL_SIZE=")) return ReadOutcome::NotMine;

    ParseInteger(Chars(Line(lines, 3), 5, 5));
    const double pixelSize = ParseNumber(Chars(Line(lines, 6), 12, 19));
    DefaultGeometryFromBoxes(context.Form32, frame);
    frame.Distance = ParseNumber(Chars(Line(lines, 12), 10, 15));
    frame.TwoThetaD = ParseNumber(Chars(Line(lines, 16), 10, 14));
    frame.Landa = ParseNumber(Chars(Line(lines, 18), 12, 17));
    const double beamX = ParseNumber(Chars(Line(lines, 19), 15, 21));
    const double beamY = ParseNumber(Chars(Line(lines, 20), 15, 21));
    const int32_t width = ParseInteger(Chars(Line(lines, 27), 7, 10));
    const int32_t height = ParseInteger(Chars(Line(lines, 28), 7, 10));

    constexpr uint64_t DataStart = 512;
    // The size is checked before anything is allocated, so a short file throws FrameReadError.
    file.require(DataStart, PixelBlockBytes(width, height, 2));
    // A positive pixel size turns the beam position into pixel units. For example, 30.72 / 0.06 =
    // 512. Otherwise Xo and Yo keep their box values.
    if (pixelSize > 0) {
        frame.Xo = beamX / pixelSize;
        frame.Yo = beamY / pixelSize;
    }
    // The larger side times the pixel size, for example 1024 x 0.06 = 61.44.
    frame.DSize = std::max(width, height) * pixelSize;

    AllocateFrame(frame, width, height);
    FillFrameRows(frame, file, DataStart, 2ull * width, 2, 1, height, 1, DecodeU16);
    return ReadOutcome::Read;
}

ReadOutcome ReadKeywordHeaderFrame(const ReaderContext& context, const std::string&, NewFrame& frame) {
    ByteView file(context.Bytes);
    // The file must begin with "No" at its very first byte.
    if (!StartsWith(context.Bytes, "No")) return ReadOutcome::NotMine;
    constexpr size_t SearchLines = 40;
    const std::vector<std::string_view> lines = HeaderLines(context.Bytes, SearchLines + 1);

    // The line that begins with `key` among the first 40; the 40th line
    // when none does.
    auto keyLine = [&](std::string_view key) -> size_t {
        for (size_t n = 1; n <= SearchLines; ++n)
            if (StartsWith(Line(lines, n), key)) return n;
        return SearchLines;
    };
    // The first `count` characters after `skip`, keeping digits (and dots).
    auto kept = [](std::string_view line, size_t skip, size_t count, bool dots) {
        // Only digits, plus dots when asked, are kept; a sign or a comma is dropped. For example,
        // " 1,024" gives "1024".
        std::string value;
        for (char c : Chars(RestAfter(line, skip), 1, count))
            if ((c >= '0' && c <= '9') || (dots && c == '.')) value += c;
        return value;
    };
    auto keyed = [&](std::string_view key, size_t count, bool dots) {
        return kept(Line(lines, keyLine(key)), key.size(), count, dots);
    };
    // A value with no kept character leaves its variable as it was.
    auto assign = [](const std::string& value, double& target) {
        if (!value.empty()) target = ParseNumber(value);
    };

    DefaultGeometryFromBoxes(context.Form32, frame);
    // A pixel size of -1 marks "not given", since 0 could be a value.
    double repeats = 0, width = 0, height = 0, pixelSize = -1;
    assign(keyed("Number of repeats =", 11, false), repeats);
    const std::string_view widthKey = "X dimension =";
    const size_t widthLine = keyLine(widthKey);
    assign(kept(Line(lines, widthLine), widthKey.size(), 7, false), width);
    // The height is taken from the line right after the width line.
    assign(kept(Line(lines, widthLine + 1), 13, 7, false), height);
    if (std::string theta = keyed("Theta start =", 10, true); !theta.empty())
        frame.TwoThetaD = -2 * ParseNumber(theta);
    assign(keyed("Dx start =", 7, true), frame.Distance);
    assign(keyed("pixel X-size (um) =", 11, true), pixelSize);
    assign(keyed("Alpha1 =", 7, true), frame.Landa);
    if (width < 1 || height < 1) throw FrameReadError("no frame size in the header");

    const int64_t w = static_cast<int64_t>(width), h = static_cast<int64_t>(height);
    const uint64_t pixels = PixelBlockBytes(w, h, 1);
    const int32_t side = static_cast<int32_t>(std::max(w, h));
    // The pixel size is in micrometres, so 50 um x 1024 / 1000 = 51.2 mm.
    if (pixelSize >= 0) frame.DSize = pixelSize * side / 1000;
    // For example, 30 becomes 60.
    if (frame.DSize > 25 && frame.DSize < 50) frame.DSize *= 2;
    // A size still below 25, including the box default, is replaced by the size box parsed
    // strictly.
    if (frame.DSize < 25) frame.DSize = ParseNumber(context.Form32.EDSize);
    frame.Xo = w / 2.0;
    frame.Yo = h / 2.0;

    // The depth follows from the size of what follows the header, shared
    // among the repeats.
    constexpr uint64_t DataStart = 4100;
    if (file.size() < DataStart) throw FrameReadError("file too short for its pixels");
    // The depth is bytes after 4100 divided by pixels times (repeats + 1), rounded half to even.
    // For example, 1024 x 1024 with repeats 0 and 2,097,152 bytes after the header gives 2.
    const double bytesPerPixel = RoundHalfEven(static_cast<double>(file.size() - DataStart) /
                                               (static_cast<double>(pixels) * (repeats + 1)));
    // Only depths of 1 to 4 bytes have a decoder.
    const PixelDecoder decode = bytesPerPixel >= 1 && bytesPerPixel <= 4
                                    ? CommonPixelDecoder(static_cast<int64_t>(bytesPerPixel))
                                    : nullptr;
    if (!decode) throw FrameReadError("pixel depth does not follow from the file size");
    const auto depth = static_cast<uint64_t>(bytesPerPixel);
    // The frame takes the first block of pixels after the header; bytes of later repeats are not
    // read.
    file.require(DataStart, pixels * depth);

    AllocateFrame(frame, w, h);
    FillFrameRows(frame, file, DataStart, depth * w, depth, 1, static_cast<int32_t>(h), 1, decode);
    return ReadOutcome::Read;
}

ReadOutcome ReadHeaderIdFrame(const ReaderContext& context, const std::string&, NewFrame& frame) {
    ByteView file(context.Bytes);
    const std::vector<std::string_view> lines = HeaderLines(context.Bytes, 2);
    if (!StartsWith(Line(lines, 2), "HeaderID       =")) return ReadOutcome::NotMine;
    // These frames are always 512 x 512 unsigned 16-bit pixels.
    constexpr int32_t Side = 512;
    const uint64_t pixelBytes = PixelBlockBytes(Side, Side, 2);
    // The pixels end the file, after the whole header: a file cut short
    // would otherwise be read shifted.
    const uint64_t headerEnd = HeaderIdEnd(context.Bytes);
    // The size is compared before subtracting, so the unsigned difference cannot wrap. For
    // example, a 1024-byte header needs at least 1024 + 524288 bytes.
    if (file.size() < pixelBytes || file.size() - pixelBytes < headerEnd)
        throw FrameReadError("file too short for its pixels: its header of " + std::to_string(headerEnd) +
                             " bytes and 512 x 512 pixels of 2 bytes take " + std::to_string(headerEnd + pixelBytes) +
                             " bytes, the file has " + std::to_string(file.size()));

    GeometryFromDetectorSettings(context.Form32, frame);
    AllocateFrame(frame, Side, Side);
    // The pixels are read from the file's end, so any bytes between the header and the pixels are
    // skipped.
    FillFrameRows(frame, file, file.size() - pixelBytes, 2ull * Side, 2, 1, Side, 1, DecodeU16);
    return ReadOutcome::Read;
}

std::string PANalyticalHeader::ShortFileText(uint64_t fileSize) const {
    // Computed in 64 bits, as PixelBlockBytes is for 4-byte pixels.
    const uint64_t pixels = 4 * static_cast<uint64_t>(Width) * static_cast<uint64_t>(Height);
    return "file too short for its pixels: its header of " + std::to_string(HeaderEnd) + " bytes and " +
           std::to_string(Width) + " x " + std::to_string(Height) + " pixels of 4 bytes take " +
           std::to_string(HeaderEnd + pixels) + " bytes, the file has " + std::to_string(fileSize);
}

std::optional<PANalyticalHeader> ReadPANalyticalHeader(std::string_view bytes) {
    const std::vector<std::string_view> lines = HeaderLines(bytes, 23);
    if (Chars(Line(lines, 2), 10, 20) != "PANalytical") return std::nullopt;
    if (lines.size() < 23) throw FrameReadError("file too short: its header ends before line 23");

    auto number = [&](size_t n, size_t skip) { return ParseNumber(RestAfter(Line(lines, n), skip)); };
    PANalyticalHeader h;
    h.PixelWidth = number(5, 12);
    h.PixelHeight = number(6, 12);
    h.Distance = number(7, 7);
    number(9, 11);
    number(10, 9);
    h.TwoThetaD = number(16, 9);
    h.Landa = number(18, 11);
    h.Xo = number(19, 14);
    h.Yo = number(20, 14);
    h.Width = ParseInteger(RestAfter(Line(lines, 22), 6));
    h.Height = ParseInteger(RestAfter(Line(lines, 23), 6));

    // Non-square pixels: every row is repeated k times at 1/k of its value.
    h.Repeat = h.PixelWidth > 0 ? RoundToInt(h.PixelHeight / h.PixelWidth) : 1;
    // This is set before the clamp, so a ratio outside 1 to 8 still marks the aspect as set while
    // rows are not repeated.
    h.AspectSet = h.Repeat != 1;
    if (h.Repeat < 1 || h.Repeat > 8) h.Repeat = 1;
    h.HeaderEnd = LeadingLinesEnd(bytes.substr(0, TextHeaderBytes), lines);
    return h;
}

ReadOutcome ReadPANalyticalFrame(const ReaderContext& context, const std::string&, NewFrame& frame) {
    ByteView file(context.Bytes);
    const std::optional<PANalyticalHeader> header = ReadPANalyticalHeader(context.Bytes);
    if (!header) return ReadOutcome::NotMine;
    const PANalyticalHeader& h = *header;
    frame.Distance = h.Distance;
    frame.TwoThetaD = h.TwoThetaD;
    frame.Landa = h.Landa;
    frame.Xo = h.Xo;
    frame.Yo = h.Yo;
    const int32_t width = h.Width, height = h.Height, repeat = h.Repeat;

    // The pixels end the file; they may not begin inside the header (a file
    // cut short would otherwise be read shifted).
    const uint64_t pixelBytes = PixelBlockBytes(width, height, 4);
    // The size is compared before subtracting, as for HeaderID frames, so the unsigned difference
    // cannot wrap.
    if (file.size() < pixelBytes || file.size() - pixelBytes < h.HeaderEnd)
        throw FrameReadError(h.ShortFileText(file.size()));

    DetectorSettingsTexts boxes;
    // With CBF settings, the size comes from the pixel size box. Otherwise the header's geometry
    // is carried to the boxes through SetFileGeometry.
    if (context.Form20.CBFSettings) {
        frame.DSize = ParseNumber(context.Form32.EPixSize) * width / 1000;
    } else {
        frame.DSize = width * h.PixelWidth / 1000;
        boxes.SetFileGeometry = true;
        boxes.EXoM = FormatNumber(frame.Xo);
        boxes.EYoM = FormatNumber(frame.Yo);
        boxes.ERadius = FormatNumber(frame.Distance);
        boxes.ELanda = FormatWavelength(frame.Landa);
        boxes.EPixSize = FormatNumber(h.PixelWidth);
    }
    boxes.ELength = FormatNumber(frame.DSize);
    // The height follows from the aspect ratio, for example 500 x 86 / 1000 = 43 for a frame 1000
    // wide.
    boxes.EHeight = FormatNumber(height * frame.DSize / width);
    frame.DetectorSettings = boxes;
    frame.PixelAspectSet = h.AspectSet ? 1 : 0;
    // RunReaderChain therefore skips the detector overrides for this frame.
    frame.RunsSettingsStep = false;
    frame.FrameInfo = FrameInfoTexts{FormatGeneral(frame.Xo),       FormatGeneral(frame.Yo),
                                     FormatGeneral(frame.TwoThetaD), FormatGeneral(frame.Landa),
                                     FormatGeneral(frame.Distance),  FormatGeneral(frame.DSize)};

    // Each of the file's rows becomes repeat rows of the plane.
    AllocateFrame(frame, width, static_cast<int64_t>(height) * repeat);
    const unsigned char* p = file.at(file.size() - pixelBytes, pixelBytes);
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t x = 1; x <= width; ++x, p += 4) {
            // Integer division spreads the value over the copies. For example, 7 with repeat 2
            // puts 3 in each.
            const int32_t value = static_cast<int32_t>(LoadU32(p)) / repeat;
            // Plane rows count from 1: file row r fills rows r*repeat+1 through r*repeat+repeat.
            for (int32_t k = 1; k <= repeat; ++k) frame.Intensity[x][r * repeat + k] = value;
        }
    }
    // Rows are already repeated, so the pixels are treated as square.
    frame.PixelAspect = 1;
    return ReadOutcome::Read;
}

void ApplyReaderSettings(Workspace& ws, const NewFrame& frame) {
    // A frame that did not set the aspect flag leaves the workspace's flag unchanged.
    if (frame.PixelAspectSet) ws.PixelAspectSet = *frame.PixelAspectSet;
    if (!frame.DetectorSettings) return;
    const DetectorSettingsTexts& boxes = *frame.DetectorSettings;
    // The length and height boxes are copied whenever the reader gave settings.
    ws.Form32.ELength = boxes.ELength;
    ws.Form32.EHeight = boxes.EHeight;
    if (!boxes.SetFileGeometry) return;
    // Only for header geometry: shape 2 is selected and FlatDetector cleared before the header's
    // boxes are copied.
    ws.Form32.SelectShape(2);
    ws.FlatDetector = 0;
    ws.Form32.EXoM = boxes.EXoM;
    ws.Form32.EYoM = boxes.EYoM;
    ws.Form32.ERadius = boxes.ERadius;
    ws.Form32.ELanda = boxes.ELanda;
    ws.Form32.EPixSize = boxes.EPixSize;
}

} // namespace orv
