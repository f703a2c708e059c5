#pragma once
// Entry points of the frame readers, one per format. Each follows the
// protocol of reader.h: the signature, extension or size test first
// (NotMine when it fails), then a complete new frame, or FrameReadError /
// ConversionError for a file of its format that cannot be read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_bytes.h"
#include "formats/reader.h"

namespace orv {

// The program's own ".orv" frame file.
ReadOutcome ReadNativeFrame(const ReaderContext& context, const std::string& path, NewFrame& frame);
// The same frame read from `path` straight into the plane, rows a band at
// a time, without the whole file in memory first: `head` holds the file's
// first bytes (and its size). False, with `frame` untouched, unless the
// head is that of a sound own-format file of its size; any fault then shows
// on a read of the whole file as ReadNativeFrame reads it. Throws
// FrameReadError when the file shrinks meanwhile.
bool ReadNativeFrameFile(const std::string& path, const FileBytes& head, NewFrame& frame);

// Keyword-record frames: 96 records of 80 characters, "FORMAT :" (text
// overflow table) and "FORMAT :100" (underflow and two overflow tables).
ReadOutcome ReadFormatFrame(const ReaderContext& context, const std::string& path, NewFrame& frame);
ReadOutcome ReadFormat100Frame(const ReaderContext& context, const std::string& path, NewFrame& frame);

// Binary-header frames: "OD SAPPHIRE" (plain or delta-compressed bytes),
// ".mccd", "R-AXIS" (binned 2 x 2) and ".IM" (writes its own Frame Info).
ReadOutcome ReadSapphireFrame(const ReaderContext& context, const std::string& path, NewFrame& frame);
ReadOutcome ReadMccdFrame(const ReaderContext& context, const std::string& path, NewFrame& frame);
ReadOutcome ReadRaxisFrame(const ReaderContext& context, const std::string& path, NewFrame& frame);
ReadOutcome ReadImFrame(const ReaderContext& context, const std::string& path, NewFrame& frame);

// Text-header frames: "PIXEL_SIZE=" on line 6, keyed lines ("No" on line 1),
// "HeaderID" on line 2, and PANalytical frames (own Frame Info, row repeat
// for non-square pixels).
ReadOutcome ReadPixelSizeFrame(const ReaderContext& context, const std::string& path, NewFrame& frame);
ReadOutcome ReadKeywordHeaderFrame(const ReaderContext& context, const std::string& path, NewFrame& frame);
ReadOutcome ReadHeaderIdFrame(const ReaderContext& context, const std::string& path, NewFrame& frame);
ReadOutcome ReadPANalyticalFrame(const ReaderContext& context, const std::string& path, NewFrame& frame);

// How far the text-header readers look for their header lines.
constexpr uint64_t TextHeaderBytes = 65536;

// A PANalytical frame's header as its reader takes it (from the file's
// first TextHeaderBytes). Its pixels, Width x Height signed 32-bit values,
// end the file and may not begin before HeaderEnd, the end of line 23 with
// its line break; each row becomes Repeat rows of the frame.
struct PANalyticalHeader {
    double PixelWidth = 0, PixelHeight = 0, Distance = 0, TwoThetaD = 0, Landa = 0, Xo = 0, Yo = 0;
    int32_t Width = 0, Height = 0;
    int32_t Repeat = 1;       // 1 to 8
    bool AspectSet = false;   // the pixels are not square, whether or not rows are repeated
    uint64_t HeaderEnd = 0;
    // Why a file of `fileSize` bytes cannot hold header and pixels.
    std::string ShortFileText(uint64_t fileSize) const;
};
// Nothing when line 2 does not carry "PANalytical" in columns 10 to 20;
// throws FrameReadError for a header of fewer than 23 lines and
// ConversionError at a field that is not a number.
std::optional<PANalyticalHeader> ReadPANalyticalHeader(std::string_view bytes);

// Image files: uncompressed little-endian TIFF and Windows bitmaps.
ReadOutcome ReadTiffFrame(const ReaderContext& context, const std::string& path, NewFrame& frame);
ReadOutcome ReadBmpFrame(const ReaderContext& context, const std::string& path, NewFrame& frame);

// Headerless files sized by the Detector Settings: comma-separated
// integers, 16-bit pixels ending any file, the user's raw layout, and two
// 1024 x 512 float images subtracted.
ReadOutcome ReadCsvFrame(const ReaderContext& context, const std::string& path, NewFrame& frame);
ReadOutcome ReadRawFrame(const ReaderContext& context, const std::string& path, NewFrame& frame);
ReadOutcome ReadCustomRawFrame(const ReaderContext& context, const std::string& path, NewFrame& frame);
ReadOutcome ReadFloatPairFrame(const ReaderContext& context, const std::string& path, NewFrame& frame);

} // namespace orv
