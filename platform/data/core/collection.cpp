// Collections and their items.
#include "platform/data/core/collection.h"

#include <algorithm>

#include "platform/data/core/exceptions.h"
#include "platform/data/core/formattext.h"
#include "platform/data/core/texts.h"
#include "platform/data/core/updatescope.h"
#include "platform/data/core/numbertext.h"

namespace kelvor::platform {

// Keeps an ordered list of owned items and folds bursts of changes into one report. Adding,
// removing and moving alter FItems and then call Changed, which reaches Update only while
// FUpdateCount is zero; the closing EndUpdate makes one report for the whole list. An item stores
// no position but finds itself by address in FItems, so a lookup costs a scan and the answer can't
// go stale.
int TCollectionItem::Index() const {
  if (FCollection == nullptr) return -1;
  const auto& items = FCollection->FItems;
  const auto it = std::find_if(items.begin(), items.end(), [this](const auto& P) { return P.get() == this; });
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCollectionItem::SetIndex(int Value) {
  const int current = Index();
  if (current >= 0 && current != Value) {
    FCollection->MoveItem(current, Value);
    Changed(true);
  }
}

QString TCollectionItem::DisplayName() const { return ClassName(); }

// A change made while an update is open is not queued; the closing EndUpdate reports the whole
// list instead, without naming this item.
void TCollectionItem::Changed(bool AllItems) {
  if (FCollection != nullptr && FCollection->FUpdateCount == 0) FCollection->Update(AllItems ? nullptr : this);
}

TCollection::~TCollection() {
  // Items go without notifications: the owner may be half destroyed already.
  FItems.clear();
}

TCollectionItem* TCollection::Item(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(FormatText(SListIndexError, {IntToStr(Index)}));
  return FItems[static_cast<size_t>(Index)].get();
}

TCollectionItem* TCollection::Add() { return AddItem(CreateItem()); }

TCollectionItem* TCollection::Insert(int Index) { return AddItem(CreateItem(), Index); }

// An index outside 0 to Count, such as the default -1, appends. The ID comes from a counter that
// only rises, so a removed item's ID is not handed out again.
TCollectionItem* TCollection::AddItem(std::unique_ptr<TCollectionItem> NewItem, int Index) {
  if (Index < 0 || Index > Count()) Index = Count();
  TCollectionItem* item = NewItem.get();
  item->FCollection = this;
  item->FID = FNextID++;
  FItems.insert(FItems.begin() + Index, std::move(NewItem));
  try {
    SetItemName(item);
    Notify(item, TCollectionNotification::cnAdded);
    Changed();
  } catch (...) {
    // A throwing hook undoes the insertion. The position is looked up again because a hook may
    // have moved the item.
    const int at = item->Index();
    if (at >= 0) FItems.erase(FItems.begin() + at);
    throw;
  }
  return item;
}

void TCollection::Delete(int Index) { Remove(Item(Index)); }

void TCollection::Remove(TCollectionItem* Item) {
  const int index = Item != nullptr && Item->FCollection == this ? Item->Index() : -1;
  if (index < 0) return;
  // The item is announced while it is still whole and in the list, but destroyed before Changed,
  // so Update finds a list without it.
  Notify(Item, TCollectionNotification::cnDeleting);
  std::unique_ptr<TCollectionItem> gone = std::move(FItems[static_cast<size_t>(index)]);
  FItems.erase(FItems.begin() + index);
  gone.reset();
  Changed();
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  TUpdateScope<TCollection> update(*this);
  while (!FItems.empty()) Remove(FItems.back().get());
}

TCollectionItem* TCollection::FindItemID(int ID) const {
  for (const auto& item : FItems)
    if (item->FID == ID) return item.get();
  return nullptr;
}

void TCollection::BeginUpdate() { ++FUpdateCount; }

void TCollection::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TCollection::Assign(const TPersistent& Source) {
  if (const auto* source = dynamic_cast<const TCollection*>(&Source)) {
    // Clear would empty the source as well if both were the same collection.
    if (source == this) return;
    TUpdateScope<TCollection> update(*this);
    Clear();
    for (const auto& item : source->FItems) Add()->Assign(*item);
    return;
  }
  TPersistent::Assign(Source);
}

void TCollection::Update(TCollectionItem*) {}
void TCollection::SetItemName(TCollectionItem*) {}
void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::MoveItem(int CurIndex, int NewIndex) {
  // NewIndex is the place after the removal: moving 0 to 2 in A, B, C, D leaves B, C, D and then
  // gives B, C, A, D. The clamp keeps it within the shortened list, whose end is a valid insertion
  // point.
  NewIndex = std::clamp(NewIndex, 0, Count() - 1);
  auto item = std::move(FItems[static_cast<size_t>(CurIndex)]);
  FItems.erase(FItems.begin() + CurIndex);
  FItems.insert(FItems.begin() + NewIndex, std::move(item));
}

}  // namespace kelvor::platform
