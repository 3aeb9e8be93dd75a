// The UTF-16 forms of the word list's items and searches.
#include "components/engine/stringlist.h"

#include <algorithm>

#include "foundation/engine/textwords.h"
#include "platform/data/core/ansitext.h"

namespace kelvor::components {

// Index must be an existing position; the cast to size_t turns a negative one into a huge
// position.
QString TKELVORStringList::Item(int Index) const { return platform::FromAnsi(Strings(static_cast<size_t>(Index))); }

uint32_t TKELVORStringList::Number(int Index) const { return WordListNumber(*this, static_cast<size_t>(Index)); }

// Index is overwritten even when nothing matches, so callers must test the result before using it.
bool TKELVORStringList::FindUsingPartials(const QString& S, int& Index) const {
  size_t index = 0;
  const bool found = FindUsingPartials(platform::ToAnsi(S), index);
  Index = static_cast<int>(index);
  return found;
}

bool TKELVORStringList::FindPartial(const QString& S, int& Index, uint16_t PartialLength) const {
  // A negative start counts as 0, so -1 searches from the first item.
  size_t index = static_cast<size_t>(std::max(Index, 0));
  const bool found = FindPartial(platform::ToAnsi(S), index, PartialLength);
  Index = static_cast<int>(index);
  return found;
}

}  // namespace kelvor::components
