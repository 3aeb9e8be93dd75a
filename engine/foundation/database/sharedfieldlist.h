// The logical field definitions a cursor builds from its table's definitions
// when it opens, as one immutable list that the table's later cursors which
// would build the same list share instead of copying every definition again.
// A list never changes once made: new definitions (another FieldsVersion of
// the data file), another table name or origin rule make another list, and a
// cursor that changes its own fields takes a private copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/database/fieldnamekeys.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

// Where a table's fields lie, found with its definitions: the positions of
// its auto-increment and its BLOB fields (a new record numbers and ties
// these without a walk over every field), and the record hash's plan: the
// end of the fields when they lie one after another from the record header
// and within the record (0 otherwise), and the fields inside that count as
// zeros (BLOB and hidden fields), in offset order.
struct TFieldPositions {
  struct THashZeroed {
    uint32_t Offset;
    uint32_t Size;
  };
  std::vector<uint16_t> AutoInc;
  std::vector<uint16_t> Blob;
  size_t HashedFieldsEnd = 0;
  std::vector<THashZeroed> HashZeroed;
};

struct TSharedFieldList {
  // What the list was built from: the data file's definitions version, the
  // name the cursor opened the table by (the origins carry it), the database
  // origin and the origin rule (OriginKind: the cursor's result-set and
  // source-table flags).
  uint32_t FieldsVersion = 0;
  uint8_t OriginKind = 0;
  AnsiString TableName;
  AnsiString DatabaseOrigin;
  // Position p at index p - 1.
  std::vector<TFieldDefinition> Fields;
  bool HasValidityChecks = false;
  bool HasDefaultValues = false;
  bool HasAutoIncFields = false;
  // Of the data file's definitions the list was built from.
  TFieldPositions Positions;
  // The names of Fields, for lookups of the table's fields by name while
  // the data file's definitions are still FieldsVersion (made with a list
  // built from them; a cursor's own list has none).
  TFieldNameKeys NameKeys;

  bool Matches(uint32_t Version, uint8_t Kind, const AnsiString& Name, const AnsiString& Origin) const {
    return FieldsVersion == Version && OriginKind == Kind && TableName == Name && DatabaseOrigin == Origin;
  }
};

// The few lists a table keeps for its next cursors (one per way of opening
// it in use at a time: the program's own cursors, a statement's source
// table); the oldest goes when another is kept.
class TSharedFieldLists {
 public:
  std::shared_ptr<const TSharedFieldList> Find(uint32_t Version, uint8_t Kind, const AnsiString& Name,
                                               const AnsiString& Origin) const {
    for (const auto& list : FLists) {
      if (list && list->Matches(Version, Kind, Name, Origin)) return list;
    }
    return nullptr;
  }
  void Keep(std::shared_ptr<const TSharedFieldList> List) {
    FLists[FNext] = std::move(List);
    FNext = (FNext + 1) % FLists.size();
  }

 private:
  std::array<std::shared_ptr<const TSharedFieldList>, 3> FLists;
  size_t FNext = 0;
};

}  // namespace kelvor
