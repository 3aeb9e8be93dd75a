// Preparation of CREATE TABLE, ALTER TABLE and CREATE INDEX: the column and
// index clauses of the statement become the field and index definitions the
// cursor creates or restructures the table with. Columns are held in
// position order; index fields name columns by their field numbers.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "cursor/facade/datacursor.h"
#include "expressions/expverify.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/text/textlib.h"
#include "sql/model/dataquery.h"
#include "sql/prepare/preparekinds.h"
#include "sql/prepare/targetcursor.h"

namespace kelvor {

namespace {

using TColumns = std::vector<TFieldDefinition>;
using TIndexSlots = std::array<TIndexDefinition, kIndexSlotCount>;

TExpressionVerifier& DefinitionVerifier(const TDataQuery& Query) {
  return *Query.QueryStatement().ExpressionVerifier();
}

// The cursor's own limit errors, naming the target table.
[[noreturn]] void RaiseLimit(const TDataQuery& Query, uint16_t ErrorCode) {
  const TDataCursor& target = *Query.ResultTable();
  target.DataDirectory().DataEngine().RaiseError(
      ErrorCode,
      TErrorContext().WithTable(target.ProperTableName()).WithDatabase(target.ProperDataDirectoryName()));
}

void FreeDefinitions(TDataQuery& Query) {
  Query.Prepared.FieldDefinitions.clear();
  Query.Prepared.FieldCount = 0;
  for (auto& definition : Query.Prepared.IndexDefinitions) definition.reset();
  Query.Prepared.IndexCount = 0;
}

// Keeps the built definitions in the query: columns by position from 1,
// index slots 0 to IndexCount and the full-text slot.
void StoreDefinitions(TDataQuery& Query, const TColumns& Columns, const TIndexSlots& Indexes,
                      int32_t IndexCount) {
  if (Columns.size() > static_cast<size_t>(TDataQuery::kMaxResultColumns)) RaiseLimit(Query, KELVOR_FLDLIMIT);
  FreeDefinitions(Query);
  Query.Prepared.FieldDefinitions.resize(Columns.size() + 1);
  for (size_t position = 1; position <= Columns.size(); ++position) {
    Query.Prepared.FieldDefinitions[position] = std::make_unique<TFieldDefinition>(Columns[position - 1]);
  }
  Query.Prepared.FieldCount = static_cast<uint16_t>(Columns.size());
  for (int32_t slot = 0; slot <= IndexCount; ++slot) {
    Query.Prepared.IndexDefinitions[static_cast<size_t>(slot)] = std::make_unique<TIndexDefinition>(Indexes[slot]);
  }
  Query.Prepared.IndexDefinitions[kTextIndexSlot] = std::make_unique<TIndexDefinition>(Indexes[kTextIndexSlot]);
  Query.Prepared.IndexCount = static_cast<uint8_t>(IndexCount);
}

// The field number an index field names: the first column (in position
// order) of that name, case ignored; else the record identifier or the
// record hash by their names; else the expected-column error at the field.
uint16_t IndexFieldNumber(const TDataQuery& Query, const TColumns& Columns, const TCreateIndexField& Field) {
  for (const TFieldDefinition& column : Columns) {
    if (SameTextAnsi(column.FieldName.View(), Field.FieldName)) return column.FieldNum;
  }
  if (SameTextAnsi(Field.FieldName, "RecordID")) return kRecordIDFieldNum;
  if (SameTextAnsi(Field.FieldName, "RecordHash")) return kRecordHashFieldNum;
  DefinitionVerifier(Query).ExpectedExpressionError(*Field.ExpressionTokens, "column name");
}

// The key fields of an index clause, in clause order.
void SetKeyFields(const TDataQuery& Query, const TColumns& Columns, const TCreateIndex& Index,
                  TIndexDefinition& Definition) {
  if (Index.FieldsList.size() > static_cast<size_t>(kMaxKeyFields)) RaiseLimit(Query, KELVOR_INDEXLIMIT);
  uint8_t count = 0;
  for (const auto& field : Index.FieldsList) {
    Definition.KeyFields[count] = IndexFieldNumber(Query, Columns, *field);
    if (field->Descending) {
      // A descending field makes the index descending as a whole too.
      Definition.KeyDescendingFields[count] = 1;
      Definition.KeyDescending = 1;
    }
    ++count;
  }
  Definition.KeyFieldCount = count;
}

TIndexDefinition MakeIndexDefinition(const TDataQuery& Query, const TColumns& Columns,
                                     const TCreateIndex& Index) {
  TIndexDefinition definition{};
  definition.IndexName.Set(Index.IndexName);
  definition.KeyUnique = Index.Unique ? 1 : 0;
  definition.KeyCaseInsensitive = Index.CaseInsensitive ? 1 : 0;
  definition.KeyCompressionType = Index.CompressionLevel;
  definition.NoKeyStatistics = Index.NoKeyStats ? 1 : 0;
  SetKeyFields(Query, Columns, Index, definition);
  return definition;
}

// Slot 31: "Sys Text", not unique, ascending, case-sensitive, fully
// compressed, no key statistics, over the given text columns.
TIndexDefinition MakeTextIndexDefinition(const TDataQuery& Query, const TColumns& Columns,
                                         const TCreateIndex& Index) {
  TIndexDefinition definition{};
  MakeEmptyTextIndex(definition);
  SetKeyFields(Query, Columns, Index, definition);
  // The words of a text index have no direction.
  definition.KeyDescending = 0;
  std::fill(std::begin(definition.KeyDescendingFields), std::end(definition.KeyDescendingFields), 0);
  return definition;
}

// The type of a column clause: length for strings, bytes and varbytes,
// decimals for BCD; the data size is computed when the definitions are checked.
void SetColumnType(TFieldDefinition& Column, const TCreateField& Field) {
  Column.DataType = Field.DataType;
  Column.SubType = Field.SubType;
  const bool sized =
      Field.DataType == fldString || Field.DataType == fldBytes || Field.DataType == fldVarBytes;
  Column.Length = sized ? Field.Length : 0;
  Column.Decimals = Field.DataType == fldBcd ? Field.Decimals : 0;
  Column.DataSize = 0;
  Column.DataDecimals = 0;
  Column.Offset = 0;
}

// A new column (CREATE TABLE, ALTER TABLE ADD) with every attribute as the
// clause gives it (not given: empty, off, no change).
TFieldDefinition MakeColumn(const TCreateField& Field, uint16_t FieldNum) {
  TFieldDefinition column{};
  column.FieldNum = FieldNum;
  column.FieldName.Set(Field.FieldName);
  SetColumnType(column, Field);
  column.Description.Set(Field.Description);
  column.CharCase = Field.CharCase;
  column.Required = Field.Required ? 1 : 0;
  column.Default.Set(Field.DefaultValue);
  column.Minimum.Set(Field.MinimumValue);
  column.Maximum.Set(Field.MaximumValue);
  column.Compression = Field.Compression;
  return column;
}

// REDEFINE: a new type, a new name and each attribute given replace the old
// ones. Answers whether anything was given.
bool RedefineColumn(TFieldDefinition& Column, const TCreateField& Field) {
  bool changed = false;
  if (Field.DataType != 0) {
    SetColumnType(Column, Field);
    changed = true;
  }
  if (!Field.NewFieldName.empty()) {
    Column.FieldName.Set(Field.NewFieldName);
    changed = true;
  }
  if (Field.DescriptionSet) Column.Description.Set(Field.Description);
  if (Field.CharCaseSet) Column.CharCase = Field.CharCase;
  if (Field.RequiredSet) Column.Required = Field.Required ? 1 : 0;
  if (Field.DefaultValueSet) Column.Default.Set(Field.DefaultValue);
  if (Field.MinimumValueSet) Column.Minimum.Set(Field.MinimumValue);
  if (Field.MaximumValueSet) Column.Maximum.Set(Field.MaximumValue);
  if (Field.CompressionSet) Column.Compression = Field.Compression;
  changed = changed || Field.DescriptionSet || Field.CharCaseSet || Field.RequiredSet ||
            Field.DefaultValueSet || Field.MinimumValueSet || Field.MaximumValueSet || Field.CompressionSet;
  // A redefined column is stored; it computes nothing any more.
  Column.ExpressionField = 0;
  Column.ExpressionTokens = 0;
  return changed;
}

void NumberPositions(TColumns& Columns) {
  for (size_t i = 0; i < Columns.size(); ++i) Columns[i].FieldPos = static_cast<uint16_t>(i + 1);
}

// The position (0-based) of the first column of that name; npos when none.
size_t FindColumn(const TColumns& Columns, const AnsiString& Name) {
  for (size_t i = 0; i < Columns.size(); ++i) {
    if (SameTextAnsi(Columns[i].FieldName.View(), Name)) return i;
  }
  return static_cast<size_t>(-1);
}

// The index clauses of CREATE TABLE in slot order: the primary key first
// (written as PRIMARY KEY, else the first clause), then the others as given.
std::vector<const TCreateIndex*> IndexClausesInSlotOrder(const TDataQuery& Query) {
  std::vector<const TCreateIndex*> clauses;
  const TCreateIndex* primary = nullptr;
  for (const auto& index : Query.Parsed.CreateIndexes) {
    if (!index->Primary) continue;
    if (primary != nullptr)
      DefinitionVerifier(Query).GeneralError(index->Line, index->Column, "Duplicate primary key not allowed");
    primary = index.get();
  }
  if (primary != nullptr) clauses.push_back(primary);
  for (const auto& index : Query.Parsed.CreateIndexes) {
    if (index.get() != primary) clauses.push_back(index.get());
  }
  return clauses;
}

// The table's columns in position order, up to its first hidden one.
TColumns TableColumns(const TDataCursor& Cursor) {
  TColumns columns;
  const uint16_t count = Cursor.PhysicalFieldCount();
  for (uint16_t position = 1; position <= count; ++position) {
    const TFieldDefinition& column = Cursor.GetPhysicalFieldDefinitionByPos(position);
    if (column.Hidden != 0) break;
    columns.push_back(column);
  }
  return columns;
}

void AlterTableProperties(TDataQuery& Query, const TDataCursor& Table) {
  bool& altered = Query.Parsed.StructureAltered;
  if (Query.Parsed.EncryptedSet) {
    altered = true;
  } else {
    Query.Parsed.Encrypted = Table.Encrypted();
    Query.Parsed.EncryptionPassword = Table.Password();
  }
  if (Query.Parsed.LocaleIDSet)
    altered = true;
  else
    Query.Parsed.LocaleID = Table.LocaleID();
  if (Query.Parsed.IndexPageSizeSet)
    altered = true;
  else
    Query.Parsed.IndexPageSize = Table.IndexPageSize();
  if (Query.Parsed.BlobBlockSizeSet)
    altered = true;
  else
    Query.Parsed.BlobBlockSize = Table.BlobBlockSize();
  if (Query.Parsed.DescriptionSet)
    altered = true;
  else
    Query.Parsed.Description = Table.Description();
  if (Query.Parsed.UserMajorVersionSet)
    altered = true;
  else
    Query.Parsed.UserMajorVersion = Table.UserMajorVersion();
  if (Query.Parsed.UserMinorVersionSet)
    altered = true;
  else
    Query.Parsed.UserMinorVersion = Table.UserMinorVersion();
  if (Query.Parsed.StopWordsSet || Query.Parsed.SpaceCharsSet || Query.Parsed.IncludeCharsSet) altered = true;
}

void AlterColumns(TDataQuery& Query, TColumns& Columns) {
  uint16_t highest = 0;
  for (const TFieldDefinition& column : Columns) highest = std::max(highest, column.FieldNum);
  for (const auto& clause : Query.Parsed.CreateFields) {
    const TCreateField& field = *clause;
    const size_t found = FindColumn(Columns, field.FieldName);
    const bool exists = found != static_cast<size_t>(-1);
    if (field.AddField) {
      if (exists) {
        if (field.OnlyIfNotExists) continue;
        DefinitionVerifier(Query).GeneralError(*field.ExpressionTokens,
                                               "Duplicate " + field.FieldName + " column not allowed");
      }
      Query.Parsed.StructureAltered = true;
      // Field numbers are never used twice within one change of structure.
      if (highest == UINT16_MAX - 2) RaiseLimit(Query, KELVOR_FLDLIMIT);
      const TFieldDefinition column = MakeColumn(field, ++highest);
      if (field.AtPos >= 1 && field.AtPos <= Columns.size() + 1) {
        Columns.insert(Columns.begin() + (field.AtPos - 1), column);
      } else {
        Columns.push_back(column);
      }
      continue;
    }
    if (!exists) {
      if (field.OnlyIfExists) continue;
      DefinitionVerifier(Query).ExpectedExpressionError(*field.ExpressionTokens, "column name");
    }
    if (field.DropField) {
      Columns.erase(Columns.begin() + static_cast<ptrdiff_t>(found));
      Query.Parsed.StructureAltered = true;
      continue;
    }
    // REDEFINE: AT n moves the column (past the end: to the end); without AT it stays.
    TFieldDefinition column = Columns[found];
    if (RedefineColumn(column, field)) Query.Parsed.StructureAltered = true;
    if (field.AtPos == 0) {
      Columns[found] = column;
    } else {
      Columns.erase(Columns.begin() + static_cast<ptrdiff_t>(found));
      const size_t at = std::min<size_t>(field.AtPos, Columns.size() + 1) - 1;
      Columns.insert(Columns.begin() + static_cast<ptrdiff_t>(at), column);
    }
  }
}

void AlterIndexes(TDataQuery& Query, const TDataCursor& Table, const TColumns& Columns, TIndexSlots& Indexes,
                  int32_t& IndexCount) {
  IndexCount = Table.IndexCount();
  for (int32_t slot = 0; slot <= IndexCount; ++slot)
    Indexes[slot] = Table.GetIndexDefinition(static_cast<uint8_t>(slot));
  bool primaryDropped = false;
  for (const auto& clause : Query.Parsed.CreateIndexes) {
    const TCreateIndex& index = *clause;
    Query.Parsed.StructureAltered = true;
    if (index.DropIndex) {
      MakeAutoPrimaryIndex(Indexes[0]);
      primaryDropped = true;
      continue;
    }
    if (index.Primary) {
      // ADD PRIMARY KEY only where the automatic primary index is, or was
      // dropped earlier in this statement; REDEFINE replaces any.
      if (!index.RedefineIndex && !Table.AutoPrimaryIndex() && !primaryDropped) {
        DefinitionVerifier(Query).GeneralError(
            index.Line, index.Column, "Cannot REDEFINE an existing primary index using the ADD keyword");
      }
      Indexes[0] = MakeIndexDefinition(Query, Columns, index);
      continue;
    }
    // A UNIQUE column added by the statement gets its own secondary index.
    if (IndexCount + 1 >= kTextIndexSlot) RaiseLimit(Query, KELVOR_INDEXLIMIT);
    Indexes[++IndexCount] = MakeIndexDefinition(Query, Columns, index);
  }
  Indexes[kTextIndexSlot] = Table.GetIndexDefinition(kTextIndexSlot);
  if (Query.Parsed.CreateTextIndex) {
    Indexes[kTextIndexSlot] = MakeTextIndexDefinition(Query, Columns, *Query.Parsed.CreateTextIndex);
    Query.Parsed.StructureAltered = true;
  }
}

}  // namespace

void PrepareCreateTable(TDataQuery& Query) {
  FreeDefinitions(Query);
  Query.DefineResultTable();
  TColumns columns;
  columns.reserve(Query.Parsed.CreateFields.size());
  for (const auto& field : Query.Parsed.CreateFields) {
    // Column i has field number i.
    if (columns.size() >= static_cast<size_t>(TDataQuery::kMaxResultColumns))
      RaiseLimit(Query, KELVOR_FLDLIMIT);
    columns.push_back(MakeColumn(*field, static_cast<uint16_t>(columns.size() + 1)));
  }
  NumberPositions(columns);

  TIndexSlots indexes{};
  MakeAutoPrimaryIndex(indexes[0]);
  int32_t indexCount = 0;
  const std::vector<const TCreateIndex*> clauses = IndexClausesInSlotOrder(Query);
  if (clauses.size() >= static_cast<size_t>(kTextIndexSlot)) RaiseLimit(Query, KELVOR_INDEXLIMIT);
  for (size_t slot = 0; slot < clauses.size(); ++slot) {
    indexes[slot] = MakeIndexDefinition(Query, columns, *clauses[slot]);
    indexCount = static_cast<int32_t>(slot);
  }
  MakeEmptyTextIndex(indexes[kTextIndexSlot]);
  if (Query.Parsed.CreateTextIndex)
    indexes[kTextIndexSlot] = MakeTextIndexDefinition(Query, columns, *Query.Parsed.CreateTextIndex);
  StoreDefinitions(Query, columns, indexes, indexCount);
}

void PrepareCreateIndex(TDataQuery& Query) {
  FreeDefinitions(Query);
  Query.DefineResultTable();
  TDataCursor& table = TargetCursor(Query, true);
  TTargetOpen open(table, true);
  const TColumns columns = TableColumns(table);
  // The one index definition is kept in slot 1 (the cursor chooses its slot).
  Query.Prepared.IndexDefinitions[1] =
      std::make_unique<TIndexDefinition>(MakeIndexDefinition(Query, columns, *Query.Parsed.CreateIndexes.front()));
  Query.Prepared.IndexCount = 1;
}

void PrepareAlterTable(TDataQuery& Query) {
  FreeDefinitions(Query);
  Query.DefineResultTable();
  if (Query.Run.TargetMissing) return;
  TDataCursor& table = TargetCursor(Query, true);
  if (Query.Parsed.OnlyIfExists && !TargetTableExists(table)) {
    Query.Run.TargetMissing = true;  // the run looks again
    return;
  }
  TTargetOpen open(table, true);
  AlterTableProperties(Query, table);
  TColumns columns = TableColumns(table);
  AlterColumns(Query, columns);
  NumberPositions(columns);
  TIndexSlots indexes{};
  int32_t indexCount = 0;
  AlterIndexes(Query, table, columns, indexes, indexCount);
  StoreDefinitions(Query, columns, indexes, indexCount);
}

}  // namespace kelvor
