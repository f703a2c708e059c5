/*
 * Sets up the program's state at start and takes in the frames to load. DefaultProgramFolder and
 * PrepareProgramFolder fix InstallDir, which RunTimeSetup then uses to find the data folder and
 * "Settings.txt". RunTimeSetup loads the settings file named there or falls back to built-in
 * defaults. ProcessCommandLine, ReadListFile and DropFiles fill FileList and ScriptList, and
 * return a LoadRequest telling the caller whether to start loading. Problems go to the logbook, or
 * to ReportRunProblem in unattended runs.
 */
#include "workspace/startup.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "scans/scan_analysis.h"
#include "scans/mineral_database.h"
#include "workspace/detector_settings.h"
#include "workspace/host.h"
#include "workspace/main_commands.h"
#include "base/numbers.h"
#include "workspace/program_folder.h"
#include "workspace/run_report.h"
#include "workspace/script.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

namespace orv {

namespace fs = std::filesystem;

namespace {

// An empty folder stays empty rather than becoming "/".
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The fallback is used whenever the box is not a number.
float BoxOr(const std::string& text, float fallback) {
    double v = 0;
    return TryParseNumber(text, v) ? static_cast<float>(v) : fallback;
}

// Applied only when no settings file was loaded. It resets the detector distance and size, the
// centre, the 2-theta offset and the step boxes.
void BuiltInDefaults(Workspace& ws) {
    ws.Form32.E2thetaD = "0.000";
    ws.Form32.CB2thetaD = false;
    ws.Form27.EXoM = "256";
    ws.Form27.CBInitPos = false;
    ws.Form27.EYoM = "256";
    ws.Form32.EDistance = "61.54";
    ws.Form32.CBDistance = false;
    ws.Form32.EDSize = "61.00";
    ws.Form32.CBDSize = false;
    ws.Form27.RAuto = true;
    ws.Form27.RCircle = ws.Form27.RSector = ws.Form27.RGravity = ws.Form27.RBDBeam = false;
    ws.FSetup.Eth2step = "0.1";
    ws.FSetup.CBth2step = false;
    ws.FSetup.EPsiStep = "0.5";
    ws.FSetup.CBPsiStep = false;
}

// The frame list's bookkeeping for a new list of `count` entries.
void StartList(Workspace& ws, size_t count) {
    // Both lists get the same length, filled with empty entries, so every script slot has a
    // matching frame slot.
    ws.FileList.assign(count, std::string());
    ws.ScriptList.assign(count, std::string());
}

} // namespace

std::string DefaultProgramFolder() {
    // An empty variable counts as unset. ORVANTIDE_HOME is used as it stands, while the others get
    // "Orvantide" appended.
    if (const char* home = std::getenv("ORVANTIDE_HOME"); home && *home) return WithSlash(home);
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return WithSlash(JoinPath(data, "Orvantide"));
    const char* home = std::getenv("HOME");
    // Without HOME the path is relative to the current folder: ./.local/share/Orvantide/.
    return WithSlash(JoinPath(JoinPath(home && *home ? home : ".", ".local/share"), "Orvantide"));
}

bool PrepareProgramFolder(Workspace& ws, Host& host, const std::string& folder) {
    std::error_code ec;
    // One call makes the folder and its Data subfolder; this is the only failure that stops the
    // preparation.
    fs::create_directories(fs::path(folder) / DataFolderName, ec);
    if (ec) {
        host.message(folder + "can not be created");
        return false;
    }
    // Stored with a trailing slash before the marker path is joined onto it.
    ws.InstallDir = WithSlash(folder);
    const std::string marker = JoinPath(ws.InstallDir, ProgramFolderMarker);
    if (!FileExists(marker)) {
        // A marker or mineral database that cannot be written is only reported, and true is still
        // returned.
        try {
            WriteFileAtomically(marker, "");
        } catch (const FileError& e) {
            host.message(e.what());
        }
    }
    try {
        InstallShippedMinerals(ws.InstallDir);   // a database already there stays as it is
    } catch (const FileError& e) {
        host.message(e.what());
    }
    return true;
}

void RunTimeSetup(Workspace& ws, Host& host) {
    ws.FlatDetector = 1;
    ws.RectangularSector = 0;
    ws.ShowScanResults = 1;
    ws.LastFileIndex = -1;
    // Sector bounds come from the mask boxes. A box that is not a number gives 0 to 45 degrees in
    // 2-theta and 0 to 360 in psi.
    ws.SectorTwoTheta1 = BoxOr(ws.FMask.Eth1, 0);
    ws.SectorPsi1 = BoxOr(ws.FMask.EPsi1, 0);
    ws.SectorTwoTheta2 = BoxOr(ws.FMask.Eth2, 45);
    ws.SectorPsi2 = BoxOr(ws.FMask.EPsi2, 360);
    ws.ProfileTopIntensity = 0;
    ws.FrameSize = 0;
    ws.PsiStep = 0.5f;

    const std::string dataFolder = WithSlash(JoinPath(ws.InstallDir, DataFolderName));
    const std::string settingsTxt = SettingsTxtPath(ws);
    bool loaded = false;
    // An empty path is skipped just like a missing file.
    if (!settingsTxt.empty() && FileExists(settingsTxt)) {
        std::vector<std::string> lines;
        try {
            lines = ReadSettingsTxt(settingsTxt);
        } catch (const FileError& e) {
            // The built-in defaults then serve; a run that goes on with them
            // says so in its status.
            if (host.unattended())
                ReportRunProblem(ws, host, RunProblem::Setup, e.what());
            else
                ws.LLog.Append(e.what());
        }
        // Settings.txt holds three lines: the settings file, the working folder and the output
        // folder. Padding to three lets a short or unreadable file yield empty entries, and an
        // empty folder line falls back to the data folder.
        lines.resize(3);
        ws.WorkDir = ws.FSetup.EWorkDir = lines[1].empty() ? dataFolder : lines[1];
        ws.OutputDir = ws.FSetup.EOutputdir = lines[2].empty() ? dataFolder : lines[2];
        StartIntensitiesFile(ws);
        // A named settings file that exists is loaded, and a named one that is missing is
        // reported. An empty first line loads nothing.
        if (!lines[0].empty() && FileExists(lines[0])) {
            loaded = LoadSettingsFile(ws, host, lines[0]);
            // The box (or standard error) told why; a run that goes on with
            // the built-in defaults says so in its status.
            if (!loaded) ++ws.SetupProblems;
        } else if (!lines[0].empty()) {
            if (host.unattended())
                ReportRunProblem(ws, host, RunProblem::Setup, "Settings file not found: " + lines[0]);
            else
                ws.LLog.Append("Settings file not found: " + lines[0]);
        }
    } else {
        ws.WorkDir = ws.FSetup.EWorkDir = dataFolder;
        ws.OutputDir = ws.FSetup.EOutputdir = dataFolder;
        StartIntensitiesFile(ws);
    }
    // The built-in defaults also apply when a settings file was found but failed to load.
    if (!loaded) BuiltInDefaults(ws);
    ws.Form23.EWorDir = ws.FSetup.EWorkDir;
    ws.OpenDialogFolder = ws.FSetup.EWorkDir;
    ws.Brightness = 800;
    host.changed(View::Settings);
    host.changed(View::Logbook);
}

void ReadListFile(Workspace& ws, const std::string& path) {
    // FileBytes::Read applies the MaxListFileBytes limit before anything is parsed.
    const FileBytes text = FileBytes::Read(path, MaxListFileBytes);
    // A first pass counts the lines: the list has room for one entry a line.
    size_t count = 0;
    ForEachTextLine(text.view(), [&](std::string_view) {
        ++count;
        return true;
    });
    StartList(ws, count);
    ws.SingleFileMode = 0;
    int32_t k = 0;
    size_t n = 0;
    ForEachTextLine(text.view(), [&](std::string_view line) {
        // Each line is a 4-letter tag, one separating character and the path: "FILE /d/a.tif"
        // gives "/d/a.tif". Lines of 5 characters or fewer give an empty rest. Other tags are
        // ignored but still counted in n.
        const std::string_view head = line.substr(0, 4);
        const std::string rest(line.size() > 5 ? line.substr(5) : std::string_view());
        if (head == "FILE") {
            ws.FileList[k] = rest;
            // FileToOpen is set only when the very first line is a FILE line, because n counts all
            // lines, not just frames.
            if (n == 0) {
                ws.FileToOpen = rest;
                ws.FrameFolder = FolderOf(rest);
            }
            ++k;
        } else if (head == "SCRT") {
            ws.ScriptLoaded = 1;
            // A script belongs to the FILE line before it, and one ahead of any FILE goes to slot
            // 0. ScriptFile is taken only from a script that follows the first frame.
            ws.ScriptList[std::max(k - 1, 0)] = rest;
            if (k == 1) {
                ws.ScriptFile = rest;
                ws.Form20.EScript = rest;
            }
        }
        ++n;
        return true;
    });
    // -1 when no FILE line was seen. Entries past this index stay empty, because the lists were
    // sized by the line count.
    ws.LastFileIndex = k - 1;
}

LoadRequest ProcessCommandLine(Workspace& ws, Host& host, const std::vector<std::string>& args) {
    if (args.empty()) return LoadRequest::None;
    const std::string name = args[0];
    // The second argument replaces any earlier ScriptFile, and clears it when none is given.
    ws.ScriptFile = args.size() > 1 ? args[1] : std::string();
    ws.ScriptLoaded = 0;
    ws.CommandLineRun = 1;
    // A missing first argument is returned before any script is checked.
    if (!FileExists(name)) return LoadRequest::MissingFile;
    // A script that cannot be run leaves nothing to do: the run ends at once
    // rather than loading frames that nothing will process.
    if (!ws.ScriptFile.empty()) {
        if (std::string problem = ScriptFileProblem(ws.ScriptFile); !problem.empty()) {
            ReportRunProblem(ws, host, RunProblem::Setup, problem, true);
            return LoadRequest::Refused;
        }
        ws.ScriptLoaded = 1;
        ws.Form20.EScript = ws.ScriptFile;
    }
    // The extension is compared without regard to case, so "A.SET" counts as a settings file.
    const std::string ext = ToLower(FileExtension(name));
    if (ext == ".set") {
        // A settings file loads no frame.
        if (!LoadSettingsFile(ws, host, name)) ++ws.SetupProblems;
        return LoadRequest::None;
    }
    if (ext == ".lst") {
        std::string problem = TextFileProblem(name, "list file");
        if (problem.empty()) {
            try {
                ReadListFile(ws, name);
                // A list that reads but names no frame is refused as well.
                if (ws.LastFileIndex < 0) problem = "the list file names no frame (no FILE line): " + name;
            } catch (const FileError& e) {
                problem = e.what();
            }
        }
        if (!problem.empty()) {
            // Reset so that no partly read list is left for loading.
            ws.LastFileIndex = -1;
            ReportRunProblem(ws, host, RunProblem::Setup, problem, true);
            return LoadRequest::Refused;
        }
        ws.ListFileRead = 1;
        host.changed(View::FileList);
        return LoadRequest::StartLoading;
    }
    // Any other extension is taken as a single frame.
    StartList(ws, 1);
    ws.FileList[0] = name;
    ws.FrameFolder = FolderOf(name);
    ws.LastFileIndex = 0;
    ws.SingleFileMode = 1;
    ws.FileToOpen = name;
    host.changed(View::FileList);
    return LoadRequest::StartLoading;
}

LoadRequest DropFiles(Workspace& ws, Host& host, const std::vector<std::string>& paths) {
    if (paths.empty()) return LoadRequest::None;
    // The refusal leaves the list and the current file untouched.
    if (ws.FrameJobRunning) {
        ws.LLog.Append(LoadStillRunning);
        host.changed(View::Logbook);
        return LoadRequest::Refused;
    }
    StartList(ws, paths.size());
    ws.LastFileIndex = static_cast<int32_t>(paths.size()) - 1;
    // CurrentFile and FrameFolder end up from the last path, while FileToOpen and CurrentFileIndex
    // point at the first.
    for (size_t a = 0; a < paths.size(); ++a) {
        ws.CurrentFile = paths[a];
        ws.FileList[a] = paths[a];
        ws.FrameFolder = FolderOf(paths[a]);
    }
    RestartExtrema(ws);
    ws.FileToOpen = paths[0];
    ws.SingleFileMode = 1;
    ws.CurrentFileIndex = 0;
    host.changed(View::FileList);
    return LoadRequest::StartLoading;
}

} // namespace orv
