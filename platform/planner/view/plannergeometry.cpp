// Column widths, header height and cell rows of a planner.
#include "platform/planner/view/plannergeometry.h"

#include <algorithm>

#include <QFontMetrics>

#include "platform/planner/model/plannermodel.h"

namespace kelvor::platform {

// Turns the model's columns and cells and the view's width into pixel positions, which the lookups
// and the painter then read. Update must run again after a change to the model's columns or shown
// cells, the view width or the font, because the results are stored. Widths are settled before the
// header height, since wrapped captions depend on them.
void TPlannerGeometry::Update(const TPlannerModel& Model, const TGeometryInput& Input, const QFontMetrics& Metrics) {
  FSidebarWidth = std::max(0, Input.SidebarWidth);
  // At least 1, because CellAt divides by it.
  FRowHeight = std::max(1, Input.RowHeight > 0 ? Input.RowHeight : Model.DisplayScale());
  FFirstCell = Model.FirstCell();
  FLastCell = Model.LastCell();

  const int positions = Model.Positions();
  FLefts.assign(static_cast<size_t>(positions), 0);
  FWidths.assign(static_cast<size_t>(positions), 0);
  const int available = std::max(0, Input.ViewWidth - FSidebarWidth);
  const int smallest = Input.PositionWidth > 0 ? Input.PositionWidth : kMinAutoColumnWidth;
  int width = positions > 0 ? available / positions : 0;
  width = std::max(width, smallest);
  // A largest width below the smallest one is raised to it: 100 and 80 give 100.
  if (Input.PositionZoomWidth > 0) width = std::min(width, std::max(Input.PositionZoomWidth, smallest));
  // When the columns fill the view exactly, the last one takes the pixels
  // the division left over.
  const bool fills = positions > 0 && width == available / positions;
  int left = 0;
  for (int p = 0; p < positions; ++p) {
    int w = width;
    if (fills && p == positions - 1) w = available - left;
    if (Input.UserWidths != nullptr) {
      const auto user = Input.UserWidths->find(p);
      if (user != Input.UserWidths->end()) w = user->second;
    }
    FLefts[static_cast<size_t>(p)] = left;
    FWidths[static_cast<size_t>(p)] = w;
    left += w;
  }
  FContentWidth = left;

  // One line of header text, or as many as the widest caption needs when
  // captions wrap (at most three).
  int lines = 1;
  if (Input.HeaderWrap) {
    const QStringList& captions = Model.HeaderCaptions();
    // Caption 0 belongs to the corner above the time column, so column p has caption p + 1.
    for (int p = 0; p < positions && p + 1 < captions.size(); ++p) {
      const int textWidth = std::max(1, FWidths[static_cast<size_t>(p)] - 6);
      const QRect bounds = Metrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap | Qt::AlignHCenter,
                                                captions[p + 1]);
      // Rounds up to whole lines: 31 pixels at 15 a line give 3.
      lines = std::max(lines, (bounds.height() + Metrics.height() - 1) / Metrics.height());
    }
    lines = std::min(lines, kMaxHeaderLines);
  }
  FHeaderHeight = lines * Metrics.height() + 8;
}

int TPlannerGeometry::PositionAt(int X) const {
  if (X < 0 || X >= FContentWidth) return -1;
  // Finds the first column starting right of X and steps back one. With lefts 0, 85 and 170, X =
  // 85 gives column 1.
  const auto it = std::upper_bound(FLefts.begin(), FLefts.end(), X);
  return static_cast<int>(it - FLefts.begin()) - 1;
}

int TPlannerGeometry::CellAt(int Y) const {
  const int row = Y < 0 ? 0 : Y / FRowHeight;
  // With rows of 20 and first cell 16, Y = 45 gives cell 18.
  return std::clamp(FFirstCell + row, FFirstCell, FLastCell);
}

}  // namespace kelvor::platform
