// Execution of the definition statements: CREATE TABLE, ALTER TABLE, CREATE
// INDEX, DROP TABLE and DROP INDEX, each one table operation of the target
// cursor with the definitions the preparation built.
#include <memory>
#include <optional>
#include <vector>

#include "foundation/text/localestringlist.h"
#include "foundation/text/textlib.h"
#include "sql/execute/executekinds.h"
#include "sql/prepare/targetcursor.h"

namespace kelvor {

namespace {

// The header values and definitions of the query as a table is created with
// them: columns by position, slots 0 to IndexCount and the full-text slot.
TTableCreateParams TableParams(const TDataQuery& Query) {
  TTableCreateParams params;
  params.LocaleID = Query.Parsed.LocaleID;
  params.UserMajorVersion = Query.Parsed.UserMajorVersion;
  params.UserMinorVersion = Query.Parsed.UserMinorVersion;
  params.Encrypted = Query.Parsed.Encrypted;
  params.Password = Query.Parsed.EncryptionPassword;
  params.Description = Query.Parsed.Description;
  params.IndexPageSize = Query.Parsed.IndexPageSize;
  params.BlobBlockSize = Query.Parsed.BlobBlockSize;
  params.LastAutoIncID = Query.Parsed.LastAutoInc;
  for (uint16_t position = 1; position <= Query.Prepared.FieldCount; ++position) {
    params.FieldDefinitions.push_back(*Query.Prepared.FieldDefinitions[position]);
  }
  params.IndexDefinitions.assign(kIndexSlotCount, TIndexDefinition{});
  for (int32_t slot = 0; slot <= Query.Prepared.IndexCount; ++slot)
    params.IndexDefinitions[slot] = *Query.Prepared.IndexDefinitions[slot];
  params.IndexDefinitions[kTextIndexSlot] = *Query.Prepared.IndexDefinitions[kTextIndexSlot];
  params.IndexCount = Query.Prepared.IndexCount;
  return params;
}

// The statement's stop words, when the statement gave any text-index
// parameter (stop words, space or include characters).
std::optional<TLocaleStringList> GivenStopWords(const TDataQuery& Query) {
  if (!Query.Parsed.StopWordsSet && !Query.Parsed.SpaceCharsSet && !Query.Parsed.IncludeCharsSet) return std::nullopt;
  std::optional<TLocaleStringList> words(std::in_place);
  for (const AnsiString& word : Query.Parsed.StopWords) words->Add(word);
  return words;
}

}  // namespace

void ExecuteCreateTable(TDataQuery& Query) {
  TDataCursor& cursor = TargetCursor(Query, true);
  if (Query.Parsed.OnlyIfNotExists && TargetTableExists(cursor)) return;
  TCreateTableRequest request;
  request.Table = TableParams(Query);
  const std::optional<TLocaleStringList> stopWords = GivenStopWords(Query);
  if (stopWords) request.TextStopWords = &*stopWords;
  request.TextSpaceChars = Query.Parsed.SpaceChars;
  request.TextIncludeChars = Query.Parsed.IncludeChars;
  request.Overwrite = false;
  request.OpenAfterCreate = false;
  cursor.CreateTable(request);
}

void ExecuteAlterTable(TDataQuery& Query) {
  TDataCursor& cursor = TargetCursor(Query, true);
  if (!Query.Parsed.StructureAltered || (Query.Parsed.OnlyIfExists && !TargetTableExists(cursor))) return;
  TAlterTableRequest request;
  request.Table = TableParams(Query);
  // Text-index parameters not given keep the table's.
  const std::optional<TLocaleStringList> stopWords = GivenStopWords(Query);
  if (stopWords) request.TextStopWords = &*stopWords;
  request.TextSpaceChars = Query.Parsed.SpaceChars;
  request.TextIncludeChars = Query.Parsed.IncludeChars;
  request.SuppressBackups = Query.Parsed.NoBackups;
  ForwardProgress(Query, cursor);
  ForwardDataLost(Query, cursor);
  cursor.AlterTable(request);
}

void ExecuteCreateIndex(TDataQuery& Query) {
  TDataCursor& cursor = TargetCursor(Query, false);
  TIndexDefinition definition = *Query.Prepared.IndexDefinitions[1];
  if (Query.Parsed.OnlyIfNotExists) {
    TTargetOpen shared(cursor);
    if (cursor.IndexExists(definition.IndexName.Get())) return;
  }
  cursor.SetExclusive(true);
  TTargetOpen open(cursor);
  ForwardProgress(Query, cursor);
  ForwardDataLost(Query, cursor);
  cursor.AddSecondaryIndex(definition);
  open.Close();
}

void ExecuteDropTable(TDataQuery& Query) {
  TDataCursor& cursor = TargetCursor(Query, true);
  if (Query.Parsed.OnlyIfExists && !TargetTableExists(cursor)) return;
  cursor.DeleteTable();
}

void ExecuteDropIndex(TDataQuery& Query) {
  TDataCursor& cursor = TargetCursor(Query, true);
  TTargetOpen open(cursor);
  if (SameTextAnsi(Query.Parsed.ResultIndexName, "PRIMARY")) {
    if (Query.Parsed.OnlyIfExists && cursor.AutoPrimaryIndex()) return;
    cursor.DeleteIndex(AnsiString());
  } else {
    if (Query.Parsed.OnlyIfExists && !cursor.IndexExists(Query.Parsed.ResultIndexName)) return;
    cursor.DeleteIndex(Query.Parsed.ResultIndexName);
  }
  open.Close();
}

}  // namespace kelvor
