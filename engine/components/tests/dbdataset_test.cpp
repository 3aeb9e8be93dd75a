// The database dataset's binding by name: the database opened by the first
// hold and closed by the last release, its client list, name changes refused
// while held, a closing database closing its datasets, and a database
// component moved to the session that names it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "componenttest.h"
#include "components/dataset/dbdataset.h"
#include "components/session/database.h"
#include "components/session/session.h"
#include "cursor/facade/localcursor.h"
#include "sessiontest.h"

namespace kelvor::components::testing {
namespace dbdataset_test {
namespace {

// The smallest database dataset: a cursor on table "Raum" of the database held.
class TRaumDataSet : public TKELVORDBDataSet {
 public:
  explicit TRaumDataSet(platform::TComponent* AOwner = nullptr) : TKELVORDBDataSet(AOwner) {}
  // Closes while the object is still a TRaumDataSet, because once the base destructor runs,
  // virtual calls no longer reach the overrides of this class.
  ~TRaumDataSet() override {
    Destroying();
    Close();
  }

 protected:
  TDataCursor* CreateCursorHandle() override {
    // DBHandle() is dereferenced, so the database has to be held before a cursor is asked for. The
    // unique_ptr frees the cursor if OpenCursor throws; release() hands it to the caller once it
    // is open.
    auto cursor = std::make_unique<TLocalCursor>(*DBHandle());
    cursor->SetTableName("Raum");
    cursor->OpenCursor();
    return cursor.release();
  }
};

class DBDataSetTest : public TSessionTest {
 protected:
  // The base fixture comes first. The session and database names set here must match the ones
  // NewDataSet gives its datasets, since the binding is by name alone.
  void SetUp() override {
    TSessionTest::SetUp();
    FSession = MakeSession(QStringLiteral("Planung"));
    FDatabase = MakeClosedDatabase(*FSession, QStringLiteral("Daten"),
                                   {"CREATE TABLE Raum (Nr INTEGER)", "INSERT INTO Raum (Nr) VALUES (7)"});
  }
  // Takes things down in reverse order of dependence: datasets close against a living database,
  // the database goes before its session, and the base fixture cleans up last.
  void TearDown() override {
    FDataSets.clear();
    FDatabase.reset();
    FSession.reset();
    TSessionTest::TearDown();
  }
  // The reference stays valid when further datasets are added, because the vector moves its
  // unique_ptrs and not the datasets.
  TRaumDataSet& NewDataSet() {
    FDataSets.push_back(std::make_unique<TRaumDataSet>());
    FDataSets.back()->SetSessionName(QStringLiteral("Planung"));
    FDataSets.back()->SetDatabaseName(QStringLiteral("Daten"));
    return *FDataSets.back();
  }

  std::unique_ptr<TKELVORSession> FSession;
  std::unique_ptr<TKELVORDatabase> FDatabase;
  std::vector<std::unique_ptr<TRaumDataSet>> FDataSets;
};

TEST_F(DBDataSetTest, FirstHoldOpensTheDatabaseAndTheLastReleaseClosesIt) {
  TRaumDataSet& first = NewDataSet();
  TRaumDataSet& second = NewDataSet();
  first.Open();
  second.Open();
  EXPECT_TRUE(FDatabase->Connected());
  EXPECT_EQ(first.Database(), FDatabase.get());
  EXPECT_EQ(first.DBHandle(), FDatabase->Handle());
  EXPECT_EQ(first.DBSession(), FSession.get());
  EXPECT_EQ(FDatabase->DataSetCount(), 2);
  // 7 is the row inserted by SetUp, so the value has come through the cursor of the bound
  // database.
  EXPECT_EQ(first.FieldByName(QStringLiteral("Nr"))->AsInteger(), 7);

  // A second reason on an open dataset does not count the database twice.
  EXPECT_FALSE(first.HoldDatabase(TDatabaseHold::dhTable, true));
  // The result tells whether the reason was held before the call: false the first time, true now,
  // and true again for the release further down.
  EXPECT_TRUE(first.HoldDatabase(TDatabaseHold::dhTable, true));
  // Close gives up the hold of the open dataset; the dhTable reason remains, so the binding and
  // the count of 2 outlast it.
  first.Close();
  EXPECT_EQ(first.Database(), FDatabase.get()) << "still held for the table operation";
  EXPECT_TRUE(first.HoldDatabase(TDatabaseHold::dhTable, false));
  EXPECT_EQ(first.Database(), nullptr);
  // With its last reason gone, the first dataset leaves the client list (2 to 1), while the second
  // still keeps the database open.
  EXPECT_EQ(FDatabase->DataSetCount(), 1);
  EXPECT_TRUE(FDatabase->Connected());
  second.Close();
  EXPECT_FALSE(FDatabase->Connected()) << "not kept connected: the last release closes it";
  EXPECT_EQ(FDatabase->DataSetCount(), 0);
}

TEST_F(DBDataSetTest, ReasonsAbove15AreNeverHeld) {
  TRaumDataSet& dataset = NewDataSet();
  EXPECT_FALSE(dataset.HoldDatabase(static_cast<TDatabaseHold>(16), true));
  // A reason that had been recorded would return true on this second call; false again shows that
  // the first call left nothing behind.
  EXPECT_FALSE(dataset.HoldDatabase(static_cast<TDatabaseHold>(16), true));
  EXPECT_EQ(dataset.Database(), nullptr);
  EXPECT_FALSE(FDatabase->Connected());
  {
    // The scope holds the database from construction to the end of the block, without the dataset
    // being opened.
    TKELVORDBDataSet::THoldScope hold(dataset, TDatabaseHold::dhIndexes);
    EXPECT_TRUE(FDatabase->Connected());
    {
      // The inner scope finds dhIndexes already held, so its end must not release what the outer
      // scope took.
      TKELVORDBDataSet::THoldScope again(dataset, TDatabaseHold::dhIndexes);
    }
    EXPECT_TRUE(dataset.HoldsDatabase(TDatabaseHold::dhIndexes)) << "an inner scope keeps an outer hold";
  }
  EXPECT_FALSE(FDatabase->Connected());
}

TEST_F(DBDataSetTest, NamesChangeOnlyWhileClosedAndUnheld) {
  TRaumDataSet& dataset = NewDataSet();
  // A path given as database name is stored with forward slashes, so the name read back differs
  // from the one written.
  dataset.SetDatabaseName(QStringLiteral("C:\\Daten\\Planung"));
  EXPECT_EQ(dataset.DatabaseName(), QStringLiteral("C:/Daten/Planung"));
  dataset.SetDatabaseName(QStringLiteral("Daten"));
  dataset.Open();
  EXPECT_FALSE(ErrorOf([&] { dataset.SetDatabaseName(QStringLiteral("Anders")); }).isEmpty());
  EXPECT_FALSE(ErrorOf([&] { dataset.SetSessionName(QStringLiteral("Anders")); }).isEmpty());
  dataset.Close();
  // The dataset is closed again here, so the hold alone must be enough to refuse the new name.
  TKELVORDBDataSet::THoldScope hold(dataset, TDatabaseHold::dhTable);
  EXPECT_EQ(ErrorOf([&] { dataset.SetDatabaseName(QStringLiteral("Anders")); }),
            QStringLiteral("Cannot perform this operation on an open database"));
  EXPECT_EQ(dataset.DatabaseName(), QStringLiteral("Daten"));
}

TEST_F(DBDataSetTest, UnknownSessionIsRefusedAtOpen) {
  TRaumDataSet& dataset = NewDataSet();
  // An unknown session name is accepted when it is set; it is looked up when the dataset opens.
  dataset.SetSessionName(QStringLiteral("Fehlt"));
  EXPECT_EQ(ErrorOf([&] { dataset.Open(); }), QStringLiteral("Session name 'Fehlt' is not valid"));
  // The failed open must leave neither an active dataset nor a hold behind.
  EXPECT_FALSE(dataset.Active());
  EXPECT_EQ(dataset.Database(), nullptr);
}

TEST_F(DBDataSetTest, ClosingTheDatabaseClosesItsDataSetsAndDropsTheirHolds) {
  TRaumDataSet& dataset = NewDataSet();
  dataset.Open();
  // Adds a second reason beside the open dataset's own, so that closing the database has two holds
  // to drop.
  dataset.HoldDatabase(TDatabaseHold::dhTable, true);
  FDatabase->Close();
  EXPECT_FALSE(dataset.Active());
  EXPECT_EQ(dataset.Database(), nullptr);
  EXPECT_FALSE(dataset.HoldsDatabase(TDatabaseHold::dhTable));
  EXPECT_EQ(FDatabase->DataSetCount(), 0);
  // Reopening takes the database again.
  dataset.Open();
  EXPECT_TRUE(FDatabase->Connected());
}

TEST_F(DBDataSetTest, PathNamesATemporaryDatabaseFreedWithTheLastRelease) {
  TRaumDataSet& dataset = NewDataSet();
  dataset.SetDatabaseName(platform::FromAnsi(FFolder));
  // Connections are not to be kept here, so that the temporary database is expected to go with its
  // last release and the count returns to its earlier value.
  FSession->SetKeepConnections(false);
  const int before = FSession->DatabaseCount();
  dataset.Open();
  EXPECT_EQ(FSession->DatabaseCount(), before + 1);
  EXPECT_TRUE(dataset.Database()->Temporary());
  dataset.Close();
  EXPECT_EQ(FSession->DatabaseCount(), before);
}

TEST_F(DBDataSetTest, DatabaseBoundBeforeItsSessionExistedMovesThere) {
  // "Spaeter" does not exist yet: the database component waits on the
  // default session.
  TKELVORDatabase database(nullptr);
  database.SetSessionName(QStringLiteral("Spaeter"));
  database.SetDatabaseName(QStringLiteral("Spaet"));
  database.SetDirectory(platform::FromAnsi(FFolder));
  auto later = MakeSession(QStringLiteral("Spaeter"));
  // Creating the session does not move the waiting component by itself; without this check the
  // move below would prove nothing.
  ASSERT_NE(database.Session(), later.get());

  TRaumDataSet dataset;
  dataset.SetSessionName(QStringLiteral("Spaeter"));
  dataset.SetDatabaseName(QStringLiteral("Spaet"));
  // Opening looks for "Spaet" in session "Spaeter", and it is this search that brings the database
  // component over from the default session.
  dataset.Open();
  EXPECT_EQ(database.Session(), later.get());
  EXPECT_EQ(dataset.Database(), &database);
  dataset.Close();
}

TEST_F(DBDataSetTest, DataSetOfAnAutoSessionOwnerTakesItsName) {
  platform::TComponent owner(nullptr);
  auto* session = new TKELVORSession(&owner);
  session->SetName(QStringLiteral("Modul"));
  session->SetAutoSessionName(true);
  // Created after the session has its automatic naming turned on, because the dataset picks up the
  // name while it is being constructed with the same owner.
  auto* dataset = new TRaumDataSet(&owner);
  EXPECT_EQ(dataset->SessionName(), session->SessionName());
}

}  // namespace
}  // namespace dbdataset_test
}  // namespace kelvor::components::testing
