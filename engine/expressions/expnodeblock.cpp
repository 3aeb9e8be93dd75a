// The node block: one allocation holding a count of uses and the node slots,
// and the spare blocks of each thread.
#include "expressions/expnodeblock.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <new>
#include <utility>

#include "expressions/pendingnodes.h"
#include "foundation/base/blockpool.h"
#include "foundation/base/threadspares.h"

namespace kelvor {

// Layout in memory: this header, then Capacity slots of sizeof(TExpToken)
// bytes, the first at kSlotsOffset. Uses starts at Capacity + 1: a use for
// every slot, made or not, and one for the maker; a freed node ends its
// slot's use, and the maker at its end those of the slots it never handed
// out and its own (so nodes cost no count as they are made). Whoever takes
// the count to zero ends the block: it becomes a spare or is freed.
class TExpNodeBlock {
 public:
  // Blocks kept as spares are made for a multiple of this many nodes, so a
  // spare serves copies of a little more or fewer nodes alike.
  static constexpr size_t kSpareGrain = 16;
  // A larger block (a statement of a long IN list) is not kept: a thread
  // holds at most a few hundred kilobytes of spares.
  static constexpr size_t kMaxSpareNodes = 256;

  static TExpNodeBlock* Open(size_t Capacity, bool KeepSpares);

  size_t Capacity() const { return FCapacity; }

  // Slot Index (below Capacity, each taken once), now a node.
  TExpToken* Construct(size_t Index) {
    assert(Index < FCapacity);
    void* slot = Slot(Index);
    KELVOR_POOL_UNPOISON(slot, sizeof(TExpToken));
    return ::new (slot) TExpToken();
  }

  // Gives back Node's slot (the node is destroyed).
  void Release(TExpToken* Node) noexcept {
    assert(reinterpret_cast<uint8_t*>(Node) >= static_cast<uint8_t*>(Slot(0)) &&
           reinterpret_cast<uint8_t*>(Node) < static_cast<uint8_t*>(Slot(FCapacity)));
    KELVOR_POOL_POISON(Node, sizeof(TExpToken));
    Drop(1);
  }

  // Ends Count uses; the last ends the block.
  void Drop(size_t Count) noexcept {
    assert(Count > 0);
    if (FUses.fetch_sub(Count, std::memory_order_acq_rel) != Count) return;
    if (FKeepSpare && KeepAsSpare()) return;
    Free(this);
  }

  // The memory of a block no node and no maker uses any more.
  static void Free(TExpNodeBlock* Block) noexcept {
    const size_t capacity = Block->FCapacity;
    // The allocator takes back only unpoisoned memory.
    KELVOR_POOL_UNPOISON(Block->Slot(0), capacity * sizeof(TExpToken));
    Block->~TExpNodeBlock();
    ::operator delete(static_cast<void*>(Block), Bytes(capacity));
  }

 private:
  static constexpr size_t kSlotsOffset =
      (sizeof(std::atomic<size_t>) + 2 * sizeof(size_t) + alignof(TExpToken) - 1) / alignof(TExpToken) *
      alignof(TExpToken);

  explicit TExpNodeBlock(size_t Capacity) : FCapacity(Capacity) {}
  ~TExpNodeBlock() = default;

  void Start(bool KeepSpare) {
    FUses.store(FCapacity + 1, std::memory_order_relaxed);
    FKeepSpare = KeepSpare;
    KELVOR_POOL_POISON(Slot(0), FCapacity * sizeof(TExpToken));
  }

  // Whether the ended block became a spare of the calling thread.
  bool KeepAsSpare() noexcept;

  static size_t Bytes(size_t Capacity) { return kSlotsOffset + Capacity * sizeof(TExpToken); }
  void* Slot(size_t Index) {
    return reinterpret_cast<uint8_t*>(this) + kSlotsOffset + Index * sizeof(TExpToken);
  }

  std::atomic<size_t> FUses{0};
  size_t FCapacity;
  bool FKeepSpare = false;
};

// The spare blocks of each thread, by capacity.
using TSpareBlocks = TThreadSpares<TExpNodeBlock, 4, &TExpNodeBlock::Free>;

TExpNodeBlock* TExpNodeBlock::Open(size_t Capacity, bool KeepSpares) {
  static_assert(alignof(TExpToken) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                "blocks come from the plain operator new");
  TExpNodeBlock* block = KeepSpares ? TSpareBlocks::Take(Capacity) : nullptr;
  if (block == nullptr) {
    if (KeepSpares) Capacity = (Capacity + kSpareGrain - 1) / kSpareGrain * kSpareGrain;
    block = ::new (::operator new(Bytes(Capacity))) TExpNodeBlock(Capacity);
  }
  block->Start(KeepSpares);
  return block;
}

TExpNodeMaker::TExpNodeMaker(size_t Capacity, bool KeepSpares) {
  if (Capacity > 0) FBlock = TExpNodeBlock::Open(Capacity, KeepSpares);
}

TExpNodeMaker::~TExpNodeMaker() {
  if (FBlock != nullptr) FBlock->Drop(FBlock->Capacity() - std::min(FMade, FBlock->Capacity()) + 1);
}

TExpTokenPtr TExpNodeMaker::Make() {
  if (FBlock == nullptr || FMade >= FBlock->Capacity()) {
    ++FMade;
    return std::make_unique<TExpToken>();
  }
  TExpTokenPtr node(FBlock->Construct(FMade++));
  node->FBlock = FBlock;
  return node;
}

size_t TExpNodeMaker::Room() const { return FBlock != nullptr ? FBlock->Capacity() : 0; }

bool TExpNodeBlock::KeepAsSpare() noexcept {
  return FCapacity <= kMaxSpareNodes && TSpareBlocks::Keep(this, FCapacity);
}

size_t TExpNodeMaker::SpareBlocks() { return TSpareBlocks::Count(); }

size_t CountNodes(const TExpToken& Tree) {
  size_t count = 0;
  TPendingNodes<const TExpToken*> pending(&Tree);
  while (!pending.Empty()) {
    const TExpToken& node = *pending.Pop();
    ++count;
    if (node.LeftExpToken() != nullptr) pending.Push(node.LeftExpToken());
    if (node.RightExpToken() != nullptr) pending.Push(node.RightExpToken());
    for (int32_t i = 0; i < node.ArgumentCount(); ++i) {
      if (node.ArgumentAt(i) != nullptr) pending.Push(node.ArgumentAt(i));
    }
  }
  return count;
}

void ReleaseBlockNode(TExpNodeBlock* Block, TExpToken* Node) noexcept { Block->Release(Node); }

}  // namespace kelvor
