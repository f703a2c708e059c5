#pragma once
// The sector dialog "Mask" (TFMask): Apply, Full Range, and the frame
// window's Delete Sector.

#include <string>

namespace orv {

class Host;
struct Workspace;

// Why the rectangle's corners cannot be the sector: a corner that is not a
// whole number, or (with a frame) a rectangle that lies wholly outside the
// frame; "" when they can. Corners beyond an edge are clamped to it.
std::string SectorRectangleProblem(const Workspace& ws);
// "Apply": the rectangle when CBRectangle is ticked, else the angular limits
// typed in the boxes; then the limits are read, repaired, drawn and scanned.
// A box that is not a number or outside its range (setting_ranges.h), or a
// rectangle outside the frame, is reported and changes nothing: false.
bool FMaskButton1Click(Workspace& ws, Host& host);
// "Full Range": the 2-theta range of the scan, all psi and the whole frame
// into the boxes and CropRect; the limits in force are not changed.
void FMaskBFRangeClick(Workspace& ws);
// Delete Sector: masks the pixels of the current sector, then the sector
// becomes the full range and the frame, geometry and scan are made anew.
void DeleteSector1Click(Workspace& ws, Host& host);

} // namespace orv
