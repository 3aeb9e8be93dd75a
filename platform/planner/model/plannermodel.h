// TPlannerModel: a planner without its screen. It holds the time axis (cells
// of DisplayUnit minutes counted from midnight, the shown and the active
// cells), the columns (several days of one resource, or one day with a
// column per resource), the header captions, the items, the cell selection
// and the selected item, and carries out what a user does to items: insert
// at the selection, delete, move, resize, copy, drop, edit in place or in an
// item editor. Every change is written through the item source (a day source
// over a dataset) and announced through the planner's events, the ones the
// booking page hooks. The widget (TPlanner) is a view over it and adds only
// painting and input; tests drive the model directly.
//
// Cells: cell c of a day is the time c * DisplayUnit minutes after its
// midnight. DisplayStart and DisplayEnd are the first and last cell shown;
// ActiveStart and ActiveEnd bound the working time, counted from the first
// shown cell (active cells are DisplayStart + ActiveStart up to, not
// including, DisplayStart + ActiveEnd).
//
// Columns ("positions"): in multi-day mode column p is day Day + p; in
// multi-resource mode every column is day Day and column p shows the
// resource Resources()[p].
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <QHash>
#include <QString>
#include <QStringList>

#include "platform/planner/model/itemlayout.h"
#include "platform/planner/model/planneritem.h"
#include "platform/planner/model/printoptions.h"

class QWidget;

namespace kelvor::platform {

class TPlannerItemSource;

enum class TPlannerMode { pmMultiDay, pmMultiResource };

// What changed, so a view redoes only what depends on it.
enum class TPlannerChange { pcItems, pcDisplay, pcPositions, pcHeader, pcSelection };

struct TPlannerResource {
  TVariant Id;
  QString Name;
};

// Cells FromCell..ToCell (both included) of one column; none when Position is -1.
struct TCellSelection {
  int Position = -1;
  int FromCell = 0;
  int ToCell = 0;
  bool Valid() const { return Position >= 0; }
  friend bool operator==(const TCellSelection&, const TCellSelection&) = default;
};

// What a new item starts with. Begin and End give the cells of an item made
// without a selection.
struct TItemDefaults {
  TCaptionType CaptionType = TCaptionType::ctTimeText;
  QString CaptionText;
  QString Text;
  TColor Color = 0x00FFE5CC;  // a light blue
  TColor ColorTo = 0x00FFE5CC;
  TColor FontColor = clBlack;
  TItemShape Shape = TItemShape::isRectangle;
  bool AllowOverlap = true;
  int ItemBegin = 16;
  int ItemEnd = 17;
  TPlannerItemEditor* Editor = nullptr;
};

// A balloon over an item: icon 0 none, 1 information, 2 warning, 3 error.
struct TBalloon {
  QString Title;
  QString Text;
  int Icon = 1;
};

class TPlannerModel;
using TPlannerEvent = std::function<void(TPlannerModel& Sender)>;
using TItemInsertEvent = std::function<void(TPlannerModel& Sender, int Position, int FromSel, int ToSel)>;
using TPlannerItemEvent = std::function<void(TPlannerModel& Sender, TPlannerItem& Item)>;
// Before a move or a resize takes effect; Allow false refuses it.
using TItemMovingEvent = std::function<void(TPlannerModel& Sender, TPlannerItem& Item, int NewBegin, int NewEnd,
                                            int NewPosition, bool& Allow)>;
using TItemSizingEvent =
    std::function<void(TPlannerModel& Sender, TPlannerItem& Item, int NewBegin, int NewEnd, bool& Allow)>;
// After a change was written back: Before is where the item was (for a copy:
// where its source is); Allow false takes the change back.
using TItemChangedEvent =
    std::function<void(TPlannerModel& Sender, TPlannerItem& Item, const TItemPlace& Before, bool& Allow)>;
// A dragged item over, or dropped on, column X with its first cell on cell Y.
using TDragOverCellEvent = std::function<void(TPlannerModel& Sender, TPlannerItem* Source, int X, int Y, bool& Accept)>;
using TDragDropCellEvent = std::function<void(TPlannerModel& Sender, TPlannerItem* Source, int X, int Y)>;
using TItemBalloonEvent = std::function<void(TPlannerModel& Sender, TPlannerItem& Item, TBalloon& Balloon)>;

class TPlannerModel {
 public:
  TPlannerModel();
  virtual ~TPlannerModel();
  TPlannerModel(const TPlannerModel&) = delete;
  TPlannerModel& operator=(const TPlannerModel&) = delete;

  // --- Time axis ----------------------------------------------------------
  int DisplayUnit() const { return FDisplayUnit; }
  // Minutes per cell, 1 to 1440.
  void SetDisplayUnit(int Minutes);
  int DisplayStart() const { return FDisplayStart; }
  void SetDisplayStart(int Cell);
  int DisplayEnd() const { return FDisplayEnd; }
  void SetDisplayEnd(int Cell);
  int ActiveStart() const { return FActiveStart; }
  void SetActiveStart(int Cell);
  int ActiveEnd() const { return FActiveEnd; }
  void SetActiveEnd(int Cell);
  // Height of a cell in pixels.
  int DisplayScale() const { return FDisplayScale; }
  void SetDisplayScale(int Pixels);
  int CellsPerDay() const;
  // The cells shown: DisplayStart to DisplayEnd, held inside the day.
  int FirstCell() const;
  int LastCell() const;
  int RowCount() const { return LastCell() - FirstCell() + 1; }
  bool IsActiveCell(int Cell) const;
  // The cell a time of day falls in.
  int TimeToCell(double DateTime) const;

  // --- Columns and captions -------------------------------------------------
  TPlannerMode Mode() const { return FMode; }
  void SetMode(TPlannerMode Value);
  double Day() const { return FDay; }
  // The first day (multi-day) or the day (multi-resource); the time is dropped.
  void SetDay(double Value);
  int Positions() const { return FPositions; }
  void SetPositions(int Value);
  const std::vector<TPlannerResource>& Resources() const { return FResources; }
  void SetResources(std::vector<TPlannerResource> Value);
  double PositionDay(int Position) const;
  TVariant PositionResource(int Position) const;
  // The column of a resource; -1 when none shows it.
  int PositionOfResource(const TVariant& Id) const;
  // The date-time at which a cell of a column begins.
  double CellTime(int Position, int Cell) const;
  // Header captions: [0] above the time column, [p + 1] above column p.
  const QStringList& HeaderCaptions() const { return FHeaderCaptions; }
  void SetHeaderCaptions(const QStringList& Value);
  // Day names, Sunday first, for headers made from dates.
  const std::array<QString, 7>& DayNames() const { return FDayNames; }
  void SetDayNames(const std::array<QString, 7>& Value);
  const QString& CaptionTitle() const { return FCaptionTitle; }
  void SetCaptionTitle(const QString& Value);

  // --- Items ----------------------------------------------------------------
  int ItemCount() const { return static_cast<int>(FItems.size()); }
  TPlannerItem& Items(int Index) const { return *FItems.at(static_cast<size_t>(Index)); }
  bool Contains(const TPlannerItem* Item) const;
  TPlannerItem* FindItemByKey(const QString& Key) const;
  TItemDefaults& DefaultItem() { return FDefaultItem; }
  // Whether items may overlap each other; an item's AllowOverlap lets that
  // one overlap anyway.
  bool Overlap() const { return FOverlap; }
  void SetOverlap(bool Value) { FOverlap = Value; }
  // A new item with the defaults (the default cells on the first column), added
  // to the planner only: nothing is written.
  TPlannerItem& CreateItem();
  // A new item over the cell selection, added and inserted through the item
  // source (which gives it its key); nullptr without a selection. When the
  // source refuses it, the item goes again and the error is raised.
  TPlannerItem* CreateItemAtSelection();
  // Deletes the item's row through the item source and the item.
  void FreeItem(TPlannerItem& Item);
  // Removes every item; nothing is written.
  void ClearItems();
  // An item covering a cell of a column.
  TPlannerItem* ItemAtCell(int Position, int Cell) const;
  // Whether Item may stand at Place without overlapping another item.
  bool CanPlace(const TPlannerItem& Item, const TItemPlace& Place) const;
  // Whether a copy of Source may stand at Target.
  bool CanCopyTo(const TPlannerItem& Source, const TItemPlace& Target) const;
  // Item's place moved to column Position with its first cell on BeginCell,
  // keeping its length.
  TItemPlace PlaceAt(const TPlannerItem& Item, int Position, int BeginCell) const;
  // The cells a place covers in a column's day (end exclusive).
  void PlaceCells(const TItemPlace& Place, int Position, int& Begin, int& End) const;
  // The items' segments per column, with their lanes (rebuilt when needed).
  const TItemLayout& Layout() const;

  // --- Selection --------------------------------------------------------------
  const TCellSelection& Selection() const { return FSelection; }
  void SetSelection(int Position, int FromCell, int ToCell);
  void ClearSelection();
  TPlannerItem* SelectedItem() const { return FSelectedItem; }
  // Selects an item (nullptr: none): the item source makes its row current,
  // also when the item was selected already.
  void SelectItem(TPlannerItem* Item);
  // The item the popup menu was last opened on.
  TPlannerItem* PopupPlannerItem() const { return FPopupItem; }
  void SetPopupPlannerItem(TPlannerItem* Item) { FPopupItem = Item; }

  // --- What a user does -------------------------------------------------------
  // The Insert key: OnItemInsert over the selection, or, without a handler, a
  // new item there.
  void InsertAtSelection();
  // The Delete key: OnItemDelete for the selected item, or, without a handler,
  // FreeItem.
  void DeleteSelectedItem();
  // Asks OnItemMoving / OnItemSizing whether a drag may change the item.
  bool AllowMoving(TPlannerItem& Item, const TItemPlace& Target);
  bool AllowSizing(TPlannerItem& Item, const TItemPlace& Target);
  // Moves or resizes an item: refused when it would overlap; otherwise written
  // back and announced (OnItemMoved / OnItemSized), whose refusal puts it
  // back. Whether the change stands.
  bool MoveItem(TPlannerItem& Item, const TItemPlace& Target);
  bool SizeItem(TPlannerItem& Item, const TItemPlace& Target);
  // A copy of Source at Target: inserted through the item source, written and
  // announced (OnItemCopied, whose refusal deletes it). The copy; nullptr when
  // it would overlap or was refused.
  TPlannerItem* CopyItem(TPlannerItem& Source, const TItemPlace& Target);
  // A dragged item over column X with its first cell on Y: OnDragOverCell
  // decides, starting from whether the item's cells are free there.
  bool DragOverCell(TPlannerItem* Source, int X, int Y);
  // The drop: the drop cell is selected, then OnDragDropCell, or, without a
  // handler, a copy of Source there.
  void DragDropCell(TPlannerItem* Source, int X, int Y);
  // Whether an in-place edit of the item may start (OnItemStartEdit may
  // refuse with the silent EAbort).
  bool StartEdit(TPlannerItem& Item);
  // Ends an in-place edit with new times: OnItemControlEditDone may adjust
  // them, then the change is written and announced (OnItemEdited) as a move.
  // Times whose end is not after their start are refused (false), the item
  // and its row left as they were.
  bool EndEdit(TPlannerItem& Item, double Start, double End);
  // Edits the item in its editor: OnBeforeEditShow (which may refuse), the
  // dialog, and on OK the item written back. Whether it was changed.
  bool EditItem(TPlannerItem& Item, QWidget* Owner);
  // The balloon of an item: the caption line over the notes, as OnItemBalloon leaves it.
  TBalloon ItemBalloon(TPlannerItem& Item);
  // The navigator: the item source moves the days (or, without one, Day moves
  // by one), then OnPlannerNext / OnPlannerPrev.
  void Next();
  void Prev();

  // --- Item source --------------------------------------------------------------
  TPlannerItemSource* ItemSource() const { return FItemSource; }
  // The source is not owned; each tells the other when it goes.
  void SetItemSource(TPlannerItemSource* Value);

  // --- Batches and reloads --------------------------------------------------------
  // Changes between BeginUpdate and EndUpdate are announced once at the end.
  void BeginUpdate();
  void EndUpdate();
  // A reload keeps the items of rows that are still there (matched by key) and
  // drops the others, so an item a handler holds stays valid while its row lives.
  void BeginReload();
  TPlannerItem& ReloadItem(const QString& Key);
  void EndReload();

  TPlannerPrintOptions& PrintOptions() { return FPrintOptions; }
  const TPlannerPrintOptions& PrintOptions() const { return FPrintOptions; }

  // --- Events -----------------------------------------------------------------------
  TItemInsertEvent OnItemInsert;
  TPlannerItemEvent OnItemDelete;
  TPlannerItemEvent OnItemSelect;
  TItemMovingEvent OnItemMoving;
  TItemSizingEvent OnItemSizing;
  TItemChangedEvent OnItemMoved;
  TItemChangedEvent OnItemSized;
  TItemChangedEvent OnItemCopied;
  TItemChangedEvent OnItemEdited;
  TPlannerItemEvent OnItemStartEdit;
  TPlannerItemEvent OnItemControlEditDone;
  TDragOverCellEvent OnDragOverCell;
  TDragDropCellEvent OnDragDropCell;
  TItemBalloonEvent OnItemBalloon;
  TPlannerEvent OnPlannerNext;
  TPlannerEvent OnPlannerPrev;

 protected:
  // The view's hooks: something changed; an item is about to go.
  virtual void Changed(TPlannerChange) {}
  virtual void ItemFreeing(TPlannerItem&) {}

 private:
  friend class TPlannerItem;
  void ItemChanged(TPlannerItem& Item);
  void WriteItem(TPlannerItem& Item);
  // The item source makes the item's row the dataset's current one, which
  // the handlers of deletes, moves, resizes and edits look at.
  void MakeRowCurrent(TPlannerItem& Item);
  void Notify(TPlannerChange Change);
  // A new item with the defaults, in the list; nothing written.
  TPlannerItem& NewItem();
  void ResetToDefaults(TPlannerItem& Item) const;
  bool Collides(const TItemPlace& Place, const TPlannerItem* Ignore) const;
  int PositionOfPlace(const TItemPlace& Place) const;
  // Adds a new item filled by Fill and inserts it through the item source.
  TPlannerItem& AddItem(const std::function<void(TPlannerItem&)>& Fill);
  void RemoveItem(TPlannerItem& Item);
  bool ApplyChange(TPlannerItem& Item, const TItemPlace& Target, const TItemChangedEvent& Event);

  int FDisplayUnit = 30;
  int FDisplayStart = 0;
  int FDisplayEnd = 47;
  int FActiveStart = 16;
  int FActiveEnd = 40;
  int FDisplayScale = 24;
  TPlannerMode FMode = TPlannerMode::pmMultiDay;
  double FDay = 0;
  int FPositions = 1;
  std::vector<TPlannerResource> FResources;
  QHash<QString, int> FResourcePositions;  // resource id as text -> column
  QStringList FHeaderCaptions;
  std::array<QString, 7> FDayNames;
  QString FCaptionTitle;

  std::vector<std::unique_ptr<TPlannerItem>> FItems;
  TItemDefaults FDefaultItem;
  bool FOverlap = true;
  TCellSelection FSelection;
  TPlannerItem* FSelectedItem = nullptr;
  TPlannerItem* FPopupItem = nullptr;
  TPlannerItemSource* FItemSource = nullptr;
  TPlannerPrintOptions FPrintOptions;

  mutable TItemLayout FLayout;
  mutable bool FLayoutValid = false;
  int FUpdateCount = 0;
  uint32_t FPendingChanges = 0;  // bits of TPlannerChange while updating
  bool FReloading = false;
  QHash<QString, TPlannerItem*> FReloadKeys;  // items not yet matched, by key
};

}  // namespace kelvor::platform
