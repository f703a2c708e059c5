/*
 * Builds the text of scan exports, writes it to files, and reads a ".ths" scan back.
 * CheckedScanFormat and ScanFormatExtension pick the layout and extension from the FileFormat
 * window's radio buttons. TwoThetaScanLines turns SectorScan or FrameProfileCopy into lines for
 * that layout, and WriteTwoThetaScan refuses a name that is a frame in use before writing them.
 * FileFormatOK drives the interactive save through AskScanFileName and then clears FromThetaScan,
 * so a later Requester save takes FrameProfileCopy unless the scan window asks again. The psi and
 * d-spacing writers build their own headers and write to OutputDir under the current frame's file
 * name.
 */
#include "workspace/scan_writers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "workspace/host.h"
#include "base/numbers.h"
#include "workspace/run_report.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

namespace orv {

namespace {

// The date ("%Y-%m-%d") or time ("%H:%M:%S") of a file header: fixed
// numeric forms, so that the header never depends on the user's locale.
std::string LocalTimeText(std::time_t now, const char* format) {
    // Zero-initialised; localtime_r fills this caller-owned struct instead of a shared static one,
    // so concurrent callers cannot overwrite each other's result.
    std::tm t{};
    localtime_r(&now, &t);
    // 32 bytes hold the longest format used here, "%Y-%m-%d %H:%M:%S", which gives 19 characters
    // for a four-digit year.
    char buf[32];
    std::strftime(buf, sizeof buf, format, &t);
    return buf;
}

std::string DateText(std::time_t now) { return LocalTimeText(now, "%Y-%m-%d"); }

// The last bin in use of a row, never beyond the row.
int32_t LastPoint(int32_t points) { return std::clamp(points, 0, MaxScanPoints); }

// The four header lines of ".plv" and ".ths".
std::vector<std::string> DescriptionHeader(const Workspace& ws) {
    return {ws.CurrentFile + "; Center at " + ws.Form23.EXo + ", " + ws.Form23.EYo +
                ws.FSetup.EExperiment + "; " + ws.Form28.Ediffractometer + "; " + ws.Form28.EUser,
            FormatFixedWidth(ws.SectorScan[0].TwoTheta, 5, 3), FormatFixedWidth(ws.TwoThetaStep, 5, 3),
            FormatFixedWidth(ws.Landa, 5, 4)};
}

// The psi bins of a psi step: round(360 / step), 0 for no step, never
// beyond the psi scan.
int32_t PsiBins(float psiStep) {
    // Written as !(step > 0) so that a NaN step gives no bins, just as zero or a negative step
    // does.
    if (!(psiStep > 0)) return 0;
    // Example: a step of 5 gives 72, and the writer's loop then runs k = 0..72, which is 73 rows
    // from 0 to 360 degrees. The upper clamp keeps k below PsiScanLength.
    return std::clamp(RoundToInt(360.0 / psiStep), 0, PsiScanLength - 1);
}

std::string OutputFileName(const Workspace& ws, const std::string& extension) {
    // Only the frame's file name is kept, so the file lands in OutputDir whatever folder the frame
    // came from.
    return JoinPath(ws.OutputDir, FileNameOnly(ws.CurrentFile) + extension);
}

} // namespace

double DSpacing(double landa, double twoTheta) {
    // Avoids dividing by sin 0 at 2-theta = 0, and gives 0 rather than a negative d for negative
    // angles.
    if (twoTheta <= 0) return 0;
    // 2-theta is in degrees and is halved, hence pi/360. Example: Landa 1.5406 at 2-theta 30 gives
    // 1.5406 / (2 sin 15°) ≈ 2.976.
    return landa / (2.0 * std::sin(twoTheta * std::numbers::pi / 360.0));
}

ScanFormat CheckedScanFormat(const TForm13& form) {
    // Tested in this order, so when more than one button is set the first one wins. With none set,
    // or only RB2Column set, the layout is ".xy".
    if (form.RB1Column) return ScanFormat::Plv;
    if (form.RB3Column) return ScanFormat::Ths;
    if (form.RBJade) return ScanFormat::Mdi;
    if (form.RBBruker) return ScanFormat::Uxd;
    return ScanFormat::Xy;
}

void CheckScanFormat(TForm13& form, ScanFormat format) {
    // Every button is written, so exactly one ends up set, and it is the one CheckedScanFormat
    // reads back.
    form.RB1Column = format == ScanFormat::Plv;
    form.RB2Column = format == ScanFormat::Xy;
    form.RB3Column = format == ScanFormat::Ths;
    form.RBJade = format == ScanFormat::Mdi;
    form.RBBruker = format == ScanFormat::Uxd;
}

std::string ScanFormatExtension(ScanFormat format) {
    switch (format) {
    case ScanFormat::Plv: return ".plv";
    case ScanFormat::Xy: return ".xy";
    case ScanFormat::Ths: return ".ths";
    case ScanFormat::Mdi: return ".mdi";
    case ScanFormat::Uxd: return ".uxd";
    }
    // Reached only for a value outside the five enumerators; it falls back to ".xy", the same
    // default CheckedScanFormat uses.
    return ".xy";
}

std::vector<std::string> TwoThetaScanLines(const Workspace& ws, ScanFormat format, ScanSource source,
                                           std::time_t now) {
    const int32_t sectorLast = LastPoint(ws.SectorScanPoints);
    const ProfileRow& sector = ws.SectorScan;
    // FromThetaScan turns a Requester source into SectorScan; a Sector source always takes
    // SectorScan.
    const bool fromSector = source == ScanSource::Sector || ws.FromThetaScan;
    // Only the Xy, Plv and Ths layouts read `data`. Mdi and Uxd always read `sector`, and so does
    // every header.
    const ProfileRow& data = fromSector ? ws.SectorScan : ws.FrameProfileCopy;
    const int32_t dataLast = fromSector ? sectorLast : LastPoint(ws.ScanPoints);

    std::vector<std::string> lines;
    switch (format) {
    case ScanFormat::Xy:
        // One row per point: 2-theta in 11 characters with 9 decimals, a blank, then the intensity
        // with one decimal.
        for (int32_t k = 0; k <= dataLast; ++k)
            lines.push_back(FormatFixedWidth(data[k].TwoTheta, 11, 9) + " " + FormatFixed(data[k].Intensity, 1));
        break;
    case ScanFormat::Plv:
        lines = DescriptionHeader(ws);
        // Intensities only, 12 characters each; each point's 2-theta follows from the header's
        // first 2-theta and step.
        for (int32_t k = 0; k <= dataLast; ++k) lines.push_back(FormatFixedWidth(data[k].Intensity, 12, 3));
        break;
    case ScanFormat::Ths:
        lines = DescriptionHeader(ws);
        lines.push_back("DATA");
        for (int32_t k = 0; k <= dataLast; ++k)
            lines.push_back(FormatFixedWidth(data[k].TwoTheta, 12, 3) +
                            FormatFixedWidth(DSpacing(ws.Landa, data[k].TwoTheta), 12, 3) +
                            FormatFixedWidth(data[k].Intensity, 12, 3));
        break;
    case ScanFormat::Mdi: {
        lines.push_back(LocalTimeText(now, "%Y-%m-%d %H:%M:%S") + " Orvantide 4.1");
        // Start, step, wavelength, end 2-theta and the point count, which is the last index + 1:
        // bins 0..499 give 500.
        lines.push_back(FormatFixed(sector[0].TwoTheta, 3) + " " + FormatFixed(ws.TwoThetaStep, 3) + " 1 US " +
                        FormatFixed(ws.Landa, 5) + " " + FormatFixed(sector[sectorLast].TwoTheta, 3) + " " +
                        std::to_string(sectorLast + 1));
        // Points 0..last, eight to a line; the last line holds what is left.
        std::string line;
        for (int32_t k = 0; k <= sectorLast; ++k) {
            // Intensities are written as whole thousandths in 12-character fields: 12.3456 becomes
            // 12346.
            line += FormatIntWidth(RoundToInt64(1000.0 * sector[k].Intensity), 12);
            // k % 8 == 7 closes a line after its eighth value. Example: last = 19 gives lines of
            // 8, 8 and 4 values.
            if (k % 8 == 7 || k == sectorLast) {
                lines.push_back(line);
                line.clear();
            }
        }
        break;
    }
    case ScanFormat::Uxd:
        lines = {";",
                 "_SAMPLE=" + ws.CurrentFile,
                 "_DATEMEASURED=" + DateText(now),
                 "_WL_UNIT=A",
                 "_WL1=" + FormatFixed(ws.Landa, 6),
                 "; (Data for Range number 1)",
                 "_STEPSIZE=" + FormatFixed(ws.TwoThetaStep, 6),
                 "_START=" + FormatFixed(sector[0].TwoTheta, 3),
                 "_COUNTS"};
        // Each count goes on its own line after a tab, with three decimals.
        for (int32_t k = 0; k <= sectorLast; ++k) lines.push_back("\t" + FormatFixed(sector[k].Intensity, 3));
        break;
    }
    return lines;
}

std::string WriteTwoThetaScan(const Workspace& ws, const std::string& basePath, ScanSource source,
                              std::time_t now) {
    const ScanFormat format = CheckedScanFormat(ws.Form13);
    // The extension is added before the overwrite check, so the check sees the name that is
    // actually written.
    const std::string name = WithExtension(basePath, ScanFormatExtension(format));
    // Throws before anything is written when the name is a frame in use.
    RefuseFrameOverwrite(ws, name);
    WriteTextLines(name, TwoThetaScanLines(ws, format, source, now));
    return name;
}

std::string WritePsiScanFile(const Workspace& ws) {
    std::vector<std::string> lines{
        ws.CurrentFile + "; " + ws.FSetup.EExperiment,
        "Psi Scan sector using 2Theta = " + FormatFixedWidth(ws.SectorTwoTheta1, 5, 3) + "  to  " +
            FormatFixedWidth(ws.SectorTwoTheta2, 5, 3),
        "landa = " + FormatFixedWidth(ws.Landa, 5, 4)};
    // n is the last bin index, so the loop writes n + 1 rows, including the closing 360-degree
    // row.
    const int32_t n = PsiBins(ws.PsiStep);
    for (int32_t k = 0; k <= n; ++k)
        lines.push_back(FormatFixedWidth(static_cast<double>(k) * ws.PsiStep, 5, 3) + "   " +
                        FormatFixedWidth(ws.PsiScanData[k], 8, 3));
    const std::string name = OutputFileName(ws, ".PSS");
    RefuseFrameOverwrite(ws, name);
    WriteTextLines(name, lines);
    return name;
}

std::string WriteDSpacingFile(const Workspace& ws) {
    std::vector<std::string> lines{ws.CurrentFile + "; " + ws.FSetup.EExperiment,
                                   "landa = " + FormatFixedWidth(ws.Landa, 5, 4), "Psi angle    d-spacing"};
    // The d-spacing table's own rows: the psi scan's step is another's.
    const DSpacingTable& table = ws.DSpacingData;
    // Count is clamped to the table's storage: a Count above D's size writes only the rows that
    // exist, and one below 0 writes none.
    const int32_t n = std::clamp<int32_t>(table.Count, 0, static_cast<int32_t>(table.D.size()));
    for (int32_t k = 0; k < n; ++k)
        lines.push_back(FormatFixedWidth(static_cast<double>(k) * table.Step, 5, 3) + "   " +
                        FormatFixedWidth(table.D[static_cast<size_t>(k)], 5, 3));
    const std::string name = OutputFileName(ws, ".DSP");
    RefuseFrameOverwrite(ws, name);
    WriteTextLines(name, lines);
    return name;
}

std::optional<std::string> AskScanFileName(Host& host, const std::string& proposed, const std::string& filter,
                                           const std::string& extension) {
    // The dialog does not confirm overwriting, because the typed name may still lack the
    // extension; existence is checked below, after WithExtension.
    const std::optional<std::string> chosen = host.askSaveFileNameUnconfirmed(proposed, filter);
    if (!chosen) return std::nullopt;
    const std::string name = WithExtension(*chosen, extension);
    if (FileExists(name) && !host.confirm(FileNameOnly(name) + " already exists. Do you want to replace it?"))
        return std::nullopt;
    return name;
}

void FileFormatOK(Workspace& ws, Host& host) {
    const std::string extension = ScanFormatExtension(CheckedScanFormat(ws.Form13));
    // The name the file will have, not the frame's own (which it would replace).
    const auto chosen = AskScanFileName(
        host, ProposedSaveName(ws.CurrentFile, extension),
        "2ThetaScan files (*.xy;*.ths; *.plv; *.mdi; *.uxd)|*.XY;*.THS;*.PLV;*.MDI;*.UXD|All files (*.*)|*.*", extension);
    if (chosen) {
        try {
            // The source and time take their defaults: Requester and the current time.
            WriteTwoThetaScan(ws, *chosen);
        } catch (const FileError& e) {
            host.message(e.what());
        }
    }
    // Also cleared after a cancelled dialog or a failed write, so FromThetaScan lasts for one save
    // request only.
    ws.FromThetaScan = 0;
}

TwoThetaScanFile ReadTwoThetaScanFile(const std::string& path) {
    // The read is capped at MaxThsFileBytes, so an oversized file is refused before any parsing.
    return ParseTwoThetaScanFile(ReadTextLines(path, MaxThsFileBytes));
}

TwoThetaScanFile ParseTwoThetaScanFile(const std::vector<std::string>& lines) {
    // A header line the file lacks reads as an empty string instead of indexing past the vector.
    auto headerLine = [&](size_t n) -> const std::string& {
        static const std::string empty;
        return n < lines.size() ? lines[n] : empty;
    };
    TwoThetaScanFile scan;
    scan.Description = headerLine(0);
    scan.FirstTwoTheta = ParseNumber(headerLine(1));
    scan.TwoThetaStep = ParseNumber(headerLine(2));
    scan.Landa = ParseNumber(headerLine(3));
    auto field = [](const std::string& line, size_t from, size_t length) {
        return from < line.size() ? line.substr(from, length) : std::string();
    };
    for (size_t n = 5; n < lines.size() && scan.Points.size() < static_cast<size_t>(ProfileLength); ++n) {
        const std::string& line = lines[n];
        // A line of only blanks and tabs is skipped and adds no point.
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        ProfilePoint p;
        // field() gives an empty text when the line ends before the column, and substr shortens a
        // field the line cuts off. The d column (13-24) is not read.
        p.TwoTheta = static_cast<float>(ParseNumber(field(line, 0, 12)));
        p.Intensity = static_cast<float>(ParseNumber(field(line, 24, 12)));
        scan.Points.push_back(p);
    }
    return scan;
}

} // namespace orv
