/*
 * Checks the writers that save scans: the two-theta scan in the xy, plv, ths, mdi and uxd layouts,
 * the psi-scan and d-spacing files, and the save-dialog flow around them. MakeKnownScan fills the
 * sector scan with ten fixed points and pins the time zone, and FixedTime fixes the clock, so
 * written headers match golden files byte for byte. Before each write, CheckScanFormat picks the
 * layout through the Form13 buttons. ScanSource and the FromThetaScan flag decide which scan is
 * written. FileFormatOK uses the host's save and confirm answers to settle the file name, and it
 * clears that flag.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "scan_support.h"
#include "test_support.h"
#include "workspace/host.h"
#include "base/numbers.h"
#include "workspace/scan_writers.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

using namespace orv;
using namespace orv::test;

namespace {

// 2024-03-05 14:07:09 UTC.
constexpr std::time_t FixedTime = 1709647629;

// Golden files live in the scans folder of the test data, and tests compare whole file contents
// against them.
std::string Golden(const std::string& name) { return ReadWholeFile(DataFile("scans/" + name)); }

// The small known scan of the golden files: ten points from 10 degrees in
// steps of 0.5.
void MakeKnownScan(Workspace& ws) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The output names below, frame1.tif.ths and frame1.tif.PSS, take the last part of this path.
    ws.CurrentFile = "/data/run7/frame1.tif";
    ws.Form23.EXo = "150.400";
    ws.Form23.EYo = "120.600";
    // The wavelength appears in the mdi header as 0.70930 and is read back from the ths file.
    ws.Landa = 0.7093;
    ws.TwoThetaStep = 0.5f;
    ws.MinTwoTheta = 10;
    // SectorScanPoints is the last index, not the count: 9 means points 0..9, ten in all, as the
    // read-back test expects.
    ws.SectorScanPoints = 9;
    // The values mix fractions, a seven-digit number, a negative and whole numbers to cover the
    // number formats. In mdi, 1234.5 is written as 1234500, scaled by a thousand.
    const float intensity[] = {1234.5f, 250.625f, 3000000.0f, 0.125f, 87.875f, -2.5f, 42, 19.5f, 7.375f, 100};
    for (int k = 0; k <= 9; ++k) {
        ws.SectorScan[k].TwoTheta = 10 + 0.5f * k;
        ws.SectorScan[k].Intensity = intensity[k];
        ws.SectorScan[k].Count = 10;
    }
    // Whatever lies beyond the scan's last point is not written.
    ws.SectorScan[10].TwoTheta = 15;
    ws.SectorScan[10].Intensity = 555;
}

// Selects the layout, writes to "scan" at FixedTime and returns the contents of the path
// WriteTwoThetaScan reports, which carries the layout's extension.
std::string WriteIn(const TempDir& dir, Workspace& ws, ScanFormat format, ScanSource source) {
    CheckScanFormat(ws.Form13, format);
    return ReadWholeFile(WriteTwoThetaScan(ws, dir.file("scan"), source, FixedTime));
}

} // namespace

TEST(WriterScanFilesTest, EachTwoThetaLayoutMatchesItsGoldenFileByteForByte) {
    TempDir dir;
    Workspace ws;
    MakeKnownScan(ws);
    // Each layout is written under the same base name, so the file checked after it, named like
    // its golden file, proves the right extension was appended.
    for (auto [format, golden] : {std::pair{ScanFormat::Xy, "scan.xy"}, std::pair{ScanFormat::Plv, "scan.plv"},
                                  std::pair{ScanFormat::Ths, "scan.ths"}, std::pair{ScanFormat::Mdi, "scan.mdi"},
                                  std::pair{ScanFormat::Uxd, "scan.uxd"}}) {
        EXPECT_EQ(WriteIn(dir, ws, format, ScanSource::Sector), Golden(golden)) << golden;
        EXPECT_TRUE(FileExists(dir.file(golden))) << golden;
    }
}

TEST(WriterScanFilesTest, WindowSaveWritesTheSectorScanAndOtherwiseTheFrameProfile) {
    TempDir dir;
    Workspace ws;
    MakeKnownScan(ws);
    // The whole-frame profile: other 2-theta values and intensities, more points.
    ws.ScanPoints = 2;
    // ScanPoints 2 gives three profile points, at 20, 21 and 22 degrees. Each differs from every
    // sector point, so the output shows which scan was taken.
    for (int k = 0; k <= 2; ++k) {
        ws.FrameProfileCopy[k].TwoTheta = 20.0f + k;
        ws.FrameProfileCopy[k].Intensity = 5.0f * (k + 1);
    }
    // With FromThetaScan set, a requester save writes the sector scan. Cleared, it writes the
    // frame profile, here as xy lines with nine and one decimals ending in CR LF.
    ws.FromThetaScan = 1;
    EXPECT_EQ(WriteIn(dir, ws, ScanFormat::Xy, ScanSource::Requester), Golden("scan.xy"));
    ws.FromThetaScan = 0;
    EXPECT_EQ(WriteIn(dir, ws, ScanFormat::Xy, ScanSource::Requester),
              "20.000000000 5.0\r\n21.000000000 10.0\r\n22.000000000 15.0\r\n");
    // The header's first 2-theta still comes from the sector scan.
    CheckScanFormat(ws.Form13, ScanFormat::Plv);
    std::vector<std::string> plv = ReadTextLines(WriteTwoThetaScan(ws, dir.file("p"), ScanSource::Requester));
    ASSERT_EQ(plv.size(), 4u + 3u);
    EXPECT_EQ(plv[1], "10.000");
    EXPECT_EQ(plv[4], "       5.000");
    // ".mdi" and ".uxd" always take the sector scan; so does a script save.
    EXPECT_EQ(WriteIn(dir, ws, ScanFormat::Mdi, ScanSource::Requester), Golden("scan.mdi"));
    EXPECT_EQ(WriteIn(dir, ws, ScanFormat::Ths, ScanSource::Sector), Golden("scan.ths"));
}

TEST(WriterScanFilesTest, HeaderLineCountsAndAnEmptyScan) {
    Workspace ws;
    MakeKnownScan(ws);
    // A last index of zero still leaves point 0. Each layout writes one data line after its
    // header: no header lines for xy, four for plv, five for ths and two for mdi.
    ws.SectorScanPoints = 0;
    EXPECT_EQ(TwoThetaScanLines(ws, ScanFormat::Xy, ScanSource::Sector, FixedTime).size(), 1u);
    EXPECT_EQ(TwoThetaScanLines(ws, ScanFormat::Plv, ScanSource::Sector, FixedTime).size(), 5u);
    EXPECT_EQ(TwoThetaScanLines(ws, ScanFormat::Ths, ScanSource::Sector, FixedTime).size(), 6u);
    // The mdi parameter line ends with the count of values. Start and end 2-theta are both 10.000
    // here, as the scan has one point.
    std::vector<std::string> mdi = TwoThetaScanLines(ws, ScanFormat::Mdi, ScanSource::Sector, FixedTime);
    ASSERT_EQ(mdi.size(), 3u);
    EXPECT_EQ(mdi[1], "10.000 0.500 1 US 0.70930 10.000 1");   // one point follows
    EXPECT_EQ(mdi[2], "     1234500");
}

TEST(WriterScanFilesTest, MdiWritesEveryPointEightToALine) {
    Workspace ws;
    MakeKnownScan(ws);
    // Intensities 0..13 make the scaled values 0, 1000, ... 13000 easy to spot in their columns.
    for (int k = 0; k <= 13; ++k) ws.SectorScan[k].Intensity = static_cast<float>(k);
    // A last index of 13 means fourteen values: eight on the first data line and six on the
    // second.
    ws.SectorScanPoints = 13;
    std::vector<std::string> mdi = TwoThetaScanLines(ws, ScanFormat::Mdi, ScanSource::Sector, FixedTime);
    ASSERT_EQ(mdi.size(), 4u);
    EXPECT_EQ(mdi[1].substr(mdi[1].rfind(' ') + 1), "14");   // the count of the values that follow
    EXPECT_EQ(mdi[2], "           0        1000        2000        3000        4000        5000        6000        7000");
    EXPECT_EQ(mdi[3], "        8000        9000       10000       11000       12000       13000");
    ws.SectorScanPoints = 15;   // exactly two full lines
    EXPECT_EQ(TwoThetaScanLines(ws, ScanFormat::Mdi, ScanSource::Sector, FixedTime).size(), 4u);
}

TEST(WriterScanFilesTest, ThsPointAtZeroHasNoDSpacing) {
    Workspace ws;
    MakeKnownScan(ws);
    // A ths line holds 2-theta, d-spacing and intensity. At 2-theta zero, the d column is written
    // as 0.000.
    ws.SectorScan[0].TwoTheta = 0;
    EXPECT_EQ(TwoThetaScanLines(ws, ScanFormat::Ths, ScanSource::Sector, FixedTime)[5],
              "       0.000       0.000    1234.500");
}

TEST(WriterScanFilesTest, ExtensionIsAppendedUnlessTheNameEndsInIt) {
    TempDir dir;
    Workspace ws;
    MakeKnownScan(ws);
    CheckScanFormat(ws.Form13, ScanFormat::Xy);
    // A name that already ends in .xy is kept as it is. a.tif gets .xy appended, with the same
    // contents.
    EXPECT_EQ(WriteTwoThetaScan(ws, dir.file("a.xy"), ScanSource::Sector), dir.file("a.xy"));
    EXPECT_FALSE(FileExists(dir.file("a.xy.xy")));
    EXPECT_EQ(ReadWholeFile(dir.file("a.xy")),
              ReadWholeFile(WriteTwoThetaScan(ws, dir.file("a.tif"), ScanSource::Sector)));
    EXPECT_EQ(ScanFormatExtension(CheckedScanFormat(ws.Form13)), ".xy");
    // The layout choices act as radio buttons: checking uxd sets the Bruker button and clears the
    // two-column one.
    CheckScanFormat(ws.Form13, ScanFormat::Uxd);
    EXPECT_TRUE(ws.Form13.RBBruker);
    EXPECT_FALSE(ws.Form13.RB2Column);
}

TEST(WriterScanFilesTest, ThsReadsBackThroughTheScanWindowsReader) {
    TempDir dir;
    Workspace ws;
    MakeKnownScan(ws);
    CheckScanFormat(ws.Form13, ScanFormat::Ths);
    // The reader returns the first 2-theta, step and wavelength from the ths header. Intensities
    // come back within 5e-4, as they are written with three decimals.
    const TwoThetaScanFile scan = ReadTwoThetaScanFile(WriteTwoThetaScan(ws, dir.file("s"), ScanSource::Sector));
    EXPECT_DOUBLE_EQ(scan.FirstTwoTheta, 10);
    EXPECT_DOUBLE_EQ(scan.TwoThetaStep, 0.5);
    EXPECT_DOUBLE_EQ(scan.Landa, 0.7093);
    ASSERT_EQ(scan.Points.size(), 10u);
    for (int k = 0; k <= 9; ++k) {
        EXPECT_FLOAT_EQ(scan.Points[k].TwoTheta, ws.SectorScan[k].TwoTheta) << k;
        EXPECT_NEAR(scan.Points[k].Intensity, ws.SectorScan[k].Intensity, 5e-4) << k;
    }
}

TEST(WriterScanFilesTest, ThsReaderStopsAtTextThatIsNotANumber) {
    TempDir dir;
    // The lines follow the ths order of title, first 2-theta, step, wavelength and DATA. The
    // second point has a letter O where a zero belongs.
    WriteTextLines(dir.file("bad.ths"), {"x", "10.000", "0.500", "0.7093", "DATA", "      10.000       4.069      12.000",
                                     "      1O.500       3.876      13.000"});
    // A number that does not parse throws ConversionError, and a missing file throws FileError.
    EXPECT_THROW(ReadTwoThetaScanFile(dir.file("bad.ths")), ConversionError);
    EXPECT_THROW(ReadTwoThetaScanFile(dir.file("missing.ths")), FileError);
}

TEST(WriterScanFilesTest, PsiScanAndDSpacingFilesMatchTheirGoldenFiles) {
    TempDir dir;
    Workspace ws;
    MakeKnownScan(ws);
    ws.OutputDir = dir.path().string();   // no trailing separator: joined as a path
    // A psi step of 90 gives angles 0, 90, 180, 270 and 360, at indices 0..4, so entry 5 lies past
    // the last angle.
    ws.PsiStep = 90;
    ws.SectorTwoTheta1 = 8.5f;
    ws.SectorTwoTheta2 = 12.25f;
    const float psi[] = {12.5f, 1000.125f, 0, 77.375f, -3.5f};
    for (int k = 0; k <= 4; ++k) ws.PsiScanData[k] = psi[k];
    ws.PsiScanData[5] = 99;   // beyond 360 degrees: not written
    // The d-spacing table has its own step and count: four rows 90 degrees apart, one with a zero
    // spacing.
    ws.DSpacingData.Step = 90;
    ws.DSpacingData.Count = 4;
    ws.DSpacingData.D[0] = 2.345f;
    ws.DSpacingData.D[1] = 1.5f;
    ws.DSpacingData.D[2] = 0;
    ws.DSpacingData.D[3] = 3.1416f;
    // Both files go into OutputDir under the frame's file name, with .PSS or .DSP appended.
    EXPECT_EQ(WritePsiScanFile(ws), dir.file("frame1.tif.PSS"));
    EXPECT_EQ(ReadWholeFile(dir.file("frame1.tif.PSS")), Golden("frame1.tif.PSS"));
    EXPECT_EQ(WriteDSpacingFile(ws), dir.file("frame1.tif.DSP"));
    EXPECT_EQ(ReadWholeFile(dir.file("frame1.tif.DSP")), Golden("frame1.tif.DSP"));
    // A second run replaces the files.
    ws.PsiScanData[0] = 1;
    WritePsiScanFile(ws);
    EXPECT_EQ(ReadTextLines(dir.file("frame1.tif.PSS"))[3], "0.000      1.000");
}

TEST(WriterScanFilesTest, DSpacingFileKeepsItsOwnStepWhateverThePsiScanUses) {
    TempDir dir;
    Workspace ws;
    MakeKnownScan(ws);
    ws.OutputDir = dir.path().string();
    ws.PsiStep = 0.5f;   // the psi scan's step: not the d-spacing table's
    // Step is left as the workspace holds it, and rows come 5 degrees apart: 72 rows from 0 to
    // 355, the last with the 1.25 set at index 71.
    ws.DSpacingData.Count = 72;
    ws.DSpacingData.D[71] = 1.25f;
    WriteDSpacingFile(ws);
    std::vector<std::string> lines = ReadTextLines(dir.file("frame1.tif.DSP"));
    ASSERT_EQ(lines.size(), 3u + 72u);
    EXPECT_EQ(lines[3 + 1], "5.000   0.000");
    EXPECT_EQ(lines.back(), "355.000   1.250");
    // A count beyond the table writes the table and no more; none, no rows.
    ws.DSpacingData.Count = 1000;
    // A count of 1000 is cut to the 72 rows of the table, and a count of 0 leaves only the three
    // header lines.
    WriteDSpacingFile(ws);
    EXPECT_EQ(ReadTextLines(dir.file("frame1.tif.DSP")).size(), 3u + 72u);
    ws.DSpacingData.Count = 0;
    WriteDSpacingFile(ws);
    EXPECT_EQ(ReadTextLines(dir.file("frame1.tif.DSP")).size(), 3u);
}

TEST(WriterScanFilesTest, FileFormatOkWritesTheChosenNameAndClearsTheRequester) {
    TempDir dir;
    Workspace ws;
    RecordingHost host;
    MakeKnownScan(ws);
    ws.FromThetaScan = 1;
    CheckScanFormat(ws.Form13, ScanFormat::Ths);
    // The host returns this name from its save dialog, and the writer appends .ths to it.
    host.saveFileAnswer = dir.file("chosen");
    FileFormatOK(ws, host);
    // The name the scan will have, so the dialog never offers the frame itself.
    EXPECT_EQ(host.proposedNames, std::vector<std::string>{"frame1.tif.ths"});
    EXPECT_EQ(ReadWholeFile(dir.file("chosen.ths")), Golden("scan.ths"));
    // FileFormatOK clears FromThetaScan whatever happens: after a write, after a failed write and
    // after a cancelled dialog.
    EXPECT_EQ(ws.FromThetaScan, 0);

    ws.FromThetaScan = 1;
    // A folder that does not exist makes the write fail, and the user gets one message that names
    // the path.
    host.saveFileAnswer = dir.file("no_such_folder/x");
    FileFormatOK(ws, host);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("no_such_folder"), std::string::npos);
    EXPECT_EQ(ws.FromThetaScan, 0);

    // With no answer, the dialog counts as cancelled: nothing is written and no further message
    // appears.
    host.saveFileAnswer.reset();
    ws.FromThetaScan = 1;
    FileFormatOK(ws, host);
    EXPECT_EQ(ws.FromThetaScan, 0);
    EXPECT_EQ(host.messages.size(), 1u);
}

TEST(WriterScanFilesTest, SavingUnderTheFramesNameAsksAboutTheFileWritten) {
    TempDir dir;
    Workspace ws;
    RecordingHost host;
    MakeKnownScan(ws);
    const std::string frame = dir.file("samp.001"), scan = dir.file("samp.001.xy");
    WriteBytes(frame, "the frame");
    ws.CurrentFile = frame;
    CheckScanFormat(ws.Form13, ScanFormat::Xy);
    // The user picks the frame itself in the dialog: the scan goes beside
    // it, and only a scan already there is asked about.
    host.saveFileAnswer = frame;
    FileFormatOK(ws, host);
    // No confirmation is asked because no scan file exists beside the frame yet, and the frame
    // keeps its bytes.
    EXPECT_TRUE(host.confirmations.empty());
    EXPECT_EQ(ReadBytes(frame), "the frame");
    const std::string written = ReadBytes(scan);
    EXPECT_FALSE(written.empty());

    // Once a scan file is there, the question names it by file name. Answering no keeps the older
    // scan; answering yes rewrites it with the contents of the first write.
    WriteBytes(scan, "an older scan");
    host.confirmAnswer = false;
    FileFormatOK(ws, host);
    EXPECT_EQ(host.confirmations, std::vector<std::string>{"samp.001.xy already exists. Do you want to replace it?"});
    EXPECT_EQ(ReadBytes(scan), "an older scan");
    host.confirmAnswer = true;
    FileFormatOK(ws, host);
    EXPECT_EQ(host.confirmations.size(), 2u);
    EXPECT_EQ(ReadBytes(scan), written);
    EXPECT_EQ(ReadBytes(frame), "the frame");
}
