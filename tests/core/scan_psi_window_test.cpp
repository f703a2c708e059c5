/*
 * Tests the psi scan window on scans built by hand. Chart x values map to scan points that wrap
 * around zero, and psi 0 reads the point at 360. Key-plus-click pairs measure a peak over a range
 * or zoom into it, and single clicks drop marks. Further tests check the text layouts of the scan
 * file, the peak list and the per-experiment summary, and how a report writes the list and appends
 * to the summary. The last test removes a rolling background, then finds the peaks that remain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>

#include "scan_window_support.h"
#include "scans/psi_scan_window.h"
#include "test_support.h"
#include "workspace/host.h"
#include "base/numbers.h"
#include "workspace/setup_settings.h"
#include "workspace/text_files.h"
#include "workspace/workspace.h"

using namespace orv;
using namespace orv::test;

namespace {

using Pieces = std::vector<std::pair<int32_t, int32_t>>;

// Two peaks made by hand: psi 10 and 350 at a step of 0.5.
PeakTable HandTable() {
    // Index counts steps, so at a psi step of 0.5, index 20 is psi 10 and index 700 is psi 350;
    // the peak list prints those angles.
    PeakTable t(2);
    t[0].Index = 20;
    t[0].Intensity = 1234.56;
    t[0].Area = 45678.91;
    t[0].Width = 2.345;
    t[1].Index = 700;
    t[1].Intensity = 5;
    t[1].Area = 12.26;
    t[1].Width = 1;
    return t;
}

// The key goes down before the mouse so the click is taken as that key's tool ('A' measures a
// range, 'Z' zooms to one).
void Click(Workspace& ws, RecordingHost& host, int key, double x) {
    PsiKeyDown(ws, key);
    PsiMouseDown(ws, host, x);
}

} // namespace

TEST(ScanPsiWindowTest, PointsAndRangesWrapAroundZero) {
    Workspace ws;
    ws.PsiStep = 0.5f;
    // At step 0.5 the last point is 360 / 0.5 = 720.
    EXPECT_EQ(PsiLastPoint(ws), 720);
    EXPECT_EQ(PsiPointAt(ws, 0), 720);      // psi 0 is read at 360
    // -10 is read as 350, which is point 700; 725 below is read as 5, which is point 10.
    EXPECT_EQ(PsiPointAt(ws, -10), 700);
    EXPECT_EQ(PsiPointAt(ws, 10.2), 20);
    EXPECT_EQ(PsiPointAt(ws, 725), 10);
    // A range through zero splits into two pieces, and the order of its ends does not change them.
    EXPECT_EQ(PsiRangePieces(ws, -10, 10), (Pieces{{700, 720}, {0, 20}}));
    EXPECT_EQ(PsiRangePieces(ws, 10, -10), (Pieces{{700, 720}, {0, 20}}));
    EXPECT_EQ(PsiRangePieces(ws, -40, -20), (Pieces{{640, 680}}));
    // The upper end 0 reads at point 720, so only the piece below 360 remains.
    EXPECT_EQ(PsiRangePieces(ws, -10, 0), (Pieces{{700, 720}}));
    EXPECT_EQ(PsiRangePieces(ws, 30, 60), (Pieces{{60, 120}}));
    EXPECT_EQ(PsiRangePieces(ws, 350, 370), (Pieces{{700, 720}, {0, 20}}));
    // A range wider than a whole turn covers 0..720 once.
    EXPECT_EQ(PsiRangePieces(ws, -500, 500), (Pieces{{0, 720}}));
    // With no step there is nothing to index: points fall to 0 and ranges are empty.
    ws.PsiStep = 0;
    EXPECT_EQ(PsiPointAt(ws, 10), 0);
    EXPECT_TRUE(PsiRangePieces(ws, 0, 10).empty());
}

TEST(ScanPsiWindowTest, RangesThroughZeroMeasureBothSides) {
    Workspace ws;
    RecordingHost host;
    std::vector<double> v(721, 1.0);
    for (int c = 700; c <= 720; ++c) v[c] = 2;   // 350..360
    for (int c = 0; c <= 20; ++c) v[c] = 3;      // 0..10
    v[5] = 9;                                    // psi 2.5
    MakePsiScan(ws, 0.5f, v);
    ShowPsiScan(ws, host);
    Click(ws, host, 'A', -10);
    // The first click of a range only records its end; the second click measures.
    EXPECT_EQ(ws.ChartRangeClickCount, 1);
    Click(ws, host, 'A', 10);
    // Point 720 lies in 350..360 and is worth 2, so 0..20 holds twenty 3s plus the 9 at point 5:
    // 42 + 60 + 9 = 111. The FWHM is area times step over the height, 0.5 × 111 / 9.
    const double sum = 21 * 2 + 20 * 3 + 9;
    EXPECT_EQ(ws.LLog.Last(), "peak at 2.500 IntMax = 9 Area = " + FormatFixed(sum, 0) +
                                  " FWHM = " + FormatFixed(0.5 * sum / 9, 3) + " PsiL-PsiR = 20.000");
    // Two negative ends are measured 360 higher; 'Z' zooms there.
    Click(ws, host, 'Z', -40);
    Click(ws, host, 'Z', -20);
    // Both ends are negative, so both are shifted by 360.
    EXPECT_DOUBLE_EQ(ws.PsiZoom1, 320);
    EXPECT_DOUBLE_EQ(ws.PsiZoom2, 340);
    TRChart& work = ws.Form12.RChart2;
    EXPECT_DOUBLE_EQ(work.Scale1X().RangeLow(), 320);
    EXPECT_DOUBLE_EQ(work.Scale1X().RangeHigh(), 340);
    // The scan is 1 over 320..340, and the top is 1.1 times that.
    EXPECT_DOUBLE_EQ(work.Scale1Y().RangeHigh(), 1.1);
    EXPECT_DOUBLE_EQ(ws.Form12.RChart1.CrossHair1().PosX(), 320);
    EXPECT_DOUBLE_EQ(ws.Form12.RChart1.CrossHair2().PosX(), 340);
    PsiKeyUp(ws, 'Z');
    // Releasing 'Z' puts the moving crosshair back to 0.
    EXPECT_EQ(work.CrossHair3().PosX(), 0);

    // Zoom In over -30..30 takes its extremes from 330..360 and 0..30.
    TForm5 boxes;
    boxes.EXMin = "-30";
    boxes.EXmax = "30";
    PsiZoomIn(ws, boxes);
    EXPECT_DOUBLE_EQ(work.Scale1X().RangeLow(), -30);
    EXPECT_DOUBLE_EQ(work.Scale1X().RangeHigh(), 30);
    EXPECT_NEAR(work.Scale1Y().RangeHigh(), 9.9, 1e-12);
    // The overview marks the wrapped ends, 330 and 30, while the work chart keeps -30..30.
    EXPECT_DOUBLE_EQ(ws.Form12.RChart1.CrossHair1().PosX(), 330);
    EXPECT_DOUBLE_EQ(ws.Form12.RChart1.CrossHair2().PosX(), 30);
    // An end below -180 is clamped and written back into its box.
    boxes.EXMin = "-400";
    PsiZoomIn(ws, boxes);
    EXPECT_EQ(boxes.EXMin, "-180");
    EXPECT_DOUBLE_EQ(work.Scale1X().RangeLow(), -180);

    PsiZoomOut(ws);
    EXPECT_DOUBLE_EQ(work.Scale1X().RangeHigh(), 360);
    // Zoom Out keeps the top at 1.1 times the scan's largest value, 9.
    EXPECT_NEAR(work.Scale1Y().RangeHigh(), 9.9, 1e-12);
}

TEST(ScanPsiWindowTest, HandMarksAtZeroReadThePointAt360) {
    Workspace ws;
    RecordingHost host;
    std::vector<double> v(721, 1.0);
    v[720] = 7.4;
    v[100] = 3.6;
    MakePsiScan(ws, 0.5f, v);
    // x 0 reads point 720, and the log shows its value rounded to whole counts (7.4 to 7.0).
    PsiMouseDown(ws, host, 0);
    EXPECT_EQ(ws.LLog.Last(), "1    0.000         7.0");
    const ChartItem& mark = ws.Form12.RChart2.Items().back();
    EXPECT_EQ(mark.X, 0);
    EXPECT_NEAR(mark.Y, 7.7, 1e-12);
    PsiMouseDown(ws, host, 50.1);
    EXPECT_EQ(ws.LLog.Last(), "2    50.100         4.0");
    PsiMouseMove(ws, 50.1);
    // The caption shows the raw value at point 100 (50.1 / 0.5 = 100.2), while the mark's log line
    // showed it rounded.
    EXPECT_EQ(ws.Form12.RChart2.Caption(), "50.100, 3.6");
    // Even a click far off the chart is counted as a mark.
    PsiMouseDown(ws, host, 1e12);   // far off the chart: still a point of the scan
    EXPECT_EQ(ws.PsiMarkCount, 3);
}

TEST(ScanPsiWindowTest, PeakListSummaryAndScanFileLayouts) {
    TempDir dir;
    Workspace ws;
    // At a step of 90 the five values sit at psi 0, 90, 180, 270 and 360.
    MakePsiScan(ws, 90, {1.5, 20.25, 300.125, 4000.5, 0.001});
    ws.SectorTwoTheta1 = 12.5f;
    ws.SectorTwoTheta2 = 13.25f;
    EXPECT_EQ(PsiScanLines(ws), (std::vector<std::string>{
                                    "/data/run7/frame1.tif; Exp1; Diffractometer1; User1",
                                    "Psi Scan sector using 2Theta = 12.500  to  13.250", "0.709",
                                    "0.000      1.500", "90.000     20.250", "180.000    300.125",
                                    "270.000   4000.500", "360.000      0.001"}));
    RecordingHost host;
    host.saveFileAnswer = dir.file("saved.pss");
    SavePsiScan(ws, host);
    // The proposed name is the frame's file name plus ".pss".
    EXPECT_EQ(host.proposedNames.back(), "frame1.tif.pss");
    EXPECT_EQ(ReadTextLines(dir.file("saved.pss")), PsiScanLines(ws));

    ws.PsiStep = 0.5f;
    // Intensity and area print with one decimal, so 45678.91 becomes 45678.9 and 12.26 becomes
    // 12.3.
    EXPECT_EQ(PsiPeakListLines(ws, HandTable()),
              (std::vector<std::string>{"2theta range from  12.500  to  13.250", "Exp1", "Peak list in PsiScan",
                                        "Peak#       Psi    Peak_Intensity   Peak_Area   PeakWidth",
                                        "          1  10.000    1234.6   45678.9   2.345",
                                        "          2 350.000       5.0      12.3   1.000"}));
    // The columns are count, then the mean intensity (1234.56 + 5) / 2 = 620, then the mean area
    // 22846. After them come the n - 1 standard deviations: 1229.56 / √2 = 869 for intensity and
    // 45666.65 / √2 = 32291 for area.
    EXPECT_EQ(PsiSummaryLine(ws, SummarisePsiPeaks(HandTable())),
              "frame1.tif         2       620     22846       869     32291");
    EXPECT_EQ(PsiSummaryHeader(ws)[1], "sample ID NofPeaks.. PeakIntensity PeakAreaStdev Peak IntStdev Peak Area");
    // One peak: no deviation; none: all zero.
    const PsiPeakSummary one = SummarisePsiPeaks(PeakTable(1, HandTable()[0]));
    EXPECT_DOUBLE_EQ(one.MeanIntensity, 1234.56);
    EXPECT_EQ(one.StdevIntensity, 0);
    // With no peaks every column is zero rather than a division by zero.
    EXPECT_EQ(PsiSummaryLine(ws, SummarisePsiPeaks({})), "frame1.tif         0         0         0         0         0");
}

TEST(ScanPsiWindowTest, ReportWritesTheListAndOneSummaryHeaderInTheOutputFolder) {
    TempDir dir;
    Workspace ws;
    RecordingHost host;
    ReportingPsiScan(ws, dir.path().string());
    // Each report writes the frame's own .PPK list and appends one line to the experiment's .PSU
    // summary.
    ReportPsiPeaks(ws, host, HandTable());
    ws.CurrentFile = "/data/run7/frame2.tif";
    ReportPsiPeaks(ws, host, {});
    EXPECT_EQ(ReadTextLines(dir.file("frame1.tif.PPK")), PsiPeakListLines(ws, HandTable()));
    // No peak: the list holds its header alone, so no older list passes for this one.
    const std::vector<std::string> header{"2theta range from  0.000  to  45.000", "Exp1", "Peak list in PsiScan",
                                          "Peak#       Psi    Peak_Intensity   Peak_Area   PeakWidth"};
    EXPECT_EQ(ReadTextLines(dir.file("frame2.tif.PPK")), header);
    std::vector<std::string> summary = PsiSummaryHeader(ws);
    summary.push_back("frame1.tif         2       620     22846       869     32291");
    summary.push_back("frame2.tif         0         0         0         0         0");
    EXPECT_EQ(ReadTextLines(dir.file("Exp1.PSU")), summary);
    // The log line comes from the last report, which had no peaks.
    EXPECT_EQ(ws.LLog.Last(), "Total number of peaks = 0 , Averaged peak intensity = 0, Averaged peak area = 0");

    // The batch settings' box starts the summary anew with its own header;
    // reports follow it.
    SetupPsiSummaryClick(ws, host);
    ReportPsiPeaks(ws, host, HandTable());
    const std::vector<std::string> lines = ReadTextLines(dir.file("Exp1.PSU"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "sample ID NofPeaks.. PeakIntensity PeakArea");
}

TEST(ScanPsiWindowTest, PeakRowsOfAnyWidthSplitOnBlanks) {
    TempDir dir;
    Workspace ws;
    RecordingHost host;
    ReportingPsiScan(ws, dir.path().string());
    PeakTable t = HandTable();
    t[0].Intensity = 12345678.94;   // fills its field of 10
    t[0].Area = 12345678901.04;     // wider than it
    ReportPsiPeaks(ws, host, t);
    const std::vector<std::string> rows = ReadTextLines(dir.file("frame1.tif.PPK"));
    ASSERT_EQ(rows.size(), 6u);
    const std::vector<std::vector<double>> expected{{1, 10, 12345678.9, 12345678901.0, 2.345}, {2, 350, 5, 12.3, 1}};
    // Values that overflow their field are still split from their neighbours by a blank, so each
    // one parses back.
    for (size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(BlankSeparatedNumbers(rows[4 + r]), expected[r]) << rows[4 + r];
    // A row whose values fit keeps its columns.
    EXPECT_EQ(rows[5], "          2 350.000       5.0      12.3   1.000");
    // The summary's means and deviations, of ten digits, stay apart too.
    const std::string summary = ReadTextLines(dir.file("Exp1.PSU")).back();
    // Everything after the first blank is the five numbers of the summary.
    EXPECT_EQ(BlankSeparatedNumbers(summary.substr(summary.find(' '))).size(), 5u) << summary;

    // A frame whose name holds blanks is still one field of its row, read
    // as a reader of quoted fields reads it.
    for (const std::string name : {"frame 1.tif", "a  b\tc.tif"}) {
        ws.CurrentFile = dir.file("first run/" + name);
        ReportPsiPeaks(ws, host, t);
        std::istringstream row(ReadTextLines(dir.file("Exp1.PSU")).back());
        std::vector<std::string> fields;
        // The name comes back whole only if the row quotes it, since it holds blanks and a tab.
        for (std::string field; row >> std::quoted(field);) fields.push_back(field);
        ASSERT_EQ(fields.size(), 6u) << row.str();
        EXPECT_EQ(fields[0], name);
        EXPECT_EQ(fields[1], "2");
    }
}

TEST(ScanPsiWindowTest, BackgroundAndPeaksOfAPsiScan) {
    TempDir dir;
    Workspace ws;
    RecordingHost host;
    ws.OutputDir = dir.path().string();
    // Two texture maxima 180 degrees apart on a flat background.
    std::vector<double> v(721);
    // The peaks sit at psi 45.5 and 225.5, which are points 91 and 451, each of width 6 on a base
    // of 200.3.
    for (int c = 0; c <= 720; ++c) {
        const double psi = c * 0.5;
        v[c] = 200 + 800 * std::exp(-std::pow((psi - 45.5) / 6, 2)) +
               600 * std::exp(-std::pow((psi - 225.5) / 6, 2)) + 0.3;
    }
    MakePsiScan(ws, 0.5f, v);
    TForm7 roll;
    roll.EPeakWidth = "30";
    roll.EBHeight = "100";
    // A roll 30 wide and 100 high, well wider than either peak.
    ASSERT_TRUE(RemovePsiBackground(ws, host, roll));
    // The backup keeps the scan as it was before the background came off.
    EXPECT_FLOAT_EQ(ws.PsiScanBackup[91], static_cast<float>(v[91]));
    // What remains after the background is removed is in whole counts.
    for (int c = 0; c <= 720; ++c) ASSERT_EQ(ws.PsiScanData[c], std::nearbyint(ws.PsiScanData[c])) << c;
    EXPECT_EQ(ws.LLog.Last().rfind("Background removed; Total intensity of peaks = ", 0), 0u);
    EXPECT_TRUE(ws.Form12.Visible);

    TForm6 boxes;
    boxes.EPWidth = "10";
    const PeakTable peaks = FindPsiPeaks(ws, host, boxes);
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_EQ(peaks[0].Index, 91);
    EXPECT_EQ(peaks[1].Index, 451);
    EXPECT_NEAR(peaks[0].Width, 6 * std::sqrt(M_PI), 0.5);   // the area over the height of exp(-(x/6)^2)
    ShowPsiBackground(ws);
    // The background curve drawn is the backup minus what remains, checked at the last point.
    EXPECT_NEAR(ws.Form12.RChart2.Items().back().Y, ws.PsiScanBackup[720] - ws.PsiScanData[720], 1e-9);

    // Ripples of a count on the background are no peaks: the percentage
    // is one of the scan's height.
    for (int c = 0; c <= 720; ++c) ws.PsiScanData[c] += static_cast<float>(c % 37 == 0 ? 1 : 0);
    // Single counts every 37th point do not add peaks; only the two maxima are found.
    EXPECT_EQ(FindPsiPeaks(ws, host, boxes).size(), 2u);

    // A roll narrower than a step is refused and changes nothing.
    const std::vector<float> before = ws.PsiScanData;
    roll.EPeakWidth = "0.2";
    // A width of 0.2 is under the 0.5 step, so the roll is refused.
    EXPECT_FALSE(RemovePsiBackground(ws, host, roll));
    EXPECT_EQ(ws.PsiScanData, before);
}
