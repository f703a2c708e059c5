/*
 * Builds the scan series window and the d-spacing window. Each one draws a chart model that the
 * workspace owns, and passes menu commands, keys and mouse moves to the core's series and
 * d-spacing functions. The series window also lists the names in ws.Form9.LPWD beside its chart.
 * Selecting a row there sends SelectSeriesRow to the core, and refresh() then brings the list back
 * into line with the workspace. The d-spacing window reopens itself whenever the core sets
 * Form10.Visible.
 */
#include "scans/ui/series_windows.h"

#include <QAction>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "chart/ui/chart_widget.h"
#include "scans/series_windows.h"
#include "workspace/ui/qt_host.h"
#include "workspace/workspace.h"

namespace orv {

// ---- "2ThetaScanSeries" ----------------------------------------------------------

TForm9Window::TForm9Window(Workspace& ws, QtHost& host, QWidget* parent)
    : ScanWindowBase(ws, host, "TForm9", "2ThetaScanSeries", View::Scan, parent) {
    Workspace& w = ws;
    Host& h = host;
    menuItem("File", "SaveScanToFile", [&w, &h] { SaveScanSeries(w, h); });
    menuItem("File", "Close", [this] { close(); });
    menuItem("Edit", "CopyPage", [&w] { w.Form9.RChart1.CopyBitmapToClipboard(false); });
    menuItem("Zoom", "Out", [&w] { ShowScanSeries(w); });
    QAction* logbook = menuBar_->addAction("Logbook");
    logbook->setObjectName("Logbook");
    // showLogbook is set by the program, so it may still be empty when the item is triggered.
    connect(logbook, &QAction::triggered, this, [this] {
        if (showLogbook) showLogbook();
    });
    toolBar_->hide();

    chart_ = new TRChartWidget(ws.Form9.RChart1, this);
    chart_->setObjectName("RChart1");
    chart_->setFocusPolicy(Qt::StrongFocus);
    list_ = new QListWidget(this);
    list_->setObjectName("LPWD");
    list_->setMaximumWidth(260);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // A row that is already ItemIndex sends no command, so clicking the current row again does
        // nothing.
        if (row != ws_.Form9.ItemIndex) run([this, row] { SelectSeriesRow(ws_, row); });
    });
    attachChart(
        chart_,
        [this, &w](int key) {
            SeriesKeyDown(w, key);
            // The key may change the selected scan, so the list and chart are redrawn straight
            // away.
            refresh();
        },
        [&w](int key) { SeriesKeyUp(w, key); }, [&w](double x) { SeriesMouseMove(w, x); },
        [this, &w](double x) {
            // A click gives the chart the focus, so the keys that follow reach SeriesKeyDown.
            chart_->setFocus();
            SeriesMouseDown(w, x);
        });

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar_);
    auto* row = new QHBoxLayout;
    row->addWidget(chart_, 4);
    row->addWidget(list_, 1);
    layout->addLayout(row);
    resize(820, 420);
}

void TForm9Window::showEvent(QShowEvent* event) {
    // The chart model is filled before the window first paints.
    ShowScanSeries(ws_);
    ScanWindowBase::showEvent(event);
    chart_->setFocus();
}

void TForm9Window::refresh() {
    ScanWindowBase::refresh();
    const std::vector<std::string>& names = ws_.Form9.LPWD;
    // The list is rebuilt only when a count or a name differs, so an unchanged list keeps its
    // scroll position.
    bool same = list_->count() == static_cast<int>(names.size());
    for (int i = 0; same && i < list_->count(); ++i)
        same = list_->item(i)->text().toStdString() == names[static_cast<size_t>(i)];
    // With signals blocked, clear() and setCurrentRow() cannot fire currentRowChanged and send
    // SelectSeriesRow back into the core.
    const QSignalBlocker quiet(list_);
    if (!same) {
        list_->clear();
        for (const auto& name : names) list_->addItem(QString::fromStdString(name));
    }
    list_->setCurrentRow(ws_.Form9.ItemIndex);
    chart_->update();
}

// ---- "d-spacing" ------------------------------------------------------------------

TForm10Window::TForm10Window(Workspace& ws, QtHost& host, QWidget* parent)
    : ScanWindowBase(ws, host, "TForm10", "d-spacing", View::Scan, parent) {
    Workspace& w = ws;
    Host& h = host;
    menuItem("File", "SaveToFile", [&w, &h] { SaveDSpacingTable(w, h); });
    menuItem("File", "Close", [this] { close(); });
    QAction* copy = menuBar_->addAction("Copy_dspacingGraph");
    copy->setObjectName("Copy_dspacingGraph");
    connect(copy, &QAction::triggered, this, [&w] { w.Form10.RChart1.CopyBitmapToClipboard(false); });
    toolBar_->hide();

    chart_ = new TRChartWidget(ws.Form10.RChart1, this);
    chart_->setObjectName("RChart1");
    // Only the mouse move does anything here; keys and clicks are ignored.
    attachChart(
        chart_, [](int) {}, [](int) {}, [&w](double x) { DSpacingMouseMove(w, x); }, [](double) {});

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar_);
    layout->addWidget(chart_);
    resize(640, 420);
}

// Clearing the flag stops refresh() from reopening the window.
void TForm10Window::closed() { ws_.Form10.Visible = false; }

void TForm10Window::refresh() {
    ScanWindowBase::refresh();
    // The core asks for the window by setting Visible, and refresh() then shows it.
    if (ws_.Form10.Visible && !isVisible()) showRestored();
    chart_->update();
}

} // namespace orv
