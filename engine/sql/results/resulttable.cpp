// The result table of a canned SELECT: its columns (one per result column,
// then the hidden bookkeeping columns of AVG, STDDEV and INTERSECT), its
// indexes (the primary order, the grouping and the duplicate index) and its
// creation through the target cursor; and the field mapping that shows a
// live result's columns on the first source table's own cursor.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cursor/facade/datacursor.h"
#include "cursor/keys/definitioncheck.h"
#include "cursor/maintenance/createrequest.h"
#include "expressions/exptree.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/keptresult.h"
#include "foundation/tables/fieldsizes.h"
#include "sql/model/dataquery.h"

namespace kelvor {

namespace {

bool IsPlainColumn(const TResultField& Column) { return !Column.IsExpression && Column.CalculationType == rcNone; }

// Where a plain column comes from: "table.column" and the table's database
// (its name on a server, else its folder).
void SetOrigin(TFieldDefinition& Definition, const TResultField& Column, const TFieldDefinition& Source) {
  const TSourceTable& table = *Column.SourceTable;
  // Put together in place: the origin keeps the first characters that fit.
  constexpr size_t kOriginLength = sizeof(Definition.FieldOrigin.Chars);
  char origin[kOriginLength];
  size_t length = 0;
  for (const std::string_view part :
       {std::string_view(table.TableName()), std::string_view("."), Source.FieldName.View()}) {
    const size_t n = std::min(part.size(), kOriginLength - length);
    std::memcpy(origin + length, part.data(), n);
    length += n;
  }
  Definition.FieldOrigin.Set(std::string_view(origin, length));
  const TDataDirectory& database = *table.DataDirectory();
  Definition.FieldDatabaseOrigin.Set(database.DataSession().IsServer() ? database.Name() : database.Directory());
}

// What a result column takes over from nowhere: no check, no default, no
// case rule, no compression, no expression.
void ClearAttributes(TFieldDefinition& Definition) {
  Definition.ExpressionField = 0;
  Definition.ExpressionTokens = 0;
  Definition.CharCase = fcNoChange;
  Definition.Required = 0;
  Definition.Compression = 0;
  Definition.Default.Set("");
  Definition.Minimum.Set("");
  Definition.Maximum.Set("");
}

// A column of the result's own type: expressions and aggregates.
TFieldDefinition ComputedColumnDefinition(const TResultField& Column) {
  TFieldDefinition definition{};
  definition.DataType = Column.ResultDataType;
  definition.SubType = Column.ResultSubType;
  switch (Column.ResultDataType) {
    case fldString:
      // The size holds the closing zero (two bytes a character for wide text).
      definition.Length = static_cast<uint16_t>(Column.ResultSubType == fstWideChar ? (Column.ResultDataSize - 1) / 2
                                                                                     : Column.ResultDataSize - 1);
      break;
    case fldBytes:
    case fldVarBytes: definition.Length = Column.ResultDataSize; break;
    case fldBcd: definition.Decimals = Column.ResultDataDecimals; break;
    default: break;
  }
  CalcFieldDataSize(definition);
  CalcFieldDataDecimals(definition);
  return definition;
}

// The definition of a result column as its source shows it, or as computed,
// appended to Definitions (made in place: a definition is 768 bytes).
void AppendResultColumnDefinition(const TResultField& Column, std::vector<TFieldDefinition>& Definitions) {
  const TFieldDefinition* source = nullptr;
  if (IsPlainColumn(Column) && Column.SourceTable != nullptr && Column.SourceTable->DataCursor() != nullptr) {
    source = Column.SourceTable->DataCursor()->GetPhysicalFieldDefinition(Column.FieldNum);
  }
  TFieldDefinition& definition = source != nullptr
                                     ? Definitions.emplace_back(*source)
                                     : Definitions.emplace_back(ComputedColumnDefinition(Column));
  if (source != nullptr) {
    ClearAttributes(definition);
    SetOrigin(definition, Column, *source);
  }
  definition.FieldNum = Column.ResultNum;
  definition.FieldName.Set(Column.ResultName);
  definition.Hidden = Column.IsHidden ? 1 : 0;
}

TFieldDefinition HiddenColumnDefinition(const std::string& Word, uint16_t Number, uint8_t DataType) {
  TFieldDefinition definition{};
  definition.FieldNum = Number;
  definition.FieldName.Set(Word + std::to_string(Number));
  definition.DataType = DataType;
  definition.Hidden = 1;
  CalcFieldDataSize(definition);
  return definition;
}

// An index over Fields (result column numbers), the record identifier last.
void AppendKeyField(TIndexDefinition& Index, uint16_t Field, bool Descending) {
  Index.KeyDescendingFields[Index.KeyFieldCount] = Descending ? 1 : 0;
  Index.KeyFields[Index.KeyFieldCount] = Field;
  ++Index.KeyFieldCount;
}

}  // namespace

void TDataQuery::BuildResultFieldDefinitions(std::vector<TFieldDefinition>& Definitions) {
  Definitions.clear();
  if (Parsed.IdentityOnly) {
    TFieldDefinition identity{};
    identity.FieldNum = 1;
    identity.FieldName.Set("Identity");
    identity.DataType = fldInteger;
    CalcFieldDataSize(identity);
    Definitions.push_back(identity);
    return;
  }
  // Room for every column at once: a definition is 768 bytes, each move of
  // the list copies them all.
  size_t hidden = 0;
  for (const auto& column : Parsed.ResultFields) {
    if (column->CalculationType == rcAvg) hidden += 1;
    if (column->CalculationType == rcStdDev) hidden += 2;
  }
  Definitions.reserve(Parsed.ResultFields.size() + hidden + 1);
  for (const auto& column : Parsed.ResultFields) AppendResultColumnDefinition(*column, Definitions);
  auto next = static_cast<uint16_t>(Parsed.ResultFields.size() + 1);
  for (const auto& column : Parsed.ResultFields) {
    if (column->CalculationType == rcAvg) {
      column->CountNum = next;
      Definitions.push_back(HiddenColumnDefinition("Sys__Avg__Count", next++, fldInteger));
    } else if (column->CalculationType == rcStdDev) {
      column->CountNum = next;
      Definitions.push_back(HiddenColumnDefinition("Sys__StdDev__Count", next++, fldInteger));
      column->SumNum = next;
      Definitions.push_back(HiddenColumnDefinition("Sys__StdDev__Sum", next++, fldFloat));
    }
  }
  const bool intersects = std::any_of(MergeQueries.begin(), MergeQueries.end(), [](const auto& Partner) {
    return Partner->Parsed.MergeType == mtIntersect || Partner->Parsed.MergeType == mtIntersectAll;
  });
  if (intersects) Definitions.push_back(HiddenColumnDefinition("Sys__Intersect__Mark", next++, fldBoolean));
}

uint8_t TDataQuery::BuildResultIndexDefinitions(std::array<TIndexDefinition, kIndexSlotCount>& Definitions) const {
  // A result has its primary index and at most one secondary: only those
  // slots are built, the caller reads no other.
  Definitions[0] = TIndexDefinition{};
  Definitions[1] = TIndexDefinition{};
  TIndexDefinition& primary = Definitions[0];
  primary.KeyUnique = 1;
  primary.KeyCompressionType = kcBoth;
  uint8_t count = 0;
  const bool grouped = Parsed.GroupedResult && !Prepared.SingleRowResult && !Parsed.IdentityOnly;
  if (grouped) {
    TIndexDefinition& groupBy = Definitions[++count];
    groupBy.IndexName.Set("GroupBy");
    groupBy.KeyCompressionType = kcBoth;
    // Preparation refuses longer lists than an index can hold.
    for (const auto& item : Parsed.GroupByFields) {
      if (groupBy.KeyFieldCount == kMaxKeyFields) break;
      AppendKeyField(groupBy, item->FieldNum, false);
    }
    if (Parsed.OrderByFields.empty()) {
      // Rows come out in group order.
      primary = groupBy;
      primary.KeyUnique = 1;
    }
  } else if (Parsed.DistinctResult && !Parsed.IdentityOnly) {
    TIndexDefinition& distinct = Definitions[++count];
    distinct.IndexName.Set("Distinct");
    distinct.KeyCompressionType = kcDuplicates;
    AppendKeyField(distinct, kRecordHashFieldNum, false);
  }
  if (!Parsed.OrderByFields.empty() && !Parsed.IdentityOnly) {
    bool allDescending = true;
    for (const auto& item : Parsed.OrderByFields) {
      AppendKeyField(primary, item->FieldNum, item->Descending);
      allDescending = allDescending && item->Descending;
    }
    primary.KeyDescending = allDescending ? 1 : 0;
    primary.KeyCaseInsensitive = Parsed.OrderByCaseInsensitive ? 1 : 0;
  } else if (!grouped && !Parsed.IdentityOnly && MasterSourceTable() != nullptr && MasterSourceTable()->DataCursor() != nullptr) {
    // The rows in the order of the first table's primary key, as far as the
    // result shows its columns.
    const TIndexDefinition& key = MasterSourceTable()->DataCursor()->GetIndexDefinition(0);
    for (int32_t i = 0; i < key.KeyFieldCount; ++i) {
      for (const auto& column : Parsed.ResultFields) {
        if (!IsPlainColumn(*column) || column->SourceTable != MasterSourceTable() ||
            column->FieldNum != key.KeyFields[i] || column->ResultDataType == fldBlob) {
          continue;
        }
        if (primary.KeyFieldCount < kMaxKeyFields - 1) {
          AppendKeyField(primary, column->ResultNum, key.KeyDescendingFields[i] != 0);
        }
      }
    }
    primary.KeyDescending = key.KeyDescending;
  }
  // Equal keys stay apart.
  if (primary.KeyFieldCount < kMaxKeyFields) AppendKeyField(primary, kRecordIDFieldNum, false);
  assert(count <= 1);
  return count;
}

TCreateTableRequest TDataQuery::ResultTableRequest() {
  TCreateTableRequest request;
  TTableCreateParams& table = request.Table;
  BuildResultFieldDefinitions(table.FieldDefinitions);
  std::array<TIndexDefinition, kIndexSlotCount> indexes;  // filled by the build
  table.IndexCount = BuildResultIndexDefinitions(indexes);
  table.IndexDefinitions.assign(indexes.begin(), indexes.begin() + table.IndexCount + 1);
  table.LocaleID = Parsed.LocaleID;
  table.UserMajorVersion = Parsed.UserMajorVersion;
  table.UserMinorVersion = Parsed.UserMinorVersion;
  table.Description = Parsed.Description;
  table.Encrypted = Parsed.Encrypted;
  table.Password = Parsed.EncryptionPassword;
  table.BlobBlockSize = Parsed.BlobBlockSize;
  for (const auto& source : Parsed.SourceTables) {
    if (source->IsOpen()) table.BlobBlockSize = std::max(table.BlobBlockSize, source->DataCursor()->BlobBlockSize());
  }
  table.IndexPageSize = TDefinitionCheck::GetMaxPageSize(table.FieldDefinitions, table.IndexCount, indexes);
  table.LastAutoIncID = -1;
  request.Overwrite = true;
  request.OpenAfterCreate = true;
  return request;
}

void TDataQuery::SetResultCursorOptions(TDataCursor& Cursor) const {
  Cursor.SetExclusive(true);
  Cursor.SetTemporary(Parsed.ResultTableName.empty());
  Cursor.SetResultSet(true);
  Cursor.SetSuppressTriggers(true);
}

void TDataQuery::MakeResultTable() {
  const TResultTarget target = LocateResultTable();
  TCreateTableRequest request = ResultTableRequest();
  // A temporary result in the in-memory database may take up the table an
  // earlier statement left there (see TDataDirectory::KeepResultTable).
  const bool keepable =
      Parsed.ResultTableName.empty() && !Parsed.Encrypted && Run.ResultDataDirectory->InMemory();
  if (keepable && TakeKeptResultTable(target, request)) return;
  Run.SetResultTable(NewResultCursor(target));
  CreateResultTable(request, keepable);
}

bool TDataQuery::TakeKeptResultTable(const TResultTarget& Target, const TCreateTableRequest& Request) {
  TDataDirectory& database = *Run.ResultDataDirectory;
  std::unique_ptr<TDirectoryCursor> keptCursor;
  TDirectoryTable* kept =
      database.TakeKeptResultTable(Target.TableName, Request.Table, Run.ResultShape, &keptCursor);
  if (kept == nullptr) return false;
  if (keptCursor != nullptr) {
    // Only result cursors are kept open with their tables.
    std::unique_ptr<TDataCursor> cursor(static_cast<TDataCursor*>(keptCursor.release()));
    // A generated name is the cursor's as given; one the cursor keeps
    // otherwise closes the cursor, its table going as a freed result's.
    if (cursor->TableName() != Target.TableName || cursor->ErrorTableName() != Target.ErrorTableName) {
      Run.ResultShape.reset();
      return false;
    }
    Run.SetResultTable(std::move(cursor));
    TDataCursor& result = *ResultTable();
    // The renewal puts every option back as a new cursor has it: the result's
    // own (triggers suppressed among them) go on afterwards, as on a new one.
    result.RenewKeptTable(Request);
    SetResultCursorOptions(result);
  } else {
    Run.SetResultTable(NewResultCursor(Target));
    TDataCursor& result = *ResultTable();
    SetResultCursorOptions(result);
    result.OpenKeptTable(static_cast<TDataTable&>(*kept), Request);
  }
  Run.ResultEmptied = true;
  return true;
}

void TDataQuery::CreateResultTable(TCreateTableRequest& Request, bool Keepable) {
  TDataCursor& cursor = *ResultTable();
  SetResultCursorOptions(cursor);
  // An enciphered result is made with its password known to the session for
  // the creation only.
  TDataSession& session = cursor.DataDirectory().DataSession();
  const bool lendPassword = Parsed.Encrypted && !session.CheckForPassword(Parsed.EncryptionPassword);
  if (lendPassword) session.AddPassword(Parsed.EncryptionPassword);
  TScopedRelease takeBack([&] { session.DeletePassword(Parsed.EncryptionPassword); }, lendPassword);
  cursor.CreateTable(Request);
  takeBack.Release();
  if (Keepable && cursor.DataTable() != nullptr) {
    Run.ResultShape = std::make_unique<TResultTableShape>(std::move(Request.Table), *cursor.DataTable());
  }
}

void TDataQuery::MapLiveResultFields() {
  TSourceTable& master = *MasterSourceTable();
  TDataCursor& cursor = *master.DataCursor();
  std::vector<TFieldDefinition> mapping;
  std::vector<std::pair<uint16_t, const TExpToken*>> expressions;
  for (const auto& column : Parsed.ResultFields) {
    TFieldDefinition definition{};
    const TFieldDefinition* source =
        IsPlainColumn(*column) ? cursor.GetPhysicalFieldDefinition(column->FieldNum) : nullptr;
    if (source != nullptr) {
      definition = *source;
      definition.OriginFieldNum = column->FieldNum;
      SetOrigin(definition, *column, *source);
      // The record identifier keeps its own number.
      if (column->FieldNum != kRecordIDFieldNum) definition.FieldNum = column->ResultNum;
    } else {
      definition = ComputedColumnDefinition(*column);
      definition.ExpressionField = 1;
      definition.FieldNum = column->ResultNum;
      expressions.emplace_back(column->ResultNum, column->ExpressionTokens.get());
    }
    definition.FieldName.Set(column->ResultName);
    mapping.push_back(definition);
  }
  cursor.SetFieldMapping(mapping);
  for (const auto& [position, tree] : expressions) {
    cursor.SetFieldExpression(position, CopyExpressionWithPositions(tree));
  }
}

}  // namespace kelvor
