// The table component tests' fixture: a database component "Daten" on the
// test's folder (default session) and table components on it, kept until
// the test ends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sessiontest.h"
#include "components/session/database.h"
#include "components/table/table.h"
#include "platform/data/core/ansitext.h"

namespace kelvor::components::testing {

class TTableTest : public TSessionTest {
 protected:
  void SetUp() override {
    TSessionTest::SetUp();
    FDaten = std::make_unique<TKELVORDatabase>(nullptr);
    FDaten->SetDatabaseName(QStringLiteral("Daten"));
    FDaten->SetDirectory(platform::FromAnsi(FFolder));
    FDaten->Open();
  }
  void TearDown() override {
    FTables.clear();
    FDaten.reset();
    TSessionTest::TearDown();
  }

  int32_t Sql(const std::string& Text) { return RunStatement(*FDaten->Handle(), Text); }
  std::vector<TRow> Rows(const std::string& Text) { return kelvor::testing::SelectRows(*FDaten->Handle(), Text); }

  // A closed table component on "Daten".
  TKELVORTable& NewTable(const QString& TableName) {
    FTables.push_back(std::make_unique<TKELVORTable>(nullptr));
    FTables.back()->SetDatabaseName(QStringLiteral("Daten"));
    FTables.back()->SetTableName(TableName);
    return *FTables.back();
  }

  // The values of Field walking the table forward from its first record.
  static std::vector<QString> Column(platform::TDataSet& Table, const QString& Field) {
    std::vector<QString> values;
    for (Table.First(); !Table.Eof(); Table.Next()) values.push_back(Table.FieldByName(Field)->AsString());
    return values;
  }
  static std::vector<int> Numbers(platform::TDataSet& Table, const QString& Field) {
    std::vector<int> values;
    for (Table.First(); !Table.Eof(); Table.Next()) values.push_back(Table.FieldByName(Field)->AsInteger());
    return values;
  }

  std::unique_ptr<TKELVORDatabase> FDaten;
  std::vector<std::unique_ptr<TKELVORTable>> FTables;
};

}  // namespace kelvor::components::testing
