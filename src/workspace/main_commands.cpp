/*
 * Commands behind the main window's buttons and menus, each acting on a Workspace and reporting
 * through a Host. The zoom commands only change DisplayWidth within limits. The file-list commands
 * do not read frames: they set FileToOpen, the indices and SingleFileMode for the loader to act
 * on. Before an open, each chosen file is tried by running the reader chain in a separate
 * workspace with a quiet RecordingHost, and unreadable files are reported together in one message.
 * The save commands ask the host for a name, and turn a FileError into a message box.
 */
#include "workspace/main_commands.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "formats/native_frame.h"
#include "formats/reader.h"
#include "polefig/pole_worker.h"
#include "workspace/detector_settings.h"
#include "workspace/frame_display.h"
#include "workspace/frame_tools.h"
#include "workspace/host.h"
#include "workspace/run_report.h"
#include "workspace/script.h"
#include "base/numbers.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

namespace orv {

namespace {
// Pairs of description and pattern separated by '|'; used by both the save and the load settings
// commands.
const char* const SettingsFilter = "Settings files (*.set)|*.set|All files (*.*)|*.*";
} // namespace

bool RequireLoadedFrame(const Workspace& ws, Host& host) {
    if (ws.FrameIsLoaded()) return true;
    host.message("Need to open a file first");
    return false;
}

// Grows the display by 20%, refused above 8004 or four times the frame width. Example: width 1000
// becomes 1200, but with FrameWidth 256 the limit is 1024, so nothing changes; the int64 cast
// keeps 4 x FrameWidth from overflowing.
bool ZoomIn(Workspace& ws) {
    if (!ws.FrameIsLoaded()) return false;
    const int32_t wider = RoundToInt(ws.DisplayWidth * 1.2);
    if (wider > 8004 || wider > 4 * static_cast<int64_t>(ws.FrameWidth)) return false;
    ws.DisplayWidth = wider;
    return true;
}

// Shrinks by about 1/1.2. A wide frame stops at display width 512; a tall one stops where its
// height would drop below 512. Example: a frame 1000 wide and 2000 high stops at width 256.
bool ZoomOut(Workspace& ws) {
    if (!ws.FrameIsLoaded()) return false;
    const int32_t narrower = RoundToInt(ws.DisplayWidth * 0.8333);
    if (ws.FrameWidth >= ws.FrameHeight) {
        if (narrower < 512) return false;
    } else if (narrower < 512.0 * ws.FrameWidth / ws.FrameHeight) {
        return false;
    }
    ws.DisplayWidth = narrower;
    return true;
}

bool Scale100(Workspace& ws) {
    if (!ws.FrameIsLoaded()) return false;
    ws.DisplayWidth = ws.FrameWidth;
    return true;
}

// Replaces the whole list, with one empty script slot per file, and points at the first file. An
// empty list changes nothing and returns false.
bool OpenFiles(Workspace& ws, const std::vector<std::string>& files) {
    if (files.empty()) return false;
    ws.FileList = files;
    ws.ScriptList.assign(files.size(), std::string());
    ws.LastFileIndex = static_cast<int32_t>(files.size()) - 1;
    ws.FrameFolder = FolderOf(files.back());
    ws.FileToOpen = files.front();
    ws.SingleFileMode = 1;
    ws.CurrentFileIndex = 0;
    ws.SlicesIntegrated = 0;
    RestartExtrema(ws);
    return true;
}

// An empty reason, or the generic "no reader recognises" reason, gets one standard wording.
std::string UnreadableFrameProblem(const std::string& path, const std::string& reason) {
    if (reason.empty() || reason == "no reader recognises " + path)
        return path + " could not be read: no frame reader recognises it";
    // A reason that names the file (it could not be opened, memory ran out)
    // says it all.
    if (reason.find(path) != std::string::npos) return reason;
    return path + " could not be read: " + reason;
}

std::vector<UnreadableFile> UnreadableFrameFiles(const Workspace& ws, const std::vector<std::string>& files) {
    std::vector<UnreadableFile> out;
    if (files.empty()) return out;
    // Trial reads go into a workspace of their own that carries the run settings, so the loaded
    // frame in ws is not touched.
    auto own = std::make_unique<Workspace>();
    CopyRunSettings(ws, *own);
    // The settings step's questions take their safe answer and its notes
    // stay here: the open reports only what it leaves out.
    RecordingHost quiet;
    quiet.confirmAnswer = false;
    for (const std::string& file : files) {
        std::string problem;
        // A problem found before reading, such as a missing file, skips the reader chain.
        if (const std::string fileProblem = FileProblem(file); !fileProblem.empty()) {
            problem = UnreadableFrameProblem(file, fileProblem);
        } else {
            const ChainResult chain = RunReaderChain(*own, quiet, ReaderChain::Load, file);
            if (!chain.Read) problem = UnreadableFrameProblem(file, chain.Error);
        }
        if (!problem.empty()) out.push_back({file, problem});
    }
    return out;
}

std::string UnreadableFilesMessage(const std::vector<UnreadableFile>& files) {
    std::string text;
    // One problem per line, with no trailing newline.
    for (const UnreadableFile& f : files) text += (text.empty() ? "" : "\n") + f.Problem;
    return text;
}

// The message about unreadable files is shown even when no readable file is left, in which case
// this returns false without touching the list. Only an open from the button clears MergedFrame.
bool OpenChosenFiles(Workspace& ws, Host& host, const std::vector<std::string>& chosen,
                     const std::vector<UnreadableFile>& unreadable, bool fromButton) {
    std::vector<std::string> files;
    for (const std::string& f : chosen)
        if (std::none_of(unreadable.begin(), unreadable.end(), [&](const UnreadableFile& u) { return u.Path == f; }))
            files.push_back(f);
    if (!unreadable.empty()) host.message(UnreadableFilesMessage(unreadable));
    if (!OpenFiles(ws, files)) return false;
    if (fromButton) ws.MergedFrame = 0;
    host.changed(View::FileList);
    return true;
}

// Each minimum starts above its maximum (90 against 0, 10000 against 0), so the first profile or
// series seen sets both.
void RestartExtrema(Workspace& ws) {
    ws.ProfileMinTwoTheta = 90;
    ws.ProfileMaxTwoTheta = 0;
    ws.ProfileTopIntensity = 0;
    ws.ProfileMinIntensity = 10000;
    ws.SeriesMinTwoTheta = 90;
    ws.SeriesMaxTwoTheta = 0;
    ws.SeriesMinIntensity = 10000;
    ws.SeriesMaxIntensity = 0;
}

namespace {
// The caller has already checked the index; an empty entry in the list is refused.
bool LoadListEntry(Workspace& ws) {
    ws.SingleFileMode = 1;
    ws.FileToOpen = ws.FileList[ws.CurrentFileIndex];
    return !ws.FileToOpen.empty();
}
} // namespace

// Steps back one entry; refused at the first entry or when there is no list.
bool PrevFile(Workspace& ws) {
    if (ws.LastFileIndex == -1 || ws.FileList.empty()) return false;
    if (ws.CurrentFileIndex < 1) return false;
    if (ws.CurrentFileIndex > static_cast<int32_t>(ws.FileList.size())) return false;
    --ws.CurrentFileIndex;
    return LoadListEntry(ws);
}

bool NextFile(Workspace& ws) {
    if (ws.LastFileIndex == -1 || ws.FileList.empty()) return false;
    // Stops at whichever comes first, LastFileIndex or the end of FileList.
    if (ws.CurrentFileIndex >= ws.LastFileIndex ||
        ws.CurrentFileIndex + 1 >= static_cast<int32_t>(ws.FileList.size()))
        return false;
    ++ws.CurrentFileIndex;
    return LoadListEntry(ws);
}

// Checked in this order: with no list, nothing happens; a loaded script wins over any batch
// option; any ticked batch option starts the batch; otherwise the user is asked to choose.
RunBatchAction RunBatchDecision(const Workspace& ws) {
    if (ws.LastFileIndex == -1 || ws.FileList.empty()) return RunBatchAction::Nothing;
    if (ws.ScriptLoaded) return RunBatchAction::RunScript;
    const TFSetup& s = ws.FSetup;
    const bool any = s.CBAdjustCenter || s.CBBackground || s.CBBackFrame || s.CB2ThScan || s.CBPsiScan ||
                     s.CB2ThScanPeaks || s.CBPsiScanPeaks || s.PSSPSummary || s.CBSectors;
    return any ? RunBatchAction::StartBatch : RunBatchAction::AskForAction;
}

bool RunBatchCommand(Workspace& ws, Host& host) {
    // BatchRunning is set whatever the decision turns out to be.
    ws.BatchRunning = 1;
    switch (RunBatchDecision(ws)) {
    case RunBatchAction::Nothing: break;
    case RunBatchAction::RunScript: RunScriptFile(ws, host, ws.ScriptFile); break;
    case RunBatchAction::AskForAction: host.message("Please select a Script File or Batch action to process !"); break;
    // Only here does this return true, telling the caller to begin the batch with frames loaded
    // from the list rather than from history.
    case RunBatchAction::StartBatch:
        ws.SingleFileMode = 0;
        ws.LoadFromHistory = 0;
        return true;
    }
    return false;
}

void StopBatch(Workspace& ws, Host& host) {
    ws.BatchRunning = 0;
    ws.ScriptLoaded = 0;
    ws.Form20.EScript.clear();
    host.changed(View::Settings);
}

// Allows one frame job at a time. A refused claim goes to the logbook instead of a box; this
// function sets FrameJobRunning but never clears it.
bool ClaimFrameJob(Workspace& ws, Host& host, const std::string& refusal) {
    if (ws.FrameJobRunning) {
        ws.LLog.Append(refusal);
        host.changed(View::Logbook);
        return false;
    }
    ws.FrameJobRunning = true;
    return true;
}

bool ClaimFrameForBackground(Workspace& ws, Host& host) {
    return ws.FrameIsLoaded() &&
           ClaimFrameJob(ws, host, "A frame is still being loaded or changed; the background was not removed");
}

bool BrightnessStep(Workspace& ws, Host& host, int delta) {
    ReleaseEraser(ws);
    if (ws.LastFileIndex < 0) return false;
    const int position = ws.Form22.TrackBar1;
    if ((delta > 0 && position >= 99) || (delta < 0 && position <= 1)) return false;
    Form22TrackBar1Change(ws, host, position + delta);
    return true;
}

void ReleaseEraser(Workspace& ws) { ws.FrameTools.SBEraser = false; }

// Point, rectangle and angle selection exclude each other. The eraser toggles, and since all three
// are cleared first, choosing it also leaves no selection tool on. Only Point redraws the frame.
void SelectMouseTool(Workspace& ws, Host& host, MouseTool tool) {
    FrameToolState& t = ws.FrameTools;
    t.SBPoint = t.SBSelectRect = t.SBSelectAng = false;
    // A four-click sector starts over with the new tool.
    AbandonSectorClicks(ws, host);
    switch (tool) {
    case MouseTool::Point:
        t.SBPoint = true;
        t.SBEraser = false;
        host.changed(View::Frame);
        break;
    case MouseTool::SelectRect:
        t.SBSelectRect = true;
        t.SBEraser = false;
        ws.FMask.CBRectangle = true;
        break;
    case MouseTool::SelectAng:
        t.SBSelectAng = true;
        t.SBEraser = false;
        ws.FMask.CBRectangle = false;
        break;
    case MouseTool::Eraser:
        t.SBEraser = !t.SBEraser;
        break;
    }
    host.changed(View::Settings);
}

// Buttons 1 to 4 give eraser sizes 1, 2, 4 and 8; any other button is ignored.
void SetEraserSize(Workspace& ws, int sizeButton) {
    static const int sizes[] = {1, 2, 4, 8};
    if (sizeButton >= 1 && sizeButton <= 4) ws.FrameTools.EraserSize = sizes[sizeButton - 1];
}

void FileSave1Click(const Workspace& ws, Host& host) {
    if (!RequireLoadedFrame(ws, host)) return;
    const auto name = host.askSaveFileName(ProposedSaveName(ws.CurrentFile, ".orv"),
                                           "Frame files (*.orv)|*.orv|All files (*.*)|*.*");
    if (!name) return;
    try {
        WriteNativeFrame(ws, *name);
    } catch (const FileError& e) {
        host.message(e.what());
    }
}

void SaveLogbookCommand(const Workspace& ws, Host& host) {
    const auto name =
        host.askSaveFileName(ProposedSaveName(ws.CurrentFile, ".log"), "Logbook files (*.log)|*.LOG|All files (*.*)|*.*");
    if (!name) return;
    try {
        // The overwrite check runs before writing; a FileError from either step becomes a message.
        RefuseFrameOverwrite(ws, *name);
        ws.LLog.SaveToFile(*name);
    } catch (const FileError& e) {
        host.message(e.what());
    }
}

// The caller supplies the drawing and writing step; an overwrite problem is shown instead of
// writing.
void SaveFramePicture(const Workspace& ws, Host& host, const std::function<bool(const std::string& path)>& writePicture) {
    if (!ws.FrameIsLoaded()) return;
    const auto name = host.askSaveFileName(ProposedSaveName(ws.CurrentFile, ".bmp"), "Bitmap files (*.bmp)|*.bmp");
    if (!name) return;
    if (const std::string problem = FrameOverwriteProblem(ws, *name); !problem.empty())
        host.message(problem);
    else if (!writePicture(*name))
        host.message("Cannot write file " + *name);
}

// The picture's height at the display width keeps the frame's aspect. Example: a 1024 x 768 frame
// shown 512 wide gives 384; a zero frame width gives 0.
int32_t FramePictureHeight(const Workspace& ws) {
    const int w = ws.DisplayWidth;
    return ws.FrameWidth > 0 ? static_cast<int>(std::lround(double(ws.FrameHeight) * w / ws.FrameWidth)) : 0;
}

void SaveSettingsCommand(const Workspace& ws, Host& host) {
    const auto name = host.askSaveFileName("MyDiffractometer", SettingsFilter);
    if (!name) return;
    try {
        // ".set" is applied to the name the user chose.
        SaveSettingsFile(ws, WithExtension(*name, ".set"));
    } catch (const FileError& e) {
        host.message(e.what());
    }
}

bool LoadSettingsCommand(Workspace& ws, Host& host) {
    const auto files = host.askOpenFileNames(SettingsFilter, false);
    // Only the first chosen name is loaded; a cancelled dialog returns false.
    return !files.empty() && LoadSettingsFile(ws, host, files.front());
}

} // namespace orv
