// The readers' own rules: table handling, header angles and their signs,
// size tests, row repeats and binning, on frames laid out by the fixture
// writers with values worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "../../tools/format_fixture_writers.h"
#include "base/parallel.h"
#include "formats/binary_io.h"
#include "formats/frame_readers.h"
#include "formats_test_support.h"

using namespace orv;
using namespace orv::testing;
namespace fx = orv::fixtures;

namespace {

// Builds a w by h image with every value set to v. The pixel count is taken as size_t before
// multiplying, so two int32_t sides cannot overflow int.
fx::Image Constant(int32_t w, int32_t h, int64_t v) {
    return fx::Image{w, h, std::vector<int64_t>(static_cast<size_t>(w) * h, v)};
}

// Replaces record `n` (from 1) of a keyword-record header.
void SetRecord(std::string& file, int n, const std::string& text) { file.replace((n - 1) * 80, 80, fx::Left(text, 80)); }

// ---- Keyword-record frames ------------------------------------------------

TEST(KeywordRecordFrames, OlderLayoutAnglesAndUnreadableFiles) {
    // The first geometry value, a two-theta of 200, comes back as -160 (200 - 360).
    fx::KeywordGeometry g{200, 10, 20, 5, 0.7};
    std::string file = fx::WriteFormat86(fx::Pattern(16, 16, 200), 1, g);
    EXPECT_DOUBLE_EQ(RunReader(ReadFormatFrame, file).Frame.TwoThetaD, -160);
    // A negative angle is reported as written, so -200 stays -200 rather than becoming 160.
    g.TwoTheta = -200;   // the older layout does not add 360
    EXPECT_DOUBLE_EQ(RunReader(ReadFormatFrame, fx::WriteFormat86(fx::Pattern(16, 16, 200), 1, g)).Frame.TwoThetaD,
                     -200);

    // A pixel depth of 3 bytes is refused as unreadable, not passed on as another format's file.
    std::string threeBytes = file;
    SetRecord(threeBytes, 40, "NPIXELB:         3");
    EXPECT_THROW(RunReader(ReadFormatFrame, threeBytes), FrameReadError);
    std::string notANumber = file;
    // A row count holding a letter fails in conversion, which is a different exception from an
    // unreadable frame.
    SetRecord(notANumber, 41, "NROWS  :       1x6");
    EXPECT_THROW(RunReader(ReadFormatFrame, notANumber), ConversionError);
    // The header is 7680 bytes (96 records of 80), and the 16 x 16 one-byte frame needs 256 more.
    // Stopping one byte short of that must throw.
    EXPECT_THROW(RunReader(ReadFormatFrame, file.substr(0, 7680 + 255)), FrameReadError);
    std::string tooManyOverflows = file;
    // An overflow count of 5000 asks for more table entries than the file holds.
    SetRecord(tooManyOverflows, 21, "NOVERFL:      5000");
    EXPECT_THROW(RunReader(ReadFormatFrame, tooManyOverflows), FrameReadError);
    // Prefixing seven characters shifts every record off its 80-byte boundary, so the file is no
    // longer recognised and the next reader can try it.
    EXPECT_EQ(RunReader(ReadFormatFrame, "FORMAT:" + file).Outcome, ReadOutcome::NotMine);
}

TEST(KeywordRecordFrames, OverflowEntriesOutsideTheFrameAreSkippedAndLaterEntriesWin) {
    fx::Image img = Constant(16, 16, 7);
    // The file is cut back to the header plus the 256 one-byte pixels, and the hand-built overflow
    // table is appended after them.
    std::string file = fx::WriteFormat86(img, 1, {});
    file.resize(7680 + 256);
    // Each entry is 16 characters: a 9-digit value and a 7-digit pixel index from 0. Index 16 on a
    // 16-wide frame is row 1, column 0, which is Intensity[1][2].
    file += "000001000" "0000016";   // pixel 16: row 2, column 1
    file += "000002000" "0000256";   // one past the last pixel: skipped
    file += "000003000" "0000016";   // the same pixel again: wins
    // The count record must match the three entries appended above, or the reader would look for a
    // different table length.
    SetRecord(file, 21, "NOVERFL:         3");
    const ReaderRun run = RunReader(ReadFormatFrame, file);
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    // The third entry, 3000, overwrites the first entry's 1000 at the same pixel. Entries are
    // applied in file order.
    EXPECT_EQ(run.Frame.Intensity[1][2], 3000);
    // Index 256 equals the pixel count, so it points past pixel 255. The last pixel keeps its
    // value of 7 instead of taking 2000.
    EXPECT_EQ(run.Frame.Intensity[16][16], 7);
}

TEST(KeywordRecordFrames, Format100SideAndCounts) {
    // A side of "1024" is read from its first three characters.
    std::string big = fx::WriteFormat100(Constant(1024, 1024, 3), 1, 0, {}, "1024");
    // The frame is read at 1024 on a side, and its last pixel [1024][1024] holds the constant 3.
    const ReaderRun run = RunReader(ReadFormat100Frame, big);
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    EXPECT_EQ(run.Frame.FrameSize, 1024);
    EXPECT_EQ(run.Frame.Intensity[1024][1024], 3);

    // Counts with their signs dropped, and one beyond the pixel count.
    fx::Image img = Constant(16, 16, 1);
    // With one-byte pixels, 300 and 400 do not fit and must come from the overflow table.
    img.at(0, 0) = 300;
    img.at(0, 1) = 400;
    std::string file = fx::WriteFormat100(img, 1, 0, {});
    // The record holds three counts in fields of 20 and 21 characters. "-2" is read as 2, enough
    // for the two overflow pixels.
    SetRecord(file, 21, "NOVERFL:" + fx::Left("-1", 20) + fx::Left("-2", 21) + "0");
    const ReaderRun signDropped = RunReader(ReadFormat100Frame, file);
    ASSERT_EQ(signDropped.Outcome, ReadOutcome::Read);
    // Pixel (row 0, column 1) is column 2, row 1 of the frame, and it gets 400 from the second
    // table entry.
    EXPECT_EQ(signDropped.Frame.Intensity[2][1], 400);
    // 999 entries exceeds the 256 pixels of the frame, so the file is rejected.
    SetRecord(file, 21, "NOVERFL:" + fx::Left("-1", 20) + fx::Left("999", 21) + "0");
    EXPECT_THROW(RunReader(ReadFormat100Frame, file), FrameReadError);
    // A 20-digit count does not fit any count the reader accepts, and it is refused rather than
    // wrapped.
    SetRecord(file, 21, "NOVERFL:" + fx::Left("-1", 20) + fx::Left("99999999999999999999", 21) + "0");
    EXPECT_THROW(RunReader(ReadFormat100Frame, file), FrameReadError);
    // A blank where the depth digit belongs does not convert.
    std::string blank = fx::WriteFormat100(img, 1, 0, {});
    SetRecord(blank, 40, "NPIXELB: ");
    EXPECT_THROW(RunReader(ReadFormat100Frame, blank), ConversionError);
}

// A -1 written with a one-byte underflow table comes back as the masked marker, not as a count.
TEST(KeywordRecordFrames, UnderflowEntryOfOneIsAMaskedPixel) {
    fx::Image img = Constant(16, 16, 5);
    img.at(2, 3) = -1;
    const ReaderRun run = RunReader(ReadFormat100Frame, fx::WriteFormat100(img, 1, 1, {}));
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    // Image row 2, column 3 is frame column 4, row 3.
    EXPECT_EQ(run.Frame.Intensity[4][3], MaskedIntensity);
}

TEST(KeywordRecordFrames, TableEntriesLandOnTheirPixelsAcrossAFrameOfManyChunks) {
    // 512 x 512 pixels are searched in several parts; the tables are still
    // taken in file order. Every kind of entry, in every part of the frame.
    for (const int bytes : {1, 2}) {
        // Bytes of 1 and 2 use pattern maxima of 250 and 60000, just under each depth's limit.
        fx::Image img = fx::Pattern(512, 512, bytes == 1 ? 250 : 60000, 21);
        for (int k = 0; k < 200; ++k) {
            // Because 131 and 512 are coprime, the first 200 values of k give 200 different rows.
            // No entry overwrites another, and the positions spread over the whole frame.
            const int32_t r = (k * 131) % 512, c = (k * 277 + 5) % 512;
            // The eight values cover zero, negatives of small and large size, a byte's and a
            // 16-bit word's maximum, and values past 8, 16 and 20 bits. Each table kind is
            // exercised for both depths.
            const int64_t values[] = {0, -3, 255, 4000, 65535, 70000, 2000000, -70000};
            img.at(r, c) = values[k % 8];
        }
        for (const bool threaded : {true, false}) {
            // The same file is read with thread limits of 0 and 1. The chunked and single-thread
            // paths must give identical frames.
            const ScopedParallelThreadLimit threads(threaded ? 0 : 1);
            const ReaderRun run = RunReader(ReadFormat100Frame, fx::WriteFormat100(img, bytes, bytes, {}, "512"));
            ASSERT_EQ(run.Outcome, ReadOutcome::Read);
            for (int32_t r = 0; r < 512; ++r)
                for (int32_t c = 0; c < 512; ++c)
                    ASSERT_EQ(run.Frame.Intensity[c + 1][r + 1], img.at(r, c)) << bytes << " " << r << " " << c;
        }
    }
}

TEST(FrameRows, EveryCommonDepthIsWidenedAndTurnedAsPixelByPixel) {
    // Sizes that leave partial tiles and partial groups of four, rows
    // written downwards and upwards, stored rows longer than the frame's.
    const std::vector<unsigned char> bytes = [] {
        // 4 bytes x 75 pixels x 140 rows, plus slack, cover the largest stride times the rows
        // read, even at 4-byte depth.
        std::vector<unsigned char> b(4 * 75 * 140 + 64);
        uint32_t state = 7;
        // A linear congruential generator with a fixed seed gives the same pseudo-random bytes on
        // every run. Its top 8 bits become each byte.
        for (unsigned char& v : b) v = static_cast<unsigned char>((state = state * 1664525u + 1013904223u) >> 24);
        return b;
    }();
    const ByteView file(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const PixelDecoder decoders[] = {DecodeU8, DecodeI8, DecodeU16, DecodeI16, DecodeI32};
    const int sizes[] = {1, 1, 2, 2, 4};
    for (int d = 0; d < 5; ++d)
        for (const int32_t step : {1, -1})
            for (const bool threaded : {true, false}) {
                const ScopedParallelThreadLimit threads(threaded ? 0 : 1);
                const int32_t width = 71, rows = 133;
                // Each stored row holds 75 pixels plus 3 spare bytes, longer than the 71-pixel
                // frame row. The reader must skip the excess by stride, not by width.
                const uint64_t stride = static_cast<uint64_t>(sizes[d]) * 75 + 3;
                NewFrame frame;
                AllocateFrame(frame, width, 140);
                // The frame is filled with -5 so any row written outside the block shows up.
                frame.Intensity.fill(-5);
                // Going up, the 133 rows land on frame rows 4 to 136. Going down from 137, they
                // land on rows 137 to 5.
                const int32_t first = step == 1 ? 4 : 137;
                FillFrameRows(frame, file, 7, stride, static_cast<uint64_t>(sizes[d]), first, rows, step, decoders[d]);
                for (int32_t r = 0; r < rows; ++r)
                    for (int32_t x = 0; x < width; ++x) {
                        // The expected value decodes the same bytes directly: offset 7, plus
                        // stride times the stored row, plus x times the pixel size.
                        const int32_t expected = decoders[d](bytes.data() + 7 + stride * r + static_cast<uint64_t>(x) * sizes[d]);
                        ASSERT_EQ(frame.Intensity[x + 1][first + r * step], expected) << d << " " << step << " " << r << " " << x;
                    }
                // Rows outside the block are left alone.
                EXPECT_EQ(frame.Intensity[1][step == 1 ? 3 : 4], -5);
                // Row 137 going up, or 138 going down, is one past the block's far end and must
                // stay -5.
                EXPECT_EQ(frame.Intensity[width][step == 1 ? 137 : 138], -5);
            }
}

// ---- Binary-header frames -------------------------------------------------

TEST(SapphireFrames, RunningValueCarriesOverRowEnds) {
    fx::Image img = Constant(8, 8, 0);
    // A row of 8 pixels starting from 0 cannot reach 500 with a small step.
    img.at(0, 7) = 500;   // the last pixel of the first stored row
    img.at(1, 0) = 500;   // the next row starts with step byte 127
    const std::string file = fx::WriteSapphire(img, true, {});
    // The byte checked is the first of the second stored row, at the 5120-byte header plus 8
    // one-byte steps. It encodes a step from the previous row's last value, not from zero.
    EXPECT_EQ(static_cast<unsigned char>(file[5120 + 8]), 127);
    const ReaderRun run = RunReader(ReadSapphireFrame, file);
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    // On an 8-row frame, stored row 0 is frame row 8 and stored row 1 is frame row 7. Column 1 of
    // that row reaches 500 only if the running value carried over.
    EXPECT_EQ(run.Frame.Intensity[1][7], 500);   // stored row 1 is frame row 7
}

TEST(SapphireFrames, SumsBeyondThirtyTwoBitsSaturate) {
    fx::Image img = Constant(4, 4, 0);
    // Stored row 0 becomes frame row 4, so these three pixels are columns 1 to 3 of that row.
    img.at(0, 0) = 2000000000;
    img.at(0, 1) = 4000000000;    // a 32-bit step of 2e9 on top of 2e9
    img.at(0, 2) = 2000000000;    // and back
    const ReaderRun run = RunReader(ReadSapphireFrame, fx::WriteSapphire(img, true, {}));
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    // 4e9 exceeds INT32_MAX, 2147483647, and is clamped when stored.
    EXPECT_EQ(run.Frame.Intensity[2][4], INT32_MAX);
    // The step back of -2e9 starts from the unclamped 4e9, giving 2e9. Starting from the clamped
    // value would give 147483647.
    EXPECT_EQ(run.Frame.Intensity[3][4], 2000000000);
}

TEST(SapphireFrames, BinningAndHeaderTests) {
    fx::SapphireGeometry g;
    // With no binning the beam centre is taken as written, not scaled.
    g.Binning = 0;   // no binning: the centre unscaled
    g.BeamX = 3.5;
    g.BeamY = 1.25;
    const ReaderRun run = RunReader(ReadSapphireFrame, fx::WriteSapphire(Constant(8, 8, 1), false, g));
    EXPECT_DOUBLE_EQ(run.Frame.Xo, 3.5);
    // The Y centre is measured from the other edge: 8 - 1.25 = 6.75 on an 8-row frame.
    EXPECT_DOUBLE_EQ(run.Frame.Yo, 8 - 1.25);

    std::string file = fx::WriteSapphire(Constant(8, 8, 1), true, {});
    std::string other = file;
    // A different type code in the header makes the file some other reader's.
    other.replace(other.find("TY1"), 3, "TY5");
    EXPECT_EQ(RunReader(ReadSapphireFrame, other).Outcome, ReadOutcome::NotMine);
    // A step marker with no table entry left.
    std::string marker = file;
    // The fourth pixel byte is set to a marker that calls for a table value the file does not
    // have. This must be reported, not read past.
    marker[5120 + 3] = '\xfe';
    EXPECT_THROW(RunReader(ReadSapphireFrame, marker), FrameReadError);
    // One byte short of the full file is unreadable.
    EXPECT_THROW(RunReader(ReadSapphireFrame, file.substr(0, file.size() - 1)), FrameReadError);
}

TEST(MccdFrames, SideFromFileSizeAndHeaderUnits) {
    // Header values are written as integers in thousandths or finer. The reader scales them:
    // 150000 becomes 150, 256500 becomes 256.5, -12500 becomes -12.5, and 71073 becomes 0.71073.
    const std::string file = fx::WriteMccd(Constant(512, 512, 9), 150000, 256500, -1500, -12500, 100000, 71073);
    // The side is not in the arguments. It is worked out from the file size, which 512 x 512
    // two-byte pixels fix.
    const ReaderRun run = RunReader(ReadMccdFrame, file, "a/frame.mccd");
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    EXPECT_EQ(run.Frame.FrameWidth, 512);
    EXPECT_EQ(run.Frame.FrameHeight, 512);
    EXPECT_DOUBLE_EQ(run.Frame.Distance, 150);
    EXPECT_DOUBLE_EQ(run.Frame.Xo, 256.5);
    EXPECT_DOUBLE_EQ(run.Frame.Yo, -1.5);
    EXPECT_DOUBLE_EQ(run.Frame.TwoThetaD, -12.5);
    EXPECT_DOUBLE_EQ(run.Frame.Landa, 0.71073);   // femtometres
    // 512 pixels x 100000, divided by 1e6, gives 51.2.
    EXPECT_DOUBLE_EQ(run.Frame.DSize, 51.2);      // 512 x 100000 / 1e6
    EXPECT_EQ(run.Frame.Intensity[512][512], 9);

    // The extension is matched in lower case only here, unlike the .im reader, so ".MCCD" is
    // passed on.
    EXPECT_EQ(RunReader(ReadMccdFrame, file, "frame.MCCD").Outcome, ReadOutcome::NotMine);
    // Once the name matches, files cut to 400000 or 520000 bytes are errors rather than other
    // readers' files. Both are shorter than the 524288 bytes of pixels alone.
    EXPECT_THROW(RunReader(ReadMccdFrame, file.substr(0, 400000), "f.mccd"), FrameReadError);
    EXPECT_THROW(RunReader(ReadMccdFrame, file.substr(0, 520000), "f.mccd"), FrameReadError);
}

TEST(RaxisFrames, WordsAreBinnedTwoByTwoBottomRowFirst) {
    // 4600 two-byte words per row and 2560 rows. The file is only pixels apart from the "R-AXIS"
    // tag written over its first 6 bytes.
    constexpr size_t Words = 4600, Rows = 2560;
    std::string file(Words * Rows * 2, '\0');
    // Words are stored low byte first.
    auto put = [&](size_t row, size_t word, uint16_t v) {
        file[(row * Words + word) * 2] = static_cast<char>(v & 0xff);
        file[(row * Words + word) * 2 + 1] = static_cast<char>(v >> 8);
    };
    // A word with its top bit set counts its low 15 bits times 8, so 0x8001 is 8 and 0xffff is
    // 32767 x 8.
    put(0, 4, 0x8001);   // counts 8
    put(0, 5, 2);
    put(1, 4, 3);
    put(1, 5, 0xffff);   // 32767 x 8
    // The last word of the last stored row lands on frame column 2300, row 1, because stored rows
    // run from the bottom up.
    put(Rows - 1, Words - 1, 11);
    file.replace(0, 6, "R-AXIS");
    const ReaderRun run = RunReader(ReadRaxisFrame, file);
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    EXPECT_EQ(run.Frame.FrameWidth, 2300);
    EXPECT_EQ(run.Frame.FrameHeight, 1280);
    EXPECT_EQ(run.Frame.FrameSize, 2300);
    // Words 4 and 5 of stored rows 0 and 1 form one 2 x 2 bin. It is frame column 4/2 + 1 = 3 at
    // the bottom row 1280, and holds 8 + 2 + 3 + 262136 = 262149.
    EXPECT_EQ(run.Frame.Intensity[3][1280], 8 + 2 + 3 + 32767 * 8);
    EXPECT_EQ(run.Frame.Intensity[2300][1], 11);
    EXPECT_DOUBLE_EQ(run.Frame.Xo, 256);   // geometry from the Detector Settings
    // One word short of the 23552000 bytes is unreadable.
    EXPECT_THROW(RunReader(ReadRaxisFrame, file.substr(0, file.size() - 2)), FrameReadError);
}

TEST(ImFrames, ExtensionInAnyCaseAndOwnFrameInfo) {
    fx::Image img = fx::Pattern(1500, 1500, 60000);
    // 1500 x 1500 two-byte pixels behind a 3000-byte header.
    const std::string file = fx::WriteRaw(img, 3000, 2);
    TForm32 form;
    form.E2thetaD = "20";
    form.Eth2offset = "1.5";
    form.EDistance = "100.25";
    // The form's angle, offset and distance fill the frame's own info, not the Detector Settings.
    const ReaderRun run = RunReader(ReadImFrame, file, "x/frame.im", ReaderChain::Load, form);
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    ExpectImage(run.Frame, img, SameOrder);
    EXPECT_FALSE(run.Frame.RunsSettingsStep);
    ASSERT_TRUE(run.Frame.FrameInfo);
    // The angle 20 plus the offset 1.5 is written with three decimals as "21.500".
    EXPECT_EQ(run.Frame.FrameInfo->E2ThetaD, "21.500");
    EXPECT_EQ(run.Frame.FrameInfo->EDistancemm, "100.250");
    EXPECT_EQ(run.Frame.FrameInfo->EWaveLen, "0.709");
    // ".IM" is taken like ".im", while ".img" is not this reader's.
    EXPECT_EQ(RunReader(ReadImFrame, file, "frame.IM").Outcome, ReadOutcome::Read);
    EXPECT_EQ(RunReader(ReadImFrame, file, "frame.img").Outcome, ReadOutcome::NotMine);
    // 4000 bytes is less than the header and pixels need.
    EXPECT_THROW(RunReader(ReadImFrame, file.substr(0, 4000), "frame.im"), FrameReadError);
}

// ---- Text-header frames ---------------------------------------------------

TEST(KeywordHeaderFrames, SmallPixelSizeIsDoubled) {
    // 79 um on a 512-pixel side: 40.448 mm, doubled.
    const std::string file = fx::WriteKeywordHeaderFrame(Constant(512, 512, 4), 1, 0, "12.5", "60", "79", "0.71");
    const ReaderRun run = RunReader(ReadKeywordHeaderFrame, file);
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    // 79 µm x 512 = 40.448 mm. It is below the doubling threshold, so the reported size is 80.896.
    EXPECT_DOUBLE_EQ(run.Frame.DSize, 80.896);
    // A header value of 12.5 is reported as -25, twice its size with the sign turned.
    EXPECT_DOUBLE_EQ(run.Frame.TwoThetaD, -25);
    EXPECT_EQ(run.Frame.Intensity[512][512], 4);
    // Below 25 mm the Detector Settings size is taken.
    const std::string small = fx::WriteKeywordHeaderFrame(Constant(100, 100, 4), 2, 0, "1", "60", "100", "0.71");
    // 100 pixels of 100 µm give 10 mm, under 25 mm, so the Detector Settings size of 61 is used.
    EXPECT_DOUBLE_EQ(RunReader(ReadKeywordHeaderFrame, small).Frame.DSize, 61);
    // A depth that does not follow from the size.
    EXPECT_THROW(RunReader(ReadKeywordHeaderFrame, small + std::string(10000, '\0')), FrameReadError);
}

TEST(HeaderIdFrames, PixelsEndTheFile) {
    // 512 x 512 two-byte pixels whose last byte is the file's last byte.
    fx::Image img = fx::Pattern(512, 512, 60000, 3);
    const std::string file = fx::WriteHeaderIdFrame(img);
    const ReaderRun run = RunReader(ReadHeaderIdFrame, file);
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    ExpectImage(run.Frame, img, SameOrder);
    // The first 100 bytes are replaced by a bare id line without the opening brace, and the reader
    // declines the result.
    EXPECT_EQ(RunReader(ReadHeaderIdFrame, "\r\nHeaderID      =" + file.substr(100)).Outcome, ReadOutcome::NotMine);
    // 4000 bytes cannot hold 512 x 512 pixels.
    EXPECT_THROW(RunReader(ReadHeaderIdFrame, file.substr(0, 4000)), FrameReadError);
}

TEST(PANalyticalFrames, AspectRatioOutsideOneToEightRepeatsNothing) {
    // Pixel sizes 0.1 and 0.9 give a ratio of 9, outside 1 to 8, so no row is repeated and the 4
    // rows stay 4.
    const std::string file = fx::WritePANalyticalFrame(Constant(8, 4, 90), "0.1", "0.9", "100", "0", "1.5", "4", "2");
    const ReaderRun run = RunReader(ReadPANalyticalFrame, file);
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    EXPECT_EQ(run.Frame.FrameHeight, 4);
    EXPECT_EQ(run.Frame.Intensity[8][4], 90);
    // The aspect flag is still set to 1 even though nothing was repeated.
    EXPECT_EQ(run.Frame.PixelAspectSet, std::optional<uint8_t>(1));   // still set
}

TEST(PANalyticalFrames, FileSettingsTakeThePixelSizeBox) {
    TForm32 form;
    form.EPixSize = "50";
    TForm20 main;
    main.CBFSettings = true;
    const std::string file = fx::WritePANalyticalFrame(Constant(200, 100, 1), "0.1", "0.1", "100", "0", "1.5", "4", "2");
    // With the CBF Settings flag on, the pixel size comes from the form's box (50 µm), not the
    // file's 0.1.
    const ReaderRun run = RunReader(ReadPANalyticalFrame, file, "p.txt", ReaderChain::Load, form, TFSetup{}, main);
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    // 50 µm x 200 pixels, divided by 1000, gives 10 mm. The height is 50 x 100 / 1000 = 5.
    EXPECT_DOUBLE_EQ(run.Frame.DSize, 10);   // 50 x 200 / 1000
    EXPECT_EQ(run.Frame.PixelAspectSet, std::optional<uint8_t>(0));
    ASSERT_TRUE(run.Frame.DetectorSettings);
    // The file geometry flag is cleared, and the lengths written back come from the form's pixel
    // size.
    EXPECT_FALSE(run.Frame.DetectorSettings->SetFileGeometry);
    EXPECT_EQ(run.Frame.DetectorSettings->ELength, "10.000");
    EXPECT_EQ(run.Frame.DetectorSettings->EHeight, "5.000");
}

// ---- Frames whose pixels end the file --------------------------------------

// A little-endian TIFF of 16-bit pixels without strip offsets: the pixels
// end the file; the directory (3 entries) follows the 8-byte header.
std::string TiffWithoutStrips(const fx::Image& img) {
    // "II" and 42 mark a little-endian TIFF, and the first directory is at offset 8.
    std::string out = "II";
    fx::Put16(out, 42);
    fx::Put32(out, 8);
    fx::Put16(out, 3);
    // Each 12-byte entry is a tag, type 3 (SHORT), a count of 1 and a 4-byte value. The tags are
    // width, height and bits per sample.
    for (const auto& [tag, value] : {std::pair{256, img.Width}, {257, img.Height}, {258, 16}}) {
        fx::Put16(out, tag);
        fx::Put16(out, 3);
        fx::Put32(out, 1);
        fx::Put32(out, static_cast<uint64_t>(value));
    }
    // A next-directory offset of 0 ends the chain. No strip offset or compression tag is given, so
    // the reader must find the pixels from the end of the file.
    fx::Put32(out, 0);
    // Each value is written as 2 bytes, matching the 16 bits declared in tag 258.
    for (int64_t v : img.Values) fx::Put16(out, static_cast<uint64_t>(v));
    return out;
}

TEST(FramesMissingBytes, PixelsThatEndTheFileNeverBeginInsideItsHeader) {
    // A "HeaderID" header padded before its closing brace to 1024 bytes.
    auto headerId = [](const fx::Image& img) {
        // The header is padded with spaces so that the closing brace and CR LF end exactly at byte
        // 1024, where the pixels begin.
        std::string header = "{\r\nHeaderID       = EH:000001:000000:000000 ;\r\nDim_1          = 512 ;\r\n";
        header += std::string(1024 - header.size() - 3, ' ') + "}\r\n";
        for (int64_t v : img.Values) fx::Put16(header, static_cast<uint64_t>(v));
        return header;
    };
    struct Case {
        const char* Name;
        ReaderFunction Reader;
        fx::Image Image;
        std::function<std::string(const fx::Image&)> Write;
        // The second and largest cut removes exactly the header's length. The pixel block would
        // then start at byte 0, and the reader must see that this lies inside the header.
        size_t HeaderBytes;   // where the pixels begin in the whole file
    };
    // These seven header values are shared by the cut and padding tests that follow.
    auto writePANalytical = [](const fx::Image& img) {
        return fx::WritePANalyticalFrame(img, "0.1", "0.1", "240", "35", "1.54", "12", "14");
    };
    // The pattern runs up to 2^30, so its pixels need all 4 bytes.
    const fx::Image panalytical = fx::Pattern(64, 32, 1 << 30, 5);
    // The three header lengths come out as the PANalytical file's size minus its 64 x 32 x 4 pixel
    // bytes, the 1024 bytes padded above, and the TIFF's 8 + 2 + 36 + 4 = 50 bytes.
    const std::vector<Case> cases = {
        {"PANalytical", ReadPANalyticalFrame, panalytical, writePANalytical,
         writePANalytical(panalytical).size() - 64 * 32 * 4},
        {"HeaderID", ReadHeaderIdFrame, fx::Pattern(512, 512, 60000, 6), headerId, 1024},
        {"TIFF", ReadTiffFrame, fx::Pattern(256, 2, 60000, 7), TiffWithoutStrips, 8 + 2 + 3 * 12 + 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = c.Write(c.Image);
        const ReaderRun whole = RunReader(c.Reader, file);
        // The uncut file must read first, so a throw below is caused by the cut alone.
        ASSERT_EQ(whole.Outcome, ReadOutcome::Read);
        ExpectImage(whole.Frame, c.Image, SameOrder);
        // Cut short by a byte or two, or by the header's length: the last
        // bytes would be read as pixels shifted into the header.
        for (size_t cut : {size_t{1}, size_t{2}, c.HeaderBytes - 1, c.HeaderBytes})
            EXPECT_THROW(RunReader(c.Reader, file.substr(0, file.size() - cut)), FrameReadError) << cut;
    }

    // Bytes between the header and the pixels are passed over.
    const std::string padded = writePANalytical(Constant(4, 2, 7));
    // 4 x 2 pixels of 4 bytes are the last 32 bytes.
    const size_t pixelStart = padded.size() - 4 * 2 * 4;
    const ReaderRun gap =
        RunReader(ReadPANalyticalFrame, padded.substr(0, pixelStart) + "pad" + padded.substr(pixelStart));
    ASSERT_EQ(gap.Outcome, ReadOutcome::Read);
    EXPECT_EQ(gap.Frame.Intensity[1][1], 7);
    // A header whose lines end in a lone CR, its first pixel byte an LF:
    // that byte is a pixel, not the end of line 23.
    std::string lone = padded.substr(0, pixelStart);
    // Each CR LF becomes a lone CR. The search restarts at the CR just kept, whose next byte is no
    // longer LF.
    for (size_t at = lone.find("\r\n"); at != std::string::npos; at = lone.find("\r\n", at)) lone.erase(at + 1, 1);
    std::string pixels;
    // The first pixel is 10, so its first little-endian byte is an LF right after the header's
    // final CR.
    for (int k = 0; k < 8; ++k) fx::Put32(pixels, k == 0 ? 10 : 7);
    const ReaderRun crOnly = RunReader(ReadPANalyticalFrame, lone + pixels);
    ASSERT_EQ(crOnly.Outcome, ReadOutcome::Read);
    EXPECT_EQ(crOnly.Frame.Intensity[1][1], 10);
    // Without one pixel byte, the reader cannot make the LF part of the header and is one byte
    // short, so it throws.
    EXPECT_THROW(RunReader(ReadPANalyticalFrame, lone + pixels.substr(1)), FrameReadError);

    // A header length that ends inside the header's own fields.
    std::string sapphire = fx::WriteSapphire(Constant(8, 8, 1), false, {});
    // The header-length value is the 7 characters after "NHEADER=".
    const size_t field = sapphire.find("NHEADER=") + 8;
    EXPECT_EQ(RunReader(ReadSapphireFrame, sapphire).Outcome, ReadOutcome::Read);
    sapphire.replace(field, 7, "   2255");
    // A header length of 2255 leaves the pixels starting inside fields the header itself uses.
    EXPECT_THROW(RunReader(ReadSapphireFrame, sapphire), FrameReadError);
}

// ---- TIFF and BMP ---------------------------------------------------------

TEST(TiffFrames, SizeLimitsPerChain) {
    // Each image is 8-bit with one strip holding all h rows. Only the size and the chain change.
    auto read = [](int32_t w, int32_t h, ReaderChain chain) {
        return RunReader(ReadTiffFrame, fx::WriteTiff(Constant(w, h, 1), 8, 1, h), "f.tif", chain).Outcome;
    };
    // 255 x 255 is refused under Load while 256 wide is taken. Widths from 9000 to 12001 split
    // Load from the other chains.
    EXPECT_EQ(read(255, 255, ReaderChain::Load), ReadOutcome::NotMine);
    EXPECT_EQ(read(256, 100, ReaderChain::Load), ReadOutcome::Read);
    EXPECT_EQ(read(9000, 2, ReaderChain::Load), ReadOutcome::Read);
    // The Pole and Arithmetic chains refuse a width Load accepts. Arithmetic still takes 8000.
    EXPECT_EQ(read(9000, 2, ReaderChain::Pole), ReadOutcome::NotMine);
    EXPECT_EQ(read(9000, 2, ReaderChain::Arithmetic), ReadOutcome::NotMine);
    EXPECT_EQ(read(8000, 2, ReaderChain::Arithmetic), ReadOutcome::Read);
    EXPECT_EQ(read(12001, 1, ReaderChain::Load), ReadOutcome::NotMine);
}

TEST(TiffFrames, BigEndianAndCompressedFilesAreRefused) {
    std::string file = fx::WriteTiff(Constant(256, 2, 1), 16, 1, 2);
    std::string bigEndian = file;
    // "MM" with the magic 42 stored big-endian is not read.
    bigEndian.replace(0, 4, std::string("MM\0*", 4));
    EXPECT_EQ(RunReader(ReadTiffFrame, bigEndian).Outcome, ReadOutcome::NotMine);
    // Tag 259 is the fourth directory entry; its value field at +8.
    const size_t directory = ByteView(file).u32(4);
    std::string compressed = file;
    // A compression value of 5 (LZW in TIFF) makes the reader pass the file on.
    compressed[directory + 2 + 12 * 3 + 8] = 5;
    EXPECT_EQ(RunReader(ReadTiffFrame, compressed).Outcome, ReadOutcome::NotMine);
}

TEST(TiffFrames, SingleStripOffsetIsTheDataStart) {
    // Pixels that do not end the file: a trailer after them.
    fx::Image img = fx::Pattern(256, 3, 60000);
    // 3 rows of 256 pixels, followed by a 1000-byte trailer of 0x11.
    std::string file = fx::WriteTiff(img, 16, 1, 3) + std::string(1000, '\x11');
    const ReaderRun run = RunReader(ReadTiffFrame, file);
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    // By default the single strip offset locates the pixels, so the trailer is ignored.
    ExpectImage(run.Frame, img, SameOrder);
    // "2": the pixels are the end of the file.
    TFSetup atEnd;
    atEnd.RBTIFF1 = false;
    atEnd.RBTIFF2 = true;
    const ReaderRun end = RunReader(ReadTiffFrame, file, "f.tif", ReaderChain::Load, TForm32{}, atEnd);
    // When the pixels are taken as the file's end, the last pixel falls in the trailer and reads
    // as 0x1111.
    EXPECT_EQ(end.Frame.Intensity[256][3], 0x1111);
    // A header that claims more than the file holds is unreadable before allocating.
    std::string huge = fx::WriteTiff(Constant(256, 2, 1), 16, 1, 2);
    const size_t directory = ByteView(huge).u32(4);
    // The first entry's value, the width given the ascending tag order, is set to 12000 low byte
    // first. The reader must refuse before allocating the frame the header describes.
    huge[directory + 2 + 8] = static_cast<char>(12000 & 0xff);
    huge[directory + 2 + 9] = static_cast<char>(12000 >> 8);
    EXPECT_THROW(RunReader(ReadTiffFrame, huge), FrameReadError);
}

TEST(BmpFrames, SizeLimitsPerChainAndWhite) {
    // The same 8-bit writer is used for every size. Only the chain and the sides decide the
    // outcome.
    auto read = [](int32_t w, int32_t h, ReaderChain chain) {
        return RunReader(ReadBmpFrame, fx::WriteBmp(Constant(w, h, 1), 8), "f.bmp", chain).Outcome;
    };
    // Under Load a height of 3511 is taken and 3512 is not. Neither 24001 wide nor 100 wide is
    // taken.
    EXPECT_EQ(read(101, 3511, ReaderChain::Load), ReadOutcome::Read);
    EXPECT_EQ(read(101, 3512, ReaderChain::Load), ReadOutcome::NotMine);
    EXPECT_EQ(read(24001, 101, ReaderChain::Load), ReadOutcome::NotMine);
    EXPECT_EQ(read(100, 200, ReaderChain::Load), ReadOutcome::NotMine);
    // Pole accepts a height of 259 but not 260.
    EXPECT_EQ(read(200, 260, ReaderChain::Pole), ReadOutcome::NotMine);
    EXPECT_EQ(read(200, 259, ReaderChain::Pole), ReadOutcome::Read);
    // Arithmetic refuses a width of 8501 yet accepts a height of 3599.
    EXPECT_EQ(read(8501, 200, ReaderChain::Arithmetic), ReadOutcome::NotMine);
    EXPECT_EQ(read(200, 3599, ReaderChain::Arithmetic), ReadOutcome::Read);

    const ReaderRun white = RunReader(ReadBmpFrame, fx::WriteBmp(Constant(101, 101, 765), 24));
    // 765 is 3 x 255. The test expects a 24-bit pixel at this value to read back unchanged.
    EXPECT_EQ(white.Frame.Intensity[101][101], 765);
    std::string truncated = fx::WriteBmp(Constant(101, 101, 1), 8);
    // 200 bytes short of the 8-bit file is unreadable.
    EXPECT_THROW(RunReader(ReadBmpFrame, truncated.substr(0, truncated.size() - 200)), FrameReadError);
}

// ---- Headerless files -----------------------------------------------------

TForm32 Sized(const char* x, const char* y) {
    // Only the two size boxes are set. The rest of the form keeps its defaults.
    TForm32 form;
    form.EDSizeX = x;
    form.EDSizeY = y;
    return form;
}

TEST(CsvFrames, FirstLineNeedsACommaAndLineEndsCountOnce) {
    const TForm32 form = Sized("256", "256");
    // A first line with semicolons but no comma is not taken as CSV.
    EXPECT_EQ(RunReader(ReadCsvFrame, "1;2;3\n", "f.csv", ReaderChain::Load, form).Outcome, ReadOutcome::NotMine);
    // Empty positions (commas) fill the rest of the 256 x 256 numbers.
    const std::string rest(256 * 256, ',');
    // The 65536 commas supply empty positions, so the frame is fully covered whatever the first
    // lines hold.
    const ReaderRun run = RunReader(ReadCsvFrame, "1,2\r\n3,4\r\n" + rest, "f.csv", ReaderChain::Load, form);
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    // Numbers run down column 1 from the top row, 256. The 3 lands on row 254 because CR LF counts
    // as one line end, not two.
    EXPECT_EQ(run.Frame.Intensity[1][256], 1);
    EXPECT_EQ(run.Frame.Intensity[1][255], 2);
    EXPECT_EQ(run.Frame.Intensity[1][254], 3);   // CR LF ends the line once
    // The 249 x 200 size is not accepted for this reader, so a file with a comma still passes.
    EXPECT_EQ(RunReader(ReadCsvFrame, "1,2\n", "f.csv", ReaderChain::Load, Sized("249", "200")).Outcome,
              ReadOutcome::NotMine);
    // "2-3" is one position and does not convert to a number.
    EXPECT_THROW(RunReader(ReadCsvFrame, "1,2-3\n" + rest, "f.csv", ReaderChain::Load, form), ConversionError);
}

TEST(CsvFrames, AFileShorterThanItsFrameIsRefused) {
    // One number short of 256 x 256, whether the lines are short or missing.
    std::string line;
    // One line of 256 numbers, 0 to 255.
    for (int k = 0; k < 256; ++k) line += (k ? "," : "") + std::to_string(k);
    std::string missingLine, shortLine;
    for (int r = 0; r < 255; ++r) missingLine += line + "\r\n";
    // The last line loses its last number, 255, leaving the file one number short.
    shortLine = missingLine + line.substr(0, line.rfind(',')) + "\r\n";
    const TForm32 form = Sized("256", "256");
    EXPECT_THROW(RunReader(ReadCsvFrame, missingLine, "f.csv", ReaderChain::Load, form), FrameReadError);
    EXPECT_THROW(RunReader(ReadCsvFrame, shortLine, "f.csv", ReaderChain::Load, form), FrameReadError);
    // A final line with no line end still completes the 65536 numbers.
    EXPECT_EQ(RunReader(ReadCsvFrame, missingLine + line, "f.csv", ReaderChain::Load, form).Outcome, ReadOutcome::Read);
    // A few bytes that claim a frame of 12000 x 12000 are refused before
    // anything is allocated.
    try {
        // 12000 x 12000 needs 144000000 numbers, and the error must say so for a 3-byte file.
        RunReader(ReadCsvFrame, "1,2", "f.csv", ReaderChain::Load, Sized("12000", "12000"));
        ADD_FAILURE() << "a 3-byte file was read as a 12000 x 12000 frame";
    } catch (const FrameReadError& e) {
        EXPECT_NE(std::string(e.what()).find("144000000"), std::string::npos) << e.what();
    }
}

TEST(CsvFrames, NonSquareSizeKeepsEveryNumberInsideTheFrame) {
    std::string text;
    // Line l holds 260 numbers, l x 1000 + k for k from 0 to 259.
    for (int line = 0; line < 300; ++line) {
        for (int k = 0; k < 260; ++k) text += (k ? "," : "") + std::to_string(line * 1000 + k);
        text += "\n";
    }
    const ReaderRun run = RunReader(ReadCsvFrame, text, "f.csv", ReaderChain::Load, Sized("260", "300"));
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    // The boxes 260 and 300 give 300 columns of 260 rows. Each line fills one column from row 260
    // down.
    EXPECT_EQ(run.Frame.FrameWidth, 300);
    EXPECT_EQ(run.Frame.FrameHeight, 260);
    // The last line, 299, fills column 300, and its last number reaches row 1.
    EXPECT_EQ(run.Frame.Intensity[300][1], 299 * 1000 + 259);
    // The first number of the first line, 0, is at column 1, row 260.
    EXPECT_EQ(run.Frame.Intensity[1][260], 0);
}

TEST(RawFrames, PixelsAreTheEndOfTheFile) {
    // The 2048-byte prefix is skipped because 32 x 32 two-byte pixels take the last 2048 bytes.
    std::string file(2048, '#');
    for (int i = 0; i < 1024; ++i) fx::Put16(file, static_cast<uint64_t>(i));
    const ReaderRun run = RunReader(ReadRawFrame, file, "f.dat", ReaderChain::Load, Sized("32", "32"));
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    EXPECT_EQ(run.Frame.Intensity[1][1], 0);
    EXPECT_EQ(run.Frame.Intensity[32][32], 1023);
    // Pixel index 32 starts the second stored row, which is frame row 2.
    EXPECT_EQ(run.Frame.Intensity[1][2], 32);
    // The Pole chain does not take a ".dat" file, while Arithmetic takes ".B16".
    EXPECT_EQ(RunReader(ReadRawFrame, file, "f.dat", ReaderChain::Pole, Sized("32", "32")).Outcome,
              ReadOutcome::NotMine);
    EXPECT_EQ(RunReader(ReadRawFrame, file, "f.B16", ReaderChain::Arithmetic, Sized("32", "32")).Outcome,
              ReadOutcome::Read);
    // 64 x 64 two-byte pixels need 8192 bytes, more than the 4096-byte file.
    EXPECT_EQ(RunReader(ReadRawFrame, file, "f.dat", ReaderChain::Load, Sized("64", "64")).Outcome,
              ReadOutcome::NotMine);
}

TEST(CustomRawFrames, NegativeHeaderLengthFromTheFileSize) {
    TForm32 form;   // 1024 x 1024, header -1, 2 bytes
    std::string file(100, 'h');
    file += fx::WriteRaw(fx::Pattern(1024, 1024, 60000), 0, 2);
    // 100 prefix bytes plus 1024 x 1024 x 2 = 2097252.
    ASSERT_EQ(file.size(), 2097252u);
    // With a header of -1, the header length is the file size less the pixel bytes, 100 here.
    const ReaderRun run = RunReader(ReadCustomRawFrame, file, "f.raw", ReaderChain::Load, form);
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    ExpectImage(run.Frame, fx::Pattern(1024, 1024, 60000), SameOrder);

    form.EDSizeX = "8";
    form.EDSizeY = "2";
    form.EHeader = "3";
    form.EBytesPixel = "4";
    // A 3-byte header and 8 x 2 four-byte pixels make 67 bytes. The signed -5 reads back at the
    // last pixel.
    std::string small = "abc" + fx::WriteRaw(Constant(8, 2, -5), 0, 4);
    EXPECT_EQ(RunReader(ReadCustomRawFrame, small, "f", ReaderChain::Load, form).Frame.Intensity[8][2], -5);
    // At 66 bytes the size no longer equals the header plus the pixels.
    EXPECT_EQ(RunReader(ReadCustomRawFrame, small.substr(1), "f", ReaderChain::Load, form).Outcome,
              ReadOutcome::NotMine);
    // A depth of 3 bytes is not accepted. A non-numeric depth fails in conversion instead.
    form.EBytesPixel = "3";
    EXPECT_EQ(RunReader(ReadCustomRawFrame, small, "f", ReaderChain::Load, form).Outcome, ReadOutcome::NotMine);
    form.EBytesPixel = "two";
    EXPECT_THROW(RunReader(ReadCustomRawFrame, small, "f", ReaderChain::Load, form), ConversionError);
}

TEST(FloatPairFrames, SecondImageSubtractedColumnByColumn) {
    std::vector<float> first(1024 * 512), second(1024 * 512, 0.5f);
    // Values end in .5, so the test exposes the rounding rule.
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<float>(i % 1000) + 2.5f;
    // Index 512 is the first value of the second column, since 512 floats fill each column.
    first[512] = 1e30f;   // saturates
    const std::string file = fx::WriteFloatPair(first, second, 77);
    TForm32 form = Sized("512", "1024");
    // The boxes 512 and 1024 give 1024 columns of 512 rows.
    const ReaderRun run = RunReader(ReadFloatPairFrame, file, "f", ReaderChain::Load, form);
    ASSERT_EQ(run.Outcome, ReadOutcome::Read);
    EXPECT_EQ(run.Frame.FrameWidth, 1024);
    EXPECT_EQ(run.Frame.FrameHeight, 512);
    // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4, and 0.5 gives 0.
    EXPECT_EQ(run.Frame.Intensity[1][1], 2);      // round(2.5) - round(0.5) = 2 - 0
    EXPECT_EQ(run.Frame.Intensity[1][2], 4);      // round(3.5) = 4
    EXPECT_EQ(run.Frame.Intensity[2][1], INT32_MAX);
    // With a depth box of 0, the second image is not subtracted. A second image of 100 still
    // leaves 2.
    form.EBytesPixel = "0";
    second.assign(second.size(), 100.f);
    EXPECT_EQ(RunReader(ReadFloatPairFrame, fx::WriteFloatPair(first, second), "f", ReaderChain::Load, form)
                  .Frame.Intensity[1][1],
              2);
    // Only 512 x 1024 in the size boxes selects this layout.
    EXPECT_EQ(RunReader(ReadFloatPairFrame, file, "f", ReaderChain::Load, Sized("512", "512")).Outcome,
              ReadOutcome::NotMine);
    // Without the form the size boxes do not say 512 x 1024, so the file is passed on.
    EXPECT_EQ(RunReader(ReadFloatPairFrame, file, "f").Outcome, ReadOutcome::NotMine);
    // Losing 100 bytes breaks the size this layout needs, and the reader declines the file.
    EXPECT_EQ(RunReader(ReadFloatPairFrame, file.substr(100), "f", ReaderChain::Load, form).Outcome,
              ReadOutcome::NotMine);
}

} // namespace
