// The planner's model: time axis, columns, items and what a user does to them.
#include "platform/planner/model/plannermodel.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "platform/base/messagedialog.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/formattext.h"
#include "platform/planner/model/itemeditor.h"
#include "platform/planner/model/itemsource.h"
#include "platform/planner/model/plannertime.h"

namespace kelvor::platform {

namespace {

// Gives each kind of change its own bit, so a batch can gather several kinds in one integer and
// repeats of a kind fold together: pcPositions has value 2 and becomes 4.
constexpr uint32_t Bit(TPlannerChange Change) { return 1u << static_cast<unsigned>(Change); }

// Spans are half open: 9:00-10:00 and 10:00-11:00 only touch, since 10:00 < 10:00 is false.
// Comparing whole milliseconds keeps rounding in the floating-point times from turning a touch
// into an overlap.
bool Overlaps(const TItemPlace& A, const TItemPlace& B) {
  return DateTimeToMs(A.Start) < DateTimeToMs(B.End) && DateTimeToMs(B.Start) < DateTimeToMs(A.End);
}

}  // namespace

TPlannerModel::TPlannerModel() {
  const auto& names = FormatSettings().ShortDayNames;
  for (size_t i = 0; i < FDayNames.size(); ++i) FDayNames[i] = FromAnsi(names[i]);
}

TPlannerModel::~TPlannerModel() {
  if (FItemSource != nullptr) {
    TPlannerItemSource* source = FItemSource;
    // Cleared before the source is told, so a call back into the planner from PlannerDetached
    // finds no source and SetItemSource(nullptr) returns at once.
    FItemSource = nullptr;
    source->PlannerDetached(*this);
  }
}

// --- Time axis --------------------------------------------------------------

void TPlannerModel::SetDisplayUnit(int Minutes) {
  // The lower bound of 1 also protects CellsPerDay, TimeToCell and PlaceCells, which divide by the
  // unit.
  Minutes = std::clamp(Minutes, 1, kMinutesPerDay);
  if (Minutes == FDisplayUnit) return;
  FDisplayUnit = Minutes;
  Notify(TPlannerChange::pcDisplay);
}

void TPlannerModel::SetDisplayStart(int Cell) {
  // Only the lower bound is held here. The upper one depends on the display unit, which may change
  // later, so FirstCell and LastCell apply it when they are read.
  FDisplayStart = std::max(0, Cell);
  Notify(TPlannerChange::pcDisplay);
}

void TPlannerModel::SetDisplayEnd(int Cell) {
  FDisplayEnd = std::max(0, Cell);
  Notify(TPlannerChange::pcDisplay);
}

void TPlannerModel::SetActiveStart(int Cell) {
  FActiveStart = Cell;
  Notify(TPlannerChange::pcDisplay);
}

void TPlannerModel::SetActiveEnd(int Cell) {
  FActiveEnd = Cell;
  Notify(TPlannerChange::pcDisplay);
}

void TPlannerModel::SetDisplayScale(int Pixels) {
  FDisplayScale = std::max(4, Pixels);
  Notify(TPlannerChange::pcDisplay);
}

// Rounds up, so a unit that does not divide the day still covers its end: 50 minutes gives 28.8,
// hence 29 cells, the last one beginning at minute 1400 and running past midnight.
int TPlannerModel::CellsPerDay() const { return static_cast<int>(CeilDiv(kMinutesPerDay, FDisplayUnit)); }

int TPlannerModel::FirstCell() const { return std::clamp(FDisplayStart, 0, CellsPerDay() - 1); }

// Starting the range at FirstCell keeps at least one cell shown, even when the end was set before
// the start. With 60-minute cells the default end of 47 is read as 23, while the stored value
// stays 47.
int TPlannerModel::LastCell() const { return std::clamp(FDisplayEnd, FirstCell(), CellsPerDay() - 1); }

bool TPlannerModel::IsActiveCell(int Cell) const {
  // With DisplayStart 14, ActiveStart 2 and ActiveEnd 20, cells 16 to 33 are active; cell 34 gives
  // 20, which is no longer below the end.
  const int fromFirst = Cell - FDisplayStart;
  return fromFirst >= FActiveStart && fromFirst < FActiveEnd;
}

int TPlannerModel::TimeToCell(double DateTime) const {
  // The division drops the remainder: 9:45 is minute 585, and with 30-minute cells it falls in
  // cell 19, which begins at 9:30.
  return static_cast<int>(TimeOfDayMs(DateTimeToMs(DateTime)) / (FDisplayUnit * kMsPerMinute));
}

// --- Columns and captions -----------------------------------------------------

void TPlannerModel::SetMode(TPlannerMode Value) {
  if (Value == FMode) return;
  FMode = Value;
  Notify(TPlannerChange::pcPositions);
}

void TPlannerModel::SetDay(double Value) {
  // The time is dropped before the comparison, so another hour of the same day announces nothing.
  const double day = DayOf(Value);
  if (day == FDay) return;
  FDay = day;
  Notify(TPlannerChange::pcPositions);
}

void TPlannerModel::SetPositions(int Value) {
  Value = std::max(0, Value);
  if (Value == FPositions) return;
  FPositions = Value;
  Notify(TPlannerChange::pcPositions);
}

void TPlannerModel::SetResources(std::vector<TPlannerResource> Value) {
  // The same ids and names in the same order count as no change, which spares the view a needless
  // redo of its columns.
  const bool same = std::equal(Value.begin(), Value.end(), FResources.begin(), FResources.end(),
                               [](const TPlannerResource& A, const TPlannerResource& B) {
                                 return A.Id == B.Id && A.Name == B.Name;
                               });
  if (same) return;
  FResources = std::move(Value);
  FResourcePositions.clear();
  // Resources are looked up by the text of their id. An id listed twice ends up with its last
  // column, since insert replaces the earlier entry.
  for (size_t i = 0; i < FResources.size(); ++i)
    FResourcePositions.insert(VarToStr(FResources[i].Id), static_cast<int>(i));
  Notify(TPlannerChange::pcPositions);
}

double TPlannerModel::PositionDay(int Position) const {
  return FMode == TPlannerMode::pmMultiDay ? FDay + Position : FDay;
}

TVariant TPlannerModel::PositionResource(int Position) const {
  // Outside multi-resource mode, or for a column without a resource, the answer is an empty
  // variant rather than an error.
  if (FMode != TPlannerMode::pmMultiResource || Position < 0 || Position >= static_cast<int>(FResources.size()))
    return TVariant();
  return FResources[static_cast<size_t>(Position)].Id;
}

int TPlannerModel::PositionOfResource(const TVariant& Id) const {
  if (VarIsNullOrEmpty(Id)) return -1;
  const int position = FResourcePositions.value(VarToStr(Id), -1);
  // The list may hold more resources than there are columns: with three columns, the resource at
  // index 4 has no place on the planner and gives -1.
  return position < FPositions ? position : -1;
}

double TPlannerModel::CellTime(int Position, int Cell) const {
  // The cell is not held inside the day. Cell 48 of 30 minutes asks for minute 1440, which is how
  // an item over the last cell gets its end.
  return AtMinute(PositionDay(Position), static_cast<int64_t>(Cell) * FDisplayUnit);
}

void TPlannerModel::SetHeaderCaptions(const QStringList& Value) {
  FHeaderCaptions = Value;
  Notify(TPlannerChange::pcHeader);
}

void TPlannerModel::SetDayNames(const std::array<QString, 7>& Value) {
  FDayNames = Value;
  Notify(TPlannerChange::pcHeader);
}

void TPlannerModel::SetCaptionTitle(const QString& Value) {
  FCaptionTitle = Value;
  Notify(TPlannerChange::pcHeader);
}

// --- Items --------------------------------------------------------------------

bool TPlannerModel::Contains(const TPlannerItem* Item) const {
  // Compares addresses and never reads through Item, so it can be asked about an item that has
  // already been destroyed. The methods that call handlers or the item source rely on this to
  // learn whether their item is still there.
  return std::any_of(FItems.begin(), FItems.end(), [&](const auto& Owned) { return Owned.get() == Item; });
}

TPlannerItem* TPlannerModel::FindItemByKey(const QString& Key) const {
  for (const auto& item : FItems)
    if (item->DBKey() == Key) return item.get();
  return nullptr;
}

TPlannerItem& TPlannerModel::NewItem() {
  FItems.push_back(std::unique_ptr<TPlannerItem>(new TPlannerItem(*this)));
  // The item is held by a unique_ptr, so this reference stays valid when the list grows; it ends
  // only when the item is removed.
  TPlannerItem& item = *FItems.back();
  ResetToDefaults(item);
  return item;
}

// Serves new items and reloaded ones alike. The key and the place are left alone, so a reloaded
// item keeps its identity while its look and texts start afresh.
void TPlannerModel::ResetToDefaults(TPlannerItem& Item) const {
  Item.FCaptionType = FDefaultItem.CaptionType;
  Item.FCaptionText = FDefaultItem.CaptionText;
  Item.FText = FDefaultItem.Text;
  Item.FColor = FDefaultItem.Color;
  Item.FColorTo = FDefaultItem.ColorTo;
  Item.FFontColor = FDefaultItem.FontColor;
  Item.FShape = FDefaultItem.Shape;
  Item.FAllowOverlap = FDefaultItem.AllowOverlap;
  Item.FEditor = FDefaultItem.Editor;
  Item.RealTime = false;
}

TPlannerItem& TPlannerModel::CreateItem() {
  TPlannerItem& item = NewItem();
  // The defaults are cells, not times: 16 to 17 means 8:00 to 8:30 with 30-minute cells, but 16:00
  // to 17:00 with 60-minute ones.
  item.FPlace = TItemPlace{CellTime(0, FDefaultItem.ItemBegin), CellTime(0, FDefaultItem.ItemEnd), PositionResource(0)};
  ItemChanged(item);
  return item;
}

TPlannerItem& TPlannerModel::AddItem(const std::function<void(TPlannerItem&)>& Fill) {
  // The item is in the list before its row is written, so a reload while the
  // source writes finds it by its key instead of making a second one.
  TPlannerItem& item = NewItem();
  // Filled before the insert, so the source is handed an item that already has its place and
  // texts.
  Fill(item);
  ItemChanged(item);
  if (FItemSource != nullptr) {
    try {
      item.SetDBKey(FItemSource->CreateKey());
      FItemSource->InsertItem(item);
    } catch (...) {
      // Nothing was written for it: no item without a row stays behind.
      if (Contains(&item)) RemoveItem(item);
      throw;
    }
  }
  return item;
}

TPlannerItem* TPlannerModel::CreateItemAtSelection() {
  if (!FSelection.Valid()) return nullptr;
  const TCellSelection selection = FSelection;
  return &AddItem([&](TPlannerItem& Item) {
    // ToCell is included in the selection, so the item ends where the next cell begins: cells 18
    // to 19 of 30 minutes give 9:00 to 10:00.
    Item.FPlace = TItemPlace{CellTime(selection.Position, selection.FromCell),
                             CellTime(selection.Position, selection.ToCell + 1), PositionResource(selection.Position)};
  });
}

void TPlannerModel::FreeItem(TPlannerItem& Item) {
  assert(Contains(&Item));
  // The row goes first: if the source throws, the item stays in the planner.
  if (FItemSource != nullptr) FItemSource->DeleteItem(Item);
  // Deleting the row may have led to a reload that already removed the item, so it is looked for
  // again before it is touched.
  if (Contains(&Item)) RemoveItem(Item);
}

void TPlannerModel::RemoveItem(TPlannerItem& Item) {
  // The view's hook runs first, while the item is still whole and in the list, so the view can let
  // go of what it holds on it.
  ItemFreeing(Item);
  if (FSelectedItem == &Item) FSelectedItem = nullptr;
  if (FPopupItem == &Item) FPopupItem = nullptr;
  // The reload map holds plain pointers; an entry left behind would let ReloadItem hand out a
  // destroyed item. The pointer is compared because another item may be stored under the same key.
  if (FReloading && FReloadKeys.value(Item.DBKey()) == &Item) FReloadKeys.remove(Item.DBKey());
  // This destroys the item, so the Item reference must not be used below.
  std::erase_if(FItems, [&](const auto& Owned) { return Owned.get() == &Item; });
  Notify(TPlannerChange::pcItems);
}

// Goes through RemoveItem for each item, so the view's hook runs and the selected and popup items
// are reset. The list is looked at afresh each round, because a removal announces a change.
void TPlannerModel::ClearItems() {
  while (!FItems.empty()) RemoveItem(*FItems.back());
}

TPlannerItem* TPlannerModel::ItemAtCell(int Position, int Cell) const {
  if (Position < 0 || Position >= Layout().Positions()) return nullptr;
  // A segment's end is exclusive. Where items overlap, the first one in the layout's order is
  // returned.
  for (const TItemSegment& s : Layout().Column(Position))
    if (s.Begin <= Cell && Cell < s.End) return s.Item;
  return nullptr;
}

bool TPlannerModel::Collides(const TItemPlace& Place, const TPlannerItem* Ignore) const {
  const bool byResource = FMode == TPlannerMode::pmMultiResource;
  for (const auto& other : FItems) {
    // An item must not collide with its own old place, or a shift by less than its length would be
    // refused.
    if (other.get() == Ignore) continue;
    // Items of different resources stand in different columns and may share a time. In multi-day
    // mode the resource is not looked at, and time alone decides.
    if (byResource && !(other->Resource() == Place.Resource)) continue;
    if (Overlaps(other->Place(), Place)) return true;
  }
  return false;
}

bool TPlannerModel::CanPlace(const TPlannerItem& Item, const TItemPlace& Place) const {
  return FOverlap || Item.AllowOverlap() || !Collides(Place, &Item);
}

bool TPlannerModel::CanCopyTo(const TPlannerItem& Source, const TItemPlace& Target) const {
  // Nothing is ignored here, unlike in CanPlace: the source stays where it is, so a copy can
  // collide with it.
  return FOverlap || Source.AllowOverlap() || !Collides(Target, nullptr);
}

TItemPlace TPlannerModel::PlaceAt(const TPlannerItem& Item, int Position, int BeginCell) const {
  // The length is kept as time, not as cells: an item from 9:00 to 10:40 put on cell 20 of 30
  // minutes runs from 10:00 to 11:40.
  const int64_t length = DateTimeToMs(Item.ItemEndTime()) - DateTimeToMs(Item.ItemStartTime());
  TItemPlace place;
  place.Start = CellTime(Position, BeginCell);
  // An item that ends before it starts is given length zero instead of a reversed span.
  place.End = MsToDateTime(DateTimeToMs(place.Start) + std::max<int64_t>(0, length));
  place.Resource = FMode == TPlannerMode::pmMultiResource ? PositionResource(Position) : Item.Resource();
  return place;
}

void TPlannerModel::PlaceCells(const TItemPlace& Place, int Position, int& Begin, int& End) const {
  const int64_t dayStart = DateTimeToMs(PositionDay(Position));
  const int64_t unit = FDisplayUnit * kMsPerMinute;
  // The begin rounds down and the end rounds up, so a partly covered cell counts: 9:10 to 9:40
  // with 30-minute cells gives 18 and 20, that is cells 18 and 19. The results are not held inside
  // the day; a start at 23:00 the day before gives -2.
  Begin = static_cast<int>(FloorDiv(DateTimeToMs(Place.Start) - dayStart, unit));
  End = static_cast<int>(CeilDiv(DateTimeToMs(Place.End) - dayStart, unit));
}

int TPlannerModel::PositionOfPlace(const TItemPlace& Place) const {
  if (FMode == TPlannerMode::pmMultiResource) return PositionOfResource(Place.Resource);
  // The result may lie outside the columns: with Day on a Monday, a place on Wednesday gives 2 and
  // one on Sunday gives -1.
  return static_cast<int>(DayOfMs(DateTimeToMs(Place.Start)) - DayOfMs(DateTimeToMs(FDay)));
}

const TItemLayout& TPlannerModel::Layout() const {
  // Changes only mark the layout as stale, so several of them cost one rebuild at the next read.
  // The flag is set after Build, so a Build that throws is tried again.
  if (!FLayoutValid) {
    FLayout.Build(*this);
    FLayoutValid = true;
  }
  return FLayout;
}

// --- Selection ----------------------------------------------------------------

void TPlannerModel::SetSelection(int Position, int FromCell, int ToCell) {
  // A selection drawn upwards arrives reversed. Ordering it before the comparison makes both
  // directions the same selection.
  if (FromCell > ToCell) std::swap(FromCell, ToCell);
  const TCellSelection selection{Position, FromCell, ToCell};
  if (selection == FSelection) return;
  FSelection = selection;
  Notify(TPlannerChange::pcSelection);
}

void TPlannerModel::ClearSelection() {
  if (!FSelection.Valid()) return;
  FSelection = TCellSelection{};
  Notify(TPlannerChange::pcSelection);
}

void TPlannerModel::SelectItem(TPlannerItem* Item) {
  const bool changed = Item != FSelectedItem;
  if (changed) {
    FSelectedItem = Item;
    Notify(TPlannerChange::pcSelection);
  }
  if (Item == nullptr) return;
  // Clicking the selected item again makes its row current again too: a
  // copy or another write may have moved the dataset since.
  MakeRowCurrent(*Item);
  // A second click on the selected item is not announced. Making the row current may have reloaded
  // the items, so the item must still be there for the handler.
  if (changed && OnItemSelect && Contains(Item)) OnItemSelect(*this, *Item);
}

void TPlannerModel::MakeRowCurrent(TPlannerItem& Item) {
  if (FItemSource != nullptr) FItemSource->SelectItem(Item);
}

// --- What a user does -------------------------------------------------------------

void TPlannerModel::InsertAtSelection() {
  if (!FSelection.Valid()) return;
  if (OnItemInsert)
    OnItemInsert(*this, FSelection.Position, FSelection.FromCell, FSelection.ToCell);
  else
    CreateItemAtSelection();
}

void TPlannerModel::DeleteSelectedItem() {
  if (FSelectedItem == nullptr) return;
  // The handlers judge the item by its row (its owner): that row is current.
  MakeRowCurrent(*FSelectedItem);
  if (OnItemDelete)
    OnItemDelete(*this, *FSelectedItem);
  else
    FreeItem(*FSelectedItem);
}

bool TPlannerModel::AllowMoving(TPlannerItem& Item, const TItemPlace& Target) {
  bool allow = true;
  // Only the handler is asked here; overlaps are judged later, when MoveItem applies the change.
  if (OnItemMoving) {
    MakeRowCurrent(Item);
    const int position = PositionOfPlace(Target);
    int begin = 0, end = 0;
    PlaceCells(Target, position, begin, end);
    OnItemMoving(*this, Item, begin, end, position, allow);
  }
  return allow;
}

bool TPlannerModel::AllowSizing(TPlannerItem& Item, const TItemPlace& Target) {
  bool allow = true;
  if (OnItemSizing) {
    MakeRowCurrent(Item);
    int begin = 0, end = 0;
    PlaceCells(Target, PositionOfPlace(Target), begin, end);
    OnItemSizing(*this, Item, begin, end, allow);
  }
  return allow;
}

bool TPlannerModel::ApplyChange(TPlannerItem& Item, const TItemPlace& Target, const TItemChangedEvent& Event) {
  // An unchanged place counts as success, with no write and no event.
  if (Target == Item.Place()) return true;
  if (!CanPlace(Item, Target)) return false;
  const TItemPlace before = Item.Place();
  Item.SetPlace(Target);
  WriteItem(Item);
  bool allow = true;
  if (Event) Event(*this, Item, before, allow);
  // The handler may have deleted the item; then there is nothing to put back, and the refusal is
  // still returned.
  if (!allow && Contains(&Item)) {
    // Refused after it was written: the row and the item go back.
    Item.SetPlace(before);
    WriteItem(Item);
  }
  return allow;
}

bool TPlannerModel::MoveItem(TPlannerItem& Item, const TItemPlace& Target) {
  return ApplyChange(Item, Target, OnItemMoved);
}

bool TPlannerModel::SizeItem(TPlannerItem& Item, const TItemPlace& Target) {
  return ApplyChange(Item, Target, OnItemSized);
}

TPlannerItem* TPlannerModel::CopyItem(TPlannerItem& Source, const TItemPlace& Target) {
  if (!CanCopyTo(Source, Target)) return nullptr;
  // Read before the insert, since the source may reload the items while it writes and alter the
  // place that the handler is to be told.
  const TItemPlace sourcePlace = Source.Place();
  TPlannerItem& copy = AddItem([&](TPlannerItem& Item) {
    Item.Assign(Source);
    // Set after Assign, so the target wins over whatever place that left.
    Item.FPlace = Target;
  });
  bool allow = true;
  try {
    WriteItem(copy);
    if (OnItemCopied) OnItemCopied(*this, copy, sourcePlace, allow);
  } catch (...) {
    // The copy's row was written with the source's texts only: it goes again.
    if (Contains(&copy)) FreeItem(copy);
    throw;
  }
  if (allow) return &copy;
  // A refused copy already has a row, so it goes through FreeItem, which deletes the row as well
  // as the item.
  if (Contains(&copy)) FreeItem(copy);
  return nullptr;
}

bool TPlannerModel::DragOverCell(TPlannerItem* Source, int X, int Y) {
  bool accept = X >= 0 && X < FPositions;
  if (accept) {
    if (Source != nullptr)
      accept = CanCopyTo(*Source, PlaceAt(*Source, X, Y));
    else
      accept = ItemAtCell(X, Y) == nullptr;
  }
  // The handler is called even when the first answer is no, and its answer is final either way. A
  // drag without a source item starts from whether the single cell is free.
  if (OnDragOverCell) OnDragOverCell(*this, Source, X, Y, accept);
  return accept;
}

void TPlannerModel::DragDropCell(TPlannerItem* Source, int X, int Y) {
  // The drop cell becomes the selection, so a handler can make its item
  // there with CreateItemAtSelection.
  const int cell = std::clamp(Y, 0, CellsPerDay() - 1);
  // Only the selection uses the cell held inside the day; the handler and the copy get Y as it
  // came.
  SetSelection(X, cell, cell);
  if (OnDragDropCell)
    OnDragDropCell(*this, Source, X, Y);
  else if (Source != nullptr)
    CopyItem(*Source, PlaceAt(*Source, X, Y));
}

bool TPlannerModel::StartEdit(TPlannerItem& Item) {
  // Only EAbort counts as a refusal; other exceptions pass on to the caller.
  try {
    if (OnItemStartEdit) {
      MakeRowCurrent(Item);
      OnItemStartEdit(*this, Item);
    }
  } catch (const EAbort&) {
    return false;
  }
  return true;
}

bool TPlannerModel::EndEdit(TPlannerItem& Item, double Start, double End) {
  const TItemPlace before = Item.Place();
  TItemPlace edited = before;
  edited.Start = Start;
  edited.End = End;
  if (OnItemControlEditDone) {
    // The handler sees and may adjust the edited times on the item.
    Item.SetPlace(edited);
    try {
      OnItemControlEditDone(*this, Item);
    } catch (...) {
      if (Contains(&Item)) Item.SetPlace(before);
      throw;
    }
    if (!Contains(&Item)) return false;
    edited = Item.Place();
    // The old place must be back before ApplyChange: with the edited one still on the item, it
    // would see no difference and return true without writing, and a refusal would have no earlier
    // place to return to.
    Item.SetPlace(before);
  }
  // The editor puts both times on the item's first day: 22:00 to 01:00
  // ends before it starts unless the handler moved the end on. Such a span
  // is refused rather than written.
  if (DateTimeToMs(edited.End) <= DateTimeToMs(edited.Start)) return false;
  return ApplyChange(Item, edited, OnItemEdited);
}

bool TPlannerModel::EditItem(TPlannerItem& Item, QWidget* Owner) {
  TPlannerItemEditor* editor = Item.Editor();
  if (editor == nullptr) return false;
  try {
    if (editor->OnBeforeEditShow) {
      MakeRowCurrent(Item);
      editor->OnBeforeEditShow(*editor, Item);
    }
  } catch (const EAbort&) {
    return false;
  }
  editor->CreateEditor(Owner);
  // Destroys the editor on each way out from here on, exceptions included. It keeps the editor's
  // own pointer because the item may be gone by then.
  struct TDestroyEditor {
    TPlannerItemEditor* Editor;
    ~TDestroyEditor() { Editor->DestroyEditor(); }
  } destroy{editor};
  editor->PlannerItemToEdit(Item);
  // The dialog runs an event loop: the item may go while it is open.
  if (editor->Execute() != mrOk || !Contains(&Item)) return false;
  // Cleared so that the flag afterwards tells whether the editor changed something; OK without a
  // change writes nothing.
  Item.SetModified(false);
  editor->EditToPlannerItem(Item);
  if (Contains(&Item) && Item.Modified()) WriteItem(Item);
  return true;
}

TBalloon TPlannerModel::ItemBalloon(TPlannerItem& Item) {
  TBalloon balloon{Item.CaptionLine(), Item.Text(), 1};
  if (OnItemBalloon) OnItemBalloon(*this, Item, balloon);
  return balloon;
}

void TPlannerModel::Next() {
  if (FItemSource != nullptr)
    FItemSource->Navigate(+1);
  else
    SetDay(FDay + 1);
  if (OnPlannerNext) OnPlannerNext(*this);
}

void TPlannerModel::Prev() {
  if (FItemSource != nullptr)
    FItemSource->Navigate(-1);
  else
    SetDay(FDay - 1);
  if (OnPlannerPrev) OnPlannerPrev(*this);
}

// --- Item source ------------------------------------------------------------------

void TPlannerModel::SetItemSource(TPlannerItemSource* Value) {
  if (Value == FItemSource) return;
  TPlannerItemSource* previous = FItemSource;
  // The new source is in place before the old one is told, so the old one no longer finds itself
  // attached if it calls back.
  FItemSource = Value;
  if (previous != nullptr) previous->PlannerDetached(*this);
}

// --- Batches and reloads --------------------------------------------------------------

void TPlannerModel::BeginUpdate() { ++FUpdateCount; }

void TPlannerModel::EndUpdate() {
  assert(FUpdateCount > 0);
  // Batches nest: only the outermost EndUpdate announces.
  if (--FUpdateCount > 0) return;
  // Taken out and cleared before the announcements, so a batch begun inside Changed starts with
  // nothing pending.
  const uint32_t pending = std::exchange(FPendingChanges, 0);
  // The order is fixed whatever order the changes came in: the axis and the columns come before
  // the items, and the selection comes last.
  for (TPlannerChange change : {TPlannerChange::pcDisplay, TPlannerChange::pcPositions, TPlannerChange::pcHeader,
                                TPlannerChange::pcItems, TPlannerChange::pcSelection})
    if ((pending & Bit(change)) != 0) Changed(change);
}

void TPlannerModel::BeginReload() {
  // Opens a batch that EndReload closes, so the view hears of the finished state rather than of
  // each row.
  BeginUpdate();
  FReloading = true;
  FReloadKeys.clear();
  for (const auto& item : FItems) {
    item->FSeen = false;
    // An item without a key cannot be matched to a row, so it stays unseen and EndReload removes
    // it.
    if (!item->DBKey().isEmpty()) FReloadKeys.insert(item->DBKey(), item.get());
  }
}

TPlannerItem& TPlannerModel::ReloadItem(const QString& Key) {
  assert(FReloading);
  // Taking the entry out means a second row with the same key gets an item of its own instead of
  // overwriting the first.
  TPlannerItem* item = Key.isEmpty() ? nullptr : FReloadKeys.take(Key);
  if (item != nullptr) {
    // Back to the defaults, so a value the row no longer supplies does not linger from the last
    // load.
    ResetToDefaults(*item);
  } else {
    item = &NewItem();
    item->FDBKey = Key;
  }
  item->FSeen = true;
  ItemChanged(*item);
  return *item;
}

void TPlannerModel::EndReload() {
  assert(FReloading);
  // Collected first, because RemoveItem erases from the list that the loop walks.
  std::vector<TPlannerItem*> gone;
  for (const auto& item : FItems)
    if (!item->FSeen) gone.push_back(item.get());
  for (TPlannerItem* item : gone) RemoveItem(*item);
  // The items now hold what their rows hold, so none counts as modified, even though filling them
  // may have set the flag.
  for (const auto& item : FItems) item->FModified = false;
  FReloading = false;
  FReloadKeys.clear();
  Notify(TPlannerChange::pcItems);
  // The last step, so the view is told only once the reload state has been cleared.
  EndUpdate();
}

// --- Internals ----------------------------------------------------------------------

void TPlannerModel::ItemChanged(TPlannerItem&) { Notify(TPlannerChange::pcItems); }

void TPlannerModel::WriteItem(TPlannerItem& Item) {
  // Without a source there is nowhere to write, so the change counts as saved at once.
  if (FItemSource != nullptr)
    FItemSource->UpdateItem(Item);
  else
    Item.FModified = false;
  Notify(TPlannerChange::pcItems);
}

void TPlannerModel::Notify(TPlannerChange Change) {
  // The layout is marked stale at once, even inside a batch, so a Layout() call before EndUpdate
  // already sees the new state. The selection and the header do not affect where items stand.
  if (Change != TPlannerChange::pcSelection && Change != TPlannerChange::pcHeader) FLayoutValid = false;
  if (FUpdateCount > 0)
    FPendingChanges |= Bit(Change);
  else
    Changed(Change);
}

}  // namespace kelvor::platform
