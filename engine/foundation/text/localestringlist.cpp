// Sorted locale string list.
#include "foundation/text/localestringlist.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/base/sortedsearch.h"
#include "foundation/text/textlib.h"

namespace kelvor {

// Keeps texts with their object references in one vector and compares them with LocaleCompare,
// case ignored, under the list's locale. In a sorted list Add and IndexOf go through Find and the
// binary search in Search, so the items must already be in that comparison's order; in an unsorted
// list Add appends and IndexOf scans. The order is made by Sort, run here only on the change from
// unsorted to sorted. After SetLocaleID a sorted list needs a call of Sort before the next search
// or Add.
void TLocaleStringList::SetSorted(bool NewSorted) {
  if (NewSorted && !FSorted) {
    // Set before the call because Sort is virtual: an override already sees Sorted() as true.
    FSorted = true;
    Sort();
  }
  FSorted = NewSorted;
}

size_t TLocaleStringList::Add(std::string_view Text, void* Object) {
  if (!FSorted) {
    FItems.push_back({AnsiString(Text), Object});
    return FItems.size() - 1;
  }
  size_t index = 0;
  if (Find(Text, index)) {
    if (FDuplicates == TDuplicates::dupIgnore) return index;
    if (FDuplicates == TDuplicates::dupError) throw std::invalid_argument("String list does not allow duplicates");
  }
  // Reached with no equal item or with dupAccept. Find does not ask for the first match, so a
  // duplicate's place among its equals is not fixed.
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(index), TItem{AnsiString(Text), Object});
  return index;
}

// A position chosen by the caller could break the order the binary search needs. An Index equal to
// the count appends.
void TLocaleStringList::Insert(size_t Index, std::string_view Text, void* Object) {
  if (FSorted) throw std::logic_error("Operation not allowed on sorted list");
  if (Index > FItems.size()) throw std::out_of_range("List index out of bounds");
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(Index), TItem{AnsiString(Text), Object});
}

void TLocaleStringList::Delete(size_t Index) {
  if (Index >= FItems.size()) throw std::out_of_range("List index out of bounds");
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(Index));
}

int64_t TLocaleStringList::IndexOf(std::string_view AText) const {
  if (FSorted) {
    size_t index = 0;
    // With duplicates this may be any of the equal items, while the scan below returns the first.
    return Find(AText, index) ? static_cast<int64_t>(index) : -1;
  }
  for (size_t i = 0; i < FItems.size(); ++i)
    if (CompareItem(FItems[i].Text, AText, 0) == 0) return static_cast<int64_t>(i);
  return -1;
}

void TLocaleStringList::Sort() {
  const auto locale = static_cast<uint32_t>(FLocaleID);
  // Texts that differ only in case compare equal, and the stable sort leaves such items in their
  // present order.
  std::stable_sort(FItems.begin(), FItems.end(), [locale](const TItem& A, const TItem& B) {
    return LocaleCompare(locale, A.Text, B.Text, true) < 0;
  });
}

int TLocaleStringList::CompareLocaleListItems(size_t Index1, size_t Index2) const {
  return LocaleCompare(static_cast<uint32_t>(FLocaleID), FItems.at(Index1).Text, FItems.at(Index2).Text, true);
}

int TLocaleStringList::CompareItem(const AnsiString& Item, std::string_view S, size_t Partial) const {
  return LocaleCompare(static_cast<uint32_t>(FLocaleID), Item, S, true, Partial);
}

bool TLocaleStringList::Search(std::string_view S, size_t Low, size_t Partial, bool FirstMatch,
                               size_t& Index) const {
  // FindPartial passes the caller's index as Low, which may lie past the end; the limit turns that
  // into an empty range.
  return SortedSearch(
      std::min(Low, FItems.size()), FItems.size(), [&](size_t I) { return CompareItem(FItems[I].Text, S, Partial); },
      Index, FirstMatch);
}

bool TLocaleStringList::Find(std::string_view S, size_t& Index) const { return Search(S, 0, 0, false, Index); }

bool TLocaleStringList::FindUsingPartials(std::string_view S, size_t& Index) const {
  if (Find(S, Index)) return true;
  // A wildcard item sorts by its own text, "*" included, so the binary search
  // can pass it by: check each one against the prefix it stands for.
  for (size_t i = 0; i < FItems.size(); ++i) {
    const AnsiString& item = FItems[i].Text;
    if (item.size() < 2 || item.back() != '*') continue;  // a bare "*" compares whole
    // For the item "run*" the length is 3, so "running" matches on its first three characters. The
    // first matching wildcard in list order wins; without one, Index stays as Find left it.
    if (CompareItem(item, S, item.size() - 1) == 0) {
      Index = i;
      return true;
    }
  }
  return false;
}

bool TLocaleStringList::FindPartial(std::string_view S, size_t& Index, size_t PartialLength) const {
  // Low is passed by value, so Index can be both the starting point and the result. The caller
  // must set it first, to 0 for the whole list.
  return Search(S, Index, PartialLength, true, Index);
}

bool SameLocaleStringLists(int32_t LocaleID, const TLocaleStringList* List1, const TLocaleStringList* List2) {
  // At least one pointer is null here, so they are equal only when both are. Otherwise items are
  // compared by position: the same texts in another order make the lists different.
  if (List1 == nullptr || List2 == nullptr) return List1 == List2;
  if (List1->Count() != List2->Count()) return false;
  for (size_t i = 0; i < List1->Count(); ++i)
    if (LocaleCompare(static_cast<uint32_t>(LocaleID), List1->Strings(i), List2->Strings(i), true) != 0)
      return false;
  return true;
}

}  // namespace kelvor
