/*
 * Builds the "Find pattern center" window over the workspace's Form27 record. Its radio buttons,
 * edit boxes and check boxes are bound to that record's fields through binding_, each one named
 * after its field. Find and Set first check the centre boxes with CentreWindowProblem and pass
 * their command to run only when no problem is reported. refresh updates the bound controls from
 * the record and then the progress bar.
 */
#include "workspace/ui/centre_window.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "workspace/centre_search.h"
#include "workspace/setting_ranges.h"
#include "workspace/ui/qt_host.h"
#include "workspace/workspace.h"

namespace orv {

using namespace ui_layout;

TForm27Window::TForm27Window(Workspace& ws, QtHost& host, QWidget* parent)
    : RecordWindow(ws, host, "TForm27", "Find pattern center", {View::Settings, View::FrameInfo, View::Progress},
                   parent) {
    TForm27& f = ws.Form27;
    RecordBinding& b = binding_;
    // Group creates each group box and points g at its grid, which the following rows fill.
    QGridLayout* g = nullptr;

    auto* method = Group(this, "Method", g);
    QRadioButton* circle = b.radio(method, "RCircle", "EllipseCenter", f.RCircle);
    QRadioButton* sector = b.radio(method, "RSector", "SectorCenter", f.RSector);
    g->addWidget(circle, 0, 0);
    g->addWidget(sector, 1, 0);
    g->addWidget(b.radio(method, "RGravity", "GravityCenter", f.RGravity), 2, 0);
    g->addWidget(b.radio(method, "RAuto", "Auto", f.RAuto), 3, 0);
    g->addWidget(b.radio(method, "RBDBeam", "Direct beam", f.RBDBeam), 4, 0);

    auto* centre = Group(this, "Center (pixels)", g);
    // Each centre box gets a fixed width of 90 pixels.
    auto num = [](QLineEdit* e) {
        e->setFixedWidth(90);
        return e;
    };
    Row(g, "Xo", num(b.edit(centre, "EXoM", f.EXoM)), b.check(centre, "CBXo", "Vary", f.CBXo));
    Row(g, "Yo", num(b.edit(centre, "EYoM", f.EYoM)), b.check(centre, "CBYo", "Vary", f.CBYo));
    // Init Position goes on a new row below Xo and Yo, starting at column 1 and spanning two
    // columns.
    g->addWidget(b.check(centre, "CBInitPos", "Init Position", f.CBInitPos), g->rowCount(), 1, 1, 2);

    progress_ = new QProgressBar(this);
    progress_->setObjectName("ProgressBar1");
    progress_->setRange(0, 100);

    auto* find = Button(this, "Button5", "FindCenter");
    auto* set = Button(this, "BSet", "Set");
    auto* close = Button(this, "Button1", "Close");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(find);
    buttons->addWidget(set);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* top = new QVBoxLayout(this);
    top->addWidget(method);
    top->addWidget(centre);
    top->addWidget(progress_);
    top->addLayout(buttons);

    // A centre box outside its range is refused before the command reads it.
    auto refused = [this](bool set) {
        // set is true for Set and false for FindCenter. A non-empty problem is shown to the user,
        // and the command is then skipped.
        const std::string problem = CentreWindowProblem(ws_, set);
        if (!problem.empty()) host_.message(problem);
        return !problem.empty();
    };
    connect(find, &QPushButton::clicked, this, [this, refused] {
        if (!refused(false)) run([this] { Form27FindCenterClick(ws_, host_); });
    });
    connect(set, &QPushButton::clicked, this, [this, refused] {
        if (!refused(true)) run([this] { BSetClick(ws_, host_); });
    });
    // Close only hides the window.
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    // Choosing the circle method shows the zoom window first, when showZoom is set. The sector
    // choice only runs its command, and the other methods start no command.
    connect(circle, &QRadioButton::clicked, this, [this] {
        if (showZoom) showZoom();
        run([this] { Form27RCircleClick(ws_, host_); });
    });
    connect(sector, &QRadioButton::clicked, this, [this] { run([this] { Form27RSectorClick(ws_, host_); }); });
}

void TForm27Window::refresh() {
    RecordWindow::refresh();
    // The value comes from the record's ProgressBar1 on every refresh, on the 0 to 100 scale set
    // above.
    progress_->setValue(ws_.Form27.ProgressBar1);
}

} // namespace orv
