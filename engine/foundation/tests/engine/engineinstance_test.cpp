// The process-wide engine instance: created with its first user, shared, and
// freed with its last; GetDataEngine reaches its engine.
#include "foundation/engine/engineinstance.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/engine/engineerror.h"

namespace kelvor {
namespace engineinstance_test {
namespace {

TEST(EngineInstance, LivesFromTheFirstUserToTheLast) {
  ASSERT_EQ(TKELVOREngineInstance::Current(), nullptr);
  EXPECT_THROW(GetDataEngine(), std::logic_error);
  {
    TEngineInstanceUser first;
    EXPECT_EQ(&GetDataEngine(), &first.Engine());
    GetDataEngine().SetMaxReadLockCount(7);
    {
      TEngineInstanceUser second;
      EXPECT_EQ(&second.Instance(), &first.Instance());
    }
    // Still the same engine with its settings after the second user left.
    EXPECT_EQ(GetDataEngine().MaxReadLockCount(), 7);
  }
  EXPECT_EQ(TKELVOREngineInstance::Current(), nullptr);

  // A new first user gets a new engine with the defaults.
  TEngineInstanceUser again;
  EXPECT_EQ(GetDataEngine().MaxReadLockCount(), 100);
}

TEST(EngineInstance, RaiseEngineErrorReadsTheProcessEngine) {
  TEngineInstanceUser user;
  try {
    GetDataEngine().RaiseError(KELVOR_NEEDEXCLACCESS, TErrorContext().WithTable("Benutzer"));
  } catch (const EKELVOREngineError&) {
  }
  try {
    RaiseEngineError(KELVOR_NEEDEXCLACCESS);
    FAIL() << "RaiseEngineError returned";
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorTableName(), "Benutzer");
    EXPECT_STREQ(e.what(), "KELVOR Engine Error # 10253 The table 'Benutzer' must be opened exclusively");
  }
}

TEST(EngineInstance, ConcurrentUsersShareOneEngine) {
  TEngineInstanceUser anchor;
  TDataEngine* const engine = &GetDataEngine();
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        TEngineInstanceUser user;
        if (&user.Engine() != engine) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int count : mismatches) EXPECT_EQ(count, 0);
  EXPECT_EQ(&GetDataEngine(), engine);
}

TEST(EngineInstance, UnbalancedReleaseIsRefused) {
  ASSERT_EQ(TKELVOREngineInstance::Current(), nullptr);
  EXPECT_THROW(TKELVOREngineInstance::Release(), std::logic_error);
}

}  // namespace
}  // namespace engineinstance_test
}  // namespace kelvor
