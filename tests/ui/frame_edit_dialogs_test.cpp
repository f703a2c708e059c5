/*
 * Tests for FrameEditCommands on a MainWindow whose dialogs are replaced with answers the test
 * records. Commands that use an input box either edit the frame or post a message. AddFrames runs
 * a worker, and the callback given to the commands disables the frame-changing commands until
 * waitForWorkers returns. Masks are saved and loaded through the host's file dialogs. In the full
 * Application, turning the frame also disables opening files and loading until the worker ends.
 */
#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "formats/native_frame.h"
#include "windows_test_support.h"
#include "app/application.h"
#include "workspace/setting_ranges.h"
#include "workspace/ui/frame_edit_dialogs.h"
#include "workspace/ui/main_window.h"
#include "workspace/workspace.h"

using namespace orv;

namespace {

// Answers the open dialogs too.
class DialogHost : public test::TestHost {
public:
    // Records the filter and the multiple-selection flag of each open dialog, then returns the
    // file names the test has set.
    std::vector<std::string> askOpenFileNames(const std::string& filter, bool multiple) override {
        openRequests.push_back({filter, multiple});
        return openAnswer;
    }
    std::vector<std::pair<std::string, bool>> openRequests;
    std::vector<std::string> openAnswer;
};

// Members are built in the order they are declared, so ws, host and main exist before edits takes
// references to them.
struct Fixture {
    Workspace ws;
    DialogHost host;
    MainWindow main{ws, host};
    std::vector<bool> jobs;   // what the program was told: a worker started (true) or ended
    // Logs each start and end of a worker and disables every frame-changing command while one
    // runs.
    FrameEditCommands edits{ws, host, main, [this](bool running) {
                                jobs.push_back(running);
                                for (CommandId id : FrameEditCommands::FrameChangingCommands())
                                    main.setCommandEnabled(id, !running);
                            }};
    std::vector<std::string> asked;   // the prompts of the input boxes
    std::optional<std::string> answer;

    // install comes first, and askText is then replaced so that each prompt and default text is
    // recorded. An empty answer stands for a cancelled box.
    Fixture() {
        edits.install();
        edits.askText = [this](const std::string&, const std::string& prompt, const std::string& text) {
            asked.push_back(prompt + "|" + text);
            return answer;
        };
    }
    // Makes a blank w by h frame indexed from 1, where each pixel holds value plus its x. With
    // value 10, pixel [1][1] holds 11.
    void frame(int32_t w, int32_t h, int32_t value) {
        ws.FramePixels.Blank(w, h);
        ws.FrameWidth = w;
        ws.FrameHeight = h;
        ws.FrameSize = std::max(w, h);
        ws.LastFileIndex = 0;
        ws.DisplayWidth = w;
        for (int32_t x = 1; x <= w; ++x)
            for (int32_t y = 1; y <= h; ++y) ws.FramePixels.Intensity[x][y] = value + x;
    }
};

std::string TempFolder() {
    // The process id in the folder name keeps test processes running at the same time out of each
    // other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("orv-edits-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

} // namespace

TEST(FrameEditCommandsTest, InputBoxesAskThenEditOrExplain) {
    Fixture f;
    for (CommandId id : FrameEditCommands::FrameChangingCommands()) EXPECT_TRUE(f.main.commandEnabled(id));
    // Without a frame the command says so before asking anything.
    EXPECT_TRUE(f.main.trigger(CommandId::AddConstant));
    EXPECT_TRUE(f.asked.empty());
    EXPECT_EQ(f.host.messages, std::vector<std::string>{"Need to open a file first"});

    // Pixel [1][1] starts at 11, so adding 5 gives 16.
    f.frame(6, 4, 10);
    f.answer = "5";
    f.main.trigger(CommandId::AddConstant);
    EXPECT_EQ(f.ws.FramePixels.Intensity[1][1], 16);
    // Non-numbers and out-of-range values are refused with a message and no edit. The cancelled
    // mask box posts nothing. The pixel therefore stays at 16, and the smoothing box offers 3 as
    // its default.
    f.answer = "abc";
    f.main.trigger(CommandId::MultiplyByConstant);
    f.answer = "25";
    f.main.trigger(CommandId::SmoothFrame);
    f.answer.reset();   // cancelled
    f.main.trigger(CommandId::MaskAbove);
    EXPECT_EQ(f.asked, (std::vector<std::string>{"Input value to add (-1000 to 1000)|", "Input value (-10.0 to 10.0)|",
                                                 "Smoothing Window Width (0-20 pixels)|3",
                                                 "Input minimum intensity value|"}));
    EXPECT_EQ(f.host.messages, (std::vector<std::string>{"Need to open a file first", "'abc' is not a valid number",
                                                         "Value out of range!\n" +
                                                             RangeProblem(SmoothingWidthRange, "25", 25)}));
    EXPECT_EQ(f.ws.FramePixels.Intensity[1][1], 16);
}

TEST(FrameEditCommandsTest, AddFramesRunsTheWorkerWithOtherFrameCommandsDisabled) {
    Fixture f;
    const std::string folder = TempFolder();
    Workspace other;
    other.FramePixels.Blank(6, 4);
    other.FrameWidth = 6;
    other.FrameHeight = 4;
    for (int32_t x = 1; x <= 6; ++x)
        for (int32_t y = 1; y <= 4; ++y) other.FramePixels.Intensity[x][y] = 100;
    const std::string file = folder + "/other.orv";
    WriteNativeFrame(other, file);

    // With no frame loaded, the message comes and no open dialog is recorded.
    f.main.trigger(CommandId::AddFrames);
    EXPECT_EQ(f.host.messages, std::vector<std::string>{"Need a file to add first!"});
    f.frame(6, 4, 10);
    f.host.openAnswer = {file};
    // The worker runs after the call returns, so FrameJobRunning stays set and the commands stay
    // disabled until waitForWorkers.
    f.main.trigger(CommandId::AddFrames);
    ASSERT_EQ(f.host.openRequests.size(), 1u);
    EXPECT_TRUE(f.host.openRequests[0].second);   // several files may be chosen
    EXPECT_TRUE(f.ws.FrameJobRunning);
    EXPECT_FALSE(f.main.commandEnabled(CommandId::Rotate90));
    EXPECT_FALSE(f.main.commandEnabled(CommandId::SubtractFrames));
    f.edits.waitForWorkers();
    EXPECT_EQ(f.jobs, (std::vector<bool>{true, false}));
    EXPECT_FALSE(f.ws.FrameJobRunning);
    EXPECT_TRUE(f.main.commandEnabled(CommandId::Rotate90));
    // Pixel [2][3] holds 10 plus x 2, that is 12, and adding the other frame's 100 gives 112.
    EXPECT_EQ(f.ws.FramePixels.Intensity[2][3], 112);
    std::filesystem::remove_all(folder);
}

TEST(FrameEditCommandsTest, MaskFilesGoThroughTheDialogsInTheProgramFolder) {
    Fixture f;
    const std::string folder = TempFolder();
    f.ws.InstallDir = folder;
    f.frame(5, 3, 0);
    // The one pixel set to -1 is what the reload below expects to find again.
    f.ws.FramePixels.Intensity[2][2] = -1;
    // The answer has no extension, and the saved file ends up with .msk added to it.
    f.host.saveAnswer = folder + "/mine";
    f.main.trigger(CommandId::SaveMask);
    ASSERT_TRUE(std::filesystem::exists(folder + "/mine.msk"));
    EXPECT_EQ(f.host.saveRequests.back().second, "Mask files (*.msk)|*.msk|All files (*.*)|*.*");

    f.frame(5, 3, 0);
    f.host.openAnswer = {folder + "/mine.msk"};
    f.main.trigger(CommandId::LoadMask);
    EXPECT_EQ(f.ws.FramePixels.Intensity[2][2], -1);
    EXPECT_TRUE(f.ws.FSetup.CBMask);
    // A name other than the saved mask file is refused with a message.
    f.host.openAnswer = {folder + "/mine.txt"};
    f.main.trigger(CommandId::LoadMask);
    EXPECT_EQ(f.host.messages.back(), "Invalid Mask file !");
    std::filesystem::remove_all(folder);
}

TEST(FrameEditCommandsTest, TheProgramDisablesFrameCommandsWhileTheFrameTurns) {
    const auto home = std::filesystem::temp_directory_path() / ("orv-edits-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    // Points the program's home at a temporary folder, replacing any value already set.
    setenv("ORVANTIDE_HOME", home.c_str(), 1);
    {
        Application app({std::string(ORV_TEST_DATA) + "/../../data/sample.orv"});
        app.firstShowSetup();
        app.waitForLoading();
        Workspace& ws = app.workspace();
        ASSERT_TRUE(ws.FrameIsLoaded());
        // The top-right pixel, read before the turn, is expected after the turn at row 1 of the
        // last frame row.
        const int32_t corner = ws.FramePixels.Intensity[ws.FrameWidth][1];
        ASSERT_TRUE(app.mainWindow().trigger(CommandId::Rotate90));
        EXPECT_FALSE(app.mainWindow().commandEnabled(CommandId::FileOpen));
        EXPECT_FALSE(app.mainWindow().commandEnabled(CommandId::AddFrames));
        EXPECT_TRUE(app.mainWindow().commandEnabled(CommandId::StopBatch));
        // A new load is refused while the rotation worker runs.
        EXPECT_FALSE(app.startLoading());
        app.frameEdits().waitForWorkers();
        EXPECT_TRUE(app.mainWindow().commandEnabled(CommandId::FileOpen));
        EXPECT_TRUE(app.mainWindow().commandEnabled(CommandId::SmoothFrame));
        EXPECT_EQ(ws.FramePixels.Intensity[1][ws.FrameHeight], corner);
        EXPECT_EQ(ws.Form20.ProgressBar1, 100);
    }
    std::filesystem::remove_all(home);
}
