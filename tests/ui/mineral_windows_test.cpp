// The Mineral List and New Pattern windows used through their controls, and
// the script's FITTOSTD selecting a standard in the running program.

#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "scans/mineral_database.h"
#include "scans/mineral_list.h"
#include "scans/ui/mineral_windows.h"
#include "windows_test_support.h"
#include "workspace/text_files.h"
#include "app/application.h"
#include "workspace/workspace.h"

using namespace orv;
using namespace orv::test;

namespace {

namespace fs = std::filesystem;

// Gives each test its own scratch directory and deletes it, with everything in it, when the object
// goes out of scope.
struct Folder {
    fs::path dir;
    Folder() {
        // The process id plus a random number keeps directories apart when several test processes
        // run at once; create_directories also makes any missing parents.
        dir = fs::temp_directory_path() / ("orv-minerals-" + std::to_string(::getpid()) + "-" + std::to_string(rand()));
        fs::create_directories(dir);
    }
    // The error_code overload of remove_all does not throw, so a directory that cannot be removed
    // does not end the test run from a destructor.
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
};

// Answers the open dialog too.
class PatternHost : public TestHost {
public:
    // Ignores both arguments and hands back whatever the test stored in openAnswer, so BLoad reads
    // a file the test wrote without a real dialog.
    std::vector<std::string> askOpenFileNames(const std::string&, bool) override { return openAnswer; }
    std::vector<std::string> openAnswer;
};

// Collects the visible text of every row in order, so a whole filtered list can be compared with
// one EXPECT_EQ.
std::vector<std::string> Rows(QListWidget* list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list->count(); ++i) rows.push_back(list->item(i)->text().toStdString());
    return rows;
}

// Mouse events of a list arrive on its viewport, so the click goes to the viewport at the centre
// of the row's visual rectangle.
void ClickRow(QListWidget* list, int row) {
    Click(list->viewport(), list->visualItemRect(list->item(row)).center());
}

// Counts whole records by dividing the file's byte size by the fixed record size; integer division
// drops any partial trailing record.
int RecordsIn(const std::string& path) { return static_cast<int>(ReadWholeFile(path).size() / MineralRecordBytes); }

class MineralWindowsTest : public ::testing::Test {
protected:
    // InstallDir keeps a trailing slash because the tests append "mineral.min" straight onto it.
    // The shipped count comes from parsing the shipped bytes, so the tests never hard-code how
    // many minerals ship.
    void SetUp() override {
        ws.InstallDir = folder.dir.string() + "/";
        InstallShippedMinerals(ws.InstallDir);
        shipped = ParseMineralFile(ShippedMineralBytes()).Records.size();
    }
    // Members are destroyed in reverse order, so host and ws go before folder removes the
    // directory they point into.
    Folder folder;
    Workspace ws;
    PatternHost host;
    size_t shipped = 0;
};

} // namespace

TEST_F(MineralWindowsTest, ListFiltersSelectsAndRemoves) {
    TForm18Window w(ws, host);
    std::vector<int32_t> selected;
    w.onStandardSelected = [&](int32_t pattern) { selected.push_back(pattern); };
    EXPECT_EQ(w.windowTitle(), "Mineral List");
    w.show();
    QListWidget* list = w.mineralList();
    ASSERT_EQ(static_cast<size_t>(list->count()), shipped);
    EXPECT_EQ(Rows(list)[0], "Si silicon (SRM 640e) Si");
    EXPECT_EQ(Find<QLineEdit>(&w, "EWidth")->text(), "0.4");

    // RadioButton2 with "TiO2" in EAnd and Button2 narrows the list to the two TiO2 rows, in table
    // order rutile then anatase.
    Find<QRadioButton>(&w, "RadioButton2")->click();
    Type(Find<QLineEdit>(&w, "EAnd"), "TiO2");
    Find<QPushButton>(&w, "Button2")->click();
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"TiO2 rutile TiO2", "TiO2 anatase TiO2"}));

    // Row 1 of the filtered list is anatase, table entry 8. Key_Up moves to rutile, entry 7, so
    // the list's rows carry their table numbers and not their positions.
    ClickRow(list, 1);
    EXPECT_EQ(selected, (std::vector<int32_t>{8}));
    ClickRow(list, 1);   // the selected row again: drawn again
    EXPECT_EQ(selected, (std::vector<int32_t>{8, 8}));
    EXPECT_EQ(SelectedStandard(ws), 8);
    EXPECT_EQ(ws.Form18.EName, "TiO2 anatase");
    SendKey(list, Qt::Key_Up, QString());
    EXPECT_EQ(selected, (std::vector<int32_t>{8, 8, 7}));

    Find<QPushButton>(&w, "Button4")->click();   // Show All
    ASSERT_EQ(static_cast<size_t>(list->count()), shipped);
    ClickRow(list, 2);
    EXPECT_EQ(SelectedStandard(ws), 3);
    // Removing entry 3 shifts the later rows up, rewrites mineral.min with one record fewer and
    // clears the selection to 0.
    Find<QPushButton>(&w, "Button6")->click();   // Remove
    EXPECT_EQ(static_cast<size_t>(list->count()), shipped - 1);
    EXPECT_EQ(Rows(list)[2], "Al aluminium Al");
    EXPECT_EQ(static_cast<size_t>(RecordsIn(ws.InstallDir + "mineral.min")), shipped - 1);
    EXPECT_EQ(SelectedStandard(ws), 0);

    ExpectButtonHides(&w, "Button1");
    EXPECT_FALSE(ws.Form18.Visible);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(MineralWindowsTest, HiddenModifyRenamesTheSelectedPatternInMemoryOnly) {
    TForm18Window w(ws, host);
    w.show();
    QListWidget* list = w.mineralList();
    const std::string file = ReadWholeFile(ws.InstallDir + "mineral.min");
    QPushButton* modify = Find<QPushButton>(&w, "Modify");
    EXPECT_TRUE(modify->isHidden());
    // With no row selected the click changes nothing. After row 0 is chosen, the edited name is
    // cut to 30 characters: "Silicon, NIST standard referen".
    modify->click();   // no row selected: nothing changes
    EXPECT_EQ(Rows(list)[0], "Si silicon (SRM 640e) Si");
    ClickRow(list, 0);
    ws.Form18.EName = "Silicon, NIST standard reference material";   // 41 characters
    ws.Form18.EFormula = "Si (cubic)";
    modify->click();
    EXPECT_EQ(Rows(list)[0], "Silicon, NIST standard referen Si (cubic)");
    // Row 0 of the list is MineralTable[1]. The unchanged file shows Modify only edits the table
    // in memory.
    EXPECT_EQ(ws.MineralTable[1].Name.size(), 30u);
    EXPECT_EQ(ReadWholeFile(ws.InstallDir + "mineral.min"), file);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(MineralWindowsTest, NewPatternTypedAndLoadedIsAddedToTheList) {
    TForm18Window list(ws, host);
    TForm29Window dialog(ws, host);
    // The two windows are joined only through these callbacks: Add opens the dialog, and a save
    // refreshes the list.
    list.showNewPattern = [&] { dialog.show(); };
    dialog.onSaved = [&] { list.refresh(); };
    list.show();

    Find<QPushButton>(&list, "Button5")->click();   // Add
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowTitle(), "New Pattern");
    EXPECT_EQ(Find<QLineEdit>(&dialog, "EName")->text(), "New1");
    EXPECT_EQ(dialog.grid()->rowCount(), 4);
    Type(Find<QLineEdit>(&dialog, "EName"), "Periclase");
    Type(Find<QLineEdit>(&dialog, "EFormula"), "MgO");
    Type(Find<QLineEdit>(&dialog, "Edhkl"), "2.106");
    Type(Find<QLineEdit>(&dialog, "EIhkl"), "100");
    Type(Find<QLineEdit>(&dialog, "Ehkl"), "2 0 0");
    Find<QPushButton>(&dialog, "BAdd")->click();
    Type(Find<QLineEdit>(&dialog, "Edhkl"), "1.489");
    Type(Find<QLineEdit>(&dialog, "EIhkl"), "52");
    Type(Find<QLineEdit>(&dialog, "Ehkl"), "2 2 0");
    Find<QPushButton>(&dialog, "BAdd")->click();
    EXPECT_EQ(dialog.grid()->item(1, 1)->text(), "1.489");
    EXPECT_EQ(dialog.grid()->item(1, 3)->text(), "2 2 0");
    Find<QPushButton>(&dialog, "BSave")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Rows(list.mineralList()).back(), "Periclase MgO");
    const MineralFile file = ReadMineralFile(ws.InstallDir + "mineral.min");
    ASSERT_EQ(file.Records.size(), shipped + 1);
    EXPECT_EQ(file.Records.back().LineCount, 2);
    EXPECT_DOUBLE_EQ(file.Records.back().Line[1].D, 1.489);

    // Loaded from a text file; a d that is not a number keeps the dialog open.
    std::ofstream(folder.file("fluorite.txt")) << "Fluorite\nCaF2\n3.153 94 1 1 1\n1.93.1 100 2 2 0\n";
    // The loaded file puts "1.93.1" into the grid as text, and it is only rejected at BSave. The
    // dialog stays open and nothing is appended.
    host.openAnswer = {folder.file("fluorite.txt")};
    Find<QPushButton>(&list, "Button5")->click();
    Find<QPushButton>(&dialog, "BLoad")->click();
    EXPECT_EQ(Find<QLineEdit>(&dialog, "EName")->text(), "Fluorite");
    EXPECT_EQ(dialog.grid()->item(1, 1)->text(), "1.93.1");
    Find<QPushButton>(&dialog, "BSave")->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(host.messages, (std::vector<std::string>{"'1.93.1' is not a valid number"}));
    EXPECT_EQ(static_cast<size_t>(list.mineralList()->count()), shipped + 1);
    Find<QPushButton>(&dialog, "BCancel")->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(MineralWindowsTest, FindMatchAsksToRemoveTheBackgroundAndShowsTheFirstMatch) {
    TForm18Window w(ws, host);
    int removals = 0;
    std::vector<int32_t> shown;
    w.removeBackground = [&] { ++removals; };
    w.showMatch = [&](int32_t pattern, const MineralMatchScore& score) {
        shown.push_back(pattern);
        EXPECT_FALSE(score.Sticks.empty());
    };
    w.show();
    // Without a loaded frame the match is refused before the background question, so neither
    // callback runs.
    Find<QPushButton>(&w, "FMatch")->click();   // no frame: refused
    EXPECT_EQ(host.messages, std::vector<std::string>{"Need to open a file first"});
    host.messages.clear();
    EXPECT_EQ(removals, 0);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(static_cast<size_t>(w.mineralList()->count()), shipped);

    // A scan with the two strongest silicon lines (Mo K-alpha), 0.02-degree steps.
    ws.LastFileIndex = 0;
    // Builds a synthetic scan of 2001 points from 0 to 40 degrees in 0.02-degree steps: Gaussians
    // of height 1000 at 12.989 and 550 at 21.288, each with 0.3-degree width. With the Mo
    // wavelength 0.7093 these stand for silicon's two strongest lines.
    ws.FrameWidth = ws.FrameHeight = 16;
    ws.Landa = 0.7093;
    ws.TwoThetaStep = 0.02f;
    ws.ScanPoints = 2000;
    for (int k = 0; k <= 2000; ++k) {
        const double t = k * 0.02;
        ws.FrameProfileCopy[k].TwoTheta = static_cast<float>(t);
        ws.SectorScan[k].Intensity =
            static_cast<float>(1000 * std::exp(-std::pow((t - 12.989) / 0.3, 2)) + 550 * std::exp(-std::pow((t - 21.288) / 0.3, 2)));
    }
    ws.ScanMaxIntensity = 1000;
    Find<QPushButton>(&w, "FMatch")->click();
    // A single removal shows the background question was asked once and answered yes. Silicon,
    // entry 1, is the first match shown and moves to the top of the list.
    EXPECT_EQ(removals, 1);   // the test host answers Yes
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], 1);
    EXPECT_EQ(Rows(w.mineralList())[0], "Si silicon (SRM 640e) Si");
    EXPECT_EQ(Find<QProgressBar>(&w, "ProgressBar1")->value(), 100);

    // A non-numeric peak width stops the match with the same message wording the New Pattern
    // dialog uses.
    Type(Find<QLineEdit>(&w, "EWidth"), "x");
    Find<QPushButton>(&w, "FMatch")->click();
    EXPECT_EQ(host.messages, (std::vector<std::string>{"'x' is not a valid number"}));
}

TEST(MineralProgramTest, ScriptSelectsTheStandardByItsPaddedName) {
    Folder home;
    // Pointing ORVANTIDE_HOME at the fresh folder makes the program find no mineral.min there, so
    // it installs one on start.
    setenv("ORVANTIDE_HOME", home.dir.c_str(), 1);
    // The name is followed by spaces and the line ends in CRLF. The script's "LaB6" must still
    // pick the entry named "LaB6 (SRM 660c)".
    std::ofstream(home.file("fit.txt")) << "FITTOSTD LaB6     0 0 0 0 0 0 0 0 0 0 0\r\n";
    Application app({std::string(ORV_TEST_DATA) + "/../../data/sample.orv", home.file("fit.txt")});
    app.firstShowSetup();
    app.waitForLoading();
    Workspace& ws = app.workspace();
    EXPECT_TRUE(fs::exists(home.dir / "mineral.min"));   // installed on the first start
    EXPECT_TRUE(app.mineralList().isVisible());
    ASSERT_GT(SelectedStandard(ws), 0);
    EXPECT_EQ(ws.MineralTable[static_cast<size_t>(SelectedStandard(ws))].Name, "LaB6 (SRM 660c)");
    // The visible list's current row must agree with Form18.ItemIndex, so the script's choice
    // shows up in the window as well as in the workspace.
    EXPECT_EQ(app.mineralList().mineralList()->currentRow(), ws.Form18.ItemIndex);
    EXPECT_EQ(ws.ScriptFailed, 0);
}
