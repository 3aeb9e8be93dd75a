// TPlannerItem: one item of a planner (a booking): its time span, its column
// (a day in multi-day mode, a resource in multi-resource mode), the caption,
// the notes, colours and shape, the key by which its item source finds the
// row it came from, and the editor that edits it. The item keeps its times
// exactly; the cells it covers are derived from them through its planner's
// display unit, and setting cells sets the times on the cell grid.
//
// Items belong to their planner (TPlannerModel): it creates and frees them.
#pragma once

#include <QString>

#include "platform/base/color.h"
#include "platform/data/core/variant.h"

namespace kelvor::platform {

class TPlannerModel;
class TPlannerItemEditor;

// What an item's caption line shows.
enum class TCaptionType { ctNone, ctText, ctTime, ctTimeText };

// The item's outline, in the order an editor's shape list offers them.
enum class TItemShape { isRectangle, isRounded, isHexagon, isCustom };

// The part of an item that a move, a resize or an edit changes: enough to
// put the item back where it was.
struct TItemPlace {
  double Start = 0;
  double End = 0;
  TVariant Resource;  // multi-resource mode: the resource's id

  friend bool operator==(const TItemPlace& A, const TItemPlace& B);
};

class TPlannerItem {
 public:
  TPlannerItem(const TPlannerItem&) = delete;
  TPlannerItem& operator=(const TPlannerItem&) = delete;

  TPlannerModel& Planner() const { return FPlanner; }

  // --- Time span and column ---
  double ItemStartTime() const { return FPlace.Start; }
  void SetItemStartTime(double Value);
  double ItemEndTime() const { return FPlace.End; }
  void SetItemEndTime(double Value);
  // Cells counted from the midnight of the item's first day, in the planner's
  // display unit; the end is the first cell after the item, so an item that
  // runs past midnight ends beyond the day's last cell. Setting a cell puts
  // the start or end on that cell's time of the item's first day.
  int ItemBegin() const;
  void SetItemBegin(int Cell);
  int ItemEnd() const;
  void SetItemEnd(int Cell);
  // The column the item starts in; -1 when the planner shows no column for it.
  // Setting it moves the item to that column's day (keeping its times of day)
  // or resource.
  int ItemPos() const;
  void SetItemPos(int Position);
  const TVariant& Resource() const { return FPlace.Resource; }
  void SetResource(const TVariant& Value);
  const TItemPlace& Place() const { return FPlace; }
  void SetPlace(const TItemPlace& Value);

  // Exact times an editor may keep beside the shown ones (RealTime tells
  // whether they are set). The planner itself keeps exact times always.
  bool RealTime = false;
  double ItemRealStartTime = 0;
  double ItemRealEndTime = 0;

  // --- Contents ---
  const QString& CaptionText() const { return FCaptionText; }
  void SetCaptionText(const QString& Value);
  TCaptionType CaptionType() const { return FCaptionType; }
  void SetCaptionType(TCaptionType Value);
  // The item's text (the notes).
  const QString& Text() const { return FText; }
  void SetText(const QString& Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  // The end colour of the item's gradient (top Color, bottom ColorTo).
  TColor ColorTo() const { return FColorTo; }
  void SetColorTo(TColor Value);
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor Value);
  TItemShape Shape() const { return FShape; }
  void SetShape(TItemShape Value);
  // Whether this item may overlap others even when its planner forbids overlaps.
  bool AllowOverlap() const { return FAllowOverlap; }
  void SetAllowOverlap(bool Value) { FAllowOverlap = Value; }
  // The key of the item's row in its item source.
  const QString& DBKey() const { return FDBKey; }
  void SetDBKey(const QString& Value) { FDBKey = Value; }
  TPlannerItemEditor* Editor() const { return FEditor; }
  void SetEditor(TPlannerItemEditor* Value) { FEditor = Value; }
  bool Selected() const;

  // The caption line as drawn: "hh:nn - hh:nn", the caption text, or both.
  QString CaptionLine() const;

  // Whether a written property changed since the item was last written to or
  // read from its item source.
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }

  // Writes the item back through its planner's item source (which reads the
  // row back into it) and shows the change.
  void Update();

  // Takes over another item's caption, notes, colours, shape, caption type,
  // overlap permission, editor and place; never its key.
  void Assign(const TPlannerItem& Source);

 private:
  friend class TPlannerModel;
  explicit TPlannerItem(TPlannerModel& Planner) : FPlanner(Planner) {}
  void Changed(bool Written = true);

  TPlannerModel& FPlanner;
  TItemPlace FPlace;
  QString FCaptionText;
  TCaptionType FCaptionType = TCaptionType::ctTimeText;
  QString FText;
  TColor FColor = clWhite;
  TColor FColorTo = clWhite;
  TColor FFontColor = clBlack;
  TItemShape FShape = TItemShape::isRectangle;
  bool FAllowOverlap = true;
  QString FDBKey;
  TPlannerItemEditor* FEditor = nullptr;
  bool FModified = false;
  // Set by the planner's reload while it matches items to rows.
  bool FSeen = false;
};

}  // namespace kelvor::platform
