// The program run from the command line on damaged and mistaken inputs, as a
// new user's unattended job would run it: every run must end by itself
// within its time limit, with status 1 and a reason on standard error when
// anything failed (0 when everything worked), and write nothing it should
// not. Each case makes its inputs in a folder of its own.

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/numbers.h"
#include "../core/calibration_test_support.h"
#include "formats/native_frame.h"
#include "workspace/detector_settings.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

namespace {

namespace fs = std::filesystem;

// A run that outlives this span is killed with SIGKILL and reported as TimedOut; each headless
// test asserts on that first, so a hang in the program fails the test instead of stalling the
// suite.
constexpr auto TimeLimit = std::chrono::seconds(30);

// What RunProgram learns of one child run: how it ended and what it wrote to standard error.
// Standard output goes to /dev/null and is not kept.
struct Outcome {
    // Stays -1 unless the child ended through exit, so a killed or signalled child never matches
    // an expected status of 0 or 1.
    int Status = -1;        // exit status; -1 when it had to be killed or crashed
    bool TimedOut = false;
    std::string Errors;     // standard error
};

// Runs the program in `folder` with its own program folder `home`, offscreen
// (or, with `noDisplay`, with no display and no platform named at all), and
// kills it when it outlives the time limit.
Outcome RunProgram(const fs::path& folder, const fs::path& home, const std::vector<std::string>& args,
                   bool noDisplay = false) {
    // Standard error goes to a file in the run folder, not a pipe, so the parent need not drain
    // anything while it only polls waitpid; the file is read back after the child ended.
    const fs::path errors = folder / "stderr.txt";
    const pid_t pid = ::fork();
    // Child side. A setup failure ends with _exit(126) and a failed execv with 127. _exit, not
    // exit, keeps the child from running the test process's atexit handlers or flushing its copied
    // stdio buffers.
    if (pid == 0) {
        // chdir comes first so the relative names in Args ("f.orv", "s.txt") and the outputs the
        // cases check ("f.orv.xy") all resolve in the case's own run folder.
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        // O_TRUNC matters because some tests run the program several times in one folder; each
        // run's Errors then holds only that run's output.
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int out = ::open("/dev/null", O_WRONLY);
        // Checked before dup2, so a descriptor of -1 is never moved onto 1 or 2.
        if (err < 0 || out < 0) ::_exit(126);
        ::dup2(err, 2);
        ::dup2(out, 1);
        // With noDisplay every variable that names a platform or display is removed, so the
        // program must cope with having none. Otherwise Qt's offscreen platform lets it run with
        // no screen.
        if (noDisplay) {
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
        } else {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        ::setenv("ORVANTIDE_HOME", home.c_str(), 1);
        // argv[0] is the program path itself. The const_cast is needed because execv takes char*
        // const[]. The pointers point into `args`, which stays alive in the child until execv
        // replaces the process.
        std::vector<char*> argv{const_cast<char*>(ORV_PROGRAM)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execv needs the array to end with a null pointer.
        argv.push_back(nullptr);
        ::execv(ORV_PROGRAM, argv.data());
        ::_exit(127);
    }
    // Parent side: wait for the child, but never past the deadline.
    Outcome outcome;
    // steady_clock, so a change of the wall clock during a run cannot shorten or stretch the
    // limit.
    const auto deadline = std::chrono::steady_clock::now() + TimeLimit;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, so this loop polls. It stops
    // once waitpid returns anything else.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // Past the deadline: SIGKILL cannot be caught, and the blocking waitpid that follows reaps
        // the child, so no zombie stays behind.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            outcome.TimedOut = true;
            break;
        }
        // A 10 ms poll notices the end of a short run within about 10 ms, without spinning the
        // processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Only a normal exit yields a status. For example, exit(1) gives WIFEXITED true and
    // WEXITSTATUS 1; a crash by signal gives WIFEXITED false, and Status stays -1.
    if (!outcome.TimedOut && WIFEXITED(status)) outcome.Status = WEXITSTATUS(status);
    // Read even after a timeout, so the failure message can show what the hung run had written.
    outcome.Errors = orv::ReadWholeFile(errors.string());
    return outcome;
}

// The inputs of one case, made in its folder.
class Inputs {
public:
    // Every name is taken relative to folder_. Each case gets two of these: one for the run folder
    // and one for the home folder passed in ORVANTIDE_HOME.
    explicit Inputs(fs::path folder) : folder_(std::move(folder)) {}
    // `name` may hold subfolders, such as "plain/sub".
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    void bytes(const std::string& name, const std::string& content) const {
        // Creates the parent folders first, so a name with a subfolder can be written.
        fs::create_directories(fs::path(path(name)).parent_path());
        orv::WriteFileAtomically(path(name), content);
    }
    // Each string becomes one line. Used for scripts, lists and Settings.txt.
    void lines(const std::string& name, const std::vector<std::string>& content) const {
        orv::WriteTextLines(path(name), content);
    }
    // A good frame of the program's own format (384 x 256, flat, off-centre).
    void frame(const std::string& name) const { bytes(name, GoodFrame()); }
    // The good frame with the 32-bit header field at `offset` changed.
    void frameWith(const std::string& name, size_t offset, int32_t value) const {
        // Writes `value` little-endian at offset..offset+3: byte b takes bits 8b to 8b+7. For
        // example, 100000 (0x000186A0) becomes A0 86 01 00. Casting to uint32_t first makes the
        // shift well defined for negative values. operator[] does not check the offset, so offset
        // + 3 must lie inside the frame.
        std::string f = GoodFrame();
        for (int b = 0; b < 4; ++b) f[offset + b] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * b)) & 0xff);
        bytes(name, f);
    }
    // A settings file from the default boxes, changed by `change`.
    void settings(const std::string& name, const std::function<void(orv::TForm32&)>& change) const {
        // A fresh Workspace supplies the default boxes. `change` edits only Form32, and
        // SaveSettingsFile then writes the whole settings file from that workspace.
        orv::Workspace ws;
        change(ws.Form32);
        orv::SaveSettingsFile(ws, path(name));
    }
    // A folder where the program expects a file.
    void folder(const std::string& name) const { fs::create_directories(path(name)); }
    // `head` then zeros up to 2 GiB, none of them written (a sparse file).
    void huge(const std::string& name, const std::string& head) const {
        // The head is written, then resize_file extends the file to 2 << 30 = 2147483648 bytes;
        // the new part reads as zeros. uintmax_t keeps 2 << 30 from overflowing a 32-bit int.
        bytes(name, head);
        fs::resize_file(path(name), uintmax_t{2} << 30);
    }
    // A named pipe. By POSIX, opening it for reading blocks until a writer comes, so a program
    // that opened it without checking its kind would sit until the time limit.
    void pipe(const std::string& name) const { ::mkfifo(path(name).c_str(), 0644); }

    // Read anew from the test data folder on each call, so every case can change its own copy.
    static std::string GoodFrame() {
        return orv::ReadWholeFile(std::string(ORV_TEST_DATA) + "/geometry/flat384x256_offcentre.orv");
    }

private:
    fs::path folder_;
};

// One row of the table. Make builds the inputs before the run, and Args is the command line after
// the program path.
struct HeadlessCase {
    const char* Name;
    std::function<void(const Inputs& in, const Inputs& home)> Make;
    std::vector<std::string> Args;
    int Status;
    // Searched for as a substring of standard error, and only when Status is not 0.
    std::string Reason;                 // on standard error (status 1)
    // Names relative to the run folder, checked with fs::exists after the run, whatever the
    // status.
    std::vector<std::string> Written;   // must exist afterwards
    std::vector<std::string> NotWritten;
};

// gtest uses this to print a parameter. Without it, gtest would dump the struct's raw bytes in
// test names and failure messages.
void PrintTo(const HeadlessCase& c, std::ostream* out) { *out << c.Name; }

// The script most cases run. The cases that expect success also expect "<frame>.xy" to be written
// afterwards.
const std::vector<std::string> SaveScan = {"SETANGRA 0 30 20 110 ", "SAVE2THS 1", "ENDAPPLI"};

// Builds the case table. The lambdas below make the Make functions that many cases share.
std::vector<HeadlessCase> Cases() {
    // A script: its lines, then ENDAPPLI unless told otherwise.
    auto script = [](std::vector<std::string> lines) {
        // The lines are captured by value, so the returned Make still holds them after this call
        // returns. They are written exactly as given.
        return [lines](const Inputs& in, const Inputs&) { in.lines("s.txt", lines); };
    };
    // Like `script`, and also writes a good frame named f.orv.
    auto frameAnd = [](std::vector<std::string> lines) {
        return [lines](const Inputs& in, const Inputs&) {
            in.frame("f.orv");
            in.lines("s.txt", lines);
        };
    };
    // The home folder's Settings.txt names start.set by its full path in the run folder, followed
    // by two empty lines; makeSet decides what start.set holds. The cases built from this expect
    // start.set's faults on standard error while f.orv.xy is still written.
    auto startUpSettings = [](std::function<void(const Inputs&)> makeSet) {
        return [makeSet](const Inputs& in, const Inputs& home) {
            in.frame("f.orv");
            in.lines("s.txt", SaveScan);
            makeSet(in);
            home.lines("Settings.txt", {in.path("start.set"), "", ""});
        };
    };
    // Several failing cases still list outputs under Written: a failed run may do part of its
    // work, but it must end with 1.
    return {
        // ---- Good runs end by themselves with 0.
        {"FrameAndScript", frameAnd(SaveScan), {"f.orv", "s.txt"}, 0, "", {"f.orv.xy"}, {}},
        {"ScriptWithoutEnd", frameAnd({"SAVE2THS 1"}), {"f.orv", "s.txt"}, 0, "", {"f.orv.xy"}, {}},
        {"ListWithScript",
         [](const Inputs& in, const Inputs&) {
             in.frame("a.orv");
             in.frame("b.orv");
             in.lines("s.txt", SaveScan);
             in.lines("l.lst", {"FILE a.orv", "SCRT s.txt", "FILE b.orv"});
         },
         {"l.lst"}, 0, "", {"a.orv.xy", "b.orv.xy"}, {}},
        {"SettingsFileAndScript",
         [](const Inputs& in, const Inputs&) {
             in.settings("my.set", [](orv::TForm32&) {});
             in.lines("s.txt", SaveScan);
         },
         {"my.set", "s.txt"}, 0, "", {}, {}},

        // ---- Frames that cannot be read or mapped.
        {"FrameMissing", script(SaveScan), {"none.orv", "s.txt"}, 1, "none.orv: not found", {}, {"none.orv.xy"}},
        {"FrameIsAFolder", [](const Inputs& in, const Inputs&) { in.folder("d.orv"); in.lines("s.txt", SaveScan); },
         {"d.orv", "s.txt"}, 1, "a folder", {}, {"d.orv.xy"}},
        {"FrameIsAPipe", [](const Inputs& in, const Inputs&) { in.pipe("p.orv"); in.lines("s.txt", SaveScan); },
         {"p.orv", "s.txt"}, 1, "not a plain file", {}, {"p.orv.xy"}},
        {"OwnFrameWithDistanceZero",
         [](const Inputs& in, const Inputs&) { in.frameWith("f.orv", 12, 0); in.lines("s.txt", SaveScan); },
         {"f.orv", "s.txt"}, 1, "distance must be greater than 0", {}, {"f.orv.xy"}},
        {"OwnFrameWithImpossibleSize",
         [](const Inputs& in, const Inputs&) { in.frameWith("f.orv", 20, 100000); in.lines("s.txt", SaveScan); },
         {"f.orv", "s.txt"}, 1, "f.orv could not be read", {}, {"f.orv.xy"}},
        {"TruncatedOwnFrame",
         [](const Inputs& in, const Inputs&) {
             // The good frame cut off after its first 5000 bytes.
             in.bytes("f.orv", Inputs::GoodFrame().substr(0, 5000));
             in.lines("s.txt", SaveScan);
         },
         {"f.orv", "s.txt"}, 1, "f.orv could not be read", {}, {"f.orv.xy"}},
        {"DamagedTiff",
         [](const Inputs& in, const Inputs&) {
             // The TIFF signature, a first directory beyond the end, then 3 MB.
             in.bytes("f.tif", std::string("II*\0\xf0\xff\xff\x7f", 8) + std::string(3 << 20, '\x05'));
             in.lines("s.txt", SaveScan);
         },
         {"f.tif", "s.txt"}, 1, "a frame of the TIFF family that its reader does not accept", {}, {"f.tif.xy"}},
        {"DamagedBitmap",
         [](const Inputs& in, const Inputs&) {
             // 3 << 20 = 3145728 bytes. The literal that replaces the first 30 bytes is built with
             // an explicit length because it holds NUL bytes; without the length it would stop at
             // the first '\0'.
             std::string bmp(3 << 20, '\x07');
             bmp.replace(0, 30, std::string("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x10\0\0\0\x10\0\0\0\x01\0\x07\0", 30));
             in.bytes("f.bmp", bmp);
             in.lines("s.txt", SaveScan);
         },
         {"f.bmp", "s.txt"}, 1, "the BMP family", {}, {"f.bmp.xy"}},
        {"ShortCsv",
         [](const Inputs& in, const Inputs&) {
             std::string csv;
             // 300 rows of ten values each, with CRLF line ends.
             for (int r = 0; r < 300; ++r) csv += "1,2,3,4,5,6,7,8,9,10\r\n";
             in.bytes("f.csv", csv);
             in.lines("s.txt", SaveScan);
         },
         {"f.csv", "s.txt"}, 1, "the CSV file holds", {}, {"f.csv.xy"}},
        {"TinyCsvClaimingAHugeFrame", startUpSettings([](const Inputs& in) {
             in.bytes("f.csv", "1,2");
             // The expected reason "144000000" is 12000 × 12000, the pixel count these settings
             // claim. The file holds only "1,2".
             in.settings("start.set", [](orv::TForm32& f) { f.EDSizeX = f.EDSizeY = "12000"; });
         }),
         {"f.csv", "s.txt"}, 1, "144000000", {}, {"f.csv.xy"}},
        {"HeaderNumberOfBinaryGarbage",
         [](const Inputs& in, const Inputs&) {
             // A text header whose pixel size is control characters.
             std::string header = "l1\nl2\nabcd5\nl4\nl5\nPIXEL_SIZE=\x01\x02\x1b[2J\x7f\x03\x04\n";
             // The text header followed by 4000 zero bytes.
             in.bytes("f.img", header + std::string(4000, '\0'));
             in.lines("s.txt", SaveScan);
         },
         {"f.img", "s.txt"}, 1, "is not a valid number", {}, {"f.img.xy"}},

        // ---- Settings files that are empty, binary, missing or unusable.
        {"EmptySettingsAtStartUp", startUpSettings([](const Inputs& in) { in.bytes("start.set", ""); }), {"f.orv", "s.txt"},
         1, "Not a settings file", {"f.orv.xy"}, {}},
        {"BinarySettingsAtStartUp",
         startUpSettings([](const Inputs& in) { in.bytes("start.set", std::string("\0\1\2\3binary", 10)); }),
         {"f.orv", "s.txt"}, 1, "Not a settings file", {"f.orv.xy"}, {}},
        {"CylinderOfLengthZeroAtStartUp", startUpSettings([](const Inputs& in) {
             in.settings("start.set", [](orv::TForm32& f) {
                 f.SelectShape(2);
                 f.ELength = "0";
             });
         }),
         // The length is refused (its box keeps its own): the run says so and ends with 1.
         {"f.orv", "s.txt"}, 1, "Length: 0 mm is not", {"f.orv.xy"}, {}},
        {"LoadSettingsOfABinaryFile",
         [](const Inputs& in, const Inputs&) {
             in.frame("f.orv");
             // 64 zero bytes with no text at all.
             in.bytes("b.set", std::string(64, '\0'));
             in.lines("s.txt", {"LOADSETF 1 b.set", "SAVE2THS 1", "ENDAPPLI"});
         },
         {"f.orv", "s.txt"}, 1, "Not a settings file", {}, {"f.orv.xy"}},
        {"LoadSettingsOfAMissingFile", frameAnd({"LOADSETF 0 missing.set", "SAVE2THS 1", "ENDAPPLI"}),
         {"f.orv", "s.txt"}, 1, "missing.set", {}, {"f.orv.xy"}},
        {"HugeSettingsAtStartUp", startUpSettings([](const Inputs& in) { in.huge("start.set", "256\r\n"); }),
         {"f.orv", "s.txt"}, 1, "start.set", {"f.orv.xy"}, {}},
        {"HugeSettingsTxt",
         [](const Inputs& in, const Inputs& home) {
             in.frame("f.orv");
             in.lines("s.txt", SaveScan);
             // Here the home folder's own Settings.txt is the 2 GiB file.
             home.huge("Settings.txt", "a.set\r\n");
         },
         {"f.orv", "s.txt"}, 1, "Settings.txt", {"f.orv.xy"}, {}},
        {"LoadSettingsOfAHugeFile",
         [](const Inputs& in, const Inputs&) {
             in.frame("f.orv");
             // LOADSETF on a 2 GiB file. The script stops there, so SAVE2THS never writes
             // f.orv.xy.
             in.huge("big.set", "256\r\n");
             in.lines("s.txt", {"LOADSETF 1 big.set", "SAVE2THS 1", "ENDAPPLI"});
         },
         {"f.orv", "s.txt"}, 1, "too large", {}, {"f.orv.xy"}},
        {"HugeSettingsFileOnTheCommandLine",
         [](const Inputs& in, const Inputs&) { in.huge("big.set", "256\r\n"); in.lines("s.txt", SaveScan); },
         {"big.set", "s.txt"}, 1, "too large", {}, {}},
        {"SettingsFileOnTheCommandLineIsEmpty",
         [](const Inputs& in, const Inputs&) { in.bytes("e.set", ""); in.lines("s.txt", SaveScan); },
         {"e.set", "s.txt"}, 1, "Not a settings file", {}, {}},

        // ---- Scripts that stop.
        {"BadNumber", frameAnd({"SETANGRA 0 30 x 110 ", "SAVE2THS 1", "ENDAPPLI"}), {"f.orv", "s.txt"}, 1,
         "is not a valid number", {}, {"f.orv.xy"}},
        {"WorkingFolderMissing", frameAnd({"SETWORKD /no/such/folder", "SAVE2THS 1", "ENDAPPLI"}),
         {"f.orv", "s.txt"}, 1, "Working folder not found", {}, {"f.orv.xy"}},
        {"SettingsSavedToAnImpossiblePath", frameAnd({"SAVESETF /no/such/folder/x.set", "ENDAPPLI"}),
         {"f.orv", "s.txt"}, 1, "x.set", {}, {}},
        {"OutputFolderImpossible",
         [](const Inputs& in, const Inputs&) {
             in.frame("f.orv");
             // "plain" is a file, so no folder can be made under it at plain/sub.
             in.bytes("plain", "x");
             in.lines("s.txt", {"SETOUTPD plain/sub", "ENDAPPLI"});
         },
         {"f.orv", "s.txt"}, 1, "Cannot create the output folder", {}, {"plain/sub"}},
        {"AddFrameMissing", frameAnd({"ADDFRAME 0 none.img", "SAVE2THS 1", "ENDAPPLI"}), {"f.orv", "s.txt"}, 1,
         "none.img", {}, {"f.orv.xy"}},
        {"AddFrameOfAnotherKind",
         [](const Inputs& in, const Inputs&) {
             in.frame("f.orv");
             // A second good frame of the same format, added by the script; the expected reason is
             // "nothing added".
             in.frame("other.orv");
             in.lines("s.txt", {"ADDFRAME 0 other.orv", "SAVE2THS 1", "ENDAPPLI"});
         },
         {"f.orv", "s.txt"}, 1, "nothing added", {}, {"f.orv.xy"}},
        {"SettingsSavedOntoTheFrame", frameAnd({"SAVESETF f.orv", "SAVE2THS 1", "ENDAPPLI"}), {"f.orv", "s.txt"}, 1,
         "f.orv is the frame being analysed", {}, {"f.orv.xy"}},
        {"SettingsSavedOntoAFrameOfTheList",
         [](const Inputs& in, const Inputs&) {
             in.frame("a.orv");
             in.frame("b.orv");
             // b.orv comes later in the list. Both scans are still expected, so the frame must not
             // have been overwritten by settings.
             in.lines("s.txt", {"SAVESETF b.orv", "SAVE2THS 1", "ENDAPPLI"});
             in.lines("l.lst", {"FILE a.orv", "SCRT s.txt", "FILE b.orv"});
         },
         {"l.lst"}, 1, "b.orv is a frame of the opened list", {}, {"a.orv.xy", "b.orv.xy"}},
        {"ScanFileCannotBeWritten",
         [](const Inputs& in, const Inputs&) {
             in.frame("f.orv");
             // A folder stands where the scan file would be written, so writing it fails and the
             // reason must name f.orv.xy.
             in.folder("f.orv.xy");   // a folder stands where the scan goes
             in.lines("s.txt", SaveScan);
         },
         {"f.orv", "s.txt"}, 1, "f.orv.xy", {}, {}},

        {"FitWithoutRingsToFit",
         [](const Inputs& in, const Inputs&) {
             // A frame of one intensity: no ring of the standard has points.
             orv::Workspace ws;
             orv::RecordingHost host;
             // No ring spacings are given, and the single intensity listed is 0. x.set must not
             // appear because the script stops at FITTOSTD.
             orv::test::DrawPowderFrame(ws, host, orv::test::PowderGeometry(), {}, {0});
             orv::WriteNativeFrame(ws, in.path("flat.orv"));
             in.lines("s.txt", {"FITTOSTD LaB6     1 1 0 1 0 0 0 0 0 1 0", "SAVESETF x.set", "ENDAPPLI"});
         },
         {"flat.orv", "s.txt"}, 1, "No ring points to fit", {}, {"x.set"}},
        // Gold on ceria rings: nothing applied or saved.
        {"FitOfAStandardThatDoesNotMatch",
         [](const Inputs& in, const Inputs&) {
             // A frame from the calibration test data, with rings of a different standard from the
             // Au the script asks for.
             in.bytes("f.orv", orv::ReadWholeFile(std::string(ORV_TEST_DATA) + "/calibration/offcentre_ceo2_noise.orv"));
             in.lines("s.txt", {"FITTOSTD Au       1 1 0 1 0 0 0 1 1 2 1", "SAVESETF x.set", "ENDAPPLI"});
         },
         {"f.orv", "s.txt"}, 1, "The standard does not match the frame", {}, {"x.set"}},

        // ---- Scripts that cannot be run.
        {"ScriptMissing", [](const Inputs& in, const Inputs&) { in.frame("f.orv"); }, {"f.orv", "none.txt"}, 1,
         "none.txt: not found", {}, {"f.orv.xy"}},
        {"ScriptIsAFolder", [](const Inputs& in, const Inputs&) { in.frame("f.orv"); in.folder("sd"); },
         {"f.orv", "sd"}, 1, "a folder", {}, {"f.orv.xy"}},
        {"ScriptIsAPipe", [](const Inputs& in, const Inputs&) { in.frame("f.orv"); in.pipe("sp"); },
         {"f.orv", "sp"}, 1, "not a plain file", {}, {"f.orv.xy"}},
        {"ScriptIsBinary",
         [](const Inputs& in, const Inputs&) { in.frame("f.orv"); in.bytes("s.bin", Inputs::GoodFrame()); },
         {"f.orv", "s.bin"}, 1, "not a text file", {}, {"f.orv.xy"}},
        {"FrameAndScriptSwapped", frameAnd(SaveScan), {"s.txt", "f.orv"}, 1, "not a text file", {}, {"s.txt.xy"}},

        // ---- Lists.
        {"ListWithAMissingFrame",
         [](const Inputs& in, const Inputs&) {
             in.frame("a.orv");
             in.frame("c.orv");
             in.lines("s.txt", SaveScan);
             // gone.orv is listed but never made. The frames on either side of it must still get
             // their scans.
             in.lines("l.lst", {"FILE a.orv", "SCRT s.txt", "FILE gone.orv", "FILE c.orv"});
         },
         {"l.lst"}, 1, "gone.orv could not be read", {"a.orv.xy", "c.orv.xy"}, {"gone.orv.xy"}},
        {"ListWithAMissingScript",
         [](const Inputs& in, const Inputs&) {
             in.frame("a.orv");
             // The list's script is never made, so a.orv gets no scan.
             in.lines("l.lst", {"FILE a.orv", "SCRT gone.txt"});
         },
         {"l.lst"}, 1, "gone.txt: not found", {}, {"a.orv.xy"}},
        {"ListWithAFolderAndAPipe",
         [](const Inputs& in, const Inputs&) {
             in.folder("d.orv");
             in.pipe("p.orv");
             in.frame("c.orv");
             in.lines("s.txt", SaveScan);
             // The list holds a folder, a pipe and a good frame. Only c.orv.xy is expected, and
             // the reason must name the pipe.
             in.lines("l.lst", {"FILE d.orv", "SCRT s.txt", "FILE p.orv", "FILE c.orv"});
         },
         {"l.lst"}, 1, "p.orv could not be read: not a plain file", {"c.orv.xy"}, {}},
        {"ListWithoutFrames", [](const Inputs& in, const Inputs&) { in.lines("l.lst", {"SCRT s.txt", "# nothing"}); },
         {"l.lst"}, 1, "names no frame", {}, {}},
        {"ListThatIsBinary", [](const Inputs& in, const Inputs&) { in.bytes("l.lst", Inputs::GoodFrame()); },
         {"l.lst"}, 1, "not a text file", {}, {}},
        {"ListMissing", [](const Inputs&, const Inputs&) {}, {"none.lst"}, 1, "none.lst: not found", {}, {}},
        {"ListWhoseGeometryFailsAfterLettersAreLoaded",
         [](const Inputs& in, const Inputs&) {
             in.frame("a.orv");
             in.frame("b.orv");
             in.frame("c.orv");
             in.settings("letters.set", [](orv::TForm32& f) {
                 // Letters in every geometry box of this settings file.
                 f.EXoM = f.EYoM = f.EDistance = f.EDSize = f.E2thetaD = "abc";
             });
             in.settings("good.set", [](orv::TForm32&) {});
             in.lines("s1.txt", {"SAVE2THS 1", "LOADSETF 1 letters.set"});
             in.lines("s3.txt", {"SAVE2THS 1"});
             // s1 saves a's scan and then loads the letters. The expectation is that b and c get
             // no scans, so the bad settings stop the frames after a.
             in.lines("l.lst", {"FILE a.orv", "SCRT s1.txt", "FILE b.orv", "FILE c.orv", "SCRT s3.txt"});
         },
         {"l.lst"}, 1, "'abc' is not a valid number", {"a.orv.xy"}, {"b.orv.xy", "c.orv.xy"}},
        {"EndInTheFirstFrameStillProcessesTheList",
         [](const Inputs& in, const Inputs&) {
             in.frame("a.orv");
             in.frame("c.orv");
             in.lines("s.txt", SaveScan);
             // b.orv is listed but never made. The run must still reach c.orv even though the
             // script ends with ENDAPPLI.
             in.lines("l.lst", {"FILE a.orv", "SCRT s.txt", "FILE b.orv", "FILE c.orv"});
         },
         {"l.lst"}, 1, "b.orv could not be read", {"a.orv.xy", "c.orv.xy"}, {}},
    };
}

class HeadlessRun : public ::testing::TestWithParam<HeadlessCase> {};

TEST_P(HeadlessRun, EndsByItselfWithTheTruth) {
    const HeadlessCase& c = GetParam();
    // The root is unique per process id and case name, so parallel test processes and cases never
    // share folders. remove_all first clears anything left by an earlier process that had the same
    // pid.
    const fs::path root = fs::temp_directory_path() / ("orv-headless-" + std::to_string(::getpid()) + "-" + c.Name);
    fs::remove_all(root);
    const fs::path folder = root / "run", home = root / "home";
    fs::create_directories(folder);
    fs::create_directories(home);
    // Inputs are made in the test process before the program starts.
    c.Make(Inputs(folder), Inputs(home));

    const Outcome out = RunProgram(folder, home, c.Args);
    // ASSERT returns at once, so after a timeout nothing else is checked and the root stays on
    // disk for inspection.
    ASSERT_FALSE(out.TimedOut) << c.Name << " still ran after the time limit; standard error:\n" << out.Errors;
    EXPECT_EQ(out.Status, c.Status) << out.Errors;
    // Every failing run must give both its own reason and the general failure line.
    if (c.Status != 0) {
        EXPECT_NE(out.Errors.find(c.Reason), std::string::npos) << "reason '" << c.Reason << "' not in:\n" << out.Errors;
        EXPECT_NE(out.Errors.find("orvantide: the run failed"), std::string::npos) << out.Errors;
    }
    // Checked even on failure, because the cases list outputs that failing runs must still leave.
    for (const std::string& name : c.Written) EXPECT_TRUE(fs::exists(folder / name)) << name << " was not written";
    for (const std::string& name : c.NotWritten) EXPECT_FALSE(fs::exists(folder / name)) << name << " was written";
    // Nothing half-written is left behind, and standard error is text.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    // Every byte of standard error must be a newline or printable ASCII. For example, the control
    // characters in HeaderNumberOfBinaryGarbage's header must not be echoed raw.
    for (unsigned char ch : out.Errors) EXPECT_TRUE(ch == '\n' || (ch >= 32 && ch < 127)) << int(ch);
    // Reached only when no assertion returned early, so a failed case keeps its folder.
    fs::remove_all(root);
}

// FITTOSTD from the command line: a frame of LaB6 rings whose header puts
// the detector 3 per cent too far and the centre 5 pixels off; the script
// fits it (AA, then two rounds) and saves the settings, which must hold the
// geometry the rings were drawn with.
TEST(HeadlessFitTest, FitToStandardSavesTheFittedGeometry) {
    // Its own folder, named by pid, apart from the parameterised cases.
    const fs::path root = fs::temp_directory_path() / ("orv-headless-fit-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path folder = root / "run", home = root / "home";
    fs::create_directories(folder);
    fs::create_directories(home);
    orv::Workspace ws;
    orv::RecordingHost host;
    const orv::test::PowderGeometry truth;
    // The rings are drawn with the true geometry and the LaB6 spacings, at the intensities listed.
    orv::test::DrawPowderFrame(ws, host, truth, orv::test::CalibrantSpacings("LaB6"), {60, 100, 40, 25, 55, 30, 15});
    // Only the header is misplaced: by the comment above, 3 per cent too far and 5 pixels off. The
    // fit has to recover `truth` from the rings.
    orv::test::SetPowderGeometry(ws, orv::test::Misplaced(truth, 1.03, 5, -5));
    orv::WriteNativeFrame(ws, (folder / "lab6.orv").string());
    orv::WriteTextLines((folder / "s.txt").string(),
                        {"FITTOSTD LaB6     1 1 0 1 0 0 0 1 1 2 1", "SAVESETF fitted.set", "ENDAPPLI"});

    const Outcome out = RunProgram(folder, home, {"lab6.orv", "s.txt"});
    ASSERT_FALSE(out.TimedOut) << out.Errors;
    EXPECT_EQ(out.Status, 0) << out.Errors;
    const std::vector<std::string> set = orv::ReadTextLines((folder / "fitted.set").string());
    // At least seven lines, so that set[6] exists.
    ASSERT_GE(set.size(), 7u);
    EXPECT_NEAR(orv::ParseNumber(set[0]), truth.Xo, 0.5);
    EXPECT_NEAR(orv::ParseNumber(set[1]), truth.Yo, 0.5);
    // Distance compared as a ratio, within 0.1 per cent.
    EXPECT_NEAR(orv::ParseNumber(set[5]) / truth.Distance, 1, 0.001);
    EXPECT_EQ(set[6], "51.200");
    fs::remove_all(root);
}

// The test names come from each case's Name, so every Name must be a valid gtest name (letters,
// digits and underscores) and unique.
INSTANTIATE_TEST_SUITE_P(DamagedAndMistakenInputs, HeadlessRun, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<HeadlessCase>& info) { return info.param.Name; });

} // namespace

namespace {

TEST(HeadlessCentreRun, FindCentreFromAScriptSavesTheCentreItFound) {
    const fs::path root = fs::temp_directory_path() / ("orv-headless-" + std::to_string(::getpid()) + "-centre");
    fs::remove_all(root);
    const fs::path folder = root / "run", home = root / "home";
    fs::create_directories(folder);
    fs::create_directories(home);
    // All three runs below share this folder and its frame. stderr.txt is truncated for each run.
    const Inputs in(folder);
    in.frame("f.orv");   // rings about (150.4, 120.6)
    // Auto from 6 pixels off, both axes, from the typed start.
    in.lines("s.txt", {"FINDCENT 145 126 1 1 1 1", "SAVESETF out.set", "ENDAPPLI"});
    Outcome out = RunProgram(folder, home, {"f.orv", "s.txt"});
    ASSERT_FALSE(out.TimedOut);
    EXPECT_EQ(out.Status, 0) << out.Errors;
    const std::vector<std::string> saved = orv::ReadTextLines((folder / "out.set").string());
    ASSERT_GE(saved.size(), 2u);
    // The saved centre must lie within 0.1 pixel of the rings' centre.
    EXPECT_NEAR(orv::ParseNumber(saved[0]), 150.4, 0.1) << saved[0];
    EXPECT_NEAR(orv::ParseNumber(saved[1]), 120.6, 0.1) << saved[1];

    // No ring in the sector: the script stops, nothing is saved, and why is on standard error.
    in.lines("s2.txt", {"SETANGRA 40 45 0 360 ", "FINDCENT 145 126 1 1 1 1", "SAVESETF out2.set", "ENDAPPLI"});
    // A sector at 2-theta 40 to 45 with no ring in it: the run must stop before SAVESETF.
    out = RunProgram(folder, home, {"f.orv", "s2.txt"});
    ASSERT_FALSE(out.TimedOut);
    EXPECT_EQ(out.Status, 1);
    // The reason is matched exactly, numbers printed to three decimals included.
    EXPECT_NE(out.Errors.find("FINDCENT: No ring between 2Theta 40.000 and 45.000"), std::string::npos) << out.Errors;
    EXPECT_FALSE(fs::exists(folder / "out2.set"));

    // A start 170 pixels away (a third of the distance): the centre found is
    // the true one, or none is found and the run ends with status 1.
    in.lines("s3.txt", {"FINDCENT 20 230 1 1 1 1", "SAVESETF out3.set", "ENDAPPLI"});
    // A start far off may or may not converge. Either outcome passes, as long as it is the true
    // centre or a clear failure.
    out = RunProgram(folder, home, {"f.orv", "s3.txt"});
    ASSERT_FALSE(out.TimedOut);
    // A success counts only when the true centre is found. Any other run must end with 1, give "no
    // centre found", and save nothing.
    if (out.Status == 0) {
        const std::vector<std::string> far = orv::ReadTextLines((folder / "out3.set").string());
        ASSERT_GE(far.size(), 2u);
        EXPECT_NEAR(orv::ParseNumber(far[0]), 150.4, 0.1) << far[0];
        EXPECT_NEAR(orv::ParseNumber(far[1]), 120.6, 0.1) << far[1];
    } else {
        EXPECT_EQ(out.Status, 1);
        EXPECT_NE(out.Errors.find("no centre found"), std::string::npos) << out.Errors;
        EXPECT_FALSE(fs::exists(folder / "out3.set"));
    }
    fs::remove_all(root);
}

// A server or job queue has no display: a run from the command line still
// does its work and ends with its status.
TEST(HeadlessRunWithoutDisplay, ScriptRunsAndEnds) {
    const fs::path root = fs::temp_directory_path() / ("orv-headless-" + std::to_string(::getpid()) + "-nodisplay");
    fs::remove_all(root);
    const fs::path folder = root / "run", home = root / "home";
    fs::create_directories(folder);
    fs::create_directories(home);
    const Inputs in(folder);
    in.frame("f.orv");
    in.lines("s.txt", {"SAVESETF out.set", "ENDAPPLI"});
    // Run with no display and no platform named.
    Outcome out = RunProgram(folder, home, {"f.orv", "s.txt"}, true);
    ASSERT_FALSE(out.TimedOut);
    EXPECT_EQ(out.Status, 0) << out.Errors;
    // A run that worked must print nothing at all to standard error, not even platform warnings.
    EXPECT_EQ(out.Errors, "");   // nothing but the run's own reasons, and it had none
    EXPECT_TRUE(fs::exists(folder / "out.set"));
    // The folder named is a missing one, given as a full path inside the run folder.
    in.lines("bad.txt", {"SETWORKD " + (folder / "missing").string(), "ENDAPPLI"});
    out = RunProgram(folder, home, {"f.orv", "bad.txt"}, true);
    ASSERT_FALSE(out.TimedOut);
    EXPECT_EQ(out.Status, 1) << out.Errors;
    std::istringstream lines(out.Errors);
    int count = 0;
    // rfind(prefix, 0) == 0 tests whether the line starts with the prefix. Every line must carry
    // the program's name.
    for (std::string line; std::getline(lines, line); ++count) EXPECT_EQ(line.rfind("orvantide: ", 0), 0u) << line;
    // Exactly two lines, as the comment says: the reason and the count of failures.
    EXPECT_EQ(count, 2) << out.Errors;   // the reason and the count of failures
    fs::remove_all(root);
}

} // namespace
