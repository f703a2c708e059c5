/*
 * Checks the main window's commands by running them on a Workspace and a RecordingHost, which
 * keeps the messages, proposed file names and view changes that a command sends, and answers file
 * dialogs from fields the test sets. Each test builds its own Workspace, so no state passes
 * between tests. Loaded marks a frame as open without reading one. SaveSetting builds a temporary
 * folder holding the open frame and a second listed frame. The SaveCommands table lets two tests
 * run the same checks on each save command in turn.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "workspace/command_table.h"
#include "workspace/host.h"
#include "workspace/main_commands.h"
#include "test_support.h"
#include "workspace/workspace.h"

using namespace orv;
using namespace orv::test;

namespace {
// Fakes an opened frame: sets its size, takes the larger side as FrameSize, and lists one file at
// index 0. A default Workspace has none of this, and the zoom and save commands refuse it (see the
// Workspace none checks below).
void Loaded(Workspace& ws, int w, int h) {
    ws.FrameWidth = w;
    ws.FrameHeight = h;
    ws.FrameSize = std::max(w, h);
    ws.LastFileIndex = 0;
    ws.FileList = {"a"};
}
} // namespace

// ZoomIn multiplies DisplayWidth by 1.2 (1000 to 1200) and refuses a step past the limit, leaving
// the width unchanged. A 1024 frame limits at 4 x 1024 = 4096. A 4096 frame would allow 16384, but
// the fixed 8004 cap comes first, so 6700 x 1.2 = 8040 is refused.
TEST(ZoomTest, ZoomInStopsAtFourTimesTheFrameAnd8004) {
    Workspace ws;
    Loaded(ws, 1024, 1024);
    ws.DisplayWidth = 4000;
    EXPECT_FALSE(ZoomIn(ws));   // 4800 > 4096
    EXPECT_EQ(ws.DisplayWidth, 4000);
    ws.DisplayWidth = 1000;
    EXPECT_TRUE(ZoomIn(ws));
    EXPECT_EQ(ws.DisplayWidth, 1200);
    Loaded(ws, 4096, 4096);
    ws.DisplayWidth = 6700;
    EXPECT_FALSE(ZoomIn(ws));   // 8040 > 8004
}

// ZoomOut divides by 1.2 and truncates, so 400 becomes 333. Both cases put the floor at a quarter
// of FrameWidth, whatever the height: 1024 / 4 = 256 and 2048 / 4 = 512. Scale100 sets
// DisplayWidth to FrameWidth.
TEST(ZoomTest, ZoomOutLimits) {
    Workspace ws;
    Loaded(ws, 1024, 2048);   // taller than wide: the limit is 256
    ws.DisplayWidth = 400;
    EXPECT_TRUE(ZoomOut(ws));
    EXPECT_EQ(ws.DisplayWidth, 333);
    ws.DisplayWidth = 300;
    EXPECT_FALSE(ZoomOut(ws));   // 250 < 256
    EXPECT_EQ(ws.DisplayWidth, 300);
    Loaded(ws, 2048, 1024);
    ws.DisplayWidth = 600;
    EXPECT_FALSE(ZoomOut(ws));   // 500 < 512
    Workspace none;
    EXPECT_FALSE(ZoomIn(none));
    EXPECT_FALSE(Scale100(none));
    EXPECT_TRUE(Scale100(ws));
    EXPECT_EQ(ws.DisplayWidth, 2048);
}

// OpenFiles puts the last index at count - 1 and queues the first path. Stepping past either end
// returns false and leaves the index where it was.
TEST(ListSteppingTest, PrevAndNextStopAtTheEnds) {
    Workspace ws;
    ASSERT_TRUE(OpenFiles(ws, {"/d/a.tif", "/d/b.tif", "/d/c.tif"}));
    EXPECT_EQ(ws.LastFileIndex, 2);
    EXPECT_EQ(ws.FileToOpen, "/d/a.tif");
    EXPECT_FALSE(PrevFile(ws));
    EXPECT_TRUE(NextFile(ws));
    EXPECT_EQ(ws.FileToOpen, "/d/b.tif");
    EXPECT_TRUE(NextFile(ws));
    EXPECT_EQ(ws.FileToOpen, "/d/c.tif");
    EXPECT_FALSE(NextFile(ws));
    EXPECT_EQ(ws.CurrentFileIndex, 2);
    EXPECT_TRUE(PrevFile(ws));
    EXPECT_EQ(ws.FileToOpen, "/d/b.tif");
}

// An empty selection counts as a cancelled dialog: OpenFiles returns false and keeps the earlier
// list and index.
TEST(ListSteppingTest, CancelledOpenKeepsEverything) {
    Workspace ws;
    OpenFiles(ws, {"/d/a.tif"});
    EXPECT_FALSE(OpenFiles(ws, {}));
    EXPECT_EQ(ws.FileList, std::vector<std::string>{"/d/a.tif"});
    EXPECT_EQ(ws.LastFileIndex, 0);
    Workspace empty;
    EXPECT_FALSE(NextFile(empty));
    EXPECT_FALSE(PrevFile(empty));
}

// The "Load file" button's open ends a merged frame; File Open, and an open
// with nothing readable, leave it be.
TEST(ListSteppingTest, TheLoadFileButtonEndsAMergedFrame) {
    Workspace ws;
    RecordingHost host;
    ws.MergedFrame = 1;
    // The final false marks the File Open path, which keeps MergedFrame. Passing true marks the
    // Load file button.
    ASSERT_TRUE(OpenChosenFiles(ws, host, {"/d/a.tif"}, {}, false));
    EXPECT_EQ(ws.MergedFrame, 1);
    // Every chosen file is listed as unreadable, so the open fails and neither the list nor
    // MergedFrame changes.
    EXPECT_FALSE(OpenChosenFiles(ws, host, {"/d/b.tif"}, {{"/d/b.tif", "unreadable"}}, true));
    EXPECT_EQ(ws.MergedFrame, 1);
    EXPECT_EQ(ws.FileList, std::vector<std::string>{"/d/a.tif"});
    ASSERT_TRUE(OpenChosenFiles(ws, host, {"/d/c.tif"}, {}, true));
    EXPECT_EQ(ws.MergedFrame, 0);
    // Only the two successful opens report a FileList change; the failed one reports none.
    EXPECT_EQ(std::count(host.changes.begin(), host.changes.end(), View::FileList), 2);
}

// Run Batch runs a loaded script and nothing else, asks for something to do,
// or prepares a batch over the whole list.
TEST(RunBatchTest, Decision) {
    Workspace ws;
    RecordingHost host;
    // With no list and no script there is nothing to run. The refusal shows no message and
    // BatchRunning reads 1 afterwards.
    EXPECT_EQ(RunBatchDecision(ws), RunBatchAction::Nothing);
    EXPECT_FALSE(RunBatchCommand(ws, host));
    EXPECT_EQ(ws.BatchRunning, 1);
    EXPECT_TRUE(host.messages.empty());
    OpenFiles(ws, {"a", "b"});
    // A list with no batch box ticked makes Run Batch ask for an action, through exactly one
    // message.
    EXPECT_EQ(RunBatchDecision(ws), RunBatchAction::AskForAction);
    EXPECT_FALSE(RunBatchCommand(ws, host));
    EXPECT_EQ(host.messages, std::vector<std::string>{"Please select a Script File or Batch action to process !"});
    ws.FSetup.CBdspacing = true;   // not one of the boxes that start a batch
    EXPECT_EQ(RunBatchDecision(ws), RunBatchAction::AskForAction);
    ws.FSetup.CBSectors = true;
    EXPECT_EQ(RunBatchDecision(ws), RunBatchAction::StartBatch);
    ws.LoadFromHistory = 1;
    // Starting a batch clears SingleFileMode and LoadFromHistory and adds no message;
    // host.messages still holds only the one from above.
    ASSERT_TRUE(RunBatchCommand(ws, host));
    EXPECT_EQ(ws.SingleFileMode, 0);
    EXPECT_EQ(ws.LoadFromHistory, 0);

    TempDir dir;
    // The script's one command names an output folder, so running it can be seen in the folder's
    // creation.
    WriteBytes(dir.file("s.txt"), "SETOUTPD " + dir.file("out") + "\r\n");
    ws.ScriptFile = dir.file("s.txt");
    ws.ScriptLoaded = 1;
    ws.SingleFileMode = 1;
    // A loaded script wins over the ticked CBSectors box. Running it returns false, leaves
    // SingleFileMode alone and adds no message, so the count stays at 1.
    EXPECT_EQ(RunBatchDecision(ws), RunBatchAction::RunScript);
    EXPECT_FALSE(RunBatchCommand(ws, host));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("out")));
    EXPECT_EQ(ws.SingleFileMode, 1);
    EXPECT_EQ(host.messages.size(), 1u);

    ws.Form20.EScript = "s.txt";
    ws.BatchRunning = 1;
    // StopBatch clears the running flag and unloads the script, emptying the script name box as
    // well.
    StopBatch(ws, host);
    EXPECT_EQ(ws.BatchRunning, 0);
    EXPECT_EQ(ws.ScriptLoaded, 0);
    EXPECT_TRUE(ws.Form20.EScript.empty());
}

// One job changes the frame at a time; a refused one leaves its reason in
// the logbook. The background removal needs a frame.
TEST(FrameJobTest, OneJobAtATimeAndARefusalIsLogged) {
    Workspace ws;
    RecordingHost host;
    // With no frame the background claim fails before taking the job flag and without logging
    // anything.
    EXPECT_FALSE(ClaimFrameForBackground(ws, host));   // no frame
    EXPECT_FALSE(ws.FrameJobRunning);
    EXPECT_EQ(ws.LLog.Count(), 0u);
    ASSERT_TRUE(ClaimFrameJob(ws, host, "first refused"));
    EXPECT_TRUE(ws.FrameJobRunning);
    EXPECT_EQ(ws.LLog.Count(), 0u);
    // While a job holds the frame, a second claim is refused. Its reason goes to the logbook and
    // the host is told to refresh only the Logbook view.
    EXPECT_FALSE(ClaimFrameJob(ws, host, "second refused"));
    EXPECT_EQ(ws.LLog.Lines(), std::vector<std::string>{"second refused"});
    EXPECT_EQ(host.changes, std::vector<View>{View::Logbook});
    Loaded(ws, 8, 8);
    // With a frame loaded but the job flag still set, the background claim is refused and logs its
    // own reason, making two lines.
    EXPECT_FALSE(ClaimFrameForBackground(ws, host));
    EXPECT_EQ(ws.LLog.Count(), 2u);
    ws.FrameJobRunning = false;
    // Once the flag is clear the claim succeeds, sets the flag and logs nothing.
    EXPECT_TRUE(ClaimFrameForBackground(ws, host));
    EXPECT_TRUE(ws.FrameJobRunning);
    EXPECT_EQ(ws.LLog.Count(), 2u);
}

// ---- The save commands ----------------------------------------------------

namespace {

// A 3 x 2 frame opened from a folder of its own, with a second frame listed;
// both frame files end in `extension`.
struct SaveSetting {
    // dir must stay declared before frame and listed: members are built in declaration order, and
    // their initializers call dir.file.
    TempDir dir;
    Workspace ws;
    RecordingHost host;
    std::string frame, listed;
    explicit SaveSetting(const std::string& extension = "")
        : frame(dir.file("frame.tif" + extension)), listed(dir.file("next.tif" + extension)) {
        // Both files get distinct contents, so a test can prove that neither was overwritten.
        WriteBytes(frame, "frame");
        WriteBytes(listed, "next");
        Loaded(ws, 3, 2);
        ws.FramePixels.Blank(3, 2);
        ws.FileList = {frame, listed};
        ws.LastFileIndex = 1;
        ws.CurrentFile = frame;
    }
};

// Stands in for the toolkit's bitmap writer.
bool WritePicture(const std::string& path) {
    // Reports success only if the file is really there afterwards, as a real writer's result
    // would.
    WriteBytes(path, "picture");
    return std::filesystem::exists(path);
}

struct SaveCommand {
    const char* what;
    void (*run)(Workspace&, Host&);
    // Proposed is CurrentFile's file name plus the command's suffix; the expected values show the
    // folder dropped.
    std::string proposed;    // for the frame of SaveSetting
    std::string extension;   // added to a name the user gives without it
    std::string begins;      // what the file written begins with
    // An empty string means the command refuses silently without a frame; a non-empty one is the
    // exact message expected.
    const char* withoutFrame;   // what it says without a frame (nothing asked), or nullptr: it saves
};

const std::vector<SaveCommand>& SaveCommands() {
    // Built once on first call and then shared by both table-driven tests.
    static const std::vector<SaveCommand> commands = {
        // The own format: magic 12345 (little-endian).
        {"frame", [](Workspace& ws, Host& host) { FileSave1Click(ws, host); }, "frame.tif.orv", "",
         std::string("\x39\x30\0\0", 4), "Need to open a file first"},
        // The main window's logbook save keeps the name as typed (the logbook
        // window's own adds ".log").
        {"logbook", [](Workspace& ws, Host& host) { SaveLogbookCommand(ws, host); }, "frame.tif.log", "",
         "first\r\n\r\nlast\r\n", nullptr},
        {"settings", [](Workspace& ws, Host& host) { SaveSettingsCommand(ws, host); }, "MyDiffractometer", ".set",
         "250.5\r\n", nullptr},
        {"picture", [](Workspace& ws, Host& host) { SaveFramePicture(ws, host, WritePicture); }, "frame.tif.bmp", "",
         "picture", ""},
    };
    return commands;
}

} // namespace

// A name aimed at the open frame or a frame of the list leaves that file as
// it was and says why; so does a name that cannot be written; a cancelled
// dialog does and says nothing.
TEST(SaveCommandsTest, RefusedAndCancelledSavesLeaveEveryFileAsItWas) {
    for (const SaveCommand& c : SaveCommands()) {
        SCOPED_TRACE(c.what);
        SaveSetting s(c.extension);
        // No saveFileAnswer is set yet, so the dialog returns nothing: the command only proposes a
        // name and shows nothing.
        c.run(s.ws, s.host);   // cancelled
        EXPECT_EQ(s.host.proposedNames, std::vector<std::string>{c.proposed});
        EXPECT_TRUE(s.host.messages.empty());
        for (const std::string* target : {&s.frame, &s.listed}) {
            s.host.messages.clear();
            // The suffix is stripped so the command adds it back and lands on the existing file.
            // For settings, frame.tif.set is answered as frame.tif and becomes frame.tif.set
            // again.
            s.host.saveFileAnswer = target->substr(0, target->size() - c.extension.size());
            c.run(s.ws, s.host);
            ASSERT_EQ(s.host.messages.size(), 1u);
            // The refusal must name the exact path it protected.
            EXPECT_NE(s.host.messages[0].find(*target), std::string::npos) << s.host.messages[0];
        }
        EXPECT_EQ(ReadBytes(s.frame), "frame");
        EXPECT_EQ(ReadBytes(s.listed), "next");
        s.host.messages.clear();
        // The parent folder does not exist, and the command must report this rather than create
        // it.
        const std::string nowhere = s.dir.file("gone/out");
        s.host.saveFileAnswer = nowhere;
        c.run(s.ws, s.host);
        ASSERT_EQ(s.host.messages.size(), 1u);
        EXPECT_NE(s.host.messages[0].find(nowhere), std::string::npos) << s.host.messages[0];
        EXPECT_FALSE(std::filesystem::exists(s.dir.path() / "gone"));
    }
}

// Each save writes the name as typed, its extension added only where the
// name lacks it (in any case); the frame and the picture need a frame.
TEST(SaveCommandsTest, EachSaveWritesTheNameTypedWithItsExtension) {
    for (const SaveCommand& c : SaveCommands()) {
        SCOPED_TRACE(c.what);
        // Built with no suffix, so frame.tif and next.tif are the listed names and cannot clash
        // with out or OLD.
        SaveSetting s;
        s.ws.LLog.Append("first");
        s.ws.LLog.Append("");
        s.ws.LLog.Append("last");
        s.ws.Form32.EXoM = "250.5";
        std::string upper = c.extension;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // The second name already ends in the suffix in capitals, for example OLD.SET, so the
        // command must not append .set again. With an empty suffix both names are written as
        // typed, since every string ends with "".
        for (const std::string& typed : {std::string("out"), "OLD" + upper}) {
            const std::string written = s.dir.file(typed.ends_with(upper) ? typed : typed + c.extension);
            s.host.saveFileAnswer = s.dir.file(typed);
            c.run(s.ws, s.host);
            EXPECT_TRUE(s.host.messages.empty());
            EXPECT_EQ(ReadBytes(written).substr(0, c.begins.size()), c.begins) << written;
        }
        // A bare out file exists only for commands that add no suffix.
        EXPECT_EQ(std::filesystem::exists(s.dir.file("out")), c.extension.empty());

        Workspace none;
        RecordingHost host;
        host.saveFileAnswer = s.dir.file("none");
        c.run(none, host);
        // Without a frame only the commands with withoutFrame == nullptr write a file; the others
        // refuse before the dialog opens.
        EXPECT_EQ(std::filesystem::exists(s.dir.file("none" + c.extension)), c.withoutFrame == nullptr);
        if (c.withoutFrame) {
            EXPECT_TRUE(host.proposedNames.empty());
            EXPECT_EQ(host.messages, *c.withoutFrame ? std::vector<std::string>{c.withoutFrame}
                                                     : std::vector<std::string>{});
        }
    }
}

// Intensity is indexed [x][y] from 1, in rows of 3 pixels. Pixel (x, y) lands at 36 + 4 x ((y - 1)
// x 3 + (x - 1)), so (1,1) is at 36 and (3,2) is at 56.
TEST(SaveCommandsTest, TheFrameIsWrittenInTheOwnFormat) {
    SaveSetting s;
    s.ws.FramePixels.Intensity[1][1] = 7;
    s.ws.FramePixels.Intensity[3][2] = -1;
    s.host.saveFileAnswer = s.dir.file("copy");
    FileSave1Click(s.ws, s.host);
    // Eight header values after the magic, then the rows of 3 pixels, little-endian.
    const std::string bytes = ReadBytes(s.dir.file("copy"));
    // A 4-byte magic and eight 4-byte header values make 36 bytes, followed by six 4-byte pixels.
    ASSERT_EQ(bytes.size(), 36u + 4u * 6u);
    // Width and height are the header's fifth and sixth values, at offsets 20 and 24.
    EXPECT_EQ(bytes.substr(20, 8), std::string("\x03\0\0\0\x02\0\0\0", 8));
    EXPECT_EQ(bytes.substr(36, 4), std::string("\x07\0\0\0", 4));
    // -1 is stored as four 0xff bytes, its two's-complement form.
    EXPECT_EQ(bytes.substr(56, 4), "\xff\xff\xff\xff");
}

// The picture is cut to the displayed width and the frame's height at that
// scale, rounded.
TEST(SaveCommandsTest, TheFramePictureIsCutToTheDisplayedFrame) {
    // The height is DisplayWidth x FrameHeight / FrameWidth, rounded to the nearest integer. 512 x
    // 1024 / 256 gives exactly 2048, and a workspace with no frame gives 0.
    Workspace ws;
    ws.DisplayWidth = 512;
    Loaded(ws, 1000, 335);
    EXPECT_EQ(FramePictureHeight(ws), 172);   // 171.52
    Loaded(ws, 256, 1024);
    EXPECT_EQ(FramePictureHeight(ws), 2048);
    EXPECT_EQ(FramePictureHeight(Workspace()), 0);
}

// Load Settings reads back what Save Settings wrote; a cancelled dialog
// loads nothing.
TEST(SaveCommandsTest, SettingsSavedAreLoadedBack) {
    TempDir dir;
    Workspace ws;
    RecordingHost host;
    ws.Form32.EXoM = "250.5";
    ws.Form28.EUser = "lab user";
    // The answer has no suffix, so the settings are written to lab.set, which is the path loaded
    // back below.
    host.saveFileAnswer = dir.file("lab");
    SaveSettingsCommand(ws, host);
    Workspace other;
    // openFileAnswer is still empty, so the load counts as cancelled and changes nothing.
    EXPECT_FALSE(LoadSettingsCommand(other, host));   // cancelled
    EXPECT_NE(other.Form32.EXoM, "250.5");
    host.openFileAnswer = {dir.file("lab.set")};
    EXPECT_TRUE(LoadSettingsCommand(other, host));
    EXPECT_EQ(other.Form32.EXoM, "250.5");
    EXPECT_EQ(other.Form28.EUser, "lab user");
    EXPECT_TRUE(host.messages.empty());
}

TEST(CommandTableTest, EveryMenuItemAndButtonIsPresent) {
    struct Row {
        const char* menu;
        const char* caption;
    };
    const Row expected[] = {
        {"File", "Open"}, {"File", "Merge"}, {"File", "SaveFrame"}, {"File", "Load Background"},
        {"File", "Save As Background"}, {"File", "SaveFrameAsBMP"}, {"File", "SaveLogbook"}, {"File", "Exit"},
        {"Edit", "CopyFrame"}, {"View", "Show Full Size Frame"}, {"View", "Adjust Brightness"},
        {"View", "Zoom Tool"}, {"View", "History"}, {"View", "Logbook"}, {"View", "Frame Info"},
        {"View", "2ThetaScanSeries"}, {"Diffractometer", "Load Settings"}, {"Diffractometer", "Save Settings"},
        {"Diffractometer", "Set or Find pattern center"}, {"Diffractometer", "Wavelength"},
        {"Diffractometer", "Detector Settings"}, {"Diffractometer", "Model and User info"},
        {"Diffractometer", "Detector rotations"}, {"Math", "AddConstant"}, {"Math", "MultiplybyConstant"},
        {"Math", "AddFrames"}, {"Math", "SubtractFrames"}, {"Select area", "Define Sector"},
        {"Select area", "Delete Sector"}, {"Select area", "Mask pixels above a value"},
        {"Select area", "Mask pixels below a value"}, {"Select area", "Load Mask"}, {"Select area", "Save Mask"},
        {"Select area", "Select Rectangle as Active Area"}, {"Select area", "Find and Mask single crystal spots"},
        {"Analyze", "Remove Frame Background"}, {"Analyze", "Load Background File"}, {"Analyze", "Smooth Frame"},
        {"Analyze", "2Theta Scan of Selected Sector"}, {"Analyze", "Psi Scan of Selected Sector"},
        {"Analyze", "Integrate Sector and Calculate FWHM"}, {"Analyze", "d-spacing vs Psi angle in sector"},
        {"Analyze", "PoleFigure Generation and Analysis"}, {"Analyze/Line scan", "Y Constant"},
        {"Analyze/Line scan", "X Constant"}, {"Scan settings", "Scan settings"},
        {"Batch Processing", "New Batch Project"}, {"Script", "Load Script"}, {"Script", "Run Script"},
        {"Help", "About"},
        {"Button", "Load file"}, {"Button", "Prev File"}, {"Button", "Next File"}, {"Button", "Run Batch"},
        {"Button", "Stop Batch"}, {"Button", "Psi scan of masked sector"}, {"Button", "2Theta scan of masked sector"},
        {"Button", "Define Sector"}, {"Button", "Integrate sector"}, {"Button", "Delete Sector"},
        {"Button", "Add frame"}, {"Button", "Substract frame"}, {"Button", "Multiply by factor"},
        {"Button", "Add constant"}, {"Button", "Logbook"}, {"Button", "Find and Mask spots"},
        {"Button", "Scan settings"}, {"Button", "Batch Process"}, {"Button", "Centering tool"},
        {"Button", "Remove Frame Background"}, {"Button", "X Line scan"}, {"Button", "Y Line scan"},
        {"Button", "Help"}, {"Button", "Smooth Frame"}, {"Button", "Wavelength"}, {"Button", "Detector Settings"},
        {"Button", "New Pole Figure"}, {"Button", "Pole Figure Analysis Tool"}, {"Button", "Rotate 90 deg"},
        {"Button", "Zoom In"}, {"Button", "Zoom Out"}, {"Button", "100 % scale"}, {"Button", "Brightness Up"},
        {"Button", "Brightness Down"}, {"Button", "Point"}, {"Button", "Select rectangle"}, {"Button", "Eraser"},
    };
    // Pairs are collected into a set, so duplicate rows cannot hide a missing item; each missing
    // pair is reported by name.
    std::set<std::pair<std::string, std::string>> present;
    for (const auto& e : CommandTable()) present.insert({e.Menu, e.Caption});
    for (const Row& r : expected) EXPECT_TRUE(present.count({r.menu, r.caption})) << r.menu << " / " << r.caption;

    // The same command behind a menu item and a button runs the same target.
    auto target = [](const std::string& menu, const std::string& caption) {
        for (const auto& e : CommandTable())
            if (e.Menu == menu && e.Caption == caption) return e.Target;
        return std::string();
    };
    EXPECT_EQ(target("Analyze", "2Theta Scan of Selected Sector"), "TForm1.N2ThetaScan1Click");
    EXPECT_EQ(target("Button", "2Theta scan of masked sector"), "TForm1.N2ThetaScan1Click");
    // The X Line scan button and the Y Constant item share a target, and Y Line scan pairs with X
    // Constant in the same crossed way.
    EXPECT_EQ(target("Button", "X Line scan"), target("Analyze/Line scan", "Y Constant"));
    EXPECT_EQ(target("Button", "Y Line scan"), target("Analyze/Line scan", "X Constant"));
    EXPECT_EQ(target("File", "SaveFrame"), "TForm1.FileSave1Click");
    // CommandsOf counts entries, not distinct captions, so the repeated New Pole Figure button
    // counts twice here although the set above holds it once.
    EXPECT_EQ(CommandsOf("Button").size(), 39u);   // two "New Pole Figure" buttons
}

TEST(BrightnessStepTest, MovesTheTrackBarByTwoWithinItsEnds) {
    Workspace ws;
    RecordingHost host;
    // With nothing opened the step is refused whatever the direction.
    EXPECT_FALSE(BrightnessStep(ws, host, +2));   // nothing opened
    Loaded(ws, 64, 64);
    ws.FramePixels.Blank(64, 64);
    ws.Form22.TrackBar1 = 89;
    ASSERT_TRUE(BrightnessStep(ws, host, +2));
    EXPECT_EQ(ws.Form22.TrackBar1, 91);
    // trunc((91 x 7400 - 370000) / 50) + 600 = 6668, doubled for 75, 80, 85, 87, 90
    EXPECT_EQ(ws.Brightness, 6668 * 32);
    ws.Form22.TrackBar1 = 99;
    // A step that would reach 101 or -1 is refused, while 2 - 2 = 0 is taken.
    EXPECT_FALSE(BrightnessStep(ws, host, +2));
    ws.Form22.TrackBar1 = 1;
    EXPECT_FALSE(BrightnessStep(ws, host, -2));
    ws.Form22.TrackBar1 = 2;
    ws.FrameTools.SBEraser = true;
    // A step also turns the eraser off.
    EXPECT_TRUE(BrightnessStep(ws, host, -2));
    EXPECT_EQ(ws.Brightness, 10);   // position 0
    EXPECT_FALSE(ws.FrameTools.SBEraser);
}

TEST(MouseToolTest, OneToolAtATimeAndTheEraserToggles) {
    Workspace ws;
    RecordingHost host;
    // Choosing the rectangle tool also ticks the mask form's rectangle box, and choosing another
    // tool clears it again.
    SelectMouseTool(ws, host, MouseTool::SelectRect);
    EXPECT_TRUE(ws.FrameTools.SBSelectRect);
    EXPECT_FALSE(ws.FrameTools.SBPoint);
    EXPECT_TRUE(ws.FMask.CBRectangle);
    SelectMouseTool(ws, host, MouseTool::SelectAng);
    EXPECT_TRUE(ws.FrameTools.SBSelectAng);
    EXPECT_FALSE(ws.FrameTools.SBSelectRect);
    EXPECT_FALSE(ws.FMask.CBRectangle);
    SelectMouseTool(ws, host, MouseTool::Eraser);
    EXPECT_TRUE(ws.FrameTools.SBEraser);
    EXPECT_FALSE(ws.FrameTools.SBSelectAng);
    // Choosing the eraser while it is already active switches it off instead of keeping it.
    SelectMouseTool(ws, host, MouseTool::Eraser);
    EXPECT_FALSE(ws.FrameTools.SBEraser);
    // A size of 4 is stored as 8. A later 9 is not accepted, so the size stays 8.
    SetEraserSize(ws, 4);
    EXPECT_EQ(ws.FrameTools.EraserSize, 8);
    SetEraserSize(ws, 9);
    EXPECT_EQ(ws.FrameTools.EraserSize, 8);
}

TEST(OpenFilesTest, EachUnreadableFileIsNamedOnceWithItsReason) {
    TempDir dir;
    // Each file fails differently: a slice list with no frame reader, a missing path, and a
    // truncated frame.
    const std::string slices = dir.file("series.slc"), missing = dir.file("gone.orv"), cut = dir.file("cut.orv");
    WriteBytes(slices, "10.000 11.000 1.000\r\nring.000 1 2 3\r\n");
    // The own format's signature, and then too few bytes for its header.
    const std::string frame = ReadBytes(DataFile("../../data/sample.orv"));
    WriteBytes(cut, frame.substr(0, 12));
    Workspace ws;
    const std::vector<UnreadableFile> unreadable = UnreadableFrameFiles(ws, {slices, missing, cut});
    ASSERT_EQ(unreadable.size(), 3u);
    // Counts non-overlapping occurrences by resuming the search after each match.
    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
        return n;
    };
    const std::string message = UnreadableFilesMessage(unreadable);
    for (const UnreadableFile& f : unreadable) {
        // Each reason names its own path exactly once, and so does the combined message.
        EXPECT_EQ(count(f.Problem, f.Path), 1u) << f.Problem;
        EXPECT_EQ(count(message, f.Path), 1u) << f.Path;
        EXPECT_GT(f.Problem.size(), f.Path.size() + 10) << f.Problem;   // a reason follows the name
    }
    // The reasons keep the input order, so the first one belongs to the slice list.
    EXPECT_NE(unreadable[0].Problem.find("no frame reader"), std::string::npos) << unreadable[0].Problem;
}
