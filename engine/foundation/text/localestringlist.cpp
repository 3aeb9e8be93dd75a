// Sorted locale string list.
#include "foundation/text/localestringlist.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/base/sortedsearch.h"
#include "foundation/text/textlib.h"

namespace kelvor {

void TLocaleStringList::SetSorted(bool sorted) {
  if (sorted && !FSorted) {
    FSorted = true;
    Sort();
  }
  FSorted = sorted;
}

size_t TLocaleStringList::Add(std::string_view text, void* object) {
  if (!FSorted) {
    FItems.push_back({AnsiString(text), object});
    return FItems.size() - 1;
  }
  size_t index = 0;
  if (Find(text, index)) {
    if (FDuplicates == TDuplicates::dupIgnore) return index;
    if (FDuplicates == TDuplicates::dupError) throw std::invalid_argument("String list does not allow duplicates");
  }
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(index), TItem{AnsiString(text), object});
  return index;
}

void TLocaleStringList::Insert(size_t index, std::string_view text, void* object) {
  if (FSorted) throw std::logic_error("Operation not allowed on sorted list");
  if (index > FItems.size()) throw std::out_of_range("List index out of bounds");
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(index), TItem{AnsiString(text), object});
}

void TLocaleStringList::Delete(size_t index) {
  if (index >= FItems.size()) throw std::out_of_range("List index out of bounds");
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
}

int64_t TLocaleStringList::IndexOf(std::string_view text) const {
  if (FSorted) {
    size_t index = 0;
    return Find(text, index) ? static_cast<int64_t>(index) : -1;
  }
  for (size_t i = 0; i < FItems.size(); ++i)
    if (CompareItem(FItems[i].Text, text, 0) == 0) return static_cast<int64_t>(i);
  return -1;
}

void TLocaleStringList::Sort() {
  const auto locale = static_cast<uint32_t>(FLocaleID);
  std::stable_sort(FItems.begin(), FItems.end(), [locale](const TItem& a, const TItem& b) {
    return LocaleCompare(locale, a.Text, b.Text, true) < 0;
  });
}

int TLocaleStringList::CompareLocaleListItems(size_t index1, size_t index2) const {
  return LocaleCompare(static_cast<uint32_t>(FLocaleID), FItems.at(index1).Text, FItems.at(index2).Text, true);
}

int TLocaleStringList::CompareItem(const AnsiString& item, std::string_view s, size_t partial) const {
  return LocaleCompare(static_cast<uint32_t>(FLocaleID), item, s, true, partial);
}

bool TLocaleStringList::Search(std::string_view s, size_t low, size_t partial, bool firstMatch,
                               size_t& index) const {
  return SortedSearch(
      std::min(low, FItems.size()), FItems.size(), [&](size_t i) { return CompareItem(FItems[i].Text, s, partial); },
      index, firstMatch);
}

bool TLocaleStringList::Find(std::string_view s, size_t& index) const { return Search(s, 0, 0, false, index); }

bool TLocaleStringList::FindUsingPartials(std::string_view s, size_t& index) const {
  if (Find(s, index)) return true;
  // A wildcard item sorts by its own text, "*" included, so the binary search
  // can pass it by: check each one against the prefix it stands for.
  for (size_t i = 0; i < FItems.size(); ++i) {
    const AnsiString& item = FItems[i].Text;
    if (item.size() < 2 || item.back() != '*') continue;  // a bare "*" compares whole
    if (CompareItem(item, s, item.size() - 1) == 0) {
      index = i;
      return true;
    }
  }
  return false;
}

bool TLocaleStringList::FindPartial(std::string_view s, size_t& index, size_t partialLength) const {
  return Search(s, index, partialLength, true, index);
}

bool SameLocaleStringLists(int32_t localeID, const TLocaleStringList* list1, const TLocaleStringList* list2) {
  if (list1 == nullptr || list2 == nullptr) return list1 == list2;
  if (list1->Count() != list2->Count()) return false;
  for (size_t i = 0; i < list1->Count(); ++i)
    if (LocaleCompare(static_cast<uint32_t>(localeID), list1->Strings(i), list2->Strings(i), true) != 0)
      return false;
  return true;
}

}  // namespace kelvor
