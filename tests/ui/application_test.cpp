/*
 * Runs the whole program in a scratch program home, usually on the sample frame given as its
 * command-line argument. Each test builds an Application and calls firstShowSetup. It then either
 * waits for the load or starts the program and triggers main-window commands, and checks both the
 * Workspace fields and the Qt widgets that show them. Loading, background removal and batches run
 * in the background, so checks on refused or disabled commands run only while the app still
 * reports the work as running.
 */
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QInputDialog>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "chart/rchart.h"
#include "scans/line_scan_tool.h"
#include "workspace/frame_display.h"
#include "workspace/main_commands.h"
#include "app/application.h"
#include "scans/ui/scan_windows.h"
#include "workspace/ui/frame_window.h"
#include "workspace/ui/logbook_window.h"
#include "workspace/ui/main_window.h"
#include "windows_test_support.h"
#include "workspace/workspace.h"

using namespace orv;
using orv::test::ProgramHome;
using orv::test::SampleFrame;

namespace {

// Samples every seventh pixel in both directions and counts the different colours seen. For
// example, a 512-pixel-wide picture gives x = 0, 7, …, 511, which is 74 columns, so at most 74 ×
// 74 = 5476 samples. A count above 20 tells a coloured picture from a blank or few-colour one.
int DistinctColours(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

} // namespace

// Besides the loaded frame, checks that the first run creates the settings file and the Data
// directory under the program home.
TEST(ApplicationTest, CommandLineFrameIsLoadedShownAndScanned) {
    ProgramHome home;
    Application app({SampleFrame()});
    app.firstShowSetup();
    app.waitForLoading();
    Workspace& ws = app.workspace();
    ASSERT_TRUE(ws.FrameIsLoaded());
    EXPECT_EQ(ws.FrameWidth, 512);
    EXPECT_EQ(ws.FramesLoaded, 1);
    EXPECT_TRUE(std::filesystem::exists(home.dir / "home" / "didediver.set"));
    EXPECT_TRUE(std::filesystem::is_directory(home.dir / "home" / "Data"));
    // The frame window shows the frame in colour, the scan window the scan.
    const QImage picture = ImageOf(ws.Form1.Image1);
    // The shown picture is one pixel wider than DisplayWidth; SaveFrameAsBmp leaves this spare
    // border out.
    EXPECT_EQ(picture.width(), ws.DisplayWidth + 1);
    EXPECT_GT(DistinctColours(picture), 20);
    // More than 100 chart items shows the loaded frame's scan was drawn, not only the chart's
    // frame.
    EXPECT_GT(ws.Form2.RChart1.ItemCount(), 100);
    EXPECT_TRUE(app.mainWindow().commandEnabled(CommandId::FileOpen));
}

TEST(ApplicationTest, ASecondLoadIsRefusedWhileOneRuns) {
    ProgramHome home;
    Application app({SampleFrame()});
    app.firstShowSetup();
    // The load may already have finished when firstShowSetup returns, so the refusal is only
    // checked while loading() is still true.
    if (app.loading()) {
        EXPECT_FALSE(app.mainWindow().commandEnabled(CommandId::FileOpen));
        EXPECT_FALSE(app.startLoading());
    }
    app.waitForLoading();
    EXPECT_TRUE(app.mainWindow().commandEnabled(CommandId::FileOpen));
    EXPECT_TRUE(app.mainWindow().commandEnabled(CommandId::StopBatch));
}

TEST(ApplicationTest, TheBackgroundRemovalBlocksFrameCommandsWhileItRuns) {
    ProgramHome home;
    Application app({SampleFrame()});
    app.firstShowSetup();
    app.waitForLoading();
    Workspace& ws = app.workspace();
    ASSERT_TRUE(ws.FrameIsLoaded());
    // Sums intensities over the 1-based pixel indices, counting negative values as zero, to
    // compare against the sum after the removal.
    const int64_t before = [&] {
        int64_t sum = 0;
        for (int32_t i = 1; i <= ws.FrameWidth; ++i)
            for (int32_t j = 1; j <= ws.FrameHeight; ++j) sum += std::max(0, ws.FramePixels.Intensity[i][j]);
        return sum;
    }();
    ASSERT_TRUE(app.mainWindow().trigger(CommandId::RemoveFrameBackground));
    // Until it has finished, nothing else may change the frame.
    if (app.removingBackground()) {
        EXPECT_FALSE(app.mainWindow().commandEnabled(CommandId::FileOpen));
        EXPECT_FALSE(app.mainWindow().commandEnabled(CommandId::Merge));
        EXPECT_FALSE(app.startLoading());
    }
    // Here waitForLoading is what waits for the background removal to end; the checks below assume
    // it has.
    app.waitForLoading();
    EXPECT_TRUE(app.mainWindow().commandEnabled(CommandId::FileOpen));
    EXPECT_TRUE(app.mainWindow().commandEnabled(CommandId::RemoveFrameBackground));
    const auto lines = ws.LLog.Lines();
    ASSERT_GE(lines.size(), 2u);
    // The removal's message is the second-to-last logbook line, so one more line is logged after
    // it.
    EXPECT_EQ(lines[lines.size() - 2], "Background of Frame removed");
    int64_t after = 0;
    for (int32_t i = 1; i <= ws.FrameWidth; ++i)
        for (int32_t j = 1; j <= ws.FrameHeight; ++j) after += std::max(0, ws.FramePixels.Intensity[i][j]);
    EXPECT_LT(after, before);
    EXPECT_EQ(ws.Form20.ProgressBar1, 100);
}

// SaveFrameAsBMP writes a Windows bitmap of the picture as shown, without
// the frame window's spare border.
TEST(ApplicationTest, SaveFrameAsBmpWritesTheShownPicture) {
    ProgramHome home;
    Application app({SampleFrame()});
    app.firstShowSetup();
    app.waitForLoading();
    Workspace& ws = app.workspace();
    ASSERT_TRUE(ws.FrameIsLoaded());
    // The frame is square, so the saved bitmap must be DisplayWidth on both sides.
    ASSERT_EQ(ws.FrameWidth, ws.FrameHeight);
    const QString path = QString::fromStdString((home.dir / "shown.bmp").string());
    // trigger opens a modal file dialog and does not return until it closes. The timer fires every
    // 10 ms inside the dialog's event loop, types the whole path into the name box and accepts.
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // The whole path typed into the name box, as a user may.
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText(path);
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    watcher.start();
    ASSERT_TRUE(app.mainWindow().trigger(CommandId::SaveFrameAsBmp));
    watcher.stop();
    // A Windows bitmap of the square frame: the shown width both ways.
    const QImage saved(path, "BMP");
    const QImage shown = ImageOf(ws.Form1.Image1);
    ASSERT_EQ(saved.size(), QSize(ws.DisplayWidth, ws.DisplayWidth));
    // Comparing pixels at the same coordinates on a 41 × 37 grid shows the saved image starts at
    // the shown picture's origin and only drops the border column.
    for (int y = 0; y < saved.height(); y += 37)
        for (int x = 0; x < saved.width(); x += 41) ASSERT_EQ(saved.pixel(x, y), shown.pixel(x, y)) << x << ", " << y;
}

// The series, d-spacing and line-scan windows from the main window on the
// sample frame (the line scan with the width asked for).
TEST(ApplicationTest, SeriesDSpacingAndLineScanWindowsOpenFromTheMenus) {
    ProgramHome home;
    Application app({SampleFrame()});
    app.firstShowSetup();
    app.waitForLoading();
    Workspace& ws = app.workspace();
    ASSERT_TRUE(ws.FrameIsLoaded());
    // Looks among top-level widgets for the given object name; returns false when no such window
    // exists.
    auto shown = [](const char* name) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name) return w->isVisible();
        return false;
    };
    ASSERT_TRUE(app.mainWindow().trigger(CommandId::ShowScanSeries));
    EXPECT_TRUE(shown("TForm9"));
    // The series holds just the one loaded file.
    EXPECT_EQ(ws.Form9.LPWD, std::vector<std::string>{ws.CurrentFile});
    EXPECT_GT(ws.Form9.RChart1.ItemCount(), 100);

    ASSERT_TRUE(app.mainWindow().trigger(CommandId::DSpacingVsPsi));
    EXPECT_TRUE(shown("TForm10"));
    EXPECT_EQ(ws.Form10.RChart1.ItemCount(), 73);

    // Queued before the trigger so that it runs inside the input dialog's own event loop, enters
    // width 2 and accepts.
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            d->setTextValue("2");
            d->accept();
        }
    });
    ASSERT_TRUE(app.mainWindow().trigger(CommandId::LineScanY));
    EXPECT_TRUE(shown("TForm34"));
    EXPECT_EQ(ws.LineScanWidth, 2);
    // The profile spans the full frame width, and the chart holds at least that many points.
    EXPECT_EQ(LineProfileLength(ws), ws.FrameWidth);
    EXPECT_GT(ws.Form34.RChart1.ItemCount(), ws.FrameWidth - 1);
}

TEST(ApplicationTest, AnInteractiveBatchEndsShowingItsLastFrameScanLogbookAndProgress) {
    // Twelve frames: more than the history holds. While the batch runs the
    // windows catch up now and then; at its end they must show where it ended.
    ProgramHome home;
    // Twelve copies of the sample frame named batch0.orv to batch11.orv, all in the program home.
    std::vector<std::string> files;
    for (int k = 0; k < 12; ++k) {
        const auto path = home.dir / ("batch" + std::to_string(k) + ".orv");
        std::filesystem::copy_file(SampleFrame(), path);
        files.push_back(path.string());
    }
    // No command-line file, so start() replaces waiting for a first load; the batch files are
    // opened afterwards.
    Application app({});
    app.firstShowSetup();
    app.start();
    Workspace& ws = app.workspace();
    ASSERT_TRUE(OpenFiles(ws, files));
    // Enabling the 2-theta scan makes each frame's scan get written to OutputDir. Either name of
    // the last output file is accepted.
    ws.FSetup.CB2ThScan = true;
    ws.OutputDir = home.dir.string();
    ASSERT_TRUE(app.mainWindow().trigger(CommandId::RunBatch));
    app.waitForLoading();
    ASSERT_EQ(ws.FramesLoaded, 12);
    EXPECT_EQ(ws.CurrentFile, files.back());
    EXPECT_TRUE(std::filesystem::exists(home.dir / "batch11.orv.xy") ||
                std::filesystem::exists(home.dir / "batch11.xy"));

    // The frame window: the last frame with its sector, as a redraw makes it.
    EXPECT_EQ(app.frameWindow().windowTitle().toStdString(), "batch11.orv");
    // Copies the pixels the batch left, redraws, and requires the redraw to give the same picture.
    const std::vector<uint32_t> shown = ws.Form1.Image1.Pixels;
    RedrawFramePicture(ws, app.host());
    EXPECT_TRUE(shown == ws.Form1.Image1.Pixels);
    // Screenshots are taken only when ORV_SCREENSHOT_DIR is set; processEvents lets pending paints
    // finish first.
    if (const char* dir = std::getenv("ORV_SCREENSHOT_DIR")) {
        QApplication::processEvents();
        app.frameWindow().grab().save(QString(dir) + "/batch_frame_window.png");
        app.scanWindow().grab().save(QString(dir) + "/batch_scan_window.png");
        app.mainWindow().grab().save(QString(dir) + "/batch_main_window.png");
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(QString(dir) + "/batch_screen.png");
    }
    // The scan window: the last frame's scan.
    EXPECT_TRUE(app.scanWindow().isVisible());
    EXPECT_EQ(app.scanWindow().windowTitle().toStdString(), "2Theta Scan of batch11.orv");
    EXPECT_GT(ws.Form2.RChart1.ItemCount(), 100);
    // Every logbook line, and the progress at its end.
    QStringList lines;
    for (const std::string& line : ws.LLog.Lines()) lines << QString::fromStdString(line);
    // The logbook widget must hold exactly the workspace's lines joined by newlines, none missing
    // or added.
    EXPECT_EQ(app.logbook().findChild<QPlainTextEdit*>("LLog")->toPlainText(), lines.join('\n'));
    EXPECT_NE(lines.join('\n').indexOf("batch11.orv"), -1);
    EXPECT_EQ(app.mainWindow().findChild<QProgressBar*>("ProgressBar1")->value(), 100);
    // The history: the last ten frames, each on its own picture.
    QWidget* history = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "TForm17") history = w;
    ASSERT_NE(history, nullptr);
    std::set<QString> captions;
    // The history window has pictures Image1 to Image10 with captions Pan1 to Pan10. Each picture
    // must be filled.
    for (int k = 1; k <= 10; ++k) {
        const QLabel* picture = history->findChild<QLabel*>(QString("Image%1").arg(k));
        ASSERT_NE(picture, nullptr);
        EXPECT_FALSE(picture->pixmap().isNull()) << k;
        captions.insert(history->findChild<QLabel*>(QString("Pan%1").arg(k))->text());
    }
    // With twelve frames and ten places, batch0 and batch1 drop out, and batch2 to batch11 must
    // each appear exactly once.
    for (int k = 2; k < 12; ++k) EXPECT_EQ(captions.count(QString("batch%1.orv").arg(k)), 1u) << k;
}
