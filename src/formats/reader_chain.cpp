/*
 * Chooses the ordered list of frame readers for each kind of load, runs them over a file, and
 * manages the pixel planes they fill. RunReaderChain copies the workspace forms under host.sync,
 * lets the load chain try a direct native read, then reads the whole file and tries each entry in
 * order. After a success only TriedAlways entries still run, and a later accepted frame replaces
 * the earlier one. AllocateFrame sizes the plane, reusing the one plane RecycleFramePixels keeps
 * between BeginFrameRecycling and ReleaseRecycledFramePixels. Recycled and RecycleOn are shared
 * and guarded by RecycledMutex. InstallFrame moves an accepted frame into the workspace and hands
 * the old plane to the recycler.
 */
#include "formats/reader.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "formats/frame_readers.h"
#include "workspace/host.h"
#include "base/numbers.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

namespace orv {

namespace {

// Each chain lists its readers in the order they are tried. A reader not yet
// part of the program stands in the table with no function, so the order is
// kept where it is added.
const std::vector<ChainEntry> LoadChain = {
    {"ReadCustomRawFrame", ReadCustomRawFrame, true, false},
    {"ReadHeaderIdFrame", ReadHeaderIdFrame, false, false},
    {"ReadPANalyticalFrame", ReadPANalyticalFrame, false, false},
    {"ReadNativeFrame", ReadNativeFrame, false, false},
    {"ReadImFrame", ReadImFrame, false, false},
    {"ReadKeywordHeaderFrame", ReadKeywordHeaderFrame, false, false},
    {"ReadRaxisFrame", ReadRaxisFrame, false, false},
    {"ReadFormat100Frame", ReadFormat100Frame, false, false},
    {"ReadFormatFrame", ReadFormatFrame, false, false},
    {"ReadSapphireFrame", ReadSapphireFrame, false, false},
    {"ReadFloatPairFrame", ReadFloatPairFrame, false, false},
    {"ReadTiffFrame", ReadTiffFrame, false, false},
    {"ReadBmpFrame", ReadBmpFrame, false, false},
    {"ReadPixelSizeFrame", ReadPixelSizeFrame, false, false},
    {"ReadMccdFrame", ReadMccdFrame, false, false},
    {"ReadCsvFrame", ReadCsvFrame, false, false},
    {"ReadRawFrame", ReadRawFrame, false, false},
};

// This chain leaves out the HeaderID, Im and float-pair readers. It marks the PANalytical and
// native readers TriedAlways, so they still run after an earlier success and replace its frame
// when they read one.
const std::vector<ChainEntry> PoleChain = {
    {"ReadCustomRawFrame", ReadCustomRawFrame, true, false},
    {"ReadPANalyticalFrame", ReadPANalyticalFrame, false, true},
    {"ReadNativeFrame", ReadNativeFrame, false, true},
    {"ReadKeywordHeaderFrame", ReadKeywordHeaderFrame, false, false},
    {"ReadRaxisFrame", ReadRaxisFrame, false, false},
    {"ReadFormat100Frame", ReadFormat100Frame, false, false},
    {"ReadFormatFrame", ReadFormatFrame, false, false},
    {"ReadSapphireFrame", ReadSapphireFrame, false, false},
    {"ReadTiffFrame", ReadTiffFrame, false, false},
    {"ReadBmpFrame", ReadBmpFrame, false, false},
    {"ReadPixelSizeFrame", ReadPixelSizeFrame, false, false},
    {"ReadMccdFrame", ReadMccdFrame, false, false},
    {"ReadCsvFrame", ReadCsvFrame, false, false},
    {"ReadRawFrame", ReadRawFrame, false, false},
};

// Here the Im reader is TriedAlways as well, and the raw reader comes before the TIFF and BMP
// readers.
const std::vector<ChainEntry> ArithmeticChain = {
    {"ReadCustomRawFrame", ReadCustomRawFrame, true, false},
    {"ReadHeaderIdFrame", ReadHeaderIdFrame, false, false},
    {"ReadPANalyticalFrame", ReadPANalyticalFrame, false, true},
    {"ReadNativeFrame", ReadNativeFrame, false, true},
    {"ReadImFrame", ReadImFrame, false, true},
    {"ReadKeywordHeaderFrame", ReadKeywordHeaderFrame, false, false},
    {"ReadRaxisFrame", ReadRaxisFrame, false, false},
    {"ReadRawFrame", ReadRawFrame, false, false},
    {"ReadTiffFrame", ReadTiffFrame, false, false},
    {"ReadBmpFrame", ReadBmpFrame, false, false},
    {"ReadFormat100Frame", ReadFormat100Frame, false, false},
    {"ReadFormatFrame", ReadFormatFrame, false, false},
    {"ReadSapphireFrame", ReadSapphireFrame, false, false},
    {"ReadFloatPairFrame", ReadFloatPairFrame, false, false},
    {"ReadMccdFrame", ReadMccdFrame, false, false},
    {"ReadPixelSizeFrame", ReadPixelSizeFrame, false, false},
    {"ReadCsvFrame", ReadCsvFrame, false, false},
};

// Only three readers, and no custom-file entry, so a merge never takes the custom raw path.
const std::vector<ChainEntry> MergeChain = {
    {"ReadFormat100Frame", ReadFormat100Frame, false, false},
    {"ReadFormatFrame", ReadFormatFrame, false, false},
    {"ReadSapphireFrame", ReadSapphireFrame, false, false},
};

} // namespace

const std::vector<ChainEntry>& ChainReaders(ReaderChain chain) {
    switch (chain) {
    case ReaderChain::Load: return LoadChain;
    case ReaderChain::Pole: return PoleChain;
    case ReaderChain::Arithmetic: return ArithmeticChain;
    case ReaderChain::Merge: return MergeChain;
    }
    // Reached only for a value outside the four cases, which then falls back to the load chain.
    return LoadChain;
}

namespace {
// The load chain's own-format frame read straight into its plane: the
// readers before it in the chain look at the first 64 KiB of a file only,
// so when they turn down the file's start they turn down the file. False
// when the file is to go through the chain as it is.
bool ReadOwnFrameDirectly(ReaderContext& context, const std::string& path, ChainResult& result) {
    // This is the same 64 KiB that the readers before the native one look at.
    constexpr uint64_t HeadBytes = 65536;
    FileBytes head;
    try {
        head = FileBytes::ReadStart(path, HeadBytes);
    } catch (const FileError&) {
        return false;   // the whole read says why
    }
    // A file over the cap, or one that fits wholly in the head, goes through the normal chain,
    // which then reports or reads it as usual.
    if (head.fileSize() > MaxFrameFileBytes || head.fileSize() <= head.size()) return false;
    // The earlier readers below judge the head only.
    context.Bytes = head.view();
    for (const ChainEntry& entry : ChainReaders(ReaderChain::Load)) {
        if (!entry.Function || entry.CustomFileOnly) continue;
        // Only the readers placed before the native reader in the load chain are asked.
        if (entry.Function == ReadNativeFrame) break;
        NewFrame unused;
        try {
            // Any outcome other than NotMine means an earlier reader might take the file, so the
            // whole file must go through the chain, where that reader gets its turn first.
            if (entry.Function(context, path, unused) != ReadOutcome::NotMine) return false;
        } catch (...) {
            return false;
        }
    }
    try {
        // False means the file is not a native frame, so it takes the normal route.
        if (!ReadNativeFrameFile(path, head, result.Frame)) return false;
    } catch (const FrameReadError& e) {
        result.Error = e.what();
        // Returning true with an error stops RunReaderChain from reading the file again.
        return true;
    } catch (const std::bad_alloc&) {
        result.Error = "not enough memory to read " + path;
        return true;
    }
    // The name is the one the chain would have set, so callers cannot tell the two paths apart.
    result.Frame.ReaderName = "ReadNativeFrame";
    result.Read = true;
    return true;
}

std::mutex RecycledMutex;
FramePlane<int32_t> Recycled;
bool RecycleOn = false;
} // namespace

// Only one plane is kept; a new one replaces the one held before. While recycling is off, the
// plane stays with the caller and is freed there.
void RecycleFramePixels(FramePlane<int32_t>&& pixels) {
    std::lock_guard lock(RecycledMutex);
    if (RecycleOn) Recycled = std::move(pixels);
}

void ReleaseRecycledFramePixels() {
    {
        std::lock_guard lock(RecycledMutex);
        Recycled.clear();
        RecycleOn = false;
    }
    // FileBytes is told outside the lock, after recycling is off.
    FileBytes::KeepMemory(false);
}

void BeginFrameRecycling() {
    {
        std::lock_guard lock(RecycledMutex);
        RecycleOn = true;
    }
    FileBytes::KeepMemory(true);
}

void AllocateFrame(NewFrame& frame, int64_t width, int64_t height) {
    // A zero or negative side is refused before any size arithmetic.
    if (width < 1 || height < 1) throw FrameReadError("frame of zero size");
    // Each side is bounded first, so the product is taken only from bounded values.
    if (width > MaxFramePixels || height > MaxFramePixels || width * height > MaxFramePixels)
        throw FrameReadError("frame too large: " + std::to_string(width) + " x " + std::to_string(height));
    try {
        // The plane needs a border of one cell on each side. For example, 1000 x 500 needs 1002 x
        // 502 = 503004 cells.
        const size_t cells = static_cast<size_t>(width + 2) * static_cast<size_t>(height + 2);
        {
            std::lock_guard lock(RecycledMutex);
            // Reused only when it is not much larger than needed.
            if (Recycled.capacity() >= cells && Recycled.capacity() <= 2 * cells) {
                frame.Intensity = std::move(Recycled);
                // This resets the moved-from plane to a known empty state.
                Recycled = FramePlane<int32_t>();
            }
        }
        frame.Intensity.resize(static_cast<int32_t>(width), static_cast<int32_t>(height));
    } catch (const std::bad_alloc&) {
        throw FrameReadError("not enough memory for a frame of " + std::to_string(width) + " x " +
                             std::to_string(height));
    }
    frame.FrameWidth = static_cast<int32_t>(width);
    frame.FrameHeight = static_cast<int32_t>(height);
    // FrameSize is the larger side, for example 1000 for 1000 x 500.
    frame.FrameSize = static_cast<int32_t>(std::max(width, height));
}

ChainResult RunReaderChain(Workspace& ws, Host& host, ReaderChain chain, const std::string& path) {
    ChainResult result;
    ReaderContext context;
    context.Chain = chain;
    // The forms are copied on the host side so that readers never touch the workspace while
    // running.
    host.sync([&] {
        context.Form32 = ws.Form32;
        context.FSetup = ws.FSetup;
        context.Form20 = ws.Form20;
    });
    // The direct path serves only the load chain, and only when no custom file is set, since the
    // custom raw reader comes first then.
    if (chain == ReaderChain::Load && !context.Form32.CustomFile && ReadOwnFrameDirectly(context, path, result))
        return result;
    FileBytes bytes;
    try {
        bytes = FileBytes::Read(path, MaxFrameFileBytes);
    } catch (const FileError& e) {
        result.Error = e.what();
        return result;
    }
    context.Bytes = bytes.view();
    for (const ChainEntry& entry : ChainReaders(chain)) {
        if (!entry.Function) continue;
        if (entry.CustomFileOnly && !context.Form32.CustomFile) continue;
        // Once a frame is read, only TriedAlways entries are still tried.
        if (result.Read && !entry.TriedAlways) continue;
        NewFrame frame;
        try {
            // NotMine and any other non-Read outcome move on to the next entry.
            if (entry.Function(context, path, frame) != ReadOutcome::Read) continue;
        } catch (const FrameReadError& e) {
            // A thrown error ends the whole chain and drops a frame an earlier reader had already
            // accepted.
            result.Read = false;
            result.Error = e.what();
            return result;
        } catch (const ConversionError& e) {
            result.Read = false;
            result.Error = e.what();
            return result;
        } catch (const std::bad_alloc&) {
            result.Read = false;
            result.Error = "not enough memory to read " + path;
            return result;
        }
        frame.ReaderName = entry.Name;
        bool accepted = true;
        if (frame.RunsSettingsStep) {
            // The detector overrides run on the host side and may refuse the frame. The entry is
            // then ignored and the chain goes on.
            host.sync([&] { accepted = ApplyDetectorOverrides(ws, host, frame, chain); });
        }
        if (!accepted) continue;
        result.Read = true;
        // A later accepted frame replaces an earlier one, so the last success wins.
        result.Frame = std::move(frame);
    }
    // The generic text appears only when no reader succeeded and none reported an error.
    if (!result.Read && result.Error.empty()) result.Error = "no reader recognises " + path;
    return result;
}

void InstallFrame(Workspace& ws, NewFrame&& frame) {
    ws.DisplayMaximumOwed = false;
    // The old plane is moved out before the new one goes in, so the recycler can reuse it for the
    // next frame.
    FramePlane<int32_t> previous = std::move(ws.FramePixels.Intensity);
    ws.FramePixels.Intensity = std::move(frame.Intensity);
    ws.FramePixels.Changed();
    RecycleFramePixels(std::move(previous));
    // The geometry stays for a frame of its size (the next geometry step
    // reuses it when nothing changed), without a 2-theta scaled for the
    // frame before; another size has no angles until it is mapped.
    ws.FramePixels.SetGeometry(ws.FramePixels.HasGeometry() ? ws.FramePixels.SharedGeometry() : nullptr);
    ws.FrameWidth = frame.FrameWidth;
    ws.FrameHeight = frame.FrameHeight;
    ws.FrameSize = frame.FrameSize;
    ws.Landa = frame.Landa;
    ws.TwoThetaD = frame.TwoThetaD;
    ws.Distance = frame.Distance;
    ws.DSize = frame.DSize;
    ws.Xo = frame.Xo;
    ws.Yo = frame.Yo;
    ws.PixelAspect = frame.PixelAspect;
    ws.MergedFrame = 0;
    // Without frame info from the reader, the Form23 texts keep what the previous frame set.
    if (frame.FrameInfo) {
        ws.Form23.EXo = frame.FrameInfo->EXo;
        ws.Form23.EYo = frame.FrameInfo->EYo;
        ws.Form23.E2ThetaD = frame.FrameInfo->E2ThetaD;
        ws.Form23.EWaveLen = frame.FrameInfo->EWaveLen;
        ws.Form23.EDistancemm = frame.FrameInfo->EDistancemm;
        ws.Form23.EDSizemm = frame.FrameInfo->EDSizemm;
    }
    // A reader that gives no maximum leaves the workspace's previous MaxIntensity.
    if (frame.MaxIntensity) ws.MaxIntensity = *frame.MaxIntensity;
    // This runs last, after the frame's geometry fields are in place.
    ApplyReaderSettings(ws, frame);
}

} // namespace orv
