// Building the keys of the full-text index.
#include "cursor/fulltext/textkey.h"

#include <algorithm>
#include <cstring>

#include "foundation/text/textlib.h"

namespace kelvor {

// Builds the key over a zeroed buffer, so the bytes after a short word stay zero; a longer word is
// cut, 70 bytes to 61, and upper-cased in place, leaving Word itself unchanged.
void MakeTextKey(uint16_t FieldNum, std::string_view Word, int32_t RecordID, int32_t LocaleID, uint8_t* Key) {
  std::memset(Key, 0, kTextIndexKeySize);
  Key[0] = 1;
  WordToKey(FieldNum, Key + 1);
  const size_t length = std::min<size_t>(Word.size(), kTextKeyWordBytes);
  char* word = reinterpret_cast<char*>(Key + kTextKeyWordOffset);
  std::memcpy(word, Word.data(), length);
  LocaleUpperCase(static_cast<uint32_t>(LocaleID), word, length);
  IntegerToKey(RecordID, Key + kTextKeyRecordIDOffset);
}

}  // namespace kelvor
