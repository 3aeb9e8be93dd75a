// The debug-build checks of the B-tree and the cursor stop the process at
// the fault they guard, each shown by putting one fault back by hand: keys
// out of order in a page that splits, a separator that no longer matches its
// page, a block a call never gives back, and a tree changed on a shared table
// without its write lock. Release builds have no such checks: there the
// tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <memory>
#include <vector>

#include "cursortables.h"

namespace kelvor {
namespace treeinvariants_test {
namespace {

using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;

enum : uint16_t { fNr = 1 };
enum : uint8_t { sNr = 1 };

class TreeInvariantTest : public TCursorTest {
 protected:
  // Integer keys: 112 to a leaf at page size 1024.
  void SetUp() override {
#ifdef NDEBUG
    GTEST_SKIP() << "the checks exist in debug builds only";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A threadsafe death test runs the whole test again in a child, SetUp
    // included, and the child dies before its TearDown: its folders go
    // inside one this process owns and removes (the child inherits TMPDIR).
    if (const char* tmpdir = std::getenv("TMPDIR")) FSavedTmpdir = tmpdir;
    FChildFolders.emplace();
    setenv("TMPDIR", FChildFolders->Path().c_str(), 1);
    TCursorTest::SetUp();
    CreateTable("Baum", TableParams({{"Nr", fldInteger}}, {{"Nr", {fNr}}}, 1024));
  }
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
    if (!FChildFolders) return;
    if (FSavedTmpdir) {
      setenv("TMPDIR", FSavedTmpdir->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    FChildFolders.reset();
  }
  void OpenCursor(bool Exclusive) {
    FCursor = Open("Baum", Exclusive);
    FCursor->SwitchIndexPos(sNr);
  }
  std::vector<uint8_t> KeyOf(int32_t Value) {
    TRecordImage image(*FCursor);
    image.SetInteger(fNr, Value);
    std::vector<uint8_t> key(FCursor->KeySize());
    FCursor->GetKeyValues(image.Data(), key.data());
    return key;
  }
  // A key of Value in the Nr index (pointing to record 1: the tree alone is
  // looked at).
  void Add(int32_t Value) { FCursor->InsertKey(KeyOf(Value).data(), 1); }
  TPinnedPage Page(int32_t Number) {
    TPinnedPage page;
    EXPECT_TRUE(FCursor->Access().FetchPage(sNr, Number, page, false));
    return page;
  }
  // Swaps the keys of entries A and B of Page.
  void SwapKeys(TPage& Page, int32_t A, int32_t B) {
    std::vector<uint8_t> key(Page.GetKey(A), Page.GetKey(A) + FCursor->KeySize());
    std::copy_n(Page.GetKey(B), key.size(), Page.GetKey(A));
    std::copy(key.begin(), key.end(), Page.GetKey(B));
    Page.SetIsDirty(true);
  }

  std::unique_ptr<TLocalCursor> FCursor;
  std::optional<std::string> FSavedTmpdir;
  std::optional<TTempFolder> FChildFolders;
};

TEST_F(TreeInvariantTest, KeysOutOfOrderStopTheSplitOfTheirPage) {
  OpenCursor(true);
  for (int32_t v = 1; v <= 112; ++v) Add(v * 10);  // a full root leaf
  SwapKeys(*Page(FCursor->ActiveRootPage()), 20, 40);
  EXPECT_DEATH(Add(5000), "index page keys out of order");
}

TEST_F(TreeInvariantTest, ASeparatorThatDiffersFromItsPageStopsTheNextEdgeInsert) {
  OpenCursor(true);
  for (int32_t v = 1; v <= 113; ++v) Add(v * 10);  // a root over two leaves
  TPinnedPage root = Page(FCursor->ActiveRootPage());
  ASSERT_EQ(root->NumberOfKeys(), 2);
  // The right leaf's separator one step below its first key.
  const std::vector<uint8_t> lower = KeyOf(575);
  std::copy(lower.begin(), lower.end(), root->GetKey(2));
  root->SetIsDirty(true);
  root.Release();
  EXPECT_DEATH(Add(5000), "a separator differs from its page's first key");
}

TEST_F(TreeInvariantTest, ABlockLeftHeldStopsTheCallThatTookIt) {
  OpenCursor(true);
  Add(10);
  const int32_t root = FCursor->ActiveRootPage();
  EXPECT_DEATH(
      {
        TLocalCursor::TReadScope read(*FCursor);
        // Never given back, as by a walk that forgets its page.
        new TPinnedPage(Page(root));
      },
      "a call returns holding a block of its table");
}

TEST_F(TreeInvariantTest, ATreeChangedWithoutTheWriteLockOfASharedTableStops) {
  OpenCursor(false);
  EXPECT_DEATH(Add(10), "an index tree changes without the table's write lock");
  // The same change under the write lock passes.
  FCursor->WriteLockTable();
  Add(10);
  FCursor->WriteUnlockTable();
  EXPECT_NE(FCursor->ActiveRootPage(), 0);
}

}  // namespace
}  // namespace treeinvariants_test
}  // namespace kelvor
