// Drawing a planner: the corner, the header with its captions, the time
// column, the cells (working time white, the rest silver by default, the
// selected cells highlighted), the items with their caption line and notes,
// the marks of items that lie outside the visible rows (in the column's
// header, clear of every item), and the outline of an item being dragged at
// the place it would go. The screen and the
// printout draw through the same routine; the printout leaves out the
// selection and the marks.
#pragma once

#include <QColor>
#include <QRect>
#include <QSize>

#include "platform/base/color.h"
#include "platform/planner/model/planneritem.h"
#include "platform/planner/view/plannergeometry.h"

class QPainter;

namespace kelvor::platform {

class TPlannerModel;
struct TItemSegment;

// A drag in progress: the item, where it would go, and whether it may.
struct TDragPreview {
  const TPlannerItem* Item = nullptr;
  TItemPlace Target;
  bool Valid = true;
};

struct TPaintState {
  const TPlannerModel* Model = nullptr;
  const TPlannerGeometry* Geometry = nullptr;
  // Scroll offsets of the grid (content pixels left and above the view).
  int ScrollX = 0;
  int ScrollY = 0;
  QSize Size;
  TColor ActiveColor = clWhite;
  TColor InactiveColor = 0x00C0C0C0;  // silver
  bool ShowSelection = true;
  bool IndicateHidden = true;
  bool HeaderWrap = false;
  TDragPreview Drag;
};

// Content to view coordinates.
inline int ViewX(const TPaintState& S, int ContentX) { return S.Geometry->SidebarWidth() + ContentX - S.ScrollX; }
inline int ViewY(const TPaintState& S, int ContentY) { return S.Geometry->HeaderHeight() + ContentY - S.ScrollY; }

// The rectangle of a segment in view coordinates (its lane's share of the
// column, inset a little).
QRect SegmentRect(const TPaintState& S, const TItemSegment& Segment);
// The rectangle of cells Begin..End-1 of a column in view coordinates.
QRect CellsRect(const TPaintState& S, int Position, int Begin, int End);

void PaintPlanner(QPainter& Painter, const TPaintState& S);

}  // namespace kelvor::platform
