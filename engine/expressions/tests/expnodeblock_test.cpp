// Nodes made in one block: they behave as nodes from the heap, may outlive
// their maker and their tree in any order, and the block goes with the last
// (or becomes a spare of the thread that ended it, for the next maker).
#include "expressions/expnodeblock.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace kelvor {
namespace expnodeblock_test {
namespace {

// A long text, so a node holds heap memory of its own the leak check sees.
std::string Long(char Letter) { return std::string(64, Letter); }

TEST(ExpNodeBlock, NodesOutliveTheirMakerAndTheirTreeInAnyOrder) {
  TExpTokenPtr kept;
  TExpTokenPtr tree;
  std::vector<TExpTokenPtr> loose;
  {
    TExpNodeMaker maker(5, /*KeepSpares=*/false);
    EXPECT_EQ(maker.Room(), 5U);
    tree = maker.Make();
    EXPECT_EQ(tree->DataSize(), 0);
    EXPECT_EQ(tree->ValueBufferSize(), TExpValueBuffer::InlineSize) << "as TExpToken() makes it";
    tree->TokenType = etBINARY;
    tree->TokenLiteral = Long('r');
    tree->SetLeftExpToken(maker.Make());
    tree->SetRightExpToken(maker.Make());
    tree->LeftExpToken()->SetStringValue(Long('a'));
    tree->RightExpToken()->FieldName = Long('b');
    tree->SetArgumentAt(1, maker.Make());
    for (int i = 0; i < 3; ++i) loose.push_back(maker.Make());  // the fifth fills the block
    EXPECT_EQ(maker.Made(), 7U);
  }
  EXPECT_TRUE(tree->InNodeBlock());
  EXPECT_TRUE(loose[0]->InNodeBlock());
  EXPECT_FALSE(loose[1]->InNodeBlock()) << "beyond the block's room: from the heap";
  EXPECT_FALSE(loose[2]->InNodeBlock());

  // A node taken out of its tree lives on after the rest of the block.
  kept = tree->TakeLeftExpToken();
  tree.reset();
  loose.clear();
  EXPECT_EQ(kept->StringValue(), Long('a'));
  kept->SetStringValue(Long('z'));
  EXPECT_EQ(kept->StringValue(), Long('z'));
  kept.reset();
}

TEST(ExpNodeBlock, NoRoomMakesEveryNodeOnTheHeap) {
  TExpNodeMaker maker(0, /*KeepSpares=*/true);
  TExpTokenPtr node = maker.Make();
  EXPECT_FALSE(node->InNodeBlock());
  EXPECT_EQ(maker.Made(), 1U);
}

TEST(ExpNodeBlock, NodesOfOneBlockFreedOnTwoThreads) {
  std::vector<TExpTokenPtr> here;
  std::vector<TExpTokenPtr> there;
  {
    TExpNodeMaker maker(200, /*KeepSpares=*/false);
    for (int i = 0; i < 100; ++i) {
      here.push_back(maker.Make());
      there.push_back(maker.Make());
      there.back()->FieldName = Long('t');
    }
  }
  std::thread other([&] { there.clear(); });
  here.clear();
  other.join();
  EXPECT_TRUE(there.empty());
}

// Kept spares (which the sanitizer builds keep only when asked, as here):
// an ended block serves the next maker of no more nodes on its thread with
// nodes as new, a larger one gets a block of its own, and a block ended on
// another thread is that thread's, freed when it ends (the leak check sees
// one that is not).
TEST(ExpNodeBlock, AnEndedBlockServesTheNextMakerOnItsThread) {
  // On a thread of its own, which starts with no spares.
  std::thread([] {
    const void* firstSlot = nullptr;
    {
      TExpNodeMaker maker(10, /*KeepSpares=*/true);
      EXPECT_GE(maker.Room(), 10U);
      TExpTokenPtr node = maker.Make();
      firstSlot = node.get();
      node->TokenLiteral = Long('x');
      node->SetStringValue(Long('y'));
      node->SetLeftExpToken(maker.Make());
    }
    EXPECT_EQ(TExpNodeMaker::SpareBlocks(), 1U);
    {
      TExpNodeMaker maker(12, /*KeepSpares=*/true);
      EXPECT_EQ(TExpNodeMaker::SpareBlocks(), 0U) << "the spare taken up";
      TExpTokenPtr node = maker.Make();
      EXPECT_EQ(static_cast<const void*>(node.get()), firstSlot);
      EXPECT_TRUE(node->TokenLiteral.empty());
      EXPECT_EQ(node->DataSize(), 0);
      EXPECT_EQ(node->LeftExpToken(), nullptr);
      TExpNodeMaker larger(maker.Room() + 1, /*KeepSpares=*/true);
      EXPECT_GT(larger.Room(), maker.Room());
      EXPECT_NE(static_cast<const void*>(larger.Make().get()), firstSlot);
    }
    EXPECT_EQ(TExpNodeMaker::SpareBlocks(), 2U);
    TExpTokenPtr fromHere;
    {
      TExpNodeMaker maker(3, /*KeepSpares=*/true);
      fromHere = maker.Make();
      fromHere->FieldName = Long('h');
    }
    EXPECT_EQ(TExpNodeMaker::SpareBlocks(), 1U);
    std::thread([&] {
      fromHere.reset();
      EXPECT_EQ(TExpNodeMaker::SpareBlocks(), 1U) << "the block ended on this thread";
    }).join();
    EXPECT_EQ(TExpNodeMaker::SpareBlocks(), 1U);
    // A maker that keeps no spares ends its block for good, and so does one
    // of a block too large to keep.
    { TExpNodeMaker(4, /*KeepSpares=*/false).Make(); }
    { TExpNodeMaker(1000, /*KeepSpares=*/true).Make(); }
    EXPECT_EQ(TExpNodeMaker::SpareBlocks(), 1U);
  }).join();
}

#if defined(__SANITIZE_ADDRESS__)
TEST(ExpNodeBlock, AFreedNodeAndTheSlotsNotHandedOutArePoisoned) {
  TExpNodeMaker maker(3, /*KeepSpares=*/false);
  TExpTokenPtr first = maker.Make();
  TExpTokenPtr second = maker.Make();
  TExpToken* const gone = first.get();
  const auto* const next = reinterpret_cast<const char*>(second.get()) + sizeof(TExpToken);
  EXPECT_TRUE(__asan_address_is_poisoned(next)) << "the third slot, not made yet";
  first.reset();
  EXPECT_TRUE(__asan_address_is_poisoned(gone));
  EXPECT_FALSE(__asan_address_is_poisoned(second.get()));
}
#endif

}  // namespace
}  // namespace expnodeblock_test
}  // namespace kelvor
