/*
 * Exercises program start-up: reading list files of FILE and SCRT lines into the workspace's file
 * and script lists, turning command-line arguments and dropped files into a load request, choosing
 * and preparing the program folder, and the run-time setup that reads Settings.txt and decides
 * whether an old intensities file may be emptied. Each test builds a fresh Workspace and a
 * RecordingHost, whose collected messages show what would have reached the user. It then checks
 * the fields that later loading relies on, such as LastFileIndex, FileToOpen and SingleFileMode.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "scans/scan_analysis.h"
#include "scans/theta_scan_window.h"
#include "test_support.h"
#include "workspace/detector_settings.h"
#include "workspace/host.h"
#include "workspace/main_commands.h"
#include "workspace/startup.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

using namespace orv;
using orv::test::DataFile;
using orv::test::ReadBytes;
using orv::test::TempDir;
using orv::test::WriteBytes;

TEST(ListFileTest, FilesAndScriptsInListOrder) {
    TempDir dir;
    // Both line endings must give the same lists. "FILE=" counts as a FILE line just as "FILE "
    // does, and the SCRT line after a.tif becomes script entry 0, the entry of that file.
    for (const char* eol : {"\n", "\r\n"}) {
        test::WriteBytes(dir.file("a.lst"), std::string("FILE a.tif") + eol + "SCRT s.txt" + eol + "FILE=b.tif" + eol);
        Workspace ws;
        ReadListFile(ws, dir.file("a.lst"));
        // The list holds an empty entry after the last file read, while LastFileIndex (1) points
        // at b.tif. A list read this way is not single-file mode and opens its first file.
        EXPECT_EQ(ws.FileList, (std::vector<std::string>{"a.tif", "b.tif", ""}));
        EXPECT_EQ(ws.ScriptList[0], "s.txt");
        EXPECT_EQ(ws.ScriptFile, "s.txt");
        EXPECT_EQ(ws.Form20.EScript, "s.txt");
        EXPECT_EQ(ws.ScriptLoaded, 1);
        EXPECT_EQ(ws.LastFileIndex, 1);
        EXPECT_EQ(ws.FileToOpen, "a.tif");
        EXPECT_EQ(ws.SingleFileMode, 0);
    }
}

TEST(ListFileTest, ScriptFirstAndOtherLines) {
    TempDir dir;
    // Neither the "#" line nor the lowercase "file" line adds a file, so /d/c.tif becomes entry 0.
    WriteTextLines(dir.file("b.lst"), {"SCRT /s/first.txt", "# a comment", "file x.tif", "FILE /d/c.tif",
                                       "SCRT /s/second.txt"});
    Workspace ws;
    ws.FileToOpen = "untouched";
    ReadListFile(ws, dir.file("b.lst"));
    EXPECT_EQ(ws.ScriptList[0], "/s/second.txt");   // both name entry 0; the later wins
    EXPECT_EQ(ws.FileToOpen, "untouched");          // the first line is not a FILE line
    EXPECT_EQ(ws.FileList[0], "/d/c.tif");
    EXPECT_EQ(ws.ScriptFile, "/s/second.txt");
    EXPECT_EQ(ws.LastFileIndex, 0);
}

TEST(ListFileTest, AListOfAHundredThousandFramesLoads) {
    TempDir dir;
    // A hundred thousand frames named by paths of 150 characters: 15.5 MB of list.
    constexpr int Frames = 100000;
    // Each path is padded with zeros to 150 characters. For k = 0, "/data/", 130 d's and "/f0"
    // make 139, so 7 zeros and ".tif" follow; larger k take fewer zeros.
    auto path = [](int k) {
        std::string p = "/data/" + std::string(130, 'd') + "/f" + std::to_string(k);
        return p + std::string(150 - p.size() - 4, '0') + ".tif";
    };
    std::string list;
    // Every line is "FILE ", the path and CR LF, 157 bytes, and the last of the 100000 lines must
    // still reach FileList.
    for (int k = 0; k < Frames; ++k) list += "FILE " + path(k) + "\r\n";
    WriteBytes(dir.file("many.lst"), list);
    Workspace ws;
    ReadListFile(ws, dir.file("many.lst"));
    EXPECT_EQ(ws.LastFileIndex, Frames - 1);
    EXPECT_EQ(ws.FileList[Frames - 1], path(Frames - 1));
    EXPECT_EQ(path(0).size(), 150u);
}

TEST(CommandLineTest, FrameArgumentStartsASingleLoad) {
    TempDir dir;
    test::WriteBytes(dir.file("f.orv"), "x");
    test::WriteBytes(dir.file("s.txt"), "ENDAPPLI\n");
    Workspace ws;
    RecordingHost host;
    // With a frame and a script as arguments, the frame is loaded alone (SingleFileMode 1), and
    // the script is marked loaded and shown in the script field.
    EXPECT_EQ(ProcessCommandLine(ws, host, {dir.file("f.orv"), dir.file("s.txt")}), LoadRequest::StartLoading);
    EXPECT_EQ(ws.SingleFileMode, 1);
    EXPECT_EQ(ws.FileToOpen, dir.file("f.orv"));
    EXPECT_EQ(ws.ScriptLoaded, 1);
    EXPECT_EQ(ws.Form20.EScript, dir.file("s.txt"));

    // A script that cannot be run refuses the whole command line: nothing
    // would process the frame.
    for (const std::string& script : {dir.file("missing.txt"), dir.path().string(), dir.file("f.orv")}) {
        // f.orv is rewritten with a NUL byte, and as a script it is refused just like the missing
        // file and the directory. Even for an unattended host, exactly one message naming the
        // script is recorded and one setup problem is counted.
        Workspace noScript;
        RecordingHost unattended;
        unattended.Unattended = true;
        test::WriteBytes(dir.file("f.orv"), std::string("x\0y", 3));
        EXPECT_EQ(ProcessCommandLine(noScript, unattended, {dir.file("s.txt"), script}), LoadRequest::Refused)
            << script;
        EXPECT_EQ(noScript.ScriptLoaded, 0);
        ASSERT_EQ(unattended.messages.size(), 1u);
        EXPECT_NE(unattended.messages[0].find(script), std::string::npos);
        EXPECT_EQ(noScript.SetupProblems, 1);
    }

    Workspace missing;
    // A frame argument that does not exist gives MissingFile with no host message and leaves no
    // file in the list.
    EXPECT_EQ(ProcessCommandLine(missing, host, {dir.file("nothing.orv")}), LoadRequest::MissingFile);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(missing.LastFileIndex, -1);
}

TEST(CommandLineTest, SettingsFileInCapitalsLoadsSettingsAndNoFrame) {
    TempDir dir;
    Workspace src;
    src.Form32.EXoM = "321";
    // The settings file is written from another workspace with one field changed, so finding "321"
    // afterwards proves it was read back. The capital ".SET" extension is still recognised as
    // settings, and no load is requested.
    SaveSettingsFile(src, dir.file("MY.SET"));
    Workspace ws;
    RecordingHost host;
    EXPECT_EQ(ProcessCommandLine(ws, host, {dir.file("MY.SET")}), LoadRequest::None);
    EXPECT_EQ(ws.Form32.EXoM, "321");
    EXPECT_EQ(ws.LastFileIndex, -1);
    EXPECT_FALSE(ws.FrameIsLoaded());
}

TEST(CommandLineTest, ListArgumentReadsTheList) {
    TempDir dir;
    // The capital ".LST" extension is read as a list. Two FILE lines give LastFileIndex 1 and list
    // mode rather than single-file mode.
    WriteTextLines(dir.file("run.LST"), {"FILE " + dir.file("a.orv"), "FILE " + dir.file("b.orv")});
    Workspace ws;
    RecordingHost host;
    EXPECT_EQ(ProcessCommandLine(ws, host, {dir.file("run.LST")}), LoadRequest::StartLoading);
    EXPECT_EQ(ws.LastFileIndex, 1);
    EXPECT_EQ(ws.SingleFileMode, 0);
}

TEST(DropFilesTest, ListsAllLoadsTheFirst) {
    Workspace ws;
    RecordingHost host;
    ws.SeriesMaxIntensity = 5000;   // drawn by an earlier run
    ws.ProfileTopIntensity = 700;
    ws.CurrentFileIndex = 2;   // stepped through an earlier list
    // Dropping clears the intensity maxima of the earlier run, lists every file and opens the
    // first alone. FrameFolder comes from the last path dropped, "/b/".
    EXPECT_EQ(DropFiles(ws, host, {"/a/1.tif", "/a/2.tif", "/b/3.tif"}), LoadRequest::StartLoading);
    EXPECT_EQ(ws.SeriesMaxIntensity, 0);
    EXPECT_EQ(ws.ProfileTopIntensity, 0);
    EXPECT_EQ(ws.FileList.size(), 3u);
    EXPECT_EQ(ws.LastFileIndex, 2);
    EXPECT_EQ(ws.FileToOpen, "/a/1.tif");
    EXPECT_EQ(ws.SingleFileMode, 1);
    EXPECT_EQ(ws.FrameFolder, "/b/");
    // Next and Prev step on from the first file dropped.
    EXPECT_FALSE(PrevFile(ws));
    EXPECT_TRUE(NextFile(ws));
    EXPECT_EQ(ws.FileToOpen, "/a/2.tif");
    // A drop while a frame is being loaded is refused in the logbook.
    ws.FrameJobRunning = true;
    // The refusal goes to the logbook, and the list from the earlier drop stays at three files.
    EXPECT_EQ(DropFiles(ws, host, {"/c/4.tif"}), LoadRequest::Refused);
    EXPECT_EQ(ws.LLog.Last(), LoadStillRunning);
    EXPECT_EQ(ws.FileList.size(), 3u);
}

TEST(ProgramFolderTest, ChosenFromTheEnvironmentAndCreatedWithItsMarker) {
    TempDir dir;
    // The variable's old value is saved so it can be put back after the test sets and clears it.
    const char* old = std::getenv("ORVANTIDE_HOME");
    std::string saved = old ? old : "";
    setenv("ORVANTIDE_HOME", dir.file("home").c_str(), 1);
    // When ORVANTIDE_HOME is set, it is the folder itself with a separator appended. Without it,
    // the folder is "Orvantide" under XDG_DATA_HOME.
    EXPECT_EQ(DefaultProgramFolder(), dir.file("home") + "/");
    unsetenv("ORVANTIDE_HOME");
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(DefaultProgramFolder(), dir.file("Orvantide") + "/");
    if (old) setenv("ORVANTIDE_HOME", saved.c_str(), 1);

    Workspace ws;
    RecordingHost host;
    // Preparing a folder creates the didediver.set marker and a Data subfolder in it, and records
    // the folder, with a trailing separator, as InstallDir.
    ASSERT_TRUE(PrepareProgramFolder(ws, host, dir.file("home")));
    EXPECT_TRUE(FileExists(dir.file("home/didediver.set")));
    EXPECT_TRUE(DirectoryExists(dir.file("home/Data")));
    EXPECT_EQ(ws.InstallDir, dir.file("home") + "/");
}

TEST(RunTimeSetupTest, WithoutSettingsTxtUsesDefaultsAndTheDataFolder) {
    TempDir dir;
    Workspace ws;
    RecordingHost host;
    ASSERT_TRUE(PrepareProgramFolder(ws, host, dir.path().string()));
    // Both fields get other values first, so the checks below show that setup overwrote EDSize
    // with its default and took SectorTwoTheta2 from the mask field Eth2.
    ws.Form32.EDSize = "99";
    ws.FMask.Eth2 = "30";
    RunTimeSetup(ws, host);
    EXPECT_EQ(ws.Form32.EDSize, "61.00");
    // Without Settings.txt, the work folder is the Data folder of the program folder, and both
    // work-folder fields agree.
    EXPECT_EQ(ws.FSetup.EWorkDir, dir.path().string() + "/Data/");
    EXPECT_EQ(ws.Form23.EWorDir, ws.FSetup.EWorkDir);
    EXPECT_FLOAT_EQ(ws.SectorTwoTheta2, 30);
    EXPECT_EQ(ws.Brightness, 800);
}

TEST(RunTimeSetupTest, SettingsTxtLoadsItsSettingsFileOrReportsItMissing) {
    TempDir dir;
    Workspace ws;
    RecordingHost host;
    ASSERT_TRUE(PrepareProgramFolder(ws, host, dir.path().string()));
    Workspace src;
    src.Form32.EDistance = "123.4";
    SaveSettingsFile(src, dir.file("lab.set"));
    // Settings.txt holds three lines: the settings file to load, the work folder and the output
    // folder.
    WriteTextLines(dir.file("Settings.txt"), {dir.file("lab.set"), "/work", "/out"});
    RunTimeSetup(ws, host);
    EXPECT_EQ(ws.Form32.EDistance, "123.4");
    EXPECT_EQ(ws.WorkDir, "/work");
    EXPECT_EQ(ws.FSetup.EOutputdir, "/out");

    Workspace ws2;
    ASSERT_TRUE(PrepareProgramFolder(ws2, host, dir.path().string()));
    WriteTextLines(dir.file("Settings.txt"), {dir.file("gone.set"), "/work", "/out"});
    host.messages.clear();
    RunTimeSetup(ws2, host);
    // A missing settings file is only logged, not shown to the user, and setup carries on with the
    // defaults.
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(ws2.LLog.Last(), "Settings file not found: " + dir.file("gone.set"));
    EXPECT_EQ(ws2.Form32.EDistance, "61.54");
    EXPECT_EQ(ws2.Brightness, 800);
}

TEST(RunTimeSetupTest, StartUpEmptiesOnlyAnIntensitiesFileOfBandSums) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("out"));
    const std::string band = dir.file("out/intensities.out");
    // Band lines as the program writes them, of names with and without
    // blanks and sums of every width.
    std::string bands;
    for (const char* name : {"/data/frame1.tif", "/data/first run/frame 2.tif"}) {
        Workspace w;
        w.CurrentFile = name;
        ThetaBands b;
        // Zero, negative, eleven-digit and fractional sums, with a name that has blanks, give
        // every column layout IntensitiesLine can produce.
        const double sums[6] = {0, -3, 12345678901.0, 5.4, -1234567890.0, 1e6};
        std::copy(sums, sums + 6, b.Sums);
        bands += IntensitiesLine(w, b) + "\r\n";
    }
    // The bytes of a real frame file are written under the intensities file's name, and they must
    // survive setup.
    const std::string frame = ReadBytes(DataFile("geometry/flat384x256_offcentre.orv"));
    struct Case {
        const char* Name;
        std::optional<std::string> Bytes;   // none: no such file
        bool Emptied;
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, true},
        {"empty", "", true},
        {"band sums of an earlier run", bands, true},
        {"a frame of that name", frame, false},
        {"band sums and a note", bands + "checked by hand\r\n", false},
        {"numbers in other columns", "frame1.tif 1 2 3 4 5 6\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from its own file state: either removed, or written with the case's
        // bytes.
        std::filesystem::remove(band);
        if (c.Bytes) WriteBytes(band, *c.Bytes);
        Workspace ws;
        RecordingHost host;
        ASSERT_TRUE(PrepareProgramFolder(ws, host, dir.file("home")));
        // An empty first line names no settings file. The third line makes out/ the output folder,
        // where intensities.out lives.
        WriteTextLines(dir.file("home/Settings.txt"), {"", dir.path().string(), dir.file("out")});
        RunTimeSetup(ws, host);
        // A file is emptied only if it is missing, empty or made wholly of band lines, and then
        // IntensitiesFilePath hands it out for later sums.
        if (c.Emptied) {
            EXPECT_EQ(ReadBytes(band), "");
            EXPECT_EQ(IntensitiesFilePath(ws), band);
            continue;
        }
        // Any other content, even band lines followed by a note, is kept byte for byte.
        EXPECT_EQ(ReadBytes(band), *c.Bytes);
        EXPECT_NE(ws.LLog.Last().find(band), std::string::npos) << ws.LLog.Last();   // the file left alone, named
        // Nor do band sums go there later.
        EXPECT_THROW(IntensitiesFilePath(ws), FileError);
    }
}
