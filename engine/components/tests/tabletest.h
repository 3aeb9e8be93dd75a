// The table component tests' fixture: a database component "Daten" on the
// test's folder (default session) and table components on it, kept until
// the test ends; and the master-detail fixture over it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "sessiontest.h"
#include "components/session/database.h"
#include "components/table/table.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/db/datasource.h"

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

// Resources and their bookings: the table components Ressourcen (RNr, Name)
// and Buchungen (BNr, Ressource, Von), the bookings in the order of their
// index ByRessource (Ressource, Von) linked to the resource FSource shows.
// Booking b belongs to resource b / 10 and starts at 100 - b.
class TMasterDetailTest : public TTableTest {
 protected:
  void SetUpMasterDetail(int Resources, std::initializer_list<int> BookingNumbers) {
    Sql("CREATE TABLE Ressourcen (RNr INTEGER NOT NULL, Name VARCHAR(20), PRIMARY KEY (RNr))");
    Sql("CREATE TABLE Buchungen (BNr INTEGER NOT NULL, Ressource INTEGER, Von INTEGER, PRIMARY KEY (BNr))");
    Sql("CREATE INDEX ByRessource ON Buchungen (Ressource, Von)");
    for (int r = 1; r <= Resources; ++r)
      Sql("INSERT INTO Ressourcen (RNr, Name) VALUES (" + std::to_string(r) + ", 'Raum " + std::to_string(r) +
          "')");
    for (int b : BookingNumbers)
      Sql("INSERT INTO Buchungen (BNr, Ressource, Von) VALUES (" + std::to_string(b) + ", " +
          std::to_string(b / 10) + ", " + std::to_string(100 - b) + ")");
    FRessourcen = &NewTable(QStringLiteral("Ressourcen"));
    FSource.SetDataSet(FRessourcen);
    FBuchungen = &NewTable(QStringLiteral("Buchungen"));
    FBuchungen->SetIndexName(QStringLiteral("ByRessource"));
    FBuchungen->SetMasterSource(&FSource);
    FBuchungen->SetMasterFields(QStringLiteral("RNr"));
    FRessourcen->Open();
    FBuchungen->Open();
  }
  void TearDown() override {
    if (FBuchungen != nullptr) FBuchungen->SetMasterSource(nullptr);
    FSource.SetDataSet(nullptr);
    TTableTest::TearDown();
  }
  // The booking numbers the detail shows, ascending.
  std::vector<int> Bookings() {
    std::vector<int> numbers = Numbers(*FBuchungen, QStringLiteral("BNr"));
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }

  platform::TDataSource FSource{nullptr};
  TKELVORTable* FRessourcen = nullptr;
  TKELVORTable* FBuchungen = nullptr;
};

}  // namespace kelvor::components::testing
