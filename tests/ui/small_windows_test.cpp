/*
 * Tests the logbook, history, frame list and help windows through real Qt widgets and events, with
 * TestHost standing in for dialogs and a Workspace holding the shared state. Each test builds a
 * Workspace, a TestHost and the window, changes workspace fields, then calls host.changed with the
 * matching View so the window can refresh, and checks widgets it finds by object name. Clicks go
 * through Qt event dispatch and menu items through QAction::trigger, so the windows' own handlers
 * run. The last test writes screenshots only when ORV_SCREENSHOT_DIR names a folder.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeWidget>
#include <cstdlib>

#include <gtest/gtest.h>

#include "windows_test_support.h"
#include "workspace/text_files.h"
#include "workspace/ui/frame_list_window.h"
#include "workspace/ui/help_window.h"
#include "workspace/ui/history_window.h"
#include "workspace/ui/logbook_window.h"
#include "workspace/ui/settings_windows.h"
#include "workspace/workspace.h"

using namespace orv;
using namespace orv::test;

namespace {

void AppendLines(Workspace& ws, int count) {
    for (int i = 1; i <= count; ++i) ws.LLog.Append("line " + std::to_string(i));
}

// Fills a 200 by 100 picture with one colour, so the centre pixel the history test reads is that
// colour.
QImage Picture(QColor colour) {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

// ---- Logbook ------------------------------------------------------------------

TEST(LogbookWindowTest, ShowsAppendedLinesAndKeepsUserEdits) {
    Workspace ws;
    TestHost host;
    // This line is appended before the window exists, so the check below shows the memo starts
    // with lines already in the logbook.
    ws.LLog.Append("Loaded Settings lab.set");
    TForm11Window w(ws, host);
    EXPECT_EQ(w.windowTitle(), "Logbook");
    QPlainTextEdit* memo = Find<QPlainTextEdit>(&w, "LLog");
    EXPECT_EQ(memo->toPlainText(), "Loaded Settings lab.set");

    ws.LLog.Append("a.tif");
    // The empty last line shows as a trailing newline: the three lines join to "Loaded Settings
    // lab.set\na.tif\n".
    ws.LLog.Append("");
    host.changed(View::Logbook);
    EXPECT_EQ(memo->toPlainText(), "Loaded Settings lab.set\na.tif\n");

    // The user adds a note at the end of the first line (Edit > Paste).
    QTextCursor cursor(memo->document()->firstBlock());
    // The cursor sits at the end of the first block, so the pasted "!" lands right after
    // "lab.set".
    cursor.movePosition(QTextCursor::EndOfBlock);
    memo->setTextCursor(cursor);
    QApplication::clipboard()->setText("!");
    Find<QAction>(&w, "Paste1")->trigger();
    // The edit made in the memo is expected back in ws.LLog, with the empty third line kept as its
    // own entry.
    EXPECT_EQ(ws.LLog.Lines(), (std::vector<std::string>{"Loaded Settings lab.set!", "a.tif", ""}));

    // A worker's line that arrives meanwhile goes after the edited ones.
    ws.LLog.Append("b.tif");
    host.changed(View::Logbook);
    // The "\n\n" comes from the empty third line lying between "a.tif" and the new "b.tif".
    EXPECT_EQ(memo->toPlainText(), "Loaded Settings lab.set!\na.tif\n\nb.tif");
    EXPECT_EQ(memo->textCursor().blockNumber(), 0);   // the user's place stays

    // Something else replaced the logbook: the memo shows it whole.
    ws.LLog.SetLines({"fresh"});
    host.changed(View::Logbook);
    EXPECT_EQ(memo->toPlainText(), "fresh");
}

TEST(LogbookWindowTest, FollowsNewLinesUnlessTheUserScrolledUp) {
    Workspace ws;
    TestHost host;
    TForm11Window w(ws, host);
    // A 150 pixel height forces a vertical scroll range once 200 lines arrive, and showing the
    // window gives the scroll bar a real range.
    w.resize(400, 150);
    w.show();
    QPlainTextEdit* memo = Find<QPlainTextEdit>(&w, "LLog");
    QScrollBar* bar = memo->verticalScrollBar();
    AppendLines(ws, 200);
    host.changed(View::Logbook);
    // Processing events lets the layout and the scroll update finish before the bar is read.
    QApplication::processEvents();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());   // the newest line is in view
    ws.LLog.Append("newest");
    host.changed(View::Logbook);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Scrolled up to read: new lines do not move the memo.
    bar->setValue(10);
    ws.LLog.Append("later");
    host.changed(View::Logbook);
    EXPECT_EQ(bar->value(), 10);
    // Back at the end, it follows again.
    bar->setValue(bar->maximum());
    ws.LLog.Append("last");
    host.changed(View::Logbook);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(LogbookWindowTest, ANewLongLineIsSeenAboveTheScrollBarItBringsIn) {
    // Window heights a line apart: wherever the last line falls, the
    // horizontal scroll bar must not cover it.
    for (int height = 140; height < 200; height += 3) {
        Workspace ws;
        TestHost host;
        TForm11Window w(ws, host);
        w.resize(400, height);
        w.show();
        QPlainTextEdit* memo = Find<QPlainTextEdit>(&w, "LLog");
        AppendLines(ws, 50);
        host.changed(View::Logbook);
        QApplication::processEvents();
        // Three hundred characters are wider than the 400 pixel window, so this line brings in the
        // horizontal bar and shrinks the viewport.
        ws.LLog.Append(std::string(300, 'x') + " newest");
        host.changed(View::Logbook);
        QApplication::processEvents();
        ASSERT_TRUE(memo->horizontalScrollBar()->isVisible());
        // cursorRect is in viewport coordinates, so the last block must fit within 0 and the
        // viewport height minus 1.
        const QRect last = memo->cursorRect(QTextCursor(memo->document()->lastBlock()));
        EXPECT_GE(last.top(), 0) << height;
        EXPECT_LE(last.bottom(), memo->viewport()->height() - 1) << height;
    }
}

TEST(LogbookWindowTest, SaveAppendsLogToTheTypedName) {
    QTemporaryDir dir;
    Workspace ws;
    TestHost host;
    TForm11Window w(ws, host);
    ws.LLog.Append("first");
    ws.LLog.Append("second");
    host.changed(View::Logbook);
    // The typed name has no extension, so the window is expected to save under the name with
    // ".log" added.
    const std::string typed = JoinPath(dir.path().toStdString(), "run1");
    host.saveAnswer = typed;
    Find<QAction>(&w, "SaveLogbook1")->trigger();
    ASSERT_EQ(host.saveRequests.size(), 1u);
    EXPECT_EQ(host.saveRequests[0].second, "Logbook files (*.log)|*.LOG|All files (*.*)|*.*");
    // Lines are expected with CRLF endings, each line ended, the last one included.
    EXPECT_EQ(ReadWholeFile(typed + ".log"), "first\r\nsecond\r\n");
    EXPECT_FALSE(FileExists(typed));

    // A name that ends in ".log" already is not given it twice.
    host.saveAnswer = JoinPath(dir.path().toStdString(), "session1.log");
    Find<QAction>(&w, "SaveLogbook1")->trigger();
    EXPECT_EQ(ReadWholeFile(*host.saveAnswer), "first\r\nsecond\r\n");
    EXPECT_FALSE(FileExists(*host.saveAnswer + ".log"));

    // Cancelled: nothing written, no message.
    host.saveAnswer.reset();
    EXPECT_FALSE(w.SaveLogbook());
    EXPECT_TRUE(host.messages.empty());

    // A folder that does not exist: the failure is reported, nothing breaks.
    host.saveAnswer = JoinPath(dir.path().toStdString(), "no/such/folder/x");
    EXPECT_FALSE(w.SaveLogbook());
    EXPECT_EQ(host.messages.size(), 1u);
}

TEST(LogbookWindowTest, LeavingOffersTheLogbookAndCancelStays) {
    QTemporaryDir dir;
    Workspace ws;
    TestHost host;
    TForm11Window w(ws, host);
    AppendLines(ws, 5);
    // With five lines the window is expected to allow closing without asking anything.
    EXPECT_TRUE(w.closingProgram());   // five lines: nothing to ask
    ws.LLog.Append("line 6");
    // A nonzero ScriptLoaded lets even six lines close without a question or a save dialog.
    ws.ScriptLoaded = 1;
    EXPECT_TRUE(w.closingProgram());   // a script runs the program
    EXPECT_TRUE(host.questions.empty());
    EXPECT_TRUE(host.saveRequests.empty());
    // Reset so that each case below reaches the Yes / No / Cancel question.
    ws.ScriptLoaded = 0;

    const std::string session = JoinPath(dir.path().toStdString(), "session");
    struct Case {
        TestHost::Answer answer;
        std::optional<std::string> name;   // what the save dialog gives back
        bool leaves;
        bool dialog;
    };
    // Each case gives the question's answer, the save dialog's answer, the expected result of
    // closingProgram and whether a save dialog opened.
    const Case cases[] = {
        {TestHost::Answer::Cancel, std::nullopt, false, false},   // stays, no dialog
        {TestHost::Answer::No, std::nullopt, true, false},        // leaves without saving
        {TestHost::Answer::Yes, std::nullopt, false, true},       // dialog cancelled: stays
        {TestHost::Answer::Yes, session, true, true},             // saved, then leaves
    };
    for (const Case& c : cases) {
        // The recorders are cleared so each case counts only its own question and dialog.
        host.questions.clear();
        host.saveRequests.clear();
        host.saveTitles.clear();
        host.answer = c.answer;
        host.saveAnswer = c.name;
        EXPECT_EQ(w.closingProgram(), c.leaves);
        EXPECT_EQ(host.questions.size(), 1u);
        ASSERT_EQ(host.saveRequests.size(), c.dialog ? 1u : 0u);
        // The dialog says what it saves.
        if (c.dialog) {
            EXPECT_NE(host.saveTitles[0].find("logbook"), std::string::npos) << host.saveTitles[0];
        }
    }
    EXPECT_EQ(ReadTextLines(session + ".log").size(), 6u);
}

TEST(LogbookWindowTest, MenusAndClose) {
    Workspace ws;
    TestHost host;
    ws.LLog.Append("2Theta offset corrected = 0.500");
    TForm11Window w(ws, host);
    w.show();
    for (const char* name : {"SaveLogbook1", "Close1", "Copy1", "Cut1", "Paste1", "SelectAll1"})
        EXPECT_NE(w.findChild<QAction*>(name), nullptr) << name;
    Find<QAction>(&w, "SelectAll1")->trigger();
    Find<QAction>(&w, "Copy1")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "2Theta offset corrected = 0.500");
    Find<QAction>(&w, "Cut1")->trigger();
    // Cut removes the selected text, and the emptied memo is expected to leave ws.LLog empty as
    // well.
    EXPECT_TRUE(ws.LLog.Lines().empty());   // cutting is an edit like any other
    Find<QAction>(&w, "Paste1")->trigger();
    EXPECT_EQ(ws.LLog.Lines(), std::vector<std::string>{"2Theta offset corrected = 0.500"});
    // Close is expected to hide the window, not to leave it showing.
    Find<QAction>(&w, "Close1")->trigger();
    EXPECT_FALSE(w.isVisible());
}

// ---- History ------------------------------------------------------------------

TEST(HistoryWindowTest, SlotsShowOnTheirPictures) {
    Workspace ws;
    TestHost host;
    TForm17Window w(ws, host);
    EXPECT_EQ(w.windowTitle(), "History");
    // Find throws if any of Image1 to Image10 or Pan1 to Pan10 is missing, which fails the test.
    for (int k = 1; k <= 10; ++k) {
        Find<QLabel>(&w, QString("Image%1").arg(k).toUtf8().constData());
        Find<QLabel>(&w, QString("Pan%1").arg(k).toUtf8().constData());
    }
    // Slot 0 is shown on the tenth picture, Image10 and Pan10; slots 1 to 9 are shown on the
    // labels of the same number.
    w.setSlot(0, Picture(Qt::red), "ten.tif");
    w.setSlot(3, Picture(Qt::blue), "three.tif");
    // Slot 10 has no label, so this call is expected to change nothing; hasPicture(10) below
    // refers to the tenth label, filled from slot 0.
    w.setSlot(10, Picture(Qt::green), "none");   // no such slot
    EXPECT_TRUE(w.hasPicture(10));
    EXPECT_TRUE(w.hasPicture(3));
    EXPECT_FALSE(w.hasPicture(1));
    EXPECT_EQ(Find<QLabel>(&w, "Pan10")->text(), "ten.tif");
    EXPECT_EQ(Find<QLabel>(&w, "Pan3")->text(), "three.tif");
    EXPECT_EQ(Find<QLabel>(&w, "Pan1")->text(), "");
    const QImage shown = Find<QLabel>(&w, "Image10")->pixmap().toImage();
    // The centre pixel of the shown pixmap is expected to keep the red fill.
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
}

TEST(HistoryWindowTest, ClickingTheTenthPictureReloadsSlotZero) {
    Workspace ws;
    TestHost host;
    TForm17Window w(ws, host);
    int starts = 0;
    w.startLoading = [&] { ++starts; };
    // A LastFileIndex of 0 marks that a file was opened; the next test leaves it unset and nothing
    // loads.
    ws.LastFileIndex = 0;
    ws.HistoryFiles[0] = "/data/ten.tif";
    w.setSlot(0, Picture(Qt::red), "ten.tif");
    w.show();
    QLabel* tenth = Find<QLabel>(&w, "Image10");
    Click(tenth, tenth->rect().center());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ws.FileToOpen, "/data/ten.tif");
    // The tenth label maps back to slot 0, so FileToOpen comes from HistoryFiles[0].
    EXPECT_EQ(ws.HistorySlot, 0);
    EXPECT_EQ(ws.LoadFromHistory, 1);

    // An empty slot loads nothing.
    ws.LoadFromHistory = 0;
    QLabel* second = Find<QLabel>(&w, "Image2");
    Click(second, second->rect().center());
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ws.LoadFromHistory, 0);
}

TEST(HistoryWindowTest, NothingHappensWhileNothingWasOpened) {
    Workspace ws;
    TestHost host;
    TForm17Window w(ws, host);
    int starts = 0;
    w.startLoading = [&] { ++starts; };
    ws.HistoryFiles[1] = "/data/one.tif";
    // HistoryFiles[1] is filled, yet no load is expected while nothing has been opened.
    w.pictureClick(1);
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(ws.FileToOpen.empty());
}

// ---- Frame list ---------------------------------------------------------------

TEST(FrameListWindowTest, ListsTheFilesAndLoadsTheClickedOnesFullPath) {
    Workspace ws;
    TestHost host;
    TForm4Window w(ws, host);
    EXPECT_EQ(w.windowTitle(), "Frame list");
    std::vector<std::string> calls;
    // calls records the order, so the check can show the frame window appearing before loading
    // starts.
    w.showFrameWindow = [&] { calls.push_back("show"); };
    w.startLoading = [&] { calls.push_back("load " + ws.FileToOpen); };

    // Files dropped from two folders; FrameFolder is the last one's.
    ws.FileList = {"/data/a/one.tif", "/data/b/two.tif", "/data/b/three.tif"};
    ws.LastFileIndex = 2;
    ws.FrameFolder = "/data/b/";
    host.changed(View::FileList);
    QTreeWidget* tree = Find<QTreeWidget>(&w, "TreeView1");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), "Files");
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->child(0)->text(0), "one.tif");
    EXPECT_EQ(root->child(2)->text(0), "three.tif");

    w.show();
    QApplication::processEvents();
    // visualItemRect needs the shown window and processed events, or the rectangle would be empty.
    const QRect first = tree->visualItemRect(root->child(0));
    Click(tree->viewport(), first.center());
    EXPECT_EQ(calls, (std::vector<std::string>{"show", "load /data/a/one.tif"}));
    EXPECT_EQ(ws.SingleFileMode, 1);
    EXPECT_EQ(ws.CurrentFileIndex, 0);
    EXPECT_EQ(tree->currentItem(), root->child(0));

    // The root itself loads nothing.
    Click(tree->viewport(), tree->visualItemRect(root).center());
    EXPECT_EQ(calls.size(), 2u);

    w.highlightEntry(2);
    EXPECT_EQ(tree->currentItem(), root->child(2));
}

TEST(FrameListWindowTest, ClicksBeforeOpeningAndNewListsReplaceTheOld) {
    Workspace ws;
    TestHost host;
    TForm4Window w(ws, host);
    int starts = 0;
    w.startLoading = [&] { ++starts; };
    // Before any list is shown, clicking entry 0 starts nothing.
    w.entryClick(0);
    EXPECT_EQ(starts, 0);

    ws.FileList = {"/x/a.tif", "/x/b.tif"};
    ws.LastFileIndex = 1;
    host.changed(View::FileList);
    ws.FileList = {"/y/c.tif"};
    ws.LastFileIndex = 0;
    host.changed(View::FileList);
    QTreeWidgetItem* root = Find<QTreeWidget>(&w, "TreeView1")->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0), "c.tif");
    // Index 1 was valid in the old two-file list but not in the new one, so nothing loads.
    w.entryClick(1);   // gone with the old list
    EXPECT_EQ(starts, 0);
    w.entryClick(0);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ws.FileToOpen, "/y/c.tif");
}

// ---- Help ---------------------------------------------------------------------

TEST(HelpWindowTest, ProductAndKeyTable) {
    // The help window is built without a workspace or host.
    TFAboutWindow w;
    EXPECT_EQ(w.windowTitle(), "Help");
    EXPECT_EQ(Find<QLabel>(&w, "ProductName")->text(), "Orvantide 4.1");
    auto* table = Find<QGroupBox>(&w, "HotKeys");
    // The group box title is compared exactly as the window spells it.
    EXPECT_EQ(table->title(), "Hot kyes");
    QStringList texts;
    // The expected list follows the order in which findChildren returns the labels.
    for (QLabel* l : table->findChildren<QLabel*>()) texts << l->text();
    const QStringList expected = {
        "A + mouse clicks ",
        "Selects a angular sector in a Frame",
        "Selects a 2Theta range in 2Theta scan",
        "Selects a 2Theta or Psi range for integration",
        "Selects a range in X or Y line scan for analysis",
        "S + mouse clicks ",
        "Selects a rectangular sector in a Frame",
        "Selects a standard line in a X or Y line scan",
        "Z + mouse clicks \n( in 2Theta or Psi scans )",
        "Selects a 2Theta or Psi range to zoom in",
        "C + mouse click ",
        "Selects a new center in a Frame",
        "D + mouse click ",
        "Delete pixels in a Frame",
        "Space bar + mouse clicks \n( in a 2Theta scan )",
        "Mark a ring at a given 2Theta angle",
        "Mouse drag\n (with the right or left button pressed) ",
        "Adjust and scale the standard lines in a X or Y line scan",
    };
    EXPECT_EQ(texts, expected);
    // Shows the window, clicks BOK and expects the window to be hidden.
    ExpectButtonHides(&w, "BOK");
}

// Pictures for a look by eye; written only when ORV_SCREENSHOT_DIR names a folder.
TEST(SmallWindowsScreenshot, HelpHistoryAndSmallSettings) {
    const char* folder = std::getenv("ORV_SCREENSHOT_DIR");
    // GTEST_SKIP ends the test here when the variable is unset.
    if (!folder) GTEST_SKIP() << "ORV_SCREENSHOT_DIR not set";
    Workspace ws;
    TestHost host;
    TFAboutWindow help;
    TForm17Window history(ws, host);
    // Slot 0 appears in the tenth place, after the frame from slot 1.
    history.setSlot(1, Picture(Qt::darkCyan), "frame_0001.tif");
    history.setSlot(0, Picture(Qt::darkMagenta), "frame_0010.tif");
    TForm19Window wavelength(ws, host);
    TForm23Window info(ws, host);
    TF2ThetaWindow correct(ws, host);
    TForm28Window model(ws, host);
    // Each window is paired with the file name it is saved under in the folder.
    const std::pair<QWidget*, const char*> shots[] = {{&help, "help"},           {&history, "history"},
                                                      {&wavelength, "wavelength"}, {&info, "frame_info"},
                                                      {&correct, "correct2theta"}, {&model, "diffractometer"}};
    for (auto [window, name] : shots) {
        window->show();
        QApplication::processEvents();
        // grab renders the shown window, and save returns false if the PNG cannot be written.
        EXPECT_TRUE(window->grab().save(QString(folder) + "/" + name + ".png"));
    }
}
