// Two processes on one data folder, each with its session and database
// component (the second is tests/helpers/databasepeer_helper.cpp): a
// transaction of either keeps the other out of the tables it locks, and the
// other sees what it commits and nothing it rolls back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/engine/errors.h"
#include "foundation/tests/process_helper.h"
#include "platform/data/core/strings.h"
#include "sessiontest.h"

namespace kelvor::components::testing {
namespace twoprocess_test {
namespace {

// The second session of this process ("Andere") beside the peer process.
class TTwoProcessTest : public TTwoSessionTest {
 protected:
  void SetUp() override {
    TTwoSessionTest::SetUp();
    FPeer = std::make_unique<kelvor::testing::THelper>("databasepeer_helper", std::vector<std::string>{FFolder});
    ASSERT_TRUE(FPeer->Started());
    ASSERT_EQ(FPeer->ReadLine().value_or("none"), "ready");
  }
  void TearDown() override {
    if (FPeer) {
      FPeer->Send("quit");
      EXPECT_EQ(FPeer->Wait(), 0);
      FPeer.reset();
    }
    TTwoSessionTest::TearDown();
  }
  int Insert(const std::string& Table, int Value) {
    return EngineErrorOf(
        [&] { RunStatement(Other(), "INSERT INTO " + Table + " VALUES (" + std::to_string(Value) + ")"); });
  }

  std::unique_ptr<kelvor::testing::THelper> FPeer;
};

const std::string kWriteLocked = "error " + std::to_string(KELVOR_WRITELOCK);

TEST_F(TTwoProcessTest, ThePeersTransactionKeepsThisProcessOutUntilItCommits) {
  ASSERT_EQ(FPeer->Ask("start Raum"), "ok");
  ASSERT_EQ(FPeer->Ask("insert Raum 1"), "ok");
  ASSERT_EQ(FPeer->Ask("insert Raum 2"), "ok");
  EXPECT_EQ(Insert("Raum", 9), KELVOR_WRITELOCK);
  EXPECT_EQ(Insert("Buchung", 9), 0) << "a table outside the transaction";
  ASSERT_EQ(FPeer->Ask("commit"), "ok");
  EXPECT_EQ(CountRows(Other(), "Raum"), 2);
  EXPECT_EQ(Insert("Raum", 3), 0);
  EXPECT_EQ(FPeer->Ask("count Raum"), "3");
  EXPECT_EQ(FPeer->Ask("count Buchung"), "1");
}

TEST_F(TTwoProcessTest, ThisProcessesTransactionKeepsThePeerOutAndRollsBackUnseen) {
  FOtherDatabase->StartTransaction();
  EXPECT_EQ(Insert("Raum", 1), 0);
  EXPECT_EQ(Insert("Buchung", 1), 0);
  EXPECT_EQ(FPeer->Ask("insert Buchung 5"), kWriteLocked);
  FOtherDatabase->Rollback();
  EXPECT_EQ(FPeer->Ask("count Raum"), "0");
  EXPECT_EQ(FPeer->Ask("count Buchung"), "0");

  platform::TStringList tables;
  tables.Add(QStringLiteral("Buchung"));
  FOtherDatabase->StartTransaction(&tables);
  EXPECT_EQ(Insert("Buchung", 2), 0);
  EXPECT_EQ(FPeer->Ask("insert Buchung 5"), kWriteLocked);
  EXPECT_EQ(FPeer->Ask("insert Raum 5"), "ok");
  FOtherDatabase->Commit(true);
  EXPECT_EQ(FPeer->Ask("count Buchung"), "1");
  EXPECT_EQ(FPeer->Ask("insert Buchung 5"), "ok");
  EXPECT_EQ(CountRows(Other(), "Buchung"), 2);
  EXPECT_EQ(CountRows(Other(), "Raum"), 1);
}

}  // namespace
}  // namespace twoprocess_test
}  // namespace kelvor::components::testing
