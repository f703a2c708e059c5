// "Find pattern center" and the commands that reach the centre search and
// the reductions from the program's windows.

#include <QAction>
#include <QApplication>
#include <QProgressBar>
#include <QRadioButton>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../core/centre_test_support.h"
#include "base/numbers.h"
#include "windows_test_support.h"
#include "app/application.h"
#include "workspace/ui/centre_window.h"
#include "workspace/ui/frame_window.h"
#include "workspace/ui/main_window.h"
#include "workspace/ui/settings_windows.h"
#include "workspace/centre_search.h"
#include "workspace/frame_display.h"
#include "workspace/frame_edits.h"
#include "workspace/geometry.h"
#include "workspace/workspace.h"

using namespace orv;
using namespace orv::test;

TEST(CentreWindowTest, BoxesButtonsAndTheSearch) {
    Workspace ws;
    TestHost host;
    RingFrame f;
    f.Noise = true;
    MakeRingFrame(ws, host, f);
    TForm27Window w(ws, host);
    w.show();
    EXPECT_EQ(w.windowTitle().toStdString(), "Find pattern center");
    const std::pair<const char*, const char*> radios[] = {
        {"RCircle", "EllipseCenter"}, {"RSector", "SectorCenter"}, {"RGravity", "GravityCenter"},
        {"RAuto", "Auto"}, {"RBDBeam", "Direct beam"}};
    for (auto [name, caption] : radios) EXPECT_EQ(Find<QRadioButton>(&w, name)->text().toStdString(), caption);
    EXPECT_TRUE(Find<QRadioButton>(&w, "RAuto")->isChecked());
    EXPECT_EQ(Find<QLineEdit>(&w, "EXoM")->text(), "256");
    EXPECT_EQ(Find<QAbstractButton>(&w, "CBInitPos")->text(), "Init Position");
    EXPECT_EQ(Find<QAbstractButton>(&w, "Button5")->text(), "FindCenter");

    // Typed start, both axes to vary: FindCenter finds the centre.
    Type(Find<QLineEdit>(&w, "EXoM"), QString::fromStdString(FormatNumber(f.Xo + 6)));
    Type(Find<QLineEdit>(&w, "EYoM"), QString::fromStdString(FormatNumber(f.Yo - 6)));
    Find<QAbstractButton>(&w, "CBInitPos")->click();
    Find<QAbstractButton>(&w, "Button5")->click();
    EXPECT_DOUBLE_EQ(ws.Xo, f.Xo);   // nothing to vary: nothing done
    Find<QAbstractButton>(&w, "CBXo")->click();
    Find<QAbstractButton>(&w, "CBYo")->click();
    Find<QAbstractButton>(&w, "Button5")->click();
    EXPECT_TRUE(host.messages.empty());
    EXPECT_NEAR(ws.Xo, f.Xo, 1.0);
    EXPECT_NEAR(ws.Yo, f.Yo, 1.0);
    EXPECT_EQ(Find<QLineEdit>(&w, "EXoM")->text().toStdString(), FormatNumber(ws.Xo));
    EXPECT_EQ(Find<QProgressBar>(&w, "ProgressBar1")->value(), 100);

    // "Set": the typed centre.
    Type(Find<QLineEdit>(&w, "EXoM"), "140.25");
    Find<QAbstractButton>(&w, "BSet")->click();
    EXPECT_EQ(ws.Xo, 140.25);
    EXPECT_EQ(ws.Form32.EXoM, "140.25");

    // EllipseCenter chosen: the user is told how, and the zoom comes up.
    bool zoom = false;
    w.showZoom = [&] { zoom = true; };
    Find<QRadioButton>(&w, "RCircle")->click();
    EXPECT_TRUE(zoom);
    EXPECT_TRUE(ws.Form27.RCircle);
    EXPECT_EQ(host.messages.back(), "Select points along a Debye ring and then press FindCenter button!");
    Find<QAbstractButton>(&w, "Button5")->click();
    EXPECT_EQ(host.messages.back(), "Need to select more points in a ring");
    EXPECT_TRUE(Find<QRadioButton>(&w, "RAuto")->isChecked());
    ExpectButtonHides(&w, "Button1");
}

namespace {

// The number a box shows.
double Shown(QWidget* window, const char* box) {
    bool ok = false;
    const double v = Find<QLineEdit>(window, box)->text().toDouble(&ok);
    EXPECT_TRUE(ok) << box << ": " << Find<QLineEdit>(window, box)->text().toStdString();
    return v;
}

} // namespace

// A centre picked with C held and a click, one axis to vary: the centre
// window, the Detector Settings and Frame Info all show the centre in force
// afterwards (on the other axis, not the pixel clicked), and a cross marks
// the click.
TEST(CentreWindowTest, CentrePickLeavesEveryCentreBoxShowingTheCentreInForce) {
    Workspace ws;
    TestHost host;
    RingFrame f;
    MakeRingFrame(ws, host, f);
    ws.DisplayWidth = f.Width;   // 1:1: the clicked pixel is the frame pixel
    SetUpCentreSearch(ws);
    RedrawFrame(ws, host);
    FrameWindow frame(ws, host);
    TForm27Window centre(ws, host);
    TForm32Window detector(ws, host);
    TForm23Window info(ws, host);
    for (QWidget* w : {static_cast<QWidget*>(&frame), static_cast<QWidget*>(&centre),
                       static_cast<QWidget*>(&detector), static_cast<QWidget*>(&info)})
        w->show();
    const QPoint click(140, 110);
    struct Case {
        bool varyX, varyY;
    };
    for (Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(std::string("vary x ") + (c.varyX ? "on" : "off") + ", y " + (c.varyY ? "on" : "off"));
        // The frame's own centre in force; the boxes as a new user finds them.
        ws.Xo = f.Xo;
        ws.Yo = f.Yo;
        ASSERT_TRUE(ComputeFrameGeometry(ws, host));
        ws.Form27.EXoM = ws.Form27.EYoM = ws.Form32.EXoM = ws.Form32.EYoM = "256";
        ws.Form27.CBXo = c.varyX;
        ws.Form27.CBYo = c.varyY;
        host.changed(View::Settings);

        SendKeyEvent(&frame, QEvent::KeyPress, Qt::Key_C);
        Click(frame.view(), click);
        SendKeyEvent(&frame, QEvent::KeyRelease, Qt::Key_C);
        EXPECT_TRUE(host.messages.empty()) << host.messages.back();
        EXPECT_DOUBLE_EQ(ws.Xo, c.varyX ? click.x() : f.Xo);
        EXPECT_DOUBLE_EQ(ws.Yo, c.varyY ? click.y() : f.Yo);
        for (auto [window, x, y] : {std::tuple<QWidget*, const char*, const char*>{&centre, "EXoM", "EYoM"},
                                    {&detector, "EXoM", "EYoM"},
                                    {&info, "EXo", "EYo"}}) {
            SCOPED_TRACE(window->windowTitle().toStdString());
            EXPECT_NEAR(Shown(window, x), ws.Xo, 0.0005);
            EXPECT_NEAR(Shown(window, y), ws.Yo, 0.0005);
        }
        const QImage shown = frame.view()->grab().toImage();
        for (QPoint d : {QPoint(-5, 0), QPoint(5, 0), QPoint(0, -5), QPoint(0, 5)})
            EXPECT_EQ(shown.pixel(click + d) & 0xFFFFFF, 0x0000FFu) << d.x() << ", " << d.y();
    }

    // The centre window a pick brings up takes the focus, and C is released
    // there: the frame window's next plain click picks nothing.
    ws.Form27.CBXo = ws.Form27.CBYo = true;
    SendKeyEvent(&frame, QEvent::KeyPress, Qt::Key_C);
    Click(frame.view(), click);
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&frame, &away);
    const size_t lines = ws.LLog.Lines().size();
    Click(frame.view(), QPoint(60, 200));
    EXPECT_DOUBLE_EQ(ws.Xo, click.x());
    EXPECT_DOUBLE_EQ(ws.Yo, click.y());
    EXPECT_EQ(ws.LLog.Lines().size(), lines);
}

// Frame Info shows the frame's values in force: the centre a Detector
// Settings Apply gave, the largest intensity after a constant was added.
TEST(CentreWindowTest, FrameInfoFollowsTheFrame) {
    Workspace ws;
    TestHost host;
    RingFrame f;
    MakeRingFrame(ws, host, f);
    TForm32Window detector(ws, host);
    TForm23Window info(ws, host);
    detector.show();
    info.show();
    Type(Find<QLineEdit>(&detector, "EXoM"), "171.5");
    Type(Find<QLineEdit>(&detector, "EYoM"), "99.25");
    Find<QAbstractButton>(&detector, "CBXo")->click();
    Find<QAbstractButton>(&detector, "CBYo")->click();
    Find<QAbstractButton>(&detector, "BApply")->click();
    ASSERT_TRUE(host.messages.empty()) << host.messages.back();
    EXPECT_EQ(ws.Xo, 171.5);
    EXPECT_EQ(ws.Yo, 99.25);
    EXPECT_NEAR(Shown(&info, "EXo"), 171.5, 0.0005);
    EXPECT_NEAR(Shown(&info, "EYo"), 99.25, 0.0005);

    // The largest pixel of the frame, worked out here, then 100 more.
    int32_t largest = 0;
    for (int32_t i = 1; i <= f.Width; ++i)
        for (int32_t j = 1; j <= f.Height; ++j) largest = std::max(largest, ws.FramePixels.Intensity[i][j]);
    ASSERT_TRUE(AddConstantToFrame(ws, host, "100"));
    EXPECT_EQ(Find<QLabel>(&info, "Panel2")->text().toStdString(),
              std::to_string(f.Width) + " x " + std::to_string(f.Height) + " Max = " + std::to_string(largest + 100));
}

TEST(CentreWindowTest, CommandsReachTheSearchAndTheReductions) {
    ProgramHome home;
    {
        Application app({SampleFrame()});
        app.firstShowSetup();
        app.waitForLoading();
        Workspace& ws = app.workspace();
        ASSERT_TRUE(ws.FrameIsLoaded());
        MainWindow& m = app.mainWindow();
        for (CommandId id : {CommandId::PatternCentre, CommandId::CenteringTool, CommandId::IntegrateSector,
                             CommandId::DSpacingVsPsi, CommandId::LineScanX, CommandId::LineScanY,
                             CommandId::XLineScan, CommandId::YLineScan})
            for (QAction* a : m.actionsOf(id)) EXPECT_TRUE(a->isEnabled());
        EXPECT_TRUE(m.trigger(CommandId::PatternCentre));
        EXPECT_TRUE(app.centreWindow().isVisible());
        app.centreWindow().hide();
        Find<QAbstractButton>(&app.detectorSettings(), "BFind")->click();
        EXPECT_TRUE(app.centreWindow().isVisible());

        // The frame window's button: Auto for both axes, whatever "Vary" says.
        ws.Form27.CBXo = ws.Form27.CBYo = false;
        Find<QToolButton>(&app.frameWindow(), "SpeedButton1")->click();
        const std::string found = "New centre at " + FormatNumber(ws.Xo) + ", " + FormatNumber(ws.Yo);
        bool logged = false;
        for (const std::string& l : ws.LLog.Lines()) logged |= l == found;
        EXPECT_TRUE(logged) << found;

        EXPECT_TRUE(m.trigger(CommandId::IntegrateSector));
        bool integrated = false;
        for (const std::string& l : ws.LLog.Lines()) integrated |= l.rfind("PsiMax =", 0) == 0;
        EXPECT_TRUE(integrated);
        EXPECT_TRUE(m.trigger(CommandId::DSpacingVsPsi));
        EXPECT_EQ(ws.DSpacingData.Count, 72);
    }
}

TEST(CentreWindowScreenshot, FindPatternCenter) {
    const char* folder = std::getenv("ORV_SCREENSHOT_DIR");
    if (!folder) GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    Workspace ws;
    TestHost host;
    TForm27Window w(ws, host);
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(QString(folder) + "/find_pattern_center.png"));
}
