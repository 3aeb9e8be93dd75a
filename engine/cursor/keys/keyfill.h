// Partial keys made whole for searches and range bounds: the bytes after a
// compare length take the lowest (low fill) or highest (high fill) value
// they can have in the index's order, so the filled key sorts before (after)
// every key that starts with the same bytes.
#pragma once

#include <cstdint>

#include "cursor/keys/keydefinition.h"
#include "foundation/text/locales.h"

namespace kelvor {

// Bytes of the first FieldCount key segments (all of them when FieldCount is
// at least the key field count), plus PartialLength + 1 of the next segment
// when PartialLength is not 0 (its not-null byte and that many characters).
int32_t KeyCompareLength(const TKeyDefinition& Key, int32_t FieldCount, int32_t PartialLength);

// Fills Key after its first CompareLength bytes up to the key size:
//   low fill   ascending fields 0, descending fields 255 (strings: the
//              locale's highest character after the not-null byte);
//   high fill  the mirror: ascending 255 (strings: the highest character),
//              descending 0;
//   the record ID of a non-unique index 0 (low) or 255 (high);
//   the full-text slot: the word with the lowest or highest character, the
//   record ID with 0 or 255.
// A zero, not the locale's lowest character, is the lowest text: it ends the
// text, and a text that ends sorts before any longer one with the same start.
void FillPartialKey(const TKeyDefinition& Key, const TLocaleCharMap& CharMap, uint8_t* KeyBuffer,
                    int32_t CompareLength, bool High);

}  // namespace kelvor
