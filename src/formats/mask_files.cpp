/*
 * Reads, checks, applies and writes the two side files of a frame: masks are lists of (column,
 * row) pairs, and backgrounds are a frame size followed by row-ordered intensities. Mask bytes
 * become pairs that ApplyMask turns into MaskedIntensity pixels, and WriteMaskFile writes such
 * pixels back out. Background files are checked against their header's size before their values
 * are loaded, and SubtractBackground then takes them from the frame in parallel tiles of columns.
 * Both readers go through FileBytes under a size cap. Both writers build the whole file in memory
 * before WriteFileAtomically, and clamp the workspace size to the plane through Columns and Rows.
 */
#include "formats/mask_files.h"

#include <algorithm>

#include "base/parallel.h"
#include "formats/binary_io.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

namespace orv {

namespace {

// The frame's pixels that exist in its plane.
int32_t Columns(const Workspace& ws) { return std::max(0, std::min(ws.FrameWidth, ws.FramePixels.Intensity.width())); }
// For example, a FrameHeight of 1024 over a plane 1000 high gives 1000 rows, and a negative stated
// height gives 0, so a writer then emits no pixels.
int32_t Rows(const Workspace& ws) { return std::max(0, std::min(ws.FrameHeight, ws.FramePixels.Intensity.height())); }

constexpr int32_t MaskTile = 64;   // columns walked together, so both layouts are read in order

} // namespace

MaskRecords ParseMaskRecords(std::string_view bytes, const std::string& name) {
    // Empty input passes this check and gives zero records without an error.
    if (bytes.size() % 4 != 0)
        throw FileError("Mask file " + name + " is not a mask: " + std::to_string(bytes.size()) +
                        " bytes are not whole records of 4 bytes");
    ByteView file(bytes);
    MaskRecords records;
    records.reserve(bytes.size() / 4);
    // The size check above means every byte lands in exactly one record.
    for (uint64_t offset = 0; file.has(offset, 4); offset += 4)
        records.emplace_back(file.u16(offset), file.u16(offset + 2));
    return records;
}

MaskRecords ReadMaskFile(const std::string& path) {
    // The path doubles as the name in error texts, and the cap refuses anything larger than a mask
    // of MaxFramePixels records.
    return ParseMaskRecords(FileBytes::Read(path, MaxMaskFileBytes).view(), path);
}

int64_t ApplyMask(FramePlane<int32_t>& pixels, int32_t width, int32_t height, const MaskRecords& records) {
    int64_t inside = 0;
    for (auto [x, y] : records) {
        // Records count from 1, so a 0 in either field is skipped. A duplicate record is counted
        // again, so the result can exceed the number of distinct pixels masked.
        if (x < 1 || y < 1 || x > width || y > height || !pixels.contains(x, y)) continue;
        pixels[x][y] = MaskedIntensity;
        ++inside;
    }
    return inside;
}

void WriteMaskFile(const std::string& path, const Workspace& ws) {
    const FramePlane<int32_t>& pixels = ws.FramePixels.Intensity;
    const int32_t width = Columns(ws), height = Rows(ws);
    std::string out;
    // Rows outer and columns inner, so the records come out row by row.
    for (int32_t y = 1; y <= height; ++y)
        for (int32_t x = 1; x <= width; ++x) {
            if (pixels[x][y] != MaskedIntensity) continue;
            // This throws before anything reaches WriteFileAtomically, so a failure leaves the
            // target file untouched. A frame wider than 65535 fails only when a masked pixel lies
            // past that column.
            if (x > 65535 || y > 65535)
                throw FileError("Mask not saved: pixel " + std::to_string(x) + ", " + std::to_string(y) +
                                " lies beyond what a mask file can hold (65535)");
            // The low byte comes first. The check above keeps x and y below 65536, so the shifted
            // byte fits.
            out.push_back(static_cast<char>(x & 0xff));
            out.push_back(static_cast<char>(x >> 8));
            out.push_back(static_cast<char>(y & 0xff));
            out.push_back(static_cast<char>(y >> 8));
        }
    WriteFileAtomically(path, out);
}

namespace {

// The size the first 8 bytes state, checked against the length of the file
// they begin (`fileSize` bytes).
BackgroundSize CheckedBackgroundSize(std::string_view head, uint64_t fileSize, const std::string& name) {
    ByteView file(head);
    // A file shorter than the 8-byte header is refused before any field is read.
    if (!file.has(0, BackgroundHeaderBytes)) throw FileError("Background file too short: " + name);
    // Both fields are signed 32-bit, so a negative size is caught by the test below.
    const BackgroundSize b{file.i32(0), file.i32(4)};
    if (b.Width < 1 || b.Height < 1)
        throw FileError("Background file " + name + " is damaged: it states a frame of " + std::to_string(b.Width) +
                        " x " + std::to_string(b.Height) + " pixels");
    // This is computed in 64 bits: 50000 x 50000 gives 8 + 10,000,000,000 bytes without overflow.
    const uint64_t length =
        BackgroundHeaderBytes + 4 * static_cast<uint64_t>(b.Width) * static_cast<uint64_t>(b.Height);
    // The sizes must match exactly, so trailing bytes are refused as well as a short file.
    if (fileSize != length)
        throw FileError("Background file " + name + " is damaged: its " + std::to_string(b.Width) + " x " +
                        std::to_string(b.Height) + " pixels take " + std::to_string(length) + " bytes, the file has " +
                        std::to_string(fileSize));
    return b;
}

} // namespace

BackgroundFrame ParseBackgroundFrame(std::string_view bytes, const std::string& name) {
    // The whole byte count serves as the file length, so a parsed buffer meets the same checks as
    // ReadBackgroundSize.
    const BackgroundSize size = CheckedBackgroundSize(bytes, bytes.size(), name);
    BackgroundFrame b;
    b.Width = size.Width;
    b.Height = size.Height;
    const uint64_t n = static_cast<uint64_t>(b.Width) * static_cast<uint64_t>(b.Height);
    ByteView file(bytes);
    b.Values.resize(static_cast<size_t>(n));
    // Value k sits at byte 8 + 4k in row order, the layout that at() and WriteBackgroundFile use.
    for (size_t k = 0; k < n; ++k) b.Values[k] = file.i32(BackgroundHeaderBytes + 4 * k);
    return b;
}

BackgroundSize ReadBackgroundSize(const std::string& path) {
    // Only the header is read, but fileSize() reports the full length that the checks need.
    const FileBytes head = FileBytes::ReadStart(path, BackgroundHeaderBytes);
    // The cap is checked against the full length, so this refuses the same files that
    // ReadBackgroundFile would.
    if (head.fileSize() > MaxBackgroundFileBytes)
        throw FileBytes::TooLarge(path, head.fileSize(), MaxBackgroundFileBytes);
    return CheckedBackgroundSize(head.view(), head.fileSize(), path);
}

BackgroundFrame ReadBackgroundFile(const std::string& path) {
    return ParseBackgroundFrame(FileBytes::Read(path, MaxBackgroundFileBytes).view(), path);
}

bool SubtractBackground(FramePlane<int32_t>& pixels, int32_t width, int32_t height, const BackgroundFrame& background) {
    // Any mismatch returns before any pixel is touched.
    if (background.Width != width || background.Height != height || !pixels.contains(width, height)) return false;
    // Tiles of columns: the frame is stored by columns, the background by rows.
    const int32_t tiles = (width + MaskTile - 1) / MaskTile;
    // The range is inclusive. For example, width 130 gives 3 tiles, t = 0..2, and the worker count
    // grows with the pixel count.
    ParallelFor(0, tiles - 1, ParallelWorkerCount(int64_t{width} * height, int64_t{1} << 16),
                [&](unsigned, int32_t lo, int32_t hi) {
                    for (int32_t t = lo; t <= hi; ++t) {
                        // Columns count from 1, and the last tile is clipped. For t = 2 at width
                        // 130, x1 = 129 and x2 = 130.
                        const int32_t x1 = t * MaskTile + 1, x2 = std::min(width, x1 + MaskTile - 1);
                        for (int32_t y = 1; y <= height; ++y) {
                            // This points to background row y, whose value for column x is at
                            // row[x - 1].
                            const int32_t* row = &background.Values[static_cast<size_t>(y - 1) * width];
                            for (int32_t x = x1; x <= x2; ++x) {
                                int32_t& v = pixels[x][y];
                                if (v == MaskedIntensity) continue;
                                // The difference is taken in 64 bits and saturated. For example,
                                // 2147483600 minus -100 becomes INT32_MAX instead of wrapping.
                                v = UnmaskedResult(SaturateToInt32(static_cast<int64_t>(v) - row[x - 1]));
                            }
                        }
                    }
                });
    return true;
}

void WriteBackgroundFile(const std::string& path, const Workspace& ws) {
    const FramePlane<int32_t>& pixels = ws.FramePixels.Intensity;
    const int32_t width = Columns(ws), height = Rows(ws);
    std::string out;
    out.reserve(8 + 4 * static_cast<size_t>(width) * static_cast<size_t>(height));
    PutI32(out, width);
    PutI32(out, height);
    // Row order, matching what ParseBackgroundFrame expects.
    for (int32_t y = 1; y <= height; ++y)
        for (int32_t x = 1; x <= width; ++x) PutI32(out, pixels[x][y]);
    WriteFileAtomically(path, out);
}

bool HasExactExtension(const std::string& path, const std::string& extension) {
    return FileExtension(path) == extension;
}

} // namespace orv
