// TKELVORStringList: the engine's locale-ordered word list (sorted, case
// ignored, duplicates dropped) with UTF-16 forms of its items and of its two
// partial-match searches. BuildWordList fills one; the items' numbers are
// the words' occurrence counts or first positions.
#pragma once

#include <cstdint>

#include <QString>

#include "foundation/text/localestringlist.h"

namespace kelvor::components {

class TKELVORStringList : public TLocaleStringList {
 public:
  using TLocaleStringList::FindPartial;
  using TLocaleStringList::FindUsingPartials;

  // The item in UTF-16.
  QString Item(int Index) const;
  // The number BuildWordList gave the item (count or position).
  uint32_t Number(int Index) const;
  // An item "abc*" also equals every text beginning with "abc".
  bool FindUsingPartials(const QString& S, int& Index) const;
  // The first item from Index on whose first PartialLength characters equal S's.
  bool FindPartial(const QString& S, int& Index, uint16_t PartialLength) const;
};

}  // namespace kelvor::components
