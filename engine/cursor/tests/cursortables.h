// Tables for the cursor's tests: definitions made from a short list of fields
// and indexes (key sizes computed as the index file checks them), a fixture
// with an engine, a session and a database in a fresh folder, and small
// checks the tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cursor/facade/localcursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/tests/tempfolder.h"
#include "foundation/tests/testsupport.h"
#include "tablewriter.h"

namespace kelvor::testing {

struct TFieldSetup {
  const char* Name;
  uint8_t Type;
  uint16_t Length = 0;
  uint8_t SubType = 0;
};

struct TIndexSetup {
  AnsiString Name;  // empty: the primary index
  std::vector<uint16_t> Fields;
  std::vector<bool> Descending = {};
  bool Unique = true;
  bool CaseInsensitive = false;
  uint8_t Compression = kcNone;
  bool NoStatistics = false;
};

// Field numbers are the positions; slot 0 is the first index whose name is
// empty, else the automatic primary index; the others follow in order.
inline TTableCreateParams TableParams(const std::vector<TFieldSetup>& Fields, const std::vector<TIndexSetup>& Indexes,
                                      int32_t PageSize = 4096, int32_t LocaleID = 0) {
  TTableCreateParams params;
  params.Description = "Testtabelle";
  params.IndexPageSize = PageSize;
  params.BlobBlockSize = 512;
  params.LocaleID = LocaleID;
  for (size_t i = 0; i < Fields.size(); ++i) {
    TFieldDefinition field = MakeField(Fields[i].Name, Fields[i].Type, Fields[i].Length, Fields[i].SubType);
    field.FieldNum = static_cast<uint16_t>(i + 1);
    CalcFieldDataSize(field);
    params.FieldDefinitions.push_back(field);
  }
  const auto keyPart = [&](uint16_t Number) -> int32_t {
    if (Number == kRecordIDFieldNum) return 5;
    if (Number == kRecordHashFieldNum) return 17;
    // A field the table lacks (a definition the check must refuse) counts one byte.
    if (Number == 0 || Number > params.FieldDefinitions.size()) return 1;
    return FieldKeySize(params.FieldDefinitions[Number - 1]) + 1;
  };
  TIndexDefinition primary{};
  MakeAutoPrimaryIndex(primary);
  params.IndexDefinitions.push_back(primary);
  for (const TIndexSetup& wanted : Indexes) {
    TIndexDefinition definition{};
    definition.IndexName.Set(wanted.Name);
    definition.KeyUnique = wanted.Unique ? 1 : 0;
    definition.KeyCaseInsensitive = wanted.CaseInsensitive ? 1 : 0;
    definition.KeyCompressionType = wanted.Compression;
    definition.NoKeyStatistics = wanted.NoStatistics ? 1 : 0;
    definition.KeyFieldCount = static_cast<uint8_t>(wanted.Fields.size());
    int32_t size = wanted.Unique ? 0 : 4;
    for (size_t i = 0; i < wanted.Fields.size(); ++i) {
      definition.KeyFields[i] = wanted.Fields[i];
      definition.KeyDescendingFields[i] = i < wanted.Descending.size() && wanted.Descending[i] ? 1 : 0;
      size += keyPart(wanted.Fields[i]);
    }
    definition.KeySize = static_cast<uint16_t>(size);
    if (wanted.Name.empty())
      params.IndexDefinitions[0] = definition;
    else
      params.IndexDefinitions.push_back(definition);
  }
  params.IndexCount = static_cast<int32_t>(params.IndexDefinitions.size()) - 1;
  return params;
}

// An engine, a session and a database "DB" in a fresh folder.
class TCursorTest : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
    Engine().Initialize("kelvor.lck");
    FSession = &StartDataSession(Engine());
    FDatabase = &FSession->OpenDataDirectory("DB", FFolder);
  }
  void TearDown() override {
    Engine().Reset();
    TTempFolderTest::TearDown();
  }
  TDataEngine& Engine() { return FEngine.Engine(); }

  void CreateTable(const std::string& Name, const TTableCreateParams& Params) {
    TDirectoryTable& table = FDatabase->CreateDataTable(Name, Params, false);
    FDatabase->CloseDataTable(&table);
  }
  // A cursor of Database (the fixture's by default) on Name, opened.
  std::unique_ptr<TLocalCursor> Open(const std::string& Name, bool Exclusive = false,
                                    TDataDirectory* Database = nullptr) {
    auto cursor = std::make_unique<TLocalCursor>(Database != nullptr ? *Database : *FDatabase);
    cursor->SetTableName(Name);
    cursor->SetExclusive(Exclusive);
    cursor->OpenCursor();
    return cursor;
  }

  TEngineInstanceUser FEngine;
  TDataSession* FSession = nullptr;
  TDataDirectory* FDatabase = nullptr;
};

// "K" and six digits: text keys that sort like their numbers.
inline std::string NumberText(int32_t Value) {
  char text[16];
  std::snprintf(text, sizeof text, "K%06d", Value);
  return text;
}

// No page of the cursor's index file is held by anyone.
inline bool NoIndexPageHeld(const TLocalCursor& Cursor) {
  for (TCacheBuffer* b = Cursor.DataTable()->IndexFile().FirstBuffer(); b != nullptr; b = b->NextBuffer())
    if (b->UseCount() != 0) return false;
  return true;
}

}  // namespace kelvor::testing
