#pragma once
// The commands that live on the main window, as core logic: opening files,
// stepping through the list, running and stopping a batch, zooming, saving
// the frame, its picture, the logbook and the settings.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv {

class Host;
struct Workspace;

// Whether a frame is loaded; a command that needs one says "Need to open a
// file first" when none is.
bool RequireLoadedFrame(const Workspace& ws, Host& host);

// The zoom steps; each answers whether the display width changed (the frame
// is then redrawn). Nothing happens without a frame.
bool ZoomIn(Workspace& ws);
bool ZoomOut(Workspace& ws);
bool Scale100(Workspace& ws);

// File Open after the dialog: the chosen files become the list, the first
// is the one to load, the profile and series extremes start again. An
// empty choice (cancelled) changes nothing; returns whether loading should
// start.
bool OpenFiles(Workspace& ws, const std::vector<std::string>& files);
// The files of a File Open that no frame reader accepts, each with the
// reason ("<file> could not be read: ...", the file named once). They are
// read as the loading chain would read them, on a workspace of their own
// with the current settings: nothing of `ws` changes and nothing is shown.
struct UnreadableFile {
    std::string Path;
    std::string Problem;
};
std::vector<UnreadableFile> UnreadableFrameFiles(const Workspace& ws, const std::vector<std::string>& files);
// Why `path` could not be read, naming it once whether or not `reason` names it.
std::string UnreadableFrameProblem(const std::string& path, const std::string& reason);
// The one message that names them.
std::string UnreadableFilesMessage(const std::vector<UnreadableFile>& files);
// File Open with the files chosen in its dialog: those `unreadable` names are
// left out and named in one message, the others become the list (OpenFiles).
// `fromButton`: the "Load file" button, after which the frame is no longer
// a merged one. With none readable nothing changes. Returns whether loading
// should start.
bool OpenChosenFiles(Workspace& ws, Host& host, const std::vector<std::string>& chosen,
                     const std::vector<UnreadableFile>& unreadable, bool fromButton);

// The frame-profile and scan-series extremes start again (a new set of
// files was opened or dropped).
void RestartExtrema(Workspace& ws);
// "Prev File" / "Next File": returns whether loading should start.
bool PrevFile(Workspace& ws);
bool NextFile(Workspace& ws);

// What "Run Batch" does.
enum class RunBatchAction { Nothing, RunScript, StartBatch, AskForAction };
RunBatchAction RunBatchDecision(const Workspace& ws);
// "Run Batch": raises BatchRunning, then runs the loaded script, asks for a
// script or a batch action, or prepares the batch over the whole list;
// answers whether the batch worker is to start.
bool RunBatchCommand(Workspace& ws, Host& host);
// "Stop Batch".
void StopBatch(Workspace& ws, Host& host);

// Only one job may change the frame at a time (a load, a batch, the
// background removal): marks one as running, or, while another runs, logs
// `refusal` and answers false.
bool ClaimFrameJob(Workspace& ws, Host& host, const std::string& refusal);
// "Remove Frame Background" may start: a frame is loaded and the frame is
// claimed for it as above.
bool ClaimFrameForBackground(Workspace& ws, Host& host);

// "Brightness Up" (+2) and "Brightness Down" (-2): moves the brightness
// window's track bar, sets the brightness and redraws; releases the eraser.
// Returns whether the track bar moved.
bool BrightnessStep(Workspace& ws, Host& host, int delta);

// The mouse-tool buttons "Point", "Select rectangle", angular select and
// "Eraser" (the eraser toggles).
enum class MouseTool { Point, SelectRect, SelectAng, Eraser };
void SelectMouseTool(Workspace& ws, Host& host, MouseTool tool);
// The zoom and brightness buttons release the eraser.
void ReleaseEraser(Workspace& ws);
// The eraser sizes "Size 1" .. "Size 4": 1, 2, 4 or 8 screen pixels.
void SetEraserSize(Workspace& ws, int sizeButton);

// "SaveFrame": the frame in the program's own format under the name the user
// chooses (proposed: the frame's name with ".orv"). Without a frame: "Need to
// open a file first". A name that is the frame being analysed or a frame of
// the list, and a file that cannot be written, are refused with a message.
void FileSave1Click(const Workspace& ws, Host& host);
// The main window's "SaveLogbook": every logbook line under the name the user
// chooses, kept as typed (proposed: the frame's name with ".log"); refused
// names and failures as for "SaveFrame".
void SaveLogbookCommand(const Workspace& ws, Host& host);
// "SaveFrameAsBMP": the frame picture under the name the user chooses
// (proposed: the frame's name with ".bmp"). The window's toolkit writes the
// bitmap: `writePicture` answers whether it could, and a picture not written
// is reported; refused names as for "SaveFrame". Without a frame nothing
// happens.
void SaveFramePicture(const Workspace& ws, Host& host, const std::function<bool(const std::string& path)>& writePicture);
// The frame picture that is saved and copied is cut to `DisplayWidth` by this
// height: the frame's height at the display's scale.
int32_t FramePictureHeight(const Workspace& ws);
// "Save Settings": the diffractometer settings (SaveSettingsFile) under the
// name the user chooses, ".set" added (proposed: "MyDiffractometer");
// refused names and failures as for "SaveFrame".
void SaveSettingsCommand(const Workspace& ws, Host& host);
// "Load Settings": the settings file the user chooses (LoadSettingsFile);
// answers whether one was loaded.
bool LoadSettingsCommand(Workspace& ws, Host& host);

} // namespace orv
