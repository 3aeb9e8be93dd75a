// A sorted list of words and names that orders and finds its items with the
// engine's data comparison (LocaleCompare, case ignored) under a chosen locale.
// The full-text index keeps its stop words and word lists in it, filters their
// search words. Besides exact search it offers two partial searches: items
// ending in "*" that stand for every text with their prefix, and a search on
// the first characters only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/base/codepage.h"

namespace kelvor {

// What adding a text equal to an existing item does in a sorted list.
enum class TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

class TLocaleStringList {
 public:
  struct TItem {
    AnsiString Text;
    void* Object = nullptr;  // caller's reference, not owned
  };

  TLocaleStringList() = default;  // empty, sorted, duplicates ignored, locale 0
  virtual ~TLocaleStringList() = default;

  int32_t LocaleID() const { return FLocaleID; }
  void SetLocaleID(int32_t NewLocaleID) { FLocaleID = NewLocaleID; }  // does not re-sort

  bool Sorted() const { return FSorted; }
  void SetSorted(bool NewSorted);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates D) { FDuplicates = D; }

  size_t Count() const { return FItems.size(); }
  const AnsiString& Strings(size_t Index) const { return FItems.at(Index).Text; }
  void* Objects(size_t Index) const { return FItems.at(Index).Object; }
  void SetObject(size_t Index, void* NewObject) { FItems.at(Index).Object = NewObject; }

  // Sorted: inserts at the found position; an equal text returns the existing
  // item's position and adds nothing (dupIgnore) or throws (dupError).
  // Unsorted: appends.
  size_t Add(std::string_view Text, void* Object = nullptr);
  // Unsorted lists only (a sorted list throws std::logic_error).
  void Insert(size_t Index, std::string_view Text, void* Object = nullptr);
  void Delete(size_t Index);
  void Clear() { FItems.clear(); }
  // Position of an equal item (case ignored, under the locale), or -1.
  int64_t IndexOf(std::string_view AText) const;

  // Sorts the items with CompareLocaleListItems.
  virtual void Sort();
  // True when an item equals `S`; index = its position, or where `S` would go.
  virtual bool Find(std::string_view S, size_t& Index) const;
  // As Find, but an item "abc*" also equals every text that begins with "abc".
  // Every such item is checked on its own, so a wildcard item matches wherever
  // the sort has put it.
  virtual bool FindUsingPartials(std::string_view S, size_t& Index) const;
  // As Find, comparing only the first `PartialLength` characters and searching
  // from `Index` on; finds the first such item at or after `Index`, so a caller
  // can walk every item with that prefix from there.
  virtual bool FindPartial(std::string_view S, size_t& Index, size_t PartialLength) const;

  // LocaleCompare(list's locale, item 1, item 2, case ignored, whole texts).
  int CompareLocaleListItems(size_t Index1, size_t Index2) const;

 private:
  int CompareItem(const AnsiString& Item, std::string_view S, size_t Partial) const;
  // The shared binary search over [low, count).
  bool Search(std::string_view S, size_t Low, size_t Partial, bool FirstMatch, size_t& Index) const;

  std::vector<TItem> FItems;
  int32_t FLocaleID = 0;
  bool FSorted = true;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
};

// True when both lists are absent, or both present with the same count and
// equal items pairwise (LocaleCompare under `LocaleID`, case ignored).
bool SameLocaleStringLists(int32_t LocaleID, const TLocaleStringList* List1, const TLocaleStringList* List2);

}  // namespace kelvor
