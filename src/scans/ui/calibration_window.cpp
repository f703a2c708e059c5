/*
 * Builds the "Fitting Standard Tool" window over the workspace record Form41Fit and connects the
 * scan window's standard buttons and the pattern list's hooks. The window's edit and check boxes
 * are bound to the record's fields. Apply runs ApplyCalibration at once. Start prepares a fit,
 * hands its setup to a TFitThread and lets a 50 ms timer poll that thread until finish reports the
 * outcome and stores the bar's value back in the record. refresh derives the captions, and which
 * boxes are enabled, from the record, mainly its Cylindrical flag. While a worker exists the
 * window counts as running: Apply is disabled and Start reads "Stop".
 */
#include "scans/ui/calibration_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QThread>

#include "scans/calibration_fit.h"
#include "scans/mineral_list.h"
#include "scans/standard_overlay.h"
#include "scans/ui/mineral_windows.h"
#include "scans/ui/scan_windows.h"
#include "workspace/ui/qt_host.h"
#include "workspace/workspace.h"

namespace orv {

using namespace ui_layout;

namespace {

// Fixes the box at 90 pixels and returns the same pointer, so a freshly bound edit can be wrapped
// inline.
QLineEdit* NumberBox(QLineEdit* e) {
    e->setFixedWidth(90);
    return e;
}

// A row of the tool: its caption, the box and the box beside it.
QLabel* ToolRow(QGridLayout* grid, const QString& caption, QWidget* box, QWidget* beside) {
    // An empty grid takes row 0; otherwise the row goes at the index rowCount reports, after the
    // rows already filled.
    const int row = grid->count() == 0 ? 0 : grid->rowCount();
    auto* label = new QLabel(caption, grid->parentWidget());
    // The buddy lets the caption's mnemonic move focus to its box.
    label->setBuddy(box);
    grid->addWidget(label, row, 0);
    grid->addWidget(box, row, 1);
    grid->addWidget(beside, row, 2);
    return label;
}

} // namespace

TForm41FitWindow::TForm41FitWindow(Workspace& ws, QtHost& host, QWidget* parent)
    : RecordWindow(ws, host, "TForm41Fit", "Fitting Standard Tool", {View::Settings}, parent) {
    TForm41Fit& f = ws.Form41Fit;
    RecordBinding& b = binding_;
    auto* layout = new QVBoxLayout(this);
    QGridLayout* g = nullptr;

    // Ticking a "Vary" box clears those it cannot be fitted with.
    auto vary = [this, &b](QWidget* parentBox, const char* name, bool& member, FitBox box) {
        QCheckBox* c = b.check(parentBox, name, "Vary", member);
        // Ticking makes TickFitBox clear, in the record, the boxes that cannot vary together with
        // this one. The refresh then redraws every bound box, so those cleared boxes show
        // unticked. Unticking only refreshes.
        connect(c, &QCheckBox::clicked, this, [this, box](bool on) {
            if (on) TickFitBox(ws_.Form41Fit, box);
            binding_.refresh();
        });
        return c;
    };

    // Group gives back, through g, the grid that the following ToolRow calls fill; each group
    // resets it.
    QGroupBox* fitting = Group(this, "Fitting parameters", g);
    ToolRow(g, "Xo", NumberBox(b.edit(fitting, "EXo", f.EXo)), vary(fitting, "CBXo", f.CBXo, FitBox::Xo));
    ToolRow(g, "Yo", NumberBox(b.edit(fitting, "EYo", f.EYo)), vary(fitting, "CBYo", f.CBYo, FitBox::Yo));
    // The angle box and its Vary box are kept as members so refresh can disable them in
    // cylindrical geometry.
    angle_ = NumberBox(b.edit(fitting, "E2theta", f.E2theta));
    angleVary_ = vary(fitting, "CB2theta", f.CB2theta, FitBox::Angle);
    ToolRow(g, "2Theta (deg.)", angle_, angleVary_);
    // The caption is read from the record here and rewritten on every refresh, since the record
    // may change Label3 and Label6.
    label3_ = ToolRow(g, QString::fromStdString(f.Label3), NumberBox(b.edit(fitting, "EDistancemm", f.EDistancemm)),
                      vary(fitting, "CBdistance", f.CBdistance, FitBox::Distance));
    label3_->setObjectName("Label3");
    label6_ = ToolRow(g, QString::fromStdString(f.Label6), NumberBox(b.edit(fitting, "EDSizemm", f.EDSizemm)),
                      vary(fitting, "CBDSize", f.CBDSize, FitBox::DSize));
    label6_->setObjectName("Label6");

    QGroupBox* settings = Group(this, "Settings", g);
    ToolRow(g, "Peak width (deg.)", NumberBox(b.edit(settings, "EPeakwidth", f.EPeakwidth)),
            b.check(settings, "CBPK", "Auto", f.CBPK));
    ToolRow(g, "Background", NumberBox(b.edit(settings, "EBackground", f.EBackground)),
            b.check(settings, "cbbck", "Auto", f.cbbck));

    QGroupBox* sample = Group(this, "Sample position", g);
    QLineEdit* xOffset = NumberBox(b.edit(sample, "EXoffset", f.EXoffset));
    QLineEdit* yOffset = NumberBox(b.edit(sample, "EYoffset", f.EYoffset));
    QWidget* xVary = vary(sample, "CBXOffset", f.CBXOffset, FitBox::XOffset);
    QWidget* yVary = vary(sample, "CBYoffset", f.CBYoffset, FitBox::YOffset);
    ToolRow(g, "X Offset (mm)", xOffset, xVary);
    ToolRow(g, "Y Offset (mm)", yOffset, yVary);
    // Kept so refresh enables the offset rows only in cylindrical geometry, the opposite of the
    // angle row.
    offsetBoxes_ = {xOffset, yOffset, xVary, yVary};

    for (QGroupBox* group : {fitting, settings, sample}) layout->addWidget(group);
    // Lines up the caption column across all three groups.
    AlignLabels({fitting, settings, sample});

    apply_ = Button(this, "BApply", "Apply");
    start_ = Button(this, "BStart", "Start");
    QPushButton* close = Button(this, "Button3", "Close");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(apply_);
    buttons->addWidget(start_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    progress_ = new QProgressBar(this);
    progress_->setObjectName("ProgressBar1");
    progress_->setRange(0, 100);
    layout->addWidget(progress_);

    connect(apply_, &QPushButton::clicked, this, [this] { run([this] { ApplyCalibration(ws_, host_); }); });
    // One button both starts and stops, depending on whether a worker exists.
    connect(start_, &QPushButton::clicked, this, [this] { running() ? stop() : start(); });
    // Close only hides the window; hideEvent then marks the record not visible.
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    connect(&poll_, &QTimer::timeout, this, [this] { poll(); });
    poll_.setInterval(50);
}

TForm41FitWindow::~TForm41FitWindow() = default;

void TForm41FitWindow::refresh() {
    RecordWindow::refresh();
    const TForm41Fit& f = ws_.Form41Fit;
    label3_->setText(QString::fromStdString(f.Label3));
    label6_->setText(QString::fromStdString(f.Label6));
    angle_->setEnabled(!f.Cylindrical);
    angleVary_->setEnabled(!f.Cylindrical);
    for (QWidget* w : offsetBoxes_) w->setEnabled(f.Cylindrical);
    // While a fit runs, poll drives the bar from the worker. Otherwise the bar shows the value
    // stored in the record.
    if (!running()) progress_->setValue(f.ProgressBar1);
}

void TForm41FitWindow::start() {
    if (running()) return;
    CalibrationStart prepared;
    // If preparation throws inside run or yields no setup, nothing starts and the bar goes back to
    // 0.
    if (!run([&] { prepared = PrepareCalibration(ws_, host_); }) || !prepared.Setup) {
        ws_.Form41Fit.ProgressBar1 = 0;
        refresh();
        return;
    }
    // A new fit starts its bar from 0.
    ws_.Form41Fit.ProgressBar1 = 0;
    // The worker takes over the prepared setup; its existence is what running() tests from here
    // on.
    worker_ = std::make_unique<TFitThread>(std::move(*prepared.Setup));
    start_->setText("Stop");
    apply_->setEnabled(false);
    progress_->setValue(worker_->Progress());
    poll_.start();
}

void TForm41FitWindow::stop() {
    // Only asks the thread to stop; the reporting and the button reset happen later, when poll
    // sees Finished.
    if (worker_) worker_->Stop();
}

void TForm41FitWindow::poll() {
    if (!worker_) return;
    progress_->setValue(worker_->Progress());
    if (worker_->Finished()) finish();
}

void TForm41FitWindow::finish() {
    poll_.stop();
    // Moving the worker out first makes running() false, so the refresh at the end writes the
    // record's bar value. The thread object is destroyed when this method returns.
    const std::unique_ptr<TFitThread> done = std::move(worker_);
    start_->setText("Start");
    apply_->setEnabled(true);
    // There are three outcomes: an error goes to a message box, an incomplete run is only logged,
    // and a completed run is reported.
    if (!done->Error().empty()) {
        host_.message("The fit stopped: " + done->Error());
    } else if (!done->Result().Completed) {
        ws_.LLog.Append("Fitting stopped; the boxes keep their values");
        host_.changed(View::Logbook);
    } else {
        run([&] { ReportCalibration(ws_, host_, done->Setup(), done->Result()); });
    }
    // A fit that ran to its end shows 100; a stopped one where it stopped.
    const bool completed = done->Error().empty() && done->Result().Completed;
    // A fit stopped with the bar at 37 stores 37; a completed one stores 100 whatever the bar last
    // showed.
    ws_.Form41Fit.ProgressBar1 = completed ? 100 : progress_->value();
    refresh();
}

void TForm41FitWindow::waitForFit() {
    while (worker_ && !worker_->Finished()) QThread::msleep(5);
    // The loop above blocks the calling thread in 5 ms sleeps, so the poll timer never fires
    // meanwhile; finish is called directly instead.
    if (worker_) finish();
}

void TForm41FitWindow::followFrame() {
    // The boxes follow the frame only when the tool is open, idle and a standard is selected
    // (index 1 or more).
    if (!isVisible() || running() || SelectedStandard(ws_) < 1) return;
    run([this] { OpenFitTool(ws_, host_); });
    refresh();
}

void TForm41FitWindow::showEvent(QShowEvent* event) {
    ws_.Form41Fit.Visible = true;
    RecordWindow::showEvent(event);
}

void TForm41FitWindow::hideEvent(QHideEvent* event) {
    // A spontaneous hide, one that comes from the window system, leaves Visible set, so the record
    // still counts the tool as open.
    if (!event->spontaneous()) ws_.Form41Fit.Visible = false;
    RecordWindow::hideEvent(event);
}

void ConnectStandardTools(TForm2Window& scan, TForm18Window& list, TForm41FitWindow& fit, QtHost& host,
                          Workspace& ws, std::function<void()> showList) {
    // A command of the scan window: what it refuses is said through the host.
    auto command = [&scan, &host](std::function<void()> run) {
        // Each command shows any std::exception through the host instead of letting it escape the
        // slot. It refreshes the scan whether or not the command threw.
        return [&scan, &host, run] {
            try {
                run();
            } catch (const std::exception& e) {
                host.message(e.what());
            }
            scan.refresh();
        };
    };
    auto connectAction = [&scan](const char* name, std::function<void()> run) {
        QAction* a = scan.action(name);
        // An action the scan window lacks is skipped silently; the ones found are enabled before
        // they are connected.
        if (!a) return;
        a->setEnabled(true);
        QObject::connect(a, &QAction::triggered, &scan, run);
    };
    connectAction("SpeedButton5", showList);
    connectAction("Analyze/Pattern Search Tool", showList);
    const double step = 0.5;   // degrees, the fast buttons
    // These buttons move the standard by one TwoThetaStep of the workspace; the fast buttons move
    // it by the fixed 0.5 degrees.
    connectAction("SBShiftLeft", command([&ws, &host] { ShiftStandard(ws, host, -ws.TwoThetaStep); }));
    connectAction("SBShiftRight", command([&ws, &host] { ShiftStandard(ws, host, ws.TwoThetaStep); }));
    connectAction("SBFB", command([&ws, &host, step] { ShiftStandard(ws, host, -step); }));
    connectAction("SBFF", command([&ws, &host, step] { ShiftStandard(ws, host, step); }));
    // Each click scales the standard by half a percent, up or down.
    connectAction("SBExpand", command([&ws, &host] { ScaleStandard(ws, host, 1.005); }));
    connectAction("SBContract", command([&ws, &host] { ScaleStandard(ws, host, 0.995); }));
    connectAction("SBAutoAdjust", command([&ws, &host] { AutoAdjustStandard(ws, host); }));
    connectAction("SBFit2D", command([&ws, &host, &fit] {
        // The tool is shown only when OpenFitTool reports that it filled the boxes.
        if (OpenFitTool(ws, host)) fit.showRestored();
    }));

    list.onStandardSelected = [&ws, &host, &scan, &list](int32_t pattern) {
        // The scan is refreshed even when the selection drew nothing; it is focused only after a
        // successful draw.
        const bool drawn = StandardSelected(ws, host, pattern);
        scan.refresh();
        if (!drawn) return;
        // The scan's keys are at hand; the list, where it has to stand over
        // the scan on a small screen, stays in view.
        scan.activateWindow();
        if (list.isVisible()) list.raise();
    };
    list.removeBackground = [&scan] {
        // Background removal reuses the scan's own action, if it has one.
        if (QAction* a = scan.action("SpeedButton4")) a->trigger();
    };
    // The pattern index is not used; only the score is drawn.
    list.showMatch = [&ws, &host, &scan](int32_t, const MineralMatchScore& score) {
        DrawMatchSticks(ws, host, score);
        scan.refresh();
    };
}

} // namespace orv
