// The dataset tests' fixture: an engine dataset over a cursor of a table of
// the test's database (TTableDataSet, the smallest descendant that supplies
// a cursor), the customer table "Kunden" with a column of each kind the
// program uses, and checks of what the files hold, read through a bare
// cursor of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sessiontest.h"
#include "tabledataset.h"
#include "components/base/engineerror.h"
#include "components/dataset/kelvordataset.h"
#include "cursor/facade/datacursor.h"
#include "foundation/database/datadirectory.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/db/datasource.h"
#include "platform/data/db/fieldkinds.h"

namespace kelvor::components::testing {

// The row of customer n.
inline QString KundenName(int n) { return QStringLiteral("Kunde %1").arg(n, 3, 10, QLatin1Char('0')); }

// A link that shows Rows records of the dataset at once, as a grid does.
class TGridLink : public platform::TDataLink {
 public:
  TGridLink(platform::TDataSource& Source, int Rows) {
    SetBufferCount(Rows);
    SetDataSource(&Source);
  }
};

// Persistent fields for every field definition of DataSet (before it opens).
inline void CreatePersistentFields(platform::TDataSet& DataSet) {
  DataSet.FieldDefs().Update();
  for (int i = 0; i < DataSet.FieldDefs().Count(); ++i) DataSet.FieldDefs().Items(i)->CreateField(&DataSet);
}
// A calculated integer field of DataSet.
inline platform::TIntegerField* AddCalculatedInteger(platform::TDataSet& DataSet, const QString& Name) {
  auto* field = new platform::TIntegerField(&DataSet);
  field->SetFieldName(Name);
  field->SetFieldKind(platform::TFieldKind::fkCalculated);
  field->SetDataSet(&DataSet);
  return field;
}
// A lookup text field of DataSet: Result of Source's record whose SourceKeys
// equal DataSet's Keys.
inline platform::TStringField* AddLookupText(platform::TDataSet& DataSet, const QString& Name, int Size,
                                             platform::TDataSet& Source, const QString& Keys,
                                             const QString& SourceKeys, const QString& Result) {
  auto* field = new platform::TStringField(&DataSet);
  field->SetFieldName(Name);
  field->SetSize(Size);
  field->SetFieldKind(platform::TFieldKind::fkLookup);
  field->SetLookupDataSet(&Source);
  field->SetKeyFields(Keys);
  field->SetLookupKeyFields(SourceKeys);
  field->SetLookupResultField(Result);
  field->SetDataSet(&DataSet);
  return field;
}

class TDataSetTest : public TSessionTest {
 protected:
  void TearDown() override {
    // Datasets go before the engine that holds their cursors.
    FDataSets.clear();
    FSecondDatabase.reset();
    FSecondSession.reset();
    for (TDataSession* session : FSessions) CloseDataSession(session->DataEngine(), session);
    FSessions.clear();
    TSessionTest::TearDown();
  }

  // "Kunden" with Rows customers numbered 1.. (Name "Kunde 001" ...; Ort
  // alternating; every third with a note): primary key Nr, a unique index
  // on Code (= 1000 + Nr), an index on Name.
  void CreateKunden(int Rows, const std::string& TableOptions = {}) {
    Run("CREATE TABLE Kunden (Nr INTEGER NOT NULL, Name VARCHAR(40) DESCRIPTION 'Kundenname' NOT NULL, "
        "Ort VARCHAR(30), Code INTEGER, Aktiv BOOLEAN, Seit TIMESTAMP, Tag DATE, Betrag NUMERIC(10,2), "
        "Wert FLOAT, Notiz MEMO, Bild BLOB, PRIMARY KEY (Nr)" +
        TableOptions + ")");
    Run("CREATE UNIQUE INDEX ByCode ON Kunden (Code)");
    Run("CREATE INDEX ByName ON Kunden (Name)");
    for (int n = 1; n <= Rows; ++n) {
      const std::string name = platform::ToAnsi(KundenName(n));
      const std::string note = n % 3 == 0 ? "'Notiz " + std::to_string(n) + "'" : "NULL";
      Run("INSERT INTO Kunden (Nr, Name, Ort, Code, Aktiv, Seit, Tag, Betrag, Wert, Notiz) VALUES (" +
          std::to_string(n) + ", '" + name + "', '" + (n % 2 == 0 ? "K\xF6ln" : "Ulm") + "', " +
          std::to_string(1000 + n) + ", " + (n % 2 == 0 ? "TRUE" : "FALSE") +
          ", '2020-01-02 08:30:00', '2020-01-02', " + std::to_string(n) + ".25, " +
          std::to_string(n) + ".5, " + note + ")");
    }
  }

  // A dataset over Table of Database (the fixture's by default); kept until
  // the test ends.
  TTableDataSet& NewDataSet(const std::string& Table = "Kunden", TDataDirectory* Database = nullptr) {
    FDataSets.push_back(std::make_unique<TTableDataSet>(Database != nullptr ? *Database : this->Database(), Table));
    return *FDataSets.back();
  }
  TTableDataSet& OpenKunden() {
    TTableDataSet& dataset = NewDataSet();
    dataset.Open();
    return dataset;
  }

  // The same folder as the fixture's database, through a session component
  // of its own ("Zweite") and a database component on it.
  TKELVORSession& SecondSession() {
    if (FSecondSession == nullptr) FSecondSession = MakeSession(QStringLiteral("Zweite"));
    return *FSecondSession;
  }
  TDataDirectory& SecondDatabase() {
    FSecondDatabase = MakeDatabase(SecondSession(), QStringLiteral("DB2"));
    FSecondDatabase->Open();
    return *FSecondDatabase->Handle();
  }

  // The Nr of each record walking the dataset forward from its first record.
  static std::vector<int> NumbersForward(platform::TDataSet& DataSet) {
    std::vector<int> numbers;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) numbers.push_back(DataSet.FieldByName("Nr")->AsInteger());
    return numbers;
  }
  static std::vector<int> NumbersBackward(platform::TDataSet& DataSet) {
    std::vector<int> numbers;
    for (DataSet.Last(); !DataSet.Bof(); DataSet.Prior()) numbers.push_back(DataSet.FieldByName("Nr")->AsInteger());
    return numbers;
  }
  // Moves to the record whose Nr is Nr (false when there is none).
  static bool GoToNr(platform::TDataSet& DataSet, int Nr) {
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
      if (DataSet.FieldByName("Nr")->AsInteger() == Nr) return true;
    return false;
  }
  // Name of customer Nr as the table holds it ("" when there is none).
  std::string StoredName(int Nr) {
    const auto rows = Select("SELECT Name FROM Kunden WHERE Nr = " + std::to_string(Nr));
    return rows.empty() ? std::string() : rows[0][0];
  }
  int StoredCount(const std::string& Table = "Kunden") {
    return std::stoi(Select("SELECT COUNT(*) FROM " + Table)[0][0]);
  }

  std::vector<std::unique_ptr<TTableDataSet>> FDataSets;
  std::vector<TDataSession*> FSessions;
  std::unique_ptr<TKELVORSession> FSecondSession;
  std::unique_ptr<TKELVORDatabase> FSecondDatabase;
};

}  // namespace kelvor::components::testing
