// Where the parts of a planner lie, in pixels: the time column (the
// sidebar) on the left, the header row on top, and the grid of columns and
// cell rows. Column widths fill the width the view has, within the smallest
// and largest width the program sets (0: automatic), and widths a user
// dragged in the header win. Grid coordinates are "content" coordinates:
// x from the left edge of the first column, y from the top of the first
// shown cell; the view and the printout add their own scroll offsets.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

class QFontMetrics;

namespace kelvor::platform {

class TPlannerModel;

inline constexpr int kMinAutoColumnWidth = 60;
inline constexpr int kMaxHeaderLines = 3;

struct TGeometryInput {
  int ViewWidth = 0;  // the whole view, sidebar included
  int SidebarWidth = 50;
  int PositionWidth = 0;      // smallest column width; 0 automatic
  int PositionZoomWidth = 0;  // largest column width; 0 automatic
  int RowHeight = 0;          // 0: the planner's DisplayScale
  bool HeaderWrap = false;
  const std::map<int, int>* UserWidths = nullptr;  // column -> width dragged by the user
};

class TPlannerGeometry {
 public:
  void Update(const TPlannerModel& Model, const TGeometryInput& Input, const QFontMetrics& Metrics);

  int SidebarWidth() const { return FSidebarWidth; }
  int HeaderHeight() const { return FHeaderHeight; }
  int RowHeight() const { return FRowHeight; }
  int FirstCell() const { return FFirstCell; }
  int LastCell() const { return FLastCell; }
  int Rows() const { return FLastCell - FFirstCell + 1; }
  int Positions() const { return static_cast<int>(FLefts.size()); }
  int ColumnLeft(int Position) const { return FLefts[static_cast<size_t>(Position)]; }
  int ColumnWidth(int Position) const { return FWidths[static_cast<size_t>(Position)]; }
  int ContentWidth() const { return FContentWidth; }
  int ContentHeight() const { return Rows() * FRowHeight; }
  int CellTop(int Cell) const { return (Cell - FFirstCell) * FRowHeight; }
  // The column at a content x; -1 outside the columns.
  int PositionAt(int X) const;
  // The cell at a content y, held to the shown cells.
  int CellAt(int Y) const;

 private:
  int FSidebarWidth = 0;
  int FHeaderHeight = 0;
  int FRowHeight = 1;
  int FFirstCell = 0;
  int FLastCell = 0;
  std::vector<int> FLefts;
  std::vector<int> FWidths;
  int FContentWidth = 0;
};

}  // namespace kelvor::platform
