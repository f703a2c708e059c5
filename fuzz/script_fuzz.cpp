// Scripts run on a small loaded frame. Names in a script are kept inside a
// private folder (no path separators), so the commands that write files and
// make folders write nowhere else. Beside the frame lie two PANalytical
// frames of its size for ADDFRAME, one whole ("p.txt") and one a byte short
// ("q.txt").
#include "../tools/format_fixture_writers.h"
#include "fuzz_workspace.h"
#include "workspace/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orv;
    const std::string_view text = fuzzing::Text(data, size);
    // The script's names are taken from the current folder: the private one
    // while it runs (the fuzzer's own corpus paths are relative).
    fuzzing::InPrivateFolder(text, [&] {
        // One workspace for the whole run (making one costs more than most
        // scripts): each input starts on the small frame loaded anew, with
        // the settings earlier scripts left.
        static Workspace ws;
        RecordingHost host;
        host.Unattended = true;
        if (!fuzzing::LoadSmallFrame(ws, host, "f.orv")) std::abort();
        static const std::string added = fixtures::WritePANalyticalFrame(fixtures::Pattern(32, 32, 1000), "0.1", "0.1",
                                                                         "100", "0", "1.5", "16", "16");
        WriteFileAtomically("p.txt", added);
        WriteFileAtomically("q.txt", added.substr(0, added.size() - 1));
        WriteFileAtomically("s.txt", std::string(text));
        RunScriptFile(ws, host, "s.txt");
    });
    return 0;
}
