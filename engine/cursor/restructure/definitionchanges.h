// How much work a change of a table's structure needs: every record
// rewritten into a new table (a restructure), only the changed indexes built
// again in place, or only the definitions and the header written. The
// comparisons are of definitions alone; nothing here touches a table.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "foundation/base/charset.h"
#include "foundation/base/codepage.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/indexfile.h"
#include "foundation/text/localestringlist.h"

namespace kelvor {

// A field whose records must be rewritten: another number or type, a field
// becoming auto-increment, another size, decimals, required flag, letter
// case or compression, or other default or limit texts (compared ignoring
// case). Names and descriptions do not count.
bool FieldDefinitionChanged(const TFieldDefinition& Current, const TFieldDefinition& New);

// The fields a key field number names: the table's (by their numbers) and
// the new definitions' (by the numbers the request gives them).
struct TKeyFieldSources {
  std::span<const TFieldDefinition> Current;
  std::span<const TFieldDefinition> New;
};

// An index whose keys must be built again: another key size, field count,
// case handling, uniqueness, compression or statistics, or a key field with
// another number, descending flag or a changed field behind it. A key field
// naming no field counts as changed.
bool IndexDefinitionChanged(const TIndexDefinition& Current, const TIndexDefinition& New, TKeyFieldSources Fields);

// A table's structure as the decision sees it (the table's, or the one asked
// for).
struct TTableShape {
  int32_t LocaleID = 0;
  bool Encrypted = false;
  AnsiString Password;
  int32_t IndexPageSize = 0;
  int32_t BlobBlockSize = 0;
  std::span<const TFieldDefinition> Fields;
  int32_t IndexCount = 0;
  std::span<const TIndexDefinition, kIndexSlotCount> Indexes;
  const TLocaleStringList* StopWords = nullptr;
  TCharSet SpaceChars{};
  TCharSet IncludeChars{};
};

enum class TAlterWork : uint8_t { HeaderOnly, IndexRebuild, Restructure };

struct TAlterPlan {
  TAlterWork Work = TAlterWork::HeaderOnly;
  // For an index rebuild: the slots (0 to the new index count, and 31)
  // whose trees are built again.
  std::array<bool, kIndexSlotCount> Rebuild{};
  bool AnyRebuild() const;
};

// Restructure when the encryption, the password (exactly), the page or block
// size, the locale or the field count differ, or a field changed position by
// position; else an index rebuild when the index count, the full-text
// parameters (stop words under the new locale) or an index of slots 0 to the
// index count or 31 changed; else the header only.
TAlterPlan PlanAlteration(const TTableShape& Current, const TTableShape& New);

}  // namespace kelvor
