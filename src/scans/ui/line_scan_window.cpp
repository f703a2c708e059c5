/*
 * Builds the line-scan window over the workspace record Form34. A menu bar and tool bar share one
 * set of commands that call the line-scan functions on the workspace and host, and two status
 * labels sit beside the tool bar above a chart widget drawing Form34.RChart1. Keys and mouse moves
 * reach the tool through the base class's attachChart, but this window takes over mouse presses
 * and releases so that both buttons reach the tool. refresh copies the caption and label texts
 * from Form34 and reopens the window when Form34.Visible is set; closing clears that flag.
 */
#include "scans/ui/line_scan_window.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "chart/ui/chart_widget.h"
#include "scans/line_scan_tool.h"
#include "workspace/ui/qt_host.h"
#include "workspace/workspace.h"

namespace orv {

TForm34Window::TForm34Window(Workspace& ws, QtHost& host, QWidget* parent)
    : ScanWindowBase(ws, host, "TForm34", QString::fromStdString(ws.Form34.Caption), View::Scan, parent) {
    Workspace& w = ws;
    Host& h = host;
    // Each command is built once and shared by its menu item and its tool button, so both always
    // run the same call.
    auto save = [&w, &h] { SaveLineScan(w, h); };
    auto zoomOut = [&w] { LineScanZoomOut(w); };
    // The mineral list opens only while the showMineralList hook is set; otherwise the item and
    // button do nothing.
    auto standards = [this] {
        if (showMineralList) showMineralList();
    };
    auto distance = [&w, &h] { CalibrateFromStandard(w, h, LineScanRequest::Distance); };
    auto wavelength = [&w, &h] { WavelengthFromStandard(w, h); };
    auto angle = [&w, &h] { DetectorAngleFromStandard(w, h); };
    auto snap = [&w] { SnapStandardLines(w); };

    menuItem("File", "Save Scan To File", save)->setObjectName("Save1");
    menuItem("File", "Close", [this] { close(); })->setObjectName("Exit1");
    menuItem("Edit", "CopyPage", [&w] { w.Form34.RChart1.CopyBitmapToClipboard(false); })->setObjectName("CopyPage1");
    menuItem("Zoom", "Out", zoomOut)->setObjectName("In1");
    menuItem("Analyze", "Show Mineral Database", standards)->setObjectName("MineralList1");
    menuItem("Analyze", "Calculate distance to detector and center", distance);
    menuItem("Analyze", "Calculate Wavelength", wavelength);
    menuItem("Analyze", "Calculate detector angle", angle);
    menuItem("Analyze", "Adjust Std lines to peaks", snap);

    toolButton("SpeedButton2", "Save", "Save As", save);
    toolButton("SpeedButton1", "Zoom out", "Zoom out", zoomOut);
    toolButton("SBPDDB", "Standards", "Powder Diffraction Standards", standards);
    toolButton("SBDistance", "Distance", "Calculate distance to detector and center", distance);
    toolButton("SBLanda", "Wavelength", "Calculate wavelength used", wavelength);
    toolButton("SBDAngle", "Angle", "Calculate detector angles", angle);
    toolButton("SBDetectorSize", "Size", "Calculate detector size",
               [&w, &h] { CalibrateFromStandard(w, h, LineScanRequest::DetectorSize); });
    toolButton("SBXo", "xo", "Calculate center", [&w, &h] { CalibrateFromStandard(w, h, LineScanRequest::Centre); });
    toolButton("SBAdjustPeaks", "Fit Std", "Fit Std to peaks", snap);
    // Every button in view: the window is never narrower than its tool bar
    // (the panels beside it give up width first).
    toolBar_->setMinimumWidth(toolBar_->sizeHint().width());

    panel3_ = new QLabel(this);
    panel3_->setObjectName("Panel3");
    panel3_->setFrameShape(QFrame::StyledPanel);
    panel3_->setMinimumWidth(120);
    pName_ = new QLabel(this);
    pName_->setObjectName("PName");
    pName_->setFrameShape(QFrame::StyledPanel);
    pName_->setMinimumWidth(160);

    // The widget draws a chart held in the workspace record, so the chart outlives this window
    // while the callbacks set on it below capture this.
    chart_ = new TRChartWidget(ws.Form34.RChart1, this);
    chart_->setObjectName("RChart1");
    chart_->setFocusPolicy(Qt::StrongFocus);
    TRChart& chart = ws.Form34.RChart1;
    // The empty mouse-down command is never reached, because the OnMouseDown assigned below
    // replaces the handler attachChart installs, which would pass on left clicks only.
    attachChart(
        chart_,
        [this, &w, &h](int key) {
            // Refreshed straight after each key so the labels and chart show what the key changed.
            LineScanKeyDown(w, h, key);
            refresh();
        },
        [&w](int key) { LineScanKeyUp(w, key); }, [this, &w](double x) {
            LineScanMouseMove(w, x);
            refresh();
        },
        [](double) {});
    // Both buttons pick: the left one drags, the right one stretches.
    chart.OnMouseDown = [this, &w, &h](TRChart& c, TMouseButton button, TShiftState, int X, int Y) {
        if (button != TMouseButton::mbLeft && button != TMouseButton::mbRight) return;
        double x = 0, y = 0;
        c.PixelToWorld(1, X, Y, x, y);
        chart_->setFocus();
        // true tells the tool the left button was pressed, false the right.
        run([&] { LineScanMouseDown(w, h, button == TMouseButton::mbLeft, x); });
    };
    chart.OnMouseUp = [this, &w](TRChart& c, TMouseButton button, TShiftState, int X, int Y) {
        if (button != TMouseButton::mbLeft && button != TMouseButton::mbRight) return;
        double x = 0, y = 0;
        c.PixelToWorld(1, X, Y, x, y);
        run([&] { LineScanMouseUp(w, button == TMouseButton::mbLeft, x); });
    };
    // This connection clears only OnMouseUp; the destroyed connection made in attachChart clears
    // the other handlers.
    connect(this, &QObject::destroyed, [&chart] { chart.OnMouseUp = nullptr; });

    auto* bar = new QHBoxLayout;
    bar->addWidget(toolBar_);
    bar->addWidget(panel3_);
    bar->addWidget(new QLabel("Std", this));
    bar->addWidget(pName_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar_);
    layout->addLayout(bar);
    layout->addWidget(chart_, 1);
    resize(980, 480);
}

// Clearing Visible stops the next refresh from reopening the window the user closed.
void TForm34Window::closed() { ws_.Form34.Visible = false; }

void TForm34Window::refresh() {
    ScanWindowBase::refresh();
    setWindowTitle(QString::fromStdString(ws_.Form34.Caption));
    panel3_->setText(QString::fromStdString(ws_.Form34.Panel3));
    pName_->setText(QString::fromStdString(ws_.Form34.PName));
    // A workspace command that sets Form34.Visible makes the next refresh show the window again.
    if (ws_.Form34.Visible && !isVisible()) showRestored();
    chart_->update();
}

} // namespace orv
