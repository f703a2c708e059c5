#!/bin/bash
# Times whole runs on inputs that say more than they hold: a 2 GiB script
# and a 2 GiB list whose first 64 KiB are text, an ADDFRAME of a 2 GiB file
# whose header says 512 x 512, and a batch with a valid 12000 x 12000
# background frame beside a 512 x 512 frame (all sparse files).
#
#   bench/oversized_inputs.sh BUILD_DIR [SOURCE_DIR] [RUNS]
#
# BUILD_DIR holds `orvantide` and `liborv_core.a`; SOURCE_DIR the tree they
# were built from (default: this one), whose headers the background driver
# is compiled against. Prints wall time, peak resident memory and the exit
# status of each run.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/oversized_inputs.sh BUILD_DIR [SOURCE_DIR] [RUNS]}" && pwd)
source=$(cd "${2:-$here}" && pwd)
runs=${3:-3}
work=$(mktemp -d /tmp/orv-oversized-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'EOF'
import math, struct
side = 512
frame = struct.pack("<9i", 12345, 7093, 0, 600000, 300000, side, side, side * 5000, side * 5000)
frame += b"".join(struct.pack("<i", 100 + (900 if abs(math.hypot(x - side / 2, y - side / 2) - side / 4) < 1.5 else 0))
                  for y in range(1, side + 1) for x in range(1, side + 1))
open("f512.orv", "wb").write(frame)
def text(line):
    t = ""
    while len(t) < 65536:
        t += line
    return t.encode()
open("s_big.txt", "wb").write(text("SET2THST 0.02 \r\n"))
open("l_big.lst", "wb").write(b"FILE f512.orv\r\n" + text("# a list of frames\r\n"))
lines = ["-"] * 23
lines[1] = "Producer PANalytical image"
lines[4], lines[5], lines[6] = "PixelWidth =0.1", "PixelHeight=0.1", "Radius=240.0"
lines[8], lines[9], lines[15] = "Exposure = 10", "Frames = 1", "2Theta = 35.5"
lines[17], lines[18], lines[19] = "Wavelength=1.5406", "BeamCentre X =256", "BeamCentre Y =256"
lines[21], lines[22] = "Width=512", "Heigh=512"
open("p_big.txt", "wb").write("".join(l + "\r\n" for l in lines).encode())
open("add.txt", "wb").write(b"ADDFRAME 0 p_big.txt\r\nENDAPPLI\r\n")
open("big.bck", "wb").write(struct.pack("<ii", 12000, 12000))
EOF
truncate -s 2G s_big.txt l_big.lst p_big.txt
truncate -s $((8 + 4 * 12000 * 12000)) big.bck

cat > background.cpp <<'EOF'
// One frame opened, "Background" ticked, the batch run.
#include <cstdio>
#include "formats/batch_worker.h"
#include "workspace/host.h"
#include "workspace/main_commands.h"
#include "workspace/workspace.h"
int main(int argc, char** argv) {
    if (argc < 3) return 2;
    orv::Workspace ws;
    orv::RecordingHost host;
    host.Unattended = true;
    orv::OpenFiles(ws, {argv[1]});
    ws.FSetup.CBBack = true;
    ws.FSetup.EBack = argv[2];
    orv::TBatchThread::Execute(ws, host);
    for (const auto& m : host.messages) std::fprintf(stderr, "%s\n", m.c_str());
    return 0;
}
EOF
g++ -std=c++20 -O2 -I "$source/src" background.cpp "$build/liborv_core.a" -lpthread -o background

timed() {
    local name=$1
    shift
    for ((k = 1; k <= runs; ++k)); do
        mkdir -p home
        ORVANTIDE_HOME="$work/home" QT_QPA_PLATFORM=offscreen \
            /usr/bin/time -f "$name: %e s %M KB status %x" "$@" > /dev/null 2> err.txt || true
        tail -n 1 err.txt
        rm -rf home
    done
}
timed "2 GiB script" "$build/orvantide" f512.orv s_big.txt
timed "2 GiB list" "$build/orvantide" l_big.lst
timed "ADDFRAME of 2 GiB" "$build/orvantide" f512.orv add.txt
timed "12000 x 12000 background" ./background f512.orv big.bck
