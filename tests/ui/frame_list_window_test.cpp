// The frame list as the user meets it: shown when several frames are opened
// or dropped, placed below the main window's top, loading the entry
// clicked, marking the frame loaded; a drop while a frame loads leaves it
// as it was.

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "windows_test_support.h"
#include "workspace/main_commands.h"
#include "workspace/text_files.h"
#include "app/application.h"
#include "workspace/ui/frame_list_window.h"
#include "workspace/ui/frame_window.h"
#include "workspace/ui/main_window.h"
#include "workspace/workspace.h"

using namespace orv;
using namespace orv::test;

namespace {

// Six copies of the sample frame, each under its own name.
struct Frames : ProgramHome {
    std::vector<std::string> files;
    Frames() {
        for (const char* name : {"a.orv", "b.orv", "c.orv", "d.orv", "e.orv", "f.orv"}) {
            std::filesystem::copy_file(SampleFrame(), file(name));
            files.push_back(file(name));
        }
    }
};

QStringList Entries(TForm4Window* list) {
    QStringList names;
    const QTreeWidgetItem* root = list->tree()->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i) names << root->child(i)->text(0);
    return names;
}

void Drop(QWidget* target, const std::vector<std::string>& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    mime.setUrls(urls);
    // As a drag brings it: the window accepts the drag as it enters, then the drop.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
}

} // namespace

TEST(FrameListWindowTest, ShownForSeveralFramesAndSteppedFromTheFirstOfADrop) {
    Frames frames;
    const std::vector<std::string>& f = frames.files;
    Application app({});
    app.firstShowSetup();
    app.start();
    Workspace& ws = app.workspace();
    MainWindow& main = app.mainWindow();
    auto* list = qobject_cast<TForm4Window*>(TopLevel("TForm4"));
    ASSERT_NE(list, nullptr);

    // One frame opened: no list to step through.
    ASSERT_TRUE(app.openFiles({f[0]}));
    app.waitForLoading();
    EXPECT_FALSE(list->isVisible());
    // The View menu shows it.
    ASSERT_TRUE(main.trigger(CommandId::ShowFrameList));
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->frameGeometry().top(), main.frameGeometry().top() + std::min(main.frameGeometry().height(), 150));
    list->hide();

    // Three frames opened: the list comes up with all three.
    ASSERT_TRUE(app.openFiles({f[0], f[1], f[2]}));
    app.waitForLoading();
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(Entries(list), (QStringList{"a.orv", "b.orv", "c.orv"}));
    // A click on the third entry loads it.
    QTreeWidgetItem* third = list->tree()->topLevelItem(0)->child(2);
    emit list->tree()->itemClicked(third, 0);
    app.waitForLoading();
    EXPECT_EQ(ws.CurrentFile, f[2]);
    EXPECT_EQ(list->tree()->currentItem(), third);

    // Three frames dropped: listed, the first loaded, and Next steps on to
    // the second, marked in the list.
    list->hide();
    Drop(&app.frameWindow(), {f[3], f[4], f[5]});
    app.waitForLoading();
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(Entries(list), (QStringList{"d.orv", "e.orv", "f.orv"}));
    EXPECT_EQ(ws.CurrentFile, f[3]);
    ASSERT_TRUE(main.trigger(CommandId::NextFile));
    app.waitForLoading();
    EXPECT_EQ(ws.CurrentFile, f[4]);
    EXPECT_EQ(list->tree()->currentItem(), list->tree()->topLevelItem(0)->child(1));

    // A drop while a frame is loading is refused: the list stays as it was.
    ASSERT_TRUE(app.startLoading());
    Drop(&app.frameWindow(), {f[0], f[1]});
    app.waitForLoading();
    EXPECT_EQ(Entries(list), (QStringList{"d.orv", "e.orv", "f.orv"}));
    EXPECT_EQ(ws.FileList.front(), f[3]);
}
