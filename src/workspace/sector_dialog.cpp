#include "workspace/sector_dialog.h"

#include <algorithm>

#include "workspace/frame_display.h"
#include "workspace/geometry.h"
#include "workspace/host.h"
#include "base/numbers.h"
#include "workspace/sector_overlay.h"
#include "workspace/sector_scan.h"
#include "workspace/setting_ranges.h"
#include "workspace/workspace.h"

namespace orv {

std::string SectorRectangleProblem(const Workspace& ws) {
    const TFMask& m = ws.FMask;
    std::array<int32_t, 4> typed{};   // x1, x2, y1, y2
    const std::array<const std::string*, 4> boxes{&m.EX1, &m.Ex2, &m.EY1, &m.EY2};
    for (size_t k = 0; k < boxes.size(); ++k)
        if (!TryParseInteger(*boxes[k], typed[k])) return ConversionError(*boxes[k]).what();
    if (!ws.FrameIsLoaded()) return {};
    const int32_t width = UsedColumns(ws), height = UsedRows(ws);
    if (std::max(typed[0], typed[1]) < 1 || std::min(typed[0], typed[1]) > width ||
        std::max(typed[2], typed[3]) < 1 || std::min(typed[2], typed[3]) > height)
        return "The rectangle " + m.EX1 + ", " + m.EY1 + ", " + m.Ex2 + ", " + m.EY2 + " lies outside the frame of " +
               std::to_string(width) + " x " + std::to_string(height) + " pixels";
    return {};
}

bool FMaskButton1Click(Workspace& ws, Host& host) {
    TFMask& m = ws.FMask;
    // Every angular box must hold a number inside its range before anything
    // changes, and so must the rectangle's corners when it is to be used.
    const std::string problem =
        m.CBRectangle ? SectorRectangleProblem(ws) : SectorLimitsProblem({m.Eth1, m.Eth2, m.EPsi1, m.EPsi2});
    if (!problem.empty()) {
        host.message(problem);
        return false;
    }
    // The dialog sets the sector: clicks made towards one on the frame no
    // longer count (the redraw below takes their crosses away).
    ws.FrameTools.SectorClicks = 0;
    if (m.CBRectangle) {
        ws.LLog.Append("Rectangular Sector = " + m.EX1 + ", " + m.EY1 + ", " + m.Ex2 + ", " + m.EY2);
        ws.RectangularSector = 1;
    } else {
        ws.SectorTwoTheta1 = static_cast<float>(ParseNumber(m.Eth1));
        ws.SectorTwoTheta2 = static_cast<float>(ParseNumber(m.Eth2));
        // The limits as they will be in force, psi included, not as typed.
        const std::array<float, 4> applied = RepairedSectorLimits(m);
        ws.LLog.Append("Sector = " + SectorLimitsText(applied[0], applied[1], applied[2], applied[3]));
        // Unticked means the angular sector, so that the psi scan accepts it.
        ws.RectangularSector = 0;
    }
    host.changed(View::Sector);
    ReadSectorLimits(ws, host);
    return true;
}

void FMaskBFRangeClick(Workspace& ws) {
    // The scan's own last bin (it may end before the frame's ScanPoints).
    float low = 180, high = 0;
    const int32_t last = std::min(ws.SectorScanPoints, static_cast<int32_t>(ws.SectorScan.size()) - 1);
    for (int32_t k = 1; k <= last; ++k) {
        low = std::min(low, ws.SectorScan[k].TwoTheta);
        high = std::max(high, ws.SectorScan[k].TwoTheta);
    }
    TFMask& m = ws.FMask;
    m.Eth1 = FormatNumber(low);
    m.Eth2 = FormatNumber(high);
    m.EPsi1 = "0";
    m.EPsi2 = "360";
    m.EX1 = "1";
    m.EY1 = "1";
    m.Ex2 = std::to_string(ws.FrameWidth);
    m.EY2 = std::to_string(ws.FrameHeight);
    ws.CropRect = {1, ws.FrameWidth, 1, ws.FrameHeight};
}

void DeleteSector1Click(Workspace& ws, Host& host) {
    if (!ws.FrameIsLoaded()) {
        host.message("Need to open a file first");
        return;
    }
    if (ws.RectangularSector) {
        if (!MaskRectangleSector(ws, host)) return;
    } else {
        MaskAngularSector(ws, ws.SectorTwoTheta1, ws.SectorPsi1, ws.SectorTwoTheta2, ws.SectorPsi2);
    }
    host.changed(View::Logbook);
    ws.FMask.CBRectangle = false;
    FMaskBFRangeClick(ws);
    host.changed(View::Sector);
    RedrawFrame(ws, host);
    try {
        ComputeFrameGeometry(ws, host);
    } catch (const ConversionError& e) {
        host.message(e.what());
        return;
    }
    N2ThetaScan1Click(ws, host);
}

} // namespace orv
