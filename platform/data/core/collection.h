// Collections: an ordered list of items of one class that the collection
// owns, with stable item IDs, display names, and change counting: changes made
// inside BeginUpdate/EndUpdate reach Update once, when the last bracket closes.
// Items are made by the collection (Add, Insert, or AddItem for an item the
// caller built), never by an item's constructor, so every notification sees a
// whole item.
#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "platform/data/core/object.h"

namespace kelvor::platform {

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  TCollectionItem() = default;
  ~TCollectionItem() override = default;

  TCollection* Collection() const { return FCollection; }
  int ID() const { return FID; }
  int Index() const;
  void SetIndex(int Value);
  // The name shown for the item; the class name unless a kind says otherwise.
  virtual QString DisplayName() const;

 protected:
  // Reports a change of this item (or of all items) to the collection.
  void Changed(bool AllItems);

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int FID = 0;
};

enum class TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollection : public TPersistent {
 public:
  TCollection() = default;
  ~TCollection() override;

  int Count() const { return static_cast<int>(FItems.size()); }
  TCollectionItem* Item(int Index) const;

  // A new item made by CreateItem, appended or inserted at Index.
  TCollectionItem* Add();
  TCollectionItem* Insert(int Index);
  // Takes an item the caller built (one of the collection's kind).
  TCollectionItem* AddItem(std::unique_ptr<TCollectionItem> Item, int Index = -1);
  void Delete(int Index);
  void Remove(TCollectionItem* Item);
  void Clear();
  TCollectionItem* FindItemID(int ID) const;

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  // The object that owns the collection (a component or an item), if any.
  virtual TPersistent* GetOwner() const { return nullptr; }

  // Copies the items of another collection item by item (Assign of each item).
  void Assign(const TPersistent& Source) override;

 protected:
  // Makes one item of the collection's kind.
  virtual std::unique_ptr<TCollectionItem> CreateItem() = 0;
  // A change of Item (nullptr: of the collection as a whole) once no update is open.
  virtual void Update(TCollectionItem* Item);
  // Called for a new item before anyone else sees it, to give it a name.
  virtual void SetItemName(TCollectionItem* Item);
  virtual void Notify(TCollectionItem* Item, TCollectionNotification Action);
  void Changed();

 private:
  friend class TCollectionItem;
  void MoveItem(int CurIndex, int NewIndex);

  std::vector<std::unique_ptr<TCollectionItem>> FItems;
  int FNextID = 0;
  int FUpdateCount = 0;
};

// A collection that belongs to another object (its owner).
class TOwnedCollection : public TCollection {
 public:
  explicit TOwnedCollection(TPersistent* AOwner) : FOwner(AOwner) {}
  TPersistent* GetOwner() const override { return FOwner; }

 private:
  TPersistent* FOwner;
};

}  // namespace kelvor::platform
