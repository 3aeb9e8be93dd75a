// A table's kept lookups of whole keys between statements (see tablelookups.h).
#include "cursor/filters/tablelookups.h"

#include <utility>

namespace kelvor {

// Moves sets of lookups between a table and its readers by swapping. Take marks the slot it
// empties with Given 0, and Give stamps the slot it fills from a growing counter, so the smallest
// Given is the one to replace.
bool TTableLookups::Take(const TKeyedRecords::TSource& Source, TKeyLookups& Into) noexcept {
  for (TSet& set : FSets) {
    if (set.Given == 0 || !set.Lookups.Records.Holds(Source)) continue;
    std::swap(set.Lookups, Into);
    set.Given = 0;
    return true;
  }
  return false;
}

void TTableLookups::Give(TKeyLookups& From) noexcept {
  if (From.Empty()) return;
  const TKeyedRecords::TSource& source = From.Records.Source();
  TSet* place = nullptr;
  for (TSet& set : FSets) {
    const TKeyedRecords::TSource& kept = set.Lookups.Records.Source();
    if (set.Given != 0 && kept.Index == source.Index && kept.Data == source.Data &&
        kept.Slot == source.Slot) {
      place = &set;
      break;
    }
    // Given 0 is below every stamp: with 5, 0, 3, 4 the second slot wins.
    if (place == nullptr || set.Given < place->Given) place = &set;
  }
  std::swap(place->Lookups, From);
  place->Given = ++FGiven;
}

}  // namespace kelvor
