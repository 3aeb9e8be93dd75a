// The engine dataset's answers to the provider interface: update errors
// carrying the engine's code and the previous error's, the record update by
// OnUpdateRecord or by an SQL update object's statements, and the
// parameters of an update statement filled from a delta (old values by
// "OLD_", new values falling back to old ones); a
// database dataset's transactions and statements holding its database; a
// table's order, index definitions, key fields and parameters as a range.
#include <gtest/gtest.h>

#include <map>

#include "components/dataset/dbdataset.h"
#include "components/dataset/provider.h"
#include "components/session/database.h"
#include "components/session/session.h"
#include "datasettest.h"
#include "tabletest.h"
#include "foundation/engine/errors.h"
#include "platform/data/db/params.h"
#include "platform/data/db/updateobject.h"

namespace kelvor::components::testing {
namespace provider_test {
namespace {

using platform::TDataSetState;
using platform::TVariant;

class TProviderTest : public TDataSetTest {};

// A delta over a table: the current record's values are the old values,
// NewValues those the client changed (a field not in it has none).
class TDelta : public TTableDataSet {
 public:
  using TTableDataSet::TTableDataSet;
  std::map<QString, TVariant> NewValues;

  TVariant GetStateFieldValue(TDataSetState State, platform::TField* Field) override {
    if (State != TDataSetState::dsNewValue) return Field->Value();
    const auto found = NewValues.find(Field->FieldName());
    return found != NewValues.end() ? found->second : TVariant();
  }
};

TEST_F(TProviderTest, ParametersFilledFromTheDelta) {
  CreateKunden(3);
  TDelta delta(Database(), "Kunden");
  delta.Open();
  ASSERT_TRUE(GoToNr(delta, 2));
  delta.NewValues[QStringLiteral("Name")] = TVariant(QStringLiteral("Neu"));
  delta.NewValues[QStringLiteral("Code")] = TVariant::Null();

  platform::TParams params(nullptr);
  for (const char* name : {"Name", "Ort", "Code", "old_Name", "OLD_Nr", "Fehlt", "OLD_Fehlt"})
    params.CreateParam(platform::TFieldType::ftUnknown, QString::fromLatin1(name), platform::TParamType::ptInput);
  params.ParamByName(QStringLiteral("Fehlt"))->SetValue(TVariant(42));
  FillParamsFromDelta(delta, params);

  const auto value = [&](const char* Name) { return params.ParamByName(QString::fromLatin1(Name))->Value(); };
  EXPECT_EQ(value("Name").AsString(), QStringLiteral("Neu"));
  // No new value: the old one.
  EXPECT_EQ(value("Ort").AsString(), QStringLiteral("K\u00F6ln"));
  // A new value of NULL is a value.
  EXPECT_TRUE(value("Code").IsNull());
  EXPECT_EQ(value("old_Name").AsString(), QStringLiteral("Kunde 002"));
  EXPECT_EQ(value("OLD_Nr").AsInteger(), 2);
  // Parameters without a field keep what they had.
  EXPECT_EQ(value("Fehlt").AsInteger(), 42);
  EXPECT_TRUE(value("OLD_Fehlt").IsEmpty());
}

TEST_F(TProviderTest, UpdateErrorsAndRecordUpdates) {
  CreateKunden(2);
  TTableDataSet& kunden = OpenKunden();
  std::exception_ptr keyViolation;
  try {
    Run("INSERT INTO Kunden (Nr, Name, Code) VALUES (1, 'Doppelt', 5)");
  } catch (...) {
    keyViolation = std::current_exception();
  }
  ASSERT_TRUE(keyViolation);
  const platform::EUpdateError first = kunden.PSGetUpdateException(keyViolation, nullptr);
  EXPECT_EQ(first.ErrorCode(), KELVOR_KEYVIOL);
  EXPECT_EQ(first.PreviousError(), 0);
  EXPECT_TRUE(first.Message().contains(QStringLiteral("9729")));
  EXPECT_EQ(first.OriginalException(), keyViolation);
  // Any other exception: its message, code 0, the previous code carried.
  const platform::EUpdateError second =
      kunden.PSGetUpdateException(std::make_exception_ptr(platform::EDatabaseError(QStringLiteral("Weg"))), &first);
  EXPECT_EQ(second.Message(), QStringLiteral("Weg"));
  EXPECT_EQ(second.ErrorCode(), 0);
  EXPECT_EQ(second.PreviousError(), KELVOR_KEYVIOL);

  // The record update is the handler's: applied only when it says so.
  EXPECT_FALSE(kunden.PSUpdateRecord(platform::TUpdateKind::ukModify, kunden));
  std::vector<platform::TUpdateKind> kinds;
  platform::TUpdateAction answer = platform::TUpdateAction::uaApplied;
  kunden.OnUpdateRecord = [&](platform::TDataSet& Delta, platform::TUpdateKind Kind,
                              platform::TUpdateAction& Action) {
    EXPECT_EQ(&Delta, &kunden);
    EXPECT_EQ(Action, platform::TUpdateAction::uaFail);
    kinds.push_back(Kind);
    Action = answer;
  };
  EXPECT_TRUE(kunden.PSUpdateRecord(platform::TUpdateKind::ukInsert, kunden));
  answer = platform::TUpdateAction::uaSkip;
  EXPECT_FALSE(kunden.PSUpdateRecord(platform::TUpdateKind::ukDelete, kunden));
  EXPECT_EQ(kinds, (std::vector<platform::TUpdateKind>{platform::TUpdateKind::ukInsert,
                                                       platform::TUpdateKind::ukDelete}));
  EXPECT_TRUE(kunden.PSIsSQLSupported());
  EXPECT_FALSE(kunden.PSIsSQLBased());
  EXPECT_EQ(kunden.PSGetQuoteChar(), QStringLiteral("\""));
}

// A database dataset that is never opened: the provider works on its database.
class TProviderDataSet : public TKELVORDBDataSet {
 public:
  TProviderDataSet() : TKELVORDBDataSet(nullptr) {}
};

class TDBProviderTest : public TSessionTest {
 protected:
  void SetUp() override {
    TSessionTest::SetUp();
    FSession = MakeSession(QStringLiteral("Planung"));
    FDatabase = MakeClosedDatabase(*FSession, QStringLiteral("Daten"), {"CREATE TABLE Raum (Nr INTEGER)"});
    FDataSet = std::make_unique<TProviderDataSet>();
    FDataSet->SetSessionName(QStringLiteral("Planung"));
    FDataSet->SetDatabaseName(QStringLiteral("Daten"));
  }
  void TearDown() override {
    FDataSet.reset();
    FDatabase.reset();
    FSession.reset();
    TSessionTest::TearDown();
  }
  int Rooms() {
    FDatabase->Open();
    const int count = CountRows(*FDatabase->Handle(), "Raum");
    FDatabase->Close();
    return count;
  }

  std::unique_ptr<TKELVORSession> FSession;
  std::unique_ptr<TKELVORDatabase> FDatabase;
  std::unique_ptr<TProviderDataSet> FDataSet;
};

TEST_F(TDBProviderTest, TransactionsHoldTheDatabaseUntilTheyEnd) {
  TProviderDataSet& provider = *FDataSet;
  EXPECT_FALSE(provider.PSInTransaction());
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    provider.PSStartTransaction();
    EXPECT_TRUE(provider.HoldsDatabase(TDatabaseHold::dhProvider));
    EXPECT_TRUE(FDatabase->Connected());
    EXPECT_TRUE(provider.PSInTransaction());
    RunStatement(*FDatabase->Handle(), "INSERT INTO Raum (Nr) VALUES (1)");
    provider.PSEndTransaction(commit);
    EXPECT_FALSE(provider.HoldsDatabase(TDatabaseHold::dhProvider));
    EXPECT_FALSE(FDatabase->Connected());
    EXPECT_FALSE(provider.PSInTransaction());
    EXPECT_EQ(Rooms(), commit ? 1 : 0);
  }
  // Ending what never started: the database's error, and no hold stays.
  EXPECT_EQ(ErrorOf([&] { provider.PSEndTransaction(true); }),
            QStringLiteral("Database 'Daten' has no active transaction"));
  EXPECT_FALSE(provider.HoldsDatabase(TDatabaseHold::dhProvider));
  // A statement leaves no hold behind, also when it fails.
  EXPECT_FALSE(ErrorOf([&] { provider.PSExecuteStatement(QStringLiteral("DELETE FROM Fehlt"), nullptr); }).isEmpty());
  EXPECT_FALSE(provider.HoldsDatabase(TDatabaseHold::dhProvider));
  EXPECT_FALSE(FDatabase->Connected());

  provider.SetSessionName(QStringLiteral("Fehlt"));
  EXPECT_EQ(ErrorOf([&] { provider.PSInTransaction(); }), QStringLiteral("Session name 'Fehlt' is not valid"));
}

class TTableProviderTest : public TTableTest {
 protected:
  void SetUp() override {
    TTableTest::SetUp();
    Sql("CREATE TABLE Raum (Nr INTEGER NOT NULL, Code INTEGER, Name VARCHAR(20), PRIMARY KEY (Nr))");
    Sql("CREATE UNIQUE INDEX ByCode ON Raum (Code)");
    Sql("CREATE INDEX ByName ON Raum (Name)");
    for (int n = 1; n <= 4; ++n)
      Sql("INSERT INTO Raum VALUES (" + std::to_string(n) + ", " + std::to_string(1000 + n) + ", 'R" +
          std::to_string(5 - n) + "')");
  }
  static QStringList Names(const platform::TIndexDefs& Defs) {
    QStringList names;
    for (int i = 0; i < Defs.Count(); ++i) names << Defs.Items(i)->Fields();
    return names;
  }
};

TEST_F(TTableProviderTest, OrderIndexesKeysAndParametersOfATable) {
  TKELVORTable& raum = NewTable(QStringLiteral("Raum"));
  EXPECT_EQ(raum.PSGetTableName(), QStringLiteral("Raum"));
  raum.PSSetCommandText(QString());
  EXPECT_EQ(raum.TableName(), QStringLiteral("Raum"));

  platform::TIndexDefs defs(nullptr);
  // Without a chosen index the primary one; a chosen index is the order.
  ASSERT_TRUE(raum.PSGetDefaultOrder(defs));
  EXPECT_EQ(Names(defs), QStringList{QStringLiteral("Nr")});
  raum.SetIndexName(QStringLiteral("ByName"));
  ASSERT_TRUE(raum.PSGetDefaultOrder(defs));
  EXPECT_EQ(Names(defs), QStringList{QStringLiteral("Name")});
  raum.PSGetIndexDefs({platform::TIndexOption::ixUnique}, defs);
  EXPECT_EQ(Names(defs), (QStringList{QStringLiteral("Nr"), QStringLiteral("Code")}));
  raum.PSGetIndexDefs({}, defs);
  EXPECT_EQ(defs.Count(), 3);
  EXPECT_EQ(raum.PSGetKeyFields(), QStringLiteral("Nr"));

  // Parameters become the range of the active index: unnamed ones in index
  // order, named ones into their fields.
  platform::TParams params(nullptr);
  params.CreateParam(platform::TFieldType::ftString, QString(), platform::TParamType::ptInput)
      ->SetValue(TVariant(QStringLiteral("R2")));
  raum.PSSetParams(params);
  EXPECT_TRUE(raum.Active());
  EXPECT_EQ(Numbers(raum, QStringLiteral("Nr")), std::vector<int>{3});
  raum.Close();
  raum.SetIndexName(QStringLiteral("ByCode"));
  params.Clear();
  params.CreateParam(platform::TFieldType::ftInteger, QStringLiteral("Code"), platform::TParamType::ptInput)
      ->SetValue(TVariant(1004));
  raum.PSSetParams(params);
  EXPECT_EQ(Numbers(raum, QStringLiteral("Nr")), std::vector<int>{4});
  // No parameters: the whole table again.
  params.Clear();
  raum.PSSetParams(params);
  EXPECT_EQ(Numbers(raum, QStringLiteral("Nr")), (std::vector<int>{1, 2, 3, 4}));

  TKELVORTable& missing = NewTable(QStringLiteral("Fehlt"));
  EXPECT_EQ(missing.PSGetKeyFields(), QString());
}

// A provider over "Raum" of the database component "Daten" whose changes go
// through an SQL update object; the deltas are read from the same table.
class TUpdateSQLTest : public TTableTest {
 protected:
  void SetUp() override {
    TTableTest::SetUp();
    Sql("CREATE TABLE Raum (Nr INTEGER NOT NULL, Name VARCHAR(20), Plaetze INTEGER, PRIMARY KEY (Nr))");
    Sql("INSERT INTO Raum VALUES (1, 'Saal', 50)");
    Sql("INSERT INTO Raum VALUES (2, 'Keller', 20)");
    Sql("INSERT INTO Raum VALUES (3, 'Dach', 8)");
    FProvider.SetDatabaseName(QStringLiteral("Daten"));
    FUpdates.InsertSQL().SetText(QStringLiteral("INSERT INTO Raum (Nr, Name, Plaetze) VALUES (:Nr, :Name, :Plaetze)"));
    FUpdates.ModifySQL().SetText(
        QStringLiteral("UPDATE Raum SET Nr = :Nr, Name = :Name, Plaetze = :Plaetze\nWHERE Nr = :OLD_Nr"));
    FUpdates.DeleteSQL().SetText(QStringLiteral("DELETE FROM Raum WHERE Nr = :old_nr"));
    FProvider.SetUpdateObject(&FUpdates);
  }
  void TearDown() override {
    FProvider.SetUpdateObject(nullptr);
    TTableTest::TearDown();
  }

  std::vector<TRow> Raeume() { return Rows("SELECT Nr, Name, Plaetze FROM Raum ORDER BY Nr"); }
  // Moves Delta to room Nr (false when it has none).
  static bool GoToNr(platform::TDataSet& Delta, int Nr) {
    for (Delta.First(); !Delta.Eof(); Delta.Next())
      if (Delta.FieldByName(QStringLiteral("Nr"))->AsInteger() == Nr) return true;
    return false;
  }

  platform::TUpdateSQL FUpdates{nullptr};
  TProviderDataSet FProvider;
};

TEST_F(TUpdateSQLTest, ADeltaIsAppliedThroughTheStatementOfEachKind) {
  EXPECT_EQ(FUpdates.GetDataSet(), &FProvider);
  TDelta delta(*FDaten->Handle(), "Raum");
  delta.Open();
  const auto apply = [&](platform::TUpdateKind Kind) { return FProvider.PSUpdateRecord(Kind, delta); };

  // An insert: every value is new; a NULL one still reaches the engine typed.
  delta.NewValues = {{QStringLiteral("Nr"), TVariant(4)},
                     {QStringLiteral("Name"), TVariant(QStringLiteral("Turm"))},
                     {QStringLiteral("Plaetze"), TVariant::Null()}};
  EXPECT_TRUE(apply(platform::TUpdateKind::ukInsert));
  // A change: the fields not changed keep their old values, the row is
  // found by its old key.
  ASSERT_TRUE(GoToNr(delta, 2));
  delta.NewValues = {{QStringLiteral("Name"), TVariant(QStringLiteral("Gewölbe"))}};
  EXPECT_TRUE(apply(platform::TUpdateKind::ukModify));
  ASSERT_TRUE(GoToNr(delta, 3));
  delta.NewValues.clear();
  EXPECT_TRUE(apply(platform::TUpdateKind::ukDelete));
  EXPECT_EQ(Raeume(), (std::vector<TRow>{{"1", "Saal", "50"}, {"2", "Gew\xF6lbe", "20"}, {"4", "Turm", "NULL"}}));
  EXPECT_FALSE(FProvider.HoldsDatabase(TDatabaseHold::dhProvider));

  // The row is deleted by another session while the delta still shows it.
  ASSERT_TRUE(GoToNr(delta, 1));
  {
    std::unique_ptr<TKELVORSession> other = MakeSession(QStringLiteral("Andere"));
    std::unique_ptr<TKELVORDatabase> database = MakeDatabase(*other, QStringLiteral("Fremd"));
    database->Open();
    RunStatement(*database->Handle(), "DELETE FROM Raum WHERE Nr = 1");
  }
  delta.NewValues = {{QStringLiteral("Plaetze"), TVariant(60)}};
  EXPECT_EQ(ErrorOf([&] { apply(platform::TUpdateKind::ukModify); }),
            QStringLiteral("Datensatz nicht gefunden oder von einem anderen Benutzer geändert"));
  EXPECT_FALSE(FProvider.HoldsDatabase(TDatabaseHold::dhProvider));
  EXPECT_EQ(Raeume(), (std::vector<TRow>{{"2", "Gew\xF6lbe", "20"}, {"4", "Turm", "NULL"}}));

  // A kind without a statement is not applied; a handler decides before
  // the update object.
  FUpdates.DeleteSQL().Clear();
  ASSERT_TRUE(GoToNr(delta, 2));
  EXPECT_FALSE(apply(platform::TUpdateKind::ukDelete));
  FProvider.OnUpdateRecord = [](platform::TDataSet&, platform::TUpdateKind, platform::TUpdateAction& Action) {
    Action = platform::TUpdateAction::uaApplied;
  };
  EXPECT_TRUE(apply(platform::TUpdateKind::ukModify));
  EXPECT_EQ(Raeume().size(), 2u);
}

TEST_F(TUpdateSQLTest, AnUpdateObjectBelongsToOneDatasetAtATime) {
  TProviderDataSet second;
  second.SetUpdateObject(&FUpdates);
  EXPECT_EQ(FProvider.UpdateObject(), nullptr);
  EXPECT_EQ(FUpdates.GetDataSet(), &second);
  // Deleted while attached: the dataset is left without one.
  auto gone = std::make_unique<platform::TUpdateSQL>(nullptr);
  second.SetUpdateObject(gone.get());
  EXPECT_EQ(FUpdates.GetDataSet(), nullptr);
  gone.reset();
  EXPECT_EQ(second.UpdateObject(), nullptr);
  FProvider.SetUpdateObject(&FUpdates);
}

}  // namespace
}  // namespace provider_test
}  // namespace kelvor::components::testing
