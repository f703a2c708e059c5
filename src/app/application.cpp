/*
 * Builds every window of the program over one Workspace and one host, wires the windows' callbacks
 * to each other, and gives each main-window command a handler that calls the workspace functions
 * with that workspace and host. The constructor must create the windows before installing the
 * commands, because many handlers capture window pointers when they are installed. Frame loads and
 * 2-D background removal run on worker threads that startLoading and startFrameBackground create
 * after claiming the frame. While a worker runs, the frame-changing commands are disabled, and its
 * finishing callback enables them again. Ending goes through exitRequested, finishRun and
 * endProgram, which keep the highest exit status asked for and stop the event loop only once.
 */
#include "app/application.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>

#include "formats/batch_worker.h"
#include "formats/frame_merge.h"
#include "polefig/pole_viewer.h"
#include "polefig/pole_worker.h"
#include "polefig/ui/pole_generator_window.h"
#include "polefig/ui/pole_windows.h"
#include "scans/calibration_fit.h"
#include "scans/ui/calibration_window.h"
#include "scans/ui/scan_dialogs.h"
#include "scans/mineral_list.h"
#include "scans/ui/mineral_windows.h"
#include "scans/line_scan_tool.h"
#include "scans/series_windows.h"
#include "scans/ui/scan_windows.h"
#include "scans/ui/line_scan_window.h"
#include "scans/ui/series_windows.h"
#include "workspace/centre_search.h"
#include "workspace/frame_background.h"
#include "workspace/frame_display.h"
#include "workspace/main_commands.h"
#include "workspace/run_report.h"
#include "workspace/script.h"
#include "workspace/sector_dialog.h"
#include "workspace/sector_reductions.h"
#include "workspace/sector_scan.h"
#include "workspace/startup.h"
#include "workspace/text_files.h"
#include "workspace/ui/brightness_window.h"
#include "workspace/ui/centre_window.h"
#include "workspace/ui/file_format_window.h"
#include "workspace/ui/frame_edit_dialogs.h"
#include "workspace/ui/frame_list_window.h"
#include "workspace/ui/frame_window.h"
#include "workspace/ui/help_window.h"
#include "workspace/ui/history_window.h"
#include "workspace/ui/logbook_window.h"
#include "workspace/ui/main_window.h"
#include "workspace/ui/mask_window.h"
#include "workspace/ui/screen_placement.h"
#include "workspace/ui/settings_windows.h"
#include "workspace/ui/spot_window.h"
#include "workspace/ui/zoom_window.h"
#include "workspace/workspace.h"

namespace orv {

namespace {

// The filter that the FileOpen and LoadFile handlers hand to askOpenFileNames. It has one entry
// matching every file, so the check of which chosen files are readable frames comes afterwards, in
// openFiles.
const char* const FrameFilter = "All files (*.*)|*.*";

// Accepts files dropped onto the frame window.
class DropFilter : public QObject {
public:
    // The frame window is passed as the QObject parent, so Qt deletes the filter together with
    // that window.
    DropFilter(QObject* parent, std::function<void(const std::vector<std::string>&)> dropped)
        : QObject(parent), dropped_(std::move(dropped)) {}

protected:
    // Both drag events are consumed (true is returned), so the frame window never handles them
    // itself. Every other event goes on to the base filter.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::DragEnter) {
            auto* e = static_cast<QDragEnterEvent*>(event);
            // A drag carrying no URLs is not accepted, so the cursor shows that a drop is refused.
            // The event is still consumed.
            if (e->mimeData()->hasUrls()) e->acceptProposedAction();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            std::vector<std::string> paths;
            // Only local files become paths. A drop made only of remote URLs is accepted but
            // leaves paths empty, so the callback is not called.
            for (const QUrl& url : e->mimeData()->urls())
                if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
            e->acceptProposedAction();
            if (!paths.empty()) dropped_(paths);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(const std::vector<std::string>&)> dropped_;
};

// Only the minimized bit is cleared, so a maximized or full-screen window keeps that state when it
// is shown again and raised above the others.
void ShowRestored(QWidget* w) {
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
}

} // namespace

// ---- Splash -----------------------------------------------------------------

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::WindowStaysOnTopHint) {
    setObjectName("TForm30");
    setWindowTitle("Orvantide");
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel("Orvantide 4.1", this);
    QFont f = title->font();
    // The title is drawn at twice the default point size.
    f.setPointSize(f.pointSize() * 2);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title, 0, Qt::AlignCenter);
    layout->addWidget(new QLabel("2-D X-ray diffraction frames", this), 0, Qt::AlignCenter);
    resize(360, 160);
    // The timer drives tick, which first shows and later closes the splash.
    connect(&timer_, &QTimer::timeout, this, &SplashWindow::tick);
}

// The first tick comes one second after start, and tick then shortens the interval to 100 ms.
void SplashWindow::start() {
    count_ = 0;
    timer_.start(1000);
}

// Showing the splash restarts the count, so once it appears it stays up for the remaining ticks,
// up to count 10.
void SplashWindow::showEvent(QShowEvent* event) {
    count_ = 0;
    QWidget::showEvent(event);
}

// Traced from start: the ticks come at 1000, 1100, 1200 and 1300 ms. The fourth tick finds count_
// at 3 and shows a hidden splash, which resets count_ to 0 and then increments it to 1. Nine more
// ticks bring it to 10, at about 2.2 s, when the timer stops, the window closes and finished is
// emitted.
void SplashWindow::tick() {
    timer_.setInterval(100);
    if (count_ == 3 && !isVisible()) show();
    ++count_;
    if (count_ >= 10) {
        timer_.stop();
        close();
        emit finished();
    }
}

// ---- Application ------------------------------------------------------------

Application::Application(std::vector<std::string> args)
    : ws_(std::make_unique<Workspace>()), args_(std::move(args)) {
    // The screen height is kept for placeStartWindows, which stops windows 200 pixels short of it.
    // With no primary screen, the workspace's own value stays.
    if (QScreen* screen = QGuiApplication::primaryScreen()) ws_->ScreenHeight = screen->geometry().height();
    // A run from the command line has nobody at the screen from the start:
    // even the set-up's settings file reports on standard error.
    run_ = IsCommandLineRun(args_);
    // An unattended host puts up no questions, which suits a run from the command line.
    host_.setUnattended(run_);
    // Lines that the host logs go into the workspace logbook, and the logbook view is told it
    // changed.
    host_.setLogbook([this](const std::string& line) {
        ws_->LLog.Append(line);
        host_.changed(View::Logbook);
    });
    // An exit asked for by a script goes through exitRequested, which can wait for the load in
    // progress to finish.
    host_.setExitHandler([this](int status) { exitRequested(status); });
    // While a worker runs, the windows catch up 25 times a second; a run
    // from the command line, where nobody watches, ends with its load
    // without their ever drawing what it did.
    host_.setCatchUpInterval(run_ ? -1 : 40);
    // Every window and dialog opens wholly on the screen.
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(new OnScreenKeeper(this));
    // Windows first: installCommands reads their pointers, for example show(brightness_.get()),
    // when it installs the handlers.
    createWindows();
    installCommands();
}

// The host is shut down and BatchRunning is cleared before both workers are joined. This releases
// a worker waiting on a hand-over, and both threads have ended before the workspace they use is
// destroyed with the members.
Application::~Application() {
    host_.shutdown();
    ws_->BatchRunning = 0;
    if (loader_) loader_->Join();
    if (background2D_) background2D_->Join();
}

void Application::createWindows() {
    Workspace& ws = *ws_;
    main_ = std::make_unique<MainWindow>(ws, host_);
    // Dialogs asked for through the host open over the main window, which must already exist at
    // this point.
    host_.setDialogParent(main_.get());
    frame_ = std::make_unique<FrameWindow>(ws, host_);
    scan_ = std::make_unique<TForm2Window>(ws, host_);
    correct2Theta_ = std::make_unique<TF2ThetaWindow>(ws, host_);
    setup_ = std::make_unique<TFSetupWindow>(ws, host_);
    mask_ = std::make_unique<TFMaskWindow>(ws, host_);
    dspacing_ = std::make_unique<TForm10Window>(ws, host_);
    logbook_ = std::make_unique<TForm11Window>(ws, host_);
    psiScan_ = std::make_unique<TForm12Window>(ws, host_);
    series_ = std::make_unique<TForm9Window>(ws, host_);
    help_ = std::make_unique<TFAboutWindow>();
    fileFormat_ = std::make_unique<TForm13Window>(ws, host_);
    poleFigures_ = std::make_unique<TFPoleFWindow>(ws, host_);
    poleSettings_ = std::make_unique<TForm14Window>(ws, host_);
    poleGenerator_ = std::make_unique<TForm16Window>(ws, host_);
    history_ = std::make_unique<TForm17Window>(ws, host_);
    mineralList_ = std::make_unique<TForm18Window>(ws, host_);
    wavelength_ = std::make_unique<TForm19Window>(ws, host_);
    zoom_ = std::make_unique<ZoomWindow>(ws, host_);
    brightness_ = std::make_unique<BrightnessWindow>(ws, host_);
    frameInfo_ = std::make_unique<TForm23Window>(ws, host_);
    centre_ = std::make_unique<TForm27Window>(ws, host_);
    diffractometer_ = std::make_unique<TForm28Window>(ws, host_);
    newPattern_ = std::make_unique<TForm29Window>(ws, host_);
    splash_ = std::make_unique<SplashWindow>();
    detector_ = std::make_unique<TForm32Window>(ws, host_);
    lineScan_ = std::make_unique<TForm34Window>(ws, host_);
    spots_ = std::make_unique<TForm36Window>(ws, host_);
    frameList_ = std::make_unique<TForm4Window>(ws, host_);
    zoomIn_ = std::make_unique<TForm5Window>(ws, host_);
    findPeaks_ = std::make_unique<TForm6Window>(ws, host_);
    background_ = std::make_unique<TForm7Window>(ws, host_);
    fitTool_ = std::make_unique<TForm41FitWindow>(ws, host_);

    frame_->setZoomWindow(zoom_.get());
    frame_->setAcceptDrops(true);
    // Dropped local files go to frameFilesDropped, which starts a load only when DropFiles asks
    // for one.
    frame_->installEventFilter(new DropFilter(frame_.get(), [this](const auto& paths) { frameFilesDropped(paths); }));
    connect(frame_.get(), &FrameWindow::setupWindowRequested, this,
            [this] { setup_->showPage(ws_->FSetup.PageIndex); });
    scan_->showFileFormat = [this] { ShowRestored(fileFormat_.get()); };
    // Both scan windows share the same zoom-in, peak-finding and background dialogs, so settings
    // made from either window are seen by the other.
    for (ScanWindowBase* w : {static_cast<ScanWindowBase*>(scan_.get()), static_cast<ScanWindowBase*>(psiScan_.get())}) {
        w->setDialogs({zoomIn_.get(), findPeaks_.get(), background_.get()});
        w->showLogbook = [this] { ShowRestored(logbook_.get()); };
        w->showScanSettings = [this] { setup_->showPage(TFSetupWindow::ScanPage); };
    }
    series_->showLogbook = [this] { ShowRestored(logbook_.get()); };
    scan_->showCorrect2Theta = [this] { ShowRestored(correct2Theta_.get()); };
    history_->startLoading = [this] { startLoading(); };
    history_->setPlacement(frame_.get(), {main_.get()}, {scan_.get(), logbook_.get(), psiScan_.get()});
    frameList_->showFrameWindow = [this] { ShowRestored(frame_.get()); };
    frameList_->startLoading = [this] { startLoading(); };
    frameList_->setPlacementAnchor(main_.get());
    poleFigures_->showSettings = [this] { ShowRestored(poleSettings_.get()); };
    poleFigures_->showLogbook = [this] { ShowRestored(logbook_.get()); };
    // The NewPoleFigure command calls this same callback. It generates with the current workspace
    // settings and then shows the generator window.
    poleFigures_->makePoleFigure = [this] {
        Generate1Click(*ws_, host_);
        poleGenerator_->showRestored();
    };
    detector_->onSetWavelength = [this] { ShowRestored(wavelength_.get()); };
    detector_->onFind = [this] { centre_->showRestored(); };
    centre_->showZoom = [this] { ShowRestored(zoom_.get()); };
    connect(frame_.get(), &FrameWindow::centreWindowRequested, this, [this] { centre_->showRestored(); });
    connect(frame_.get(), &FrameWindow::autoCentreRequested, this, [this] { SpeedButton1Click(*ws_, host_); });
    detector_->onSaveSettings = [this] { main_->trigger(CommandId::SaveSettings); };
    detector_->onLoadSettings = [this] { main_->trigger(CommandId::LoadSettings); };
    mineralList_->setPlacementAnchor(scan_.get(), {main_.get()}, {frame_.get(), logbook_.get()});
    mineralList_->showNewPattern = [this] { ShowRestored(newPattern_.get()); };
    newPattern_->onSaved = [this] { mineralList_->refresh(); };
    // FITTOSTD: the list is shown (and so read), then the standard selected.
    ws.Hooks.SelectStandard = [this](Workspace& w, Host&, const std::string& name) {
        showMineralList();
        const bool found = SelectStandardByName(w, name);
        mineralList_->refresh();
        return found;
    };
    // The powder standards: the list, the overlay and the fit from the scan
    // window; FITTOSTD shows the fit tool as it works.
    ConnectStandardTools(*scan_, *mineralList_, *fitTool_, host_, ws, [this] { showMineralList(); });
    // A standard clicked in the list is also laid over the visible line scan.
    mineralList_->onStandardSelected = [this, previous = mineralList_->onStandardSelected](int32_t pattern) {
        // The handler set before this one, by ConnectStandardTools just above, is captured when
        // this one is assigned and runs first. The overlay on the line scan is drawn only while
        // that window is visible.
        if (previous) previous(pattern);
        if (!ws_->Form34.Visible) return;
        DrawStandardOnLineScan(*ws_, pattern, ws_->StandardScale, ws_->StandardShift);
        lineScan_->refresh();
    };
    lineScan_->showMineralList = [this] { showMineralList(); };
    // The fit tool is shown before the fit steps run, so FITTOSTD works in view. The result of the
    // steps is passed back.
    ws.Hooks.FitToStandard = [this](Workspace& w, Host& h, bool autoAdjust, int rounds) {
        fitTool_->showRestored();
        return FitToStandardSteps(w, h, autoAdjust, rounds);
    };
    // The main window closes only when closing() returns true.
    main_->onClosing = [this] { return closing(); };
    // noted fires for each history frame while a load runs. Each picture is kept until the changed
    // notice below shows them all. Unattended runs keep none here.
    connect(host_.notifier(), &ViewNotifier::noted, this, [this](View v) {
        // Every frame of an interactive load keeps its picture until the
        // windows catch up.
        if (v == View::History && !host_.unattended()) noteHistoryPicture();
    });
    // A history change shows the waiting pictures, and a file-list change redraws the frame list.
    connect(host_.notifier(), &ViewNotifier::changed, this, [this](View v) {
        if (v == View::History) showHistoryPicture();
        if (v == View::FileList) frameList_->refresh();
    });
}

void Application::installCommands() {
    Workspace& ws = *ws_;
    MainWindow& m = *main_;
    using C = CommandId;
    // The widget pointer is taken when the handler is installed, not when the command runs.
    auto show = [](QWidget* w) { return [w] { ShowRestored(w); }; };

    // fromButton separates LoadFile from FileOpen and is passed through openFiles to
    // OpenChosenFiles. The frame window is shown before the dialog opens.
    auto fileOpen = [this, &ws](bool fromButton) {
        if (!frame_->isVisible()) ShowRestored(frame_.get());
        host_.setDialogFolder(ws.OpenDialogFolder);
        openFiles(host_.askOpenFileNames(FrameFilter, true), fromButton);
    };
    m.setHandler(C::FileOpen, [fileOpen] { fileOpen(false); });
    m.setHandler(C::LoadFile, [fileOpen] { fileOpen(true); });
    // When NextFile or PrevFile reports no other file, nothing is loaded or highlighted.
    auto step = [this, &ws](bool next) {
        if (!frame_->isVisible()) ShowRestored(frame_.get());
        if (!(next ? NextFile(ws) : PrevFile(ws))) return;
        startLoading();
        frameList_->highlightEntry(ws.CurrentFileIndex);
    };
    m.setHandler(C::PrevFile, [step] { step(false); });
    m.setHandler(C::NextFile, [step] { step(true); });
    m.setHandler(C::RunBatch, [this, &ws] {
        if (RunBatchCommand(ws, host_)) startLoading();
    });
    m.setHandler(C::StopBatch, [this, &ws] { StopBatch(ws, host_); });

    m.setHandler(C::SaveFrame, [this, &ws] {
        host_.setDialogFolder(ws.OpenDialogFolder);
        FileSave1Click(ws, host_);
    });
    m.setHandler(C::SaveFrameAsBmp, [this] { saveFramePicture(); });
    m.setHandler(C::CopyFrame, [this] { copyFramePicture(); });
    m.setHandler(C::SaveLogbook, [this, &ws] {
        host_.setDialogFolder(ws.OpenDialogFolder);
        SaveLogbookCommand(ws, host_);
    });
    m.setHandler(C::Exit, [this] { main_->close(); });

    // The eraser is released before any zoom change. The frame is redrawn only when the change
    // reports that the scale moved, but the main window is refreshed every time.
    auto zoom = [this, &ws](bool (*change)(Workspace&)) {
        ReleaseEraser(ws);
        if (change(ws)) RedrawFrame(ws, host_);
        main_->refresh();
    };
    m.setHandler(C::ZoomIn, [zoom] { zoom(ZoomIn); });
    m.setHandler(C::ZoomOut, [zoom] { zoom(ZoomOut); });
    m.setHandler(C::Scale100, [zoom] { zoom(Scale100); });
    // Show-full-size performs the same change as 100 %.
    m.setHandler(C::ShowFullSize, [zoom] { zoom(Scale100); });
    // The brightness window opens only when a file list exists (LastFileIndex is at least 0). The
    // step of 2 is applied either way.
    auto brightness = [this, &ws](int delta) {
        if (ws.LastFileIndex >= 0) ShowRestored(brightness_.get());
        BrightnessStep(ws, host_, delta);
    };
    m.setHandler(C::BrightnessUp, [brightness] { brightness(+2); });
    m.setHandler(C::BrightnessDown, [brightness] { brightness(-2); });
    m.setHandler(C::ToolPoint, [this, &ws] { SelectMouseTool(ws, host_, MouseTool::Point); });
    m.setHandler(C::ToolSelectRect, [this, &ws] { SelectMouseTool(ws, host_, MouseTool::SelectRect); });
    m.setHandler(C::ToolSelectAng, [this, &ws] { SelectMouseTool(ws, host_, MouseTool::SelectAng); });
    m.setHandler(C::ToolEraser, [this, &ws] { SelectMouseTool(ws, host_, MouseTool::Eraser); });

    m.setHandler(C::AdjustBrightness, show(brightness_.get()));
    m.setHandler(C::ZoomTool, show(zoom_.get()));
    m.setHandler(C::ShowHistory, show(history_.get()));
    m.setHandler(C::ShowFrameList, show(frameList_.get()));
    m.setHandler(C::ShowLogbook, show(logbook_.get()));
    m.setHandler(C::ShowFrameInfo, show(frameInfo_.get()));
    m.setHandler(C::ShowScanSeries, [this, &ws] {
        if (!RequireLoadedFrame(ws, host_)) return;
        placeScanSeries();
        ShowRestored(series_.get());
    });
    m.setHandler(C::ShowWavelength, show(wavelength_.get()));
    m.setHandler(C::ShowDetectorSettings, show(detector_.get()));
    m.setHandler(C::ShowModelUserInfo, show(diffractometer_.get()));
    m.setHandler(C::DetectorRotations, [] {});
    m.setHandler(C::LoadBackgroundFile, [] {});
    m.setHandler(C::About, show(help_.get()));
    m.setHandler(C::PoleFigureAnalysis, [this, &ws] {
        ResetPoleViewer(ws, host_);
        ShowRestored(poleFigures_.get());
    });
    m.setHandler(C::NewPoleFigure, [this] { poleFigures_->makePoleFigure(); });
    m.setHandler(C::DefineSector, show(mask_.get()));
    m.setHandler(C::DeleteSector, [this, &ws] {
        if (ws.FrameIsLoaded()) DeleteSector1Click(ws, host_);
    });
    m.setHandler(C::TwoThetaScan, [this, &ws] { N2ThetaScan1Click(ws, host_); });
    m.setHandler(C::PsiScan, [this, &ws] { PsiScan1Click(ws, host_); });
    m.setHandler(C::ScanSettings, [this] { setup_->showPage(TFSetupWindow::ScanPage); });
    // Both batch commands clear the script box and open the setup window's batch page.
    auto batchProject = [this, &ws] {
        ws.Form20.EScript.clear();
        main_->refresh();
        setup_->showPage(TFSetupWindow::BatchPage);
    };
    m.setHandler(C::NewBatchProject, batchProject);
    m.setHandler(C::BatchProcess, batchProject);

    // The settings dialogs start in the program folder; the others in the
    // working folder.
    m.setHandler(C::LoadSettings, [this, &ws] {
        host_.setDialogFolder(ws.InstallDir);
        const bool loaded = LoadSettingsCommand(ws, host_);
        host_.setDialogFolder(ws.OpenDialogFolder);
        if (loaded) ShowRestored(detector_.get());
    });
    m.setHandler(C::SaveSettings, [this, &ws] {
        host_.setDialogFolder(ws.InstallDir);
        SaveSettingsCommand(ws, host_);
        host_.setDialogFolder(ws.OpenDialogFolder);
    });
    // A merge that throws ends in a message instead of leaving the handler. The main window is
    // refreshed in both cases.
    m.setHandler(C::Merge, [this, &ws] {
        host_.setDialogFolder(ws.OpenDialogFolder);
        try {
            Merge1Click(ws, host_);
        } catch (const std::exception& e) {
            host_.message(e.what());
        }
        main_->refresh();
    });
    m.setHandler(C::RemoveFrameBackground, [this] { startFrameBackground(); });
    m.setHandler(C::FindSpots, show(spots_.get()));
    // With no frame loaded, nothing happens. Otherwise, the mask-spots button starts disabled when
    // the spot window opens.
    m.setHandler(C::FindAndMaskSpots, [this, &ws] {
        if (!ws.FrameIsLoaded()) return;
        ws.Form36.BMaskspotsEnabled = false;
        ShowRestored(spots_.get());
        spots_->refresh();
    });
    m.setHandler(C::LoadScript, [this, &ws] {
        LoadScriptCommand(ws, host_);
        // The chosen script is opened in the desktop's text editor for viewing.
        if (ws.ScriptLoaded && !ws.ScriptFile.empty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(ws.ScriptFile)));
    });
    m.setHandler(C::RunScript, [this, &ws] { RunScriptCommand(ws, host_); });

    // The frame-edit commands disable the frame commands while one of their edits runs and enable
    // them again afterwards.
    frameEdits_ = std::make_unique<FrameEditCommands>(ws, host_, m, [this](bool running) { enableFrameCommands(!running); });
    frameEdits_->install();
    installAnalysisCommands();
}

void Application::installAnalysisCommands() {
    Workspace& ws = *ws_;
    MainWindow& m = *main_;
    using C = CommandId;
    m.setHandler(C::PatternCentre, [this] { centre_->showRestored(); });
    m.setHandler(C::CenteringTool, [this] { centre_->showRestored(); });
    m.setHandler(C::IntegrateSector, [this, &ws] {
        Integrate1Click(ws, host_);
        if (ws.FrameIsLoaded()) ShowRestored(logbook_.get());
    });
    m.setHandler(C::DSpacingVsPsi, [this, &ws] {
        if (!Calculatedspacing1Click(ws, host_)) return;
        PlotDSpacing(ws);
        dspacing_->showRestored();
    });
    // The width defaults to "1". An unattended host asks nothing, and a cancelled dialog also
    // keeps "1" instead of stopping the scan.
    auto lineScan = [this, &ws](bool alongX) {
        if (!RequireLoadedFrame(ws, host_)) return;
        std::optional<std::string> width = std::string("1");
        if (!host_.unattended()) {
            bool ok = false;
            const QString typed = QInputDialog::getText(main_.get(), "Line Scan", "Width (pixels)", QLineEdit::Normal,
                                                        "1", &ok);
            if (ok) width = typed.toStdString();
        }
        if (ShowLineScan(ws, host_, alongX, width)) lineScan_->showRestored();
    };
    // Two command ids lead to each direction: LineScanY and XLineScan scan along x, while
    // LineScanX and YLineScan do not.
    m.setHandler(C::LineScanY, [lineScan] { lineScan(true); });
    m.setHandler(C::LineScanX, [lineScan] { lineScan(false); });
    m.setHandler(C::XLineScan, [lineScan] { lineScan(true); });
    m.setHandler(C::YLineScan, [lineScan] { lineScan(false); });
}

// Returns true only when a load was started. It returns false on cancel, on a refusal from
// OpenChosenFiles, or when startLoading cannot claim the frame.
bool Application::openFiles(const std::vector<std::string>& chosen, bool fromButton) {
    Workspace& ws = *ws_;
    if (chosen.empty()) return false;   // cancelled: everything stays as it was
    // Trying every chosen file with the readers takes a moment.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Every chosen file is tried with the readers here, under a wait cursor. The result is handed
    // to OpenChosenFiles so it can report the unreadable files.
    const std::vector<UnreadableFile> unreadable = UnreadableFrameFiles(ws, chosen);
    QApplication::restoreOverrideCursor();
    if (!OpenChosenFiles(ws, host_, chosen, unreadable, fromButton)) return false;
    showFrameList();
    return startLoading();
}

// File indices run from 0 to LastFileIndex, so a value of 1 or more means at least two frames. The
// current entry is highlighted even when the list stays hidden.
void Application::showFrameList() {
    const Workspace& ws = *ws_;
    // A single frame needs no list to step through.
    if (ws.LastFileIndex >= 1) ShowRestored(frameList_.get());
    frameList_->highlightEntry(ws.CurrentFileIndex);
}

void Application::showMineralList() { ShowRestored(mineralList_.get()); }

// The zero-delay timer runs firstShowSetup only once the event loop is running, after these
// windows have been shown.
void Application::start() {
    // The main window at the top left, the others below and beside it.
    main_->move(AvailableArea(main_.get()).topLeft());
    main_->show();
    ShowRestored(frame_.get());
    ShowRestored(logbook_.get());
    ShowRestored(history_.get());
    // The splash is only a greeting: the set-up and the command line's work
    // start at once, and a run from the command line shows none.
    if (!run_) splash_->start();
    QTimer::singleShot(0, this, [this] { firstShowSetup(); });
}

// The setupDone_ guard makes later calls return at once.
void Application::firstShowSetup() {
    if (setupDone_) return;   // the set-up runs once, not at every showing
    setupDone_ = true;
    Workspace& ws = *ws_;
    placeStartWindows();
    // The window manager frames the main window after it is first shown,
    // which makes it taller: the windows below it move down with it.
    QTimer::singleShot(300, this, [this, shown = main_->frameGeometry()] {
        if (main_->frameGeometry() != shown) placeStartWindows();
    });

    // When the program folder cannot be prepared, InstallDir is emptied, so the settings dialogs
    // then start with no program folder.
    if (!PrepareProgramFolder(ws, host_, DefaultProgramFolder())) ws.InstallDir.clear();
    RunTimeSetup(ws, host_);
    BuildPalette(ws);
    host_.setDialogFolder(ws.OpenDialogFolder);
    main_->refresh();
    if (args_.empty()) return;
    switch (ProcessCommandLine(ws, host_, args_)) {
    case LoadRequest::StartLoading:
        // commandLineLoad_ tells loadingFinished that this load came from the command line. When
        // the load cannot start during a run, the run ends at once.
        commandLineLoad_ = startLoading();
        if (!commandLineLoad_ && run_) finishRun();
        break;
    case LoadRequest::MissingFile:
        if (run_) {
            ReportRunProblem(ws, host_, RunProblem::Frame, args_[0] + ": " + FileProblem(args_[0]));
            finishRun();
        } else {
            // In an interactive start, a missing file is only noted on standard error, and the
            // program stays open.
            std::fprintf(stderr, "orvantide: %s does not exist\n", args_[0].c_str());
        }
        break;
    // A refused command line always ends the program, whether or not this is a run.
    case LoadRequest::Refused: finishRun(); break;
    case LoadRequest::None:
        // A settings file with a script: there is no frame to run it on.
        if (run_) {
            ws.LLog.Append("No frame given: the script " + ws.ScriptFile + " was not run");
            host_.changed(View::Logbook);
            finishRun();
        }
        break;
    }
}

// The sizes of the three scan and logbook windows are recorded on the first call. The later call
// after the window manager's change therefore begins from the same sizes.
void Application::placeStartWindows() {
    const Workspace& ws = *ws_;
    // The frame window under the whole main window, so that neither covers
    // the other's menus and buttons; the scan window beside the frame
    // window; the logbook under the scan window. Each is then kept on the
    // screen.
    if (startSizes_.empty())
        for (QWidget* w : {static_cast<QWidget*>(scan_.get()), static_cast<QWidget*>(logbook_.get()),
                           static_cast<QWidget*>(psiScan_.get())})
            startSizes_.emplace_back(w, w->size());
    for (const auto& [w, size] : startSizes_) w->resize(size);
    const QRect main = main_->frameGeometry();
    frame_->move(main.left(), main.bottom() + 1);
    frame_->fitToPicture();
    // The scan window stands at least 520 pixels right of the main window's left edge, even when
    // the frame window is narrower.
    scan_->move(main.left() + std::max(frame_->frameGeometry().width(), 520), frame_->y());
    const QRect scan = scan_->frameGeometry();
    // The top is held 200 pixels above the screen bottom. For example, on a 1080-pixel screen with
    // the scan window at 100 and 900 high, the logbook goes to 880 rather than 1000.
    logbook_->move(scan.left(), std::min(scan.top() + scan.height(), ws.ScreenHeight - 200));
    // The psi-scan window starts halfway down the scan window, with the same 200-pixel limit.
    psiScan_->move(scan.left(), std::min(scan.top() + scan.height() / 2, ws.ScreenHeight - 200));
    for (QWidget* w : {static_cast<QWidget*>(frame_.get()), static_cast<QWidget*>(scan_.get()),
                       static_cast<QWidget*>(logbook_.get()), static_cast<QWidget*>(psiScan_.get())})
        if (w->isVisible()) KeepOnScreen(w);
    if (history_->isVisible()) history_->place();
}

// The series window starts 21 pixels under the main window, at the frame window's right edge.
void Application::placeScanSeries() {
    // Beside the frame window, under the main window, as wide as the rest of
    // the screen; when the 2-theta window stands there, under its menu bar,
    // so that both menus can be reached.
    const QRect main = main_->frameGeometry();
    const int left = frame_->frameGeometry().right() + 1;
    int top = main.bottom() + 21;
    if (scan_->isVisible()) {
        if (const QMenuBar* bar = scan_->findChild<QMenuBar*>()) {
            const QRect menus(bar->mapToGlobal(QPoint(0, 0)), bar->size());
            const QRect series(left, top, series_->frameGeometry().width(), series_->frameGeometry().height());
            // The window moves when it overlaps the 2-theta window's menu bar, or begins above it
            // and reaches it. For example, with the series top at 300 and the menus from 310 to
            // 330, the top becomes 331.
            if (series.intersects(menus) || (top < menus.top() && series.bottom() >= menus.top()))
                top = std::max(top, menus.bottom() + 1);
        }
    }
    series_->move(left, top);
    // Its width reaches the right edge of the usable screen area, but it is never narrower than
    // 400 pixels.
    series_->resize(std::max(AvailableArea(series_.get()).right() + 1 - left, 400), series_->height());
}

// The highest status asked for wins, so a later request for 0 cannot hide an earlier failure.
void Application::exitRequested(int status) {
    requestedStatus_ = std::max(requestedStatus_, status);
    // The load that ran the ending script finishes first (a list from the
    // command line goes on to its last frame); then the program ends.
    if (loading()) {
        exitPending_ = true;
        return;
    }
    endProgram(requestedStatus_);
}

void Application::finishRun() {
    // The run fails if either the requested status or the workspace's own run status is nonzero.
    // The summary is added to the message only when it has text.
    const int status = std::max(requestedStatus_, RunExitStatus(*ws_));
    if (status != 0) {
        const std::string summary = RunProblemSummary(*ws_);
        std::fprintf(stderr, "orvantide: the run failed%s%s\n", summary.empty() ? "" : ": ", summary.c_str());
    }
    endProgram(status);
}

void Application::endProgram(int status) {
    // The ended_ guard means only the first status counts. exitStatus_ is also the status that
    // closing() later exits with.
    if (ended_) return;
    ended_ = true;
    exitStatus_ = status;
    // The event loop ends once this step has returned; a worker still
    // waiting on a hand-over is released when the program object goes.
    ws_->BatchRunning = 0;
    QCoreApplication::exit(status);
}

// True while a loader exists and has not finished. A finished loader object stays until the next
// load replaces it.
bool Application::loading() const { return loader_ && !loader_->Finished(); }

bool Application::startLoading() {
    Workspace& ws = *ws_;
    // ClaimFrameJob can refuse, for example while a load still runs. Nothing is disabled or
    // replaced in that case.
    if (!ClaimFrameJob(ws, host_, LoadStillRunning)) return false;
    enableFrameCommands(false);
    // The previous, finished loader is joined before its object is replaced.
    if (loader_) loader_->Join();
    // Window paints wait for the host's catch-ups until loadingFinished turns this off.
    host_.setPaintsWaitForCatchUp(true);
    loader_ = std::make_unique<TBatchThread>(ws, host_, [this] { loadingFinished(); });
    return true;
}

bool Application::startFrameBackground() {
    Workspace& ws = *ws_;
    if (!ClaimFrameForBackground(ws, host_)) return false;
    enableFrameCommands(false);
    if (background2D_) background2D_->Join();
    // When the background worker finishes, it releases the frame and enables the frame commands
    // again. Unlike a load, it leaves paint waiting and the exit checks alone.
    background2D_ = std::make_unique<T2DBackThread>(ws, host_, [this] {
        ws_->FrameJobRunning = false;
        enableFrameCommands(true);
    });
    return true;
}

bool Application::removingBackground() const { return background2D_ && !background2D_->Finished(); }

// Events are handled in slices of up to 20 ms, so the workers' finishing callbacks can be
// delivered. The last call handles whatever they posted.
void Application::waitForLoading() {
    while (loading() || removingBackground()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

void Application::loadingFinished() {
    Workspace& ws = *ws_;
    // The flag is read and cleared first, so a later interactive load is not taken for the command
    // line's.
    const bool commandLineLoad = commandLineLoad_;
    commandLineLoad_ = false;
    // A run from the command line ends with its work, with or without
    // ENDAPPLI, and its status tells whether everything worked.
    const bool ending = (run_ && commandLineLoad) || exitPending_;
    // An ending run skips the catch-up and the fit tool's update, because nobody sees the windows.
    if (!ending) host_.catchUp();   // the windows show where the load ended
    if (!ending) fitTool_->followFrame();
    host_.setPaintsWaitForCatchUp(false);
    // The frame is released before the commands are enabled again. finishRun comes last, after the
    // workspace is back in its idle state.
    ws.FrameJobRunning = false;
    enableFrameCommands(true);
    if (ending) finishRun();
}

void Application::enableFrameCommands(bool enabled) {
    // These are the commands that would start a second job on the frame. The frame-edit commands'
    // own list is handled the same way.
    for (CommandId id : {CommandId::FileOpen, CommandId::LoadFile, CommandId::PrevFile, CommandId::NextFile,
                         CommandId::RunBatch, CommandId::RunScript, CommandId::DeleteSector, CommandId::Merge,
                         CommandId::RemoveFrameBackground})
        main_->setCommandEnabled(id, enabled);
    for (CommandId id : FrameEditCommands::FrameChangingCommands()) main_->setCommandEnabled(id, enabled);
}

void Application::noteHistoryPicture() {
    const Workspace& ws = *ws_;
    RgbImage thumbnail;
    RenderFrameToImage(ws, thumbnail);
    // The slot is held between 0 and 9, and any earlier waiting picture for that slot is dropped.
    // This keeps only the latest picture per slot.
    const int slot = std::clamp(ws.HistorySlot, 0, 9);
    std::erase_if(historyWaiting_, [slot](const HistoryPicture& p) { return p.Slot == slot; });
    // The picture is a copy, so it outlives the local thumbnail that it was made from.
    historyWaiting_.push_back(
        {slot, ImageOf(thumbnail).copy(), QString::fromStdString(FileNameOnly(ws.HistoryFiles[slot]))});
}

void Application::showHistoryPicture() {
    // A run from the command line notes none (nobody watches): the frame now.
    if (historyWaiting_.empty()) noteHistoryPicture();
    for (const HistoryPicture& p : historyWaiting_) history_->setSlot(p.Slot, p.Picture, p.Caption);
    historyWaiting_.clear();
    if (!frame_->isVisible()) ShowRestored(frame_.get());
    if (!logbook_->isVisible()) ShowRestored(logbook_.get());
}

void Application::frameFilesDropped(const std::vector<std::string>& paths) {
    // Only a drop that asks for a load shows the list and starts loading.
    if (DropFiles(*ws_, host_, paths) != LoadRequest::StartLoading) return;
    showFrameList();
    startLoading();
}

namespace {
// The frame picture cut to the frame's displayed size.
QImage ShownFramePicture(const Workspace& ws) {
    // The copy is cropped from the top-left corner to the displayed width and the frame picture's
    // height, leaving out the rest of the picture buffer.
    return ImageOf(ws.Form1.Image1).copy(0, 0, ws.DisplayWidth, FramePictureHeight(ws));
}
} // namespace

void Application::saveFramePicture() {
    const Workspace& ws = *ws_;
    SaveFramePicture(ws, host_, [&ws](const std::string& path) {
        // The save function's result is passed back to SaveFramePicture as the success of writing
        // that path.
        return ShownFramePicture(ws).save(QString::fromStdString(path), "BMP");
    });
}

void Application::copyFramePicture() {
    const Workspace& ws = *ws_;
    // With no frame loaded, the clipboard is left unchanged.
    if (!ws.FrameIsLoaded()) return;
    QGuiApplication::clipboard()->setImage(ShownFramePicture(ws));
}

bool Application::closing() {
    // When the logbook's check refuses, the program and the logbook stay open.
    if (!logbook_->closingProgram()) return false;   // the user stays
    host_.shutdown();
    // The exit status is the one endProgram recorded, or 0 when no run or script has set one.
    QCoreApplication::exit(exitStatus_);
    return true;
}

} // namespace orv
