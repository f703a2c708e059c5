/*
 * Parses and runs batch scripts. Each line is fixed-column text that names one of eleven
 * eight-letter commands and its fields; the commands change settings, add a frame, search for the
 * centre, fit a standard or save scans. RunScriptFile reads the whole file, ParseScriptLine turns
 * each line into a ScriptCommand through LineCursor, and RunCommand hands it to one handler per
 * command. A handler that cannot do what its line asks throws ScriptStop. The loop then reports
 * the stop with the line number, sets ScriptFailed and reads no further lines. LoadScriptCommand,
 * RunScriptCommand and SelectFrameScript keep ScriptFile, ScriptLoaded and the settings box in
 * step.
 */
#include "workspace/script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "formats/batch_worker.h"
#include "formats/frame_readers.h"
#include "formats/reader.h"
#include "workspace/detector_settings.h"
#include "workspace/host.h"
#include "base/numbers.h"
#include "workspace/run_report.h"
#include "workspace/scan_writers.h"
#include "workspace/sector_scan.h"
#include "workspace/setting_ranges.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

namespace orv {

namespace {

// The characters each kind of number field keeps: whole counts, unsigned decimals, and signed
// decimals for the centre.
constexpr std::string_view Digits = "0123456789";
constexpr std::string_view Decimal = ".0123456789";
constexpr std::string_view SignedDecimal = "-.0123456789";
// Every number field is ten characters wide unless a blank ends it sooner.
constexpr int NumberFieldLength = 10;

// Reads a script line character by character; past the line's end every
// read gives '\0', so a short line never runs on into the next one.
class LineCursor {
public:
    explicit LineCursor(std::string_view line) : line_(line) {}

    // '\0' is never '1', so flag() reads false past the line's end.
    char take() { return pos_ < line_.size() ? line_[pos_++] : '\0'; }
    void skip() { take(); }
    bool flag() { return take() == '1'; }
    // The start is clamped, so a cursor already past the end gives an empty string, and the cursor
    // advances only by what was really taken.
    std::string take(size_t n) {
        std::string s(line_.substr(std::min(pos_, line_.size()), n));
        pos_ += s.size();
        return s;
    }
    std::string rest() {
        std::string s(line_.substr(std::min(pos_, line_.size())));
        pos_ = line_.size();
        return s;
    }
    // A number field: up to ten characters, ended early by a blank (which
    // is consumed) or by the line's end; characters not in `collect` are
    // dropped but count towards the ten.
    std::string number(std::string_view collect) {
        std::string s;
        // Example: "12.5 3" gives "12.5" and leaves the cursor on "3"; "1a2" gives "12", with all
        // three characters counted.
        for (int n = 0; n < NumberFieldLength && pos_ < line_.size(); ++n) {
            const char c = line_[pos_++];
            if (c == ' ') break;
            if (collect.find(c) != std::string_view::npos) s += c;
        }
        return s;
    }

private:
    std::string_view line_;
    size_t pos_ = 0;
};

struct CommandName {
    std::string_view Text;
    ScriptCommandKind Kind;
};

// In the order the interpreter tests them.
constexpr std::array<CommandName, 11> Commands{{
    {"ADDFRAME", ScriptCommandKind::AddFrame},
    {"FINDCENT", ScriptCommandKind::FindCentre},
    {"ENDAPPLI", ScriptCommandKind::EndApplication},
    {"LOADSETF", ScriptCommandKind::LoadSettings},
    {"SAVESETF", ScriptCommandKind::SaveSettings},
    {"SETANGRA", ScriptCommandKind::SetAngleRange},
    {"SAVE2THS", ScriptCommandKind::SaveTwoThetaScan},
    {"SET2THST", ScriptCommandKind::SetTwoThetaStep},
    {"FITTOSTD", ScriptCommandKind::FitToStandard},
    {"SETWORKD", ScriptCommandKind::SetWorkDir},
    {"SETOUTPD", ScriptCommandKind::SetOutputDir},
}};

// A command stopped the script; the text says why. `Shown`: the user has
// already been told (by the command itself).
class ScriptStop : public std::runtime_error {
public:
    explicit ScriptStop(const std::string& text, bool shown = false)
        : std::runtime_error(text), Shown(shown) {}
    bool Shown;
};

// Strips the blanks and tabs that pad FITTOSTD's eight-character name field.
std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

// The frame size of ADDFRAME's file and the current frame's, as a refusal says them.
std::string SizesText(const std::string& path, int64_t width, int64_t height, const Workspace& ws) {
    return "the frame of " + path + " is " + std::to_string(width) + " x " + std::to_string(height) +
           ", the current frame " + std::to_string(ws.FrameWidth) + " x " + std::to_string(ws.FrameHeight) +
           "; nothing added";
}

// ADDFRAME adds a PANalytical frame (line 2 carries "PANalytical" in
// columns 10 to 20) of the current frame's size, whose pixels end the file
// after its header. Its header says what the file must hold: a file that
// holds less, more than the header's room and the pixels, or a frame of
// another size is refused before its pixels are read.
void CheckAddedFile(const Workspace& ws, const std::string& path) {
    // Only the header's room is read, so a wrong or oversized file is judged without loading its
    // pixels.
    const FileBytes head = FileBytes::ReadStart(path, TextHeaderBytes);
    std::optional<PANalyticalHeader> header;
    // A header that cannot be parsed becomes a ScriptStop naming the file, so it is reported
    // against the script line.
    try {
        header = ReadPANalyticalHeader(head.view());
    } catch (const std::exception& e) {
        throw ScriptStop("ADDFRAME: frame not read, nothing added: " + path + " (" + e.what() + ")");
    }
    if (!header) throw ScriptStop("ADDFRAME: not a PANalytical frame, nothing added: " + path);
    const PANalyticalHeader& h = *header;
    // The frame's height is the header height times its repeat count, computed in 64 bits so the
    // product cannot overflow.
    const int64_t height = int64_t{h.Height} * h.Repeat;
    if (!ws.FrameIsLoaded() || h.Width != ws.FrameWidth || height != ws.FrameHeight)
        throw ScriptStop("ADDFRAME: " + SizesText(path, h.Width, height, ws));
    // Four bytes per stored pixel of Width x Height, in 64 bits. Example: 1000 x 1000 pixels need
    // 4 000 000 bytes.
    const uint64_t pixels = 4 * static_cast<uint64_t>(h.Width) * static_cast<uint64_t>(h.Height);
    const uint64_t size = head.fileSize();
    // The file must hold the pixels plus at least the header up to HeaderEnd. size < pixels is
    // tested first, so the subtraction cannot wrap.
    if (size < pixels || size - pixels < h.HeaderEnd)
        throw ScriptStop("ADDFRAME: " + h.ShortFileText(size) + "; nothing added: " + path);
    // What comes before the pixels must also fit in the header's room; anything more means the
    // file holds more than its header describes.
    if (size - pixels > TextHeaderBytes)
        throw ScriptStop("ADDFRAME: file larger than its header says (" + std::to_string(size) + " bytes for " +
                         std::to_string(h.Width) + " x " + std::to_string(h.Height) + " pixels), nothing added: " +
                         path);
}

void AddFrame(Workspace& ws, Host& host, const ScriptCommand& c) {
    const bool subtract = c.Flags.at(0);
    const std::string& path = c.Name;
    if (!FileExists(path)) throw ScriptStop("Cannot open file " + path);
    // A line that adds nothing has failed: the later lines would save or
    // use a frame that lacks what the script meant to add.
    CheckAddedFile(ws, path);
    // The frame is read through the arithmetic reader chain. Both the read flag and the reader's
    // name are checked, so a file that another reader accepted is still refused.
    ChainResult read = RunReaderChain(ws, host, ReaderChain::Arithmetic, path);
    if (!read.Read || read.Frame.ReaderName != "ReadPANalyticalFrame")
        throw ScriptStop("ADDFRAME: frame not read, nothing added: " + path +
                         (read.Error.empty() ? std::string() : " (" + read.Error + ")"));
    const NewFrame& other = read.Frame;
    // The sizes are checked again on the frame actually read, and the pixel store must cover the
    // frame, because the loop indexes 1..FrameWidth and 1..FrameHeight.
    if (!ws.FrameIsLoaded() || other.FrameWidth != ws.FrameWidth || other.FrameHeight != ws.FrameHeight ||
        ws.FramePixels.width() < ws.FrameWidth || ws.FramePixels.height() < ws.FrameHeight)
        throw ScriptStop("ADDFRAME: " + SizesText(path, other.FrameWidth, other.FrameHeight, ws));
    for (int32_t x = 1; x <= ws.FrameWidth; ++x) {
        int32_t* column = ws.FramePixels.Intensity[x];
        const int32_t* added = other.Intensity[x];
        for (int32_t y = 1; y <= ws.FrameHeight; ++y) {
            int32_t& intensity = column[y];
            // A masked pixel stays masked, and a pixel that is masked in the added frame becomes
            // masked here too.
            if (intensity == MaskedIntensity) continue;
            const int32_t v = added[y];
            if (v == MaskedIntensity) {
                intensity = MaskedIntensity;
                continue;
            }
            // Computed in 64 bits and clamped to the 32-bit range, so INT32_MAX + 1 stays
            // INT32_MAX instead of wrapping.
            const int64_t r = subtract ? int64_t{intensity} - v : int64_t{intensity} + v;
            intensity = static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
        }
    }
    // Marks the pixels as changed before the frame view is redrawn and the 2-theta scan is rebuilt
    // from the new sums.
    ws.FramePixels.Changed();
    host.changed(View::Frame);
    N2ThetaScan1Click(ws, host);
}

void SelectCentreMethod(TForm27& form, char method) {
    bool* chosen = nullptr;
    switch (method) {
    case '1': chosen = &form.RAuto; break;
    case '2': chosen = &form.RGravity; break;
    case '3': chosen = &form.RCircle; break;
    case '4': chosen = &form.RBDBeam; break;
    // An unknown method character leaves every button as it was.
    default: return;
    }
    // All five buttons are cleared before one is set, so exactly one stays checked.
    form.RCircle = form.RSector = form.RGravity = form.RAuto = form.RBDBeam = false;
    *chosen = true;
}

// A centre field of exactly "0" stands for the centre in force; any other
// must lie in the centre's range.
std::string CentreText(const Workspace& ws, const std::string& field, bool column) {
    // The centre in force is put in the box with three decimals.
    if (field == "0") return FormatFixed(column ? ws.Xo : ws.Yo, 3);
    double value = 0;
    // Any other text must parse and lie in the column's or row's centre range, or the script
    // stops.
    if (std::string problem = RangedNumberProblem(CentreRange(column), field, value); !problem.empty())
        throw ScriptStop("FINDCENT: " + problem);
    return field;
}

void FindCentre(Workspace& ws, Host& host, const ScriptCommand& c) {
    const std::string x = CentreText(ws, c.Numbers.at(0), true);
    const std::string y = CentreText(ws, c.Numbers.at(1), false);
    TForm27& form = ws.Form27;
    form.EXoM = x;
    form.EYoM = y;
    // Choice '0' uses the typed centre as given and leaves the method buttons untouched.
    const bool typedCentre = c.Choice == '0';
    if (!typedCentre) SelectCentreMethod(form, c.Choice);
    form.CBXo = c.Flags.at(0);
    form.CBYo = c.Flags.at(1);
    form.CBInitPos = c.Flags.at(2);
    host.changed(View::Settings);
    std::string problem;
    // The search runs through a hook; a non-empty return is the reason it failed.
    if (ws.Hooks.FindCentre)
        problem = ws.Hooks.FindCentre(ws, host, typedCentre);
    else
        // Not a stop, but the run did not get what it asked for.
        ReportRunProblem(ws, host, RunProblem::Command, "FINDCENT: the centre search is not available");
    // The automatic method is selected again afterwards, whatever the line chose.
    SelectCentreMethod(form, '1');
    host.changed(View::Settings);
    // The later lines would save or use a centre that was not found.
    if (!problem.empty()) throw ScriptStop("FINDCENT: " + problem);
}

void SetAngleRange(Workspace& ws, Host& host, const ScriptCommand& c) {
    // The limits the sector dialog would take.
    if (std::string problem = SectorLimitsProblem({c.Numbers.at(0), c.Numbers.at(1), c.Numbers.at(2), c.Numbers.at(3)});
        !problem.empty())
        throw ScriptStop("SETANGRA: " + problem);
    std::array<float, 4> v{};
    for (size_t n = 0; n < v.size(); ++n) v[n] = static_cast<float>(ParseNumber(c.Numbers.at(n)));
    ws.SectorTwoTheta1 = v[0];
    ws.SectorTwoTheta2 = v[1];
    ws.SectorPsi1 = v[2];
    ws.SectorPsi2 = v[3];
    host.changed(View::Sector);
    // The 2-theta scan is rebuilt for the new sector.
    N2ThetaScan1Click(ws, host);
}

void SaveTwoThetaScan(Workspace& ws, Host& host, const ScriptCommand& c) {
    // An unknown choice keeps the layout already checked on Form13.
    switch (c.Choice) {
    case '1': CheckScanFormat(ws.Form13, ScanFormat::Xy); break;
    case '2': CheckScanFormat(ws.Form13, ScanFormat::Mdi); break;
    case '3': CheckScanFormat(ws.Form13, ScanFormat::Uxd); break;
    case '4': CheckScanFormat(ws.Form13, ScanFormat::Ths); break;
    case '5': CheckScanFormat(ws.Form13, ScanFormat::Plv); break;
    default: break;
    }
    host.changed(View::Settings);
    // Written to the current frame's path with the layout's extension, always from SectorScan.
    WriteTwoThetaScan(ws, ws.CurrentFile, ScanSource::Sector);
}

void SetTwoThetaStep(Workspace& ws, Host& host, const ScriptCommand& c) {
    const std::string& text = c.Numbers.at(0);
    // A step of 0.005 or less, 0 for example, turns the custom step off and puts the smallest
    // step, 0.005, in the box.
    if (ParseNumber(text) <= 0.005) {
        ws.FSetup.Eth2step = "0.005";
        ws.FSetup.CBth2step = false;
    } else {
        double step = 0;
        if (std::string problem = RangedNumberProblem(TwoThetaStepRange, text, step); !problem.empty())
            throw ScriptStop("SET2THST: " + problem);
        ws.FSetup.Eth2step = text;
        ws.FSetup.CBth2step = true;
    }
    host.changed(View::Settings);
}

void FitToStandard(Workspace& ws, Host& host, const ScriptCommand& c) {
    const int rounds = ParseInteger(c.Numbers.at(0));
    const std::string name = TrimRight(c.Name);
    const ScanHooks& hooks = ws.Hooks;
    // Without the hook no standard is chosen; with it, an empty or unmatched name stops the
    // script.
    if (hooks.SelectStandard) {
        if (name.empty() || !hooks.SelectStandard(ws, host, name))
            throw ScriptStop("No standard pattern matches '" + name + "'");
    }
    TForm41Fit& fit = ws.Form41Fit;
    const std::vector<bool>& f = c.Flags;
    fit.CBXo = f.at(0);
    fit.CBYo = f.at(1);
    fit.CB2theta = f.at(2);
    // The pairs exclude each other, and a later flag wins. With flags 3 and 4 both 1, only CBDSize
    // is left set. Flag 5 or 6 clears both centre boxes.
    fit.CBdistance = f.at(3);
    if (fit.CBdistance) fit.CBDSize = false;
    fit.CBDSize = f.at(4);
    if (fit.CBDSize) fit.CBdistance = false;
    fit.CBXOffset = f.at(5);
    if (fit.CBXOffset) fit.CBXo = fit.CBYo = false;
    fit.CBYoffset = f.at(6);
    if (fit.CBYoffset) fit.CBXo = fit.CBYo = false;
    fit.CBPK = f.at(7);
    fit.cbbck = f.at(8);
    host.changed(View::Settings);
    if (hooks.SelectStandard && hooks.FitToStandard) {
        // The tenth flag and the round count go to the fit hook. The fit reports its own failure,
        // so the stop is marked as already shown.
        if (!hooks.FitToStandard(ws, host, f.at(9), rounds)) throw ScriptStop("FITTOSTD: the fit failed", true);
    } else
        ReportRunProblem(ws, host, RunProblem::Command, "FITTOSTD: the standard fit is not available");
}

void SetWorkDir(Workspace& ws, Host& host, const ScriptCommand& c) {
    // The working folder must already exist; it is not created.
    if (!DirectoryExists(c.Name)) throw ScriptStop("Working folder not found: " + c.Name);
    ws.FSetup.EWorkDir = c.Name;
    host.changed(View::Settings);
}

void SetOutputDir(Workspace& ws, Host& host, const ScriptCommand& c) {
    if (!DirectoryExists(c.Name)) {
        std::error_code ec;
        // Creates the whole path, parents included. The error-code form fails without throwing,
        // and existence is checked again afterwards.
        std::filesystem::create_directories(c.Name, ec);
        if (ec || !DirectoryExists(c.Name)) throw ScriptStop("Cannot create the output folder " + c.Name);
    }
    ws.FSetup.EOutputdir = c.Name;
    // Both the box and OutputDir are set, so the writers use the new folder at once.
    ws.OutputDir = c.Name;
    host.changed(View::Settings);
}

void ReportScriptStop(Workspace& ws, Host& host, const std::string& fileName, size_t lineNumber,
                      const std::string& reason, bool shown) {
    // ScriptFailed records that a script stopped. The reason is reported with the script's name
    // and line, which is 0 when the file itself could not be read.
    ws.ScriptFailed = 1;
    ReportRunProblem(ws, host, RunProblem::Command,
                     "Script stopped: " + reason + " (script " + fileName + ", line " +
                         std::to_string(lineNumber) + ")",
                     !shown);
}

// Runs one command; false when it ends the script. A command that may
// change or draw the frame first works out what an unwatched run left for
// later (its display maximum) on the frame as it is.
bool RunCommand(Workspace& ws, Host& host, const ScriptCommand& c) {
    switch (c.Kind) {
    case ScriptCommandKind::Unknown: break;
    case ScriptCommandKind::AddFrame:
        SettleDisplayMaximum(ws, host);
        AddFrame(ws, host, c);
        break;
    case ScriptCommandKind::FindCentre:
        SettleDisplayMaximum(ws, host);
        FindCentre(ws, host, c);
        break;
    case ScriptCommandKind::EndApplication:
        // Ends through the host once this step has returned: the script may
        // run inside the loading worker's hand-over. A list from the command
        // line still gives every later frame its script, and ends after it.
        if (!(ws.CommandLineRun && ws.ListFileRead)) ws.BatchRunning = 0;
        ws.EndAsked = true;
        // Returning false stops the loop from reading further lines.
        host.requestExit(RunExitStatus(ws));
        return false;
    case ScriptCommandKind::LoadSettings:
        SettleDisplayMaximum(ws, host);
        ws.Form20.CBFSettings = c.Flags.at(0);
        host.changed(View::Settings);
        // A failed load stops the script, marked as already shown to the user.
        if (!LoadSettingsFile(ws, host, c.Name)) throw ScriptStop("Settings not loaded from " + c.Name, true);
        break;
    case ScriptCommandKind::SaveSettings: SaveSettingsFile(ws, c.Name); break;
    case ScriptCommandKind::SetAngleRange: SetAngleRange(ws, host, c); break;
    case ScriptCommandKind::SaveTwoThetaScan: SaveTwoThetaScan(ws, host, c); break;
    case ScriptCommandKind::SetTwoThetaStep: SetTwoThetaStep(ws, host, c); break;
    case ScriptCommandKind::FitToStandard:
        SettleDisplayMaximum(ws, host);
        FitToStandard(ws, host, c);
        break;
    case ScriptCommandKind::SetWorkDir: SetWorkDir(ws, host, c); break;
    case ScriptCommandKind::SetOutputDir: SetOutputDir(ws, host, c); break;
    }
    return true;
}

} // namespace

ScriptCommand ParseScriptLine(std::string_view line) {
    ScriptCommand c;
    LineCursor in(line);
    // The first eight characters, upper-cased, select the command. A line whose first eight
    // characters match none stays Unknown, and RunCommand ignores it.
    c.Command = in.take(8);
    for (char& ch : c.Command) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Every entry is compared, and the names differ, so at most one matches.
    for (const CommandName& command : Commands)
        if (c.Command == command.Text) c.Kind = command.Kind;
    // Unknown lines and ENDAPPLI read no fields.
    if (c.Kind == ScriptCommandKind::Unknown || c.Kind == ScriptCommandKind::EndApplication) return c;
    // Skips the separator after the command name.
    in.skip();
    switch (c.Kind) {
    case ScriptCommandKind::AddFrame:
    case ScriptCommandKind::LoadSettings:
        // Layout: a flag in column 10, a separator, then the file name up to the line's end.
        c.Flags.push_back(in.flag());
        in.skip();
        c.Name = in.rest();
        break;
    case ScriptCommandKind::SaveSettings:
    case ScriptCommandKind::SetWorkDir:
    case ScriptCommandKind::SetOutputDir:
        c.Name = in.rest();
        break;
    case ScriptCommandKind::FindCentre:
        // Two ten-character signed numbers, each of which may end early at a blank, then a method
        // character and three flags, each after a separator.
        c.Numbers.push_back(in.number(SignedDecimal));
        c.Numbers.push_back(in.number(SignedDecimal));
        c.Choice = in.take();
        for (int n = 0; n < 3; ++n) {
            in.skip();
            c.Flags.push_back(in.flag());
        }
        break;
    case ScriptCommandKind::SetAngleRange:
        for (int n = 0; n < 4; ++n) c.Numbers.push_back(in.number(Decimal));
        break;
    case ScriptCommandKind::SaveTwoThetaScan:
        c.Choice = in.take();
        break;
    case ScriptCommandKind::SetTwoThetaStep:
        c.Numbers.push_back(in.number(Decimal));
        break;
    case ScriptCommandKind::FitToStandard:
        // An eight-character name, nine flags each after a separator, another separator, a round
        // count, then a tenth flag right after the count's closing blank.
        c.Name = in.take(8);
        for (int n = 0; n < 9; ++n) {
            in.skip();
            c.Flags.push_back(in.flag());
        }
        in.skip();
        c.Numbers.push_back(in.number(Digits));
        c.Flags.push_back(in.flag());
        break;
    default: break;
    }
    return c;
}

std::string ScriptFileProblem(const std::string& path) {
    // The text check comes first, then the size limit that RunScriptFile reads under.
    if (std::string problem = TextFileProblem(path, "script"); !problem.empty()) return problem;
    return FileSizeProblem(path, MaxScriptFileBytes);
}

ScriptEnd RunScriptFile(Workspace& ws, Host& host, const std::string& fileName) {
    // A missing file is not reported here; the caller gets Missing.
    if (!FileExists(fileName)) return ScriptEnd::Missing;
    FileBytes text;
    try {
        text = FileBytes::Read(fileName, MaxScriptFileBytes);
    } catch (const std::exception& e) {
        ReportScriptStop(ws, host, fileName, 0, e.what(), false);
        return ScriptEnd::Failed;
    }
    ScriptEnd end = ScriptEnd::Completed;
    size_t n = 0;
    ForEachTextLine(text.view(), [&](std::string_view line) {
        // n counts every line, blank and unknown ones included, so each report names the line as
        // numbered in the file.
        ++n;
        const ScriptCommand command = ParseScriptLine(line);
        try {
            if (RunCommand(ws, host, command)) return true;
            end = ScriptEnd::EndedProgram;
        } catch (const ScriptStop& e) {
            ReportScriptStop(ws, host, fileName, n, e.what(), e.Shown);
            end = ScriptEnd::Failed;
        } catch (const std::exception& e) {
            ReportScriptStop(ws, host, fileName, n, e.what(), false);
            end = ScriptEnd::Failed;
        }
        return false;
    });
    return end;
}

void RunScriptCommand(Workspace& ws, Host& host) {
    // ScriptLoaded is cleared first, so nothing counts as loaded when there is no frame, no file
    // list or no script file.
    ws.ScriptLoaded = 0;
    if (!ws.FrameIsLoaded() || ws.FileList.empty()) return;
    ws.ScriptFile = ws.Form20.EScript;
    if (!FileExists(ws.ScriptFile)) {
        host.message("Please select a script file to process !");
        return;
    }
    // Set before the run, because SelectFrameScript switches to per-frame scripts only while
    // ScriptLoaded is set.
    ws.ScriptLoaded = 1;
    RunScriptFile(ws, host, ws.ScriptFile);
}

void LoadScriptCommand(Workspace& ws, Host& host) {
    // Cleared first, so a cancelled dialog leaves no script loaded.
    ws.ScriptFile.clear();
    ws.ScriptLoaded = 0;
    const std::vector<std::string> chosen =
        host.askOpenFileNames("Script files (*.txt)|*.txt|All files (*.*)|*.*", false);
    if (chosen.empty()) return;
    ws.Form20.EScript = chosen.front();
    ws.ScriptFile = chosen.front();
    ws.ScriptLoaded = 1;
    host.changed(View::Settings);
}

std::string SelectFrameScript(Workspace& ws, int32_t k) {
    // An index outside ScriptList, an empty entry or no loaded script keeps the current script and
    // returns no problem.
    if (!ws.ScriptLoaded || k < 0 || k >= static_cast<int32_t>(ws.ScriptList.size())) return {};
    const std::string& script = ws.ScriptList[k];
    if (script.empty()) return {};
    // A per-frame script that fails the checks is returned as the problem, and the current script
    // is kept.
    if (std::string problem = ScriptFileProblem(script); !problem.empty()) return problem;
    ws.ScriptFile = script;
    ws.Form20.EScript = script;
    return {};
}

ScriptEnd RunFrameScript(Workspace& ws, Host& host) {
    // Runs whatever SelectFrameScript or the loaders last left in ScriptFile.
    return RunScriptFile(ws, host, ws.ScriptFile);
}

} // namespace orv
