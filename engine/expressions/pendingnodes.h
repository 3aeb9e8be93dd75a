// The pending entries of a tree walk that keeps its own stack instead of
// recursing (trees joined by AndExpression may be far deeper than the call
// stack allows). A usual tree's entries fit in place, so the walks run over
// every condition while a statement is planned allocate nothing; a deeper
// or wider tree's spill to the heap.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

namespace kelvor {

template <typename T>
class TPendingNodes {
  static_assert(std::is_trivially_destructible_v<T>, "entries are pointers or pairs of them");

 public:
  TPendingNodes() = default;
  explicit TPendingNodes(T First) { Push(First); }
  TPendingNodes(const TPendingNodes&) = delete;
  TPendingNodes& operator=(const TPendingNodes&) = delete;

  bool Empty() const { return FCount == 0; }
  void Push(T Value) {
    if (FCount < kInline) {
      FInline[FCount] = Value;
    } else {
      FSpill.push_back(Value);
    }
    ++FCount;
  }
  // The entry pushed last (the stack must not be empty).
  T Pop() {
    --FCount;
    if (FCount < kInline) return FInline[FCount];
    const T value = FSpill.back();
    FSpill.pop_back();
    return value;
  }

 private:
  static constexpr size_t kInline = 32;
  size_t FCount = 0;
  T FInline[kInline];
  std::vector<T> FSpill;  // the entries beyond the first kInline, in order
};

}  // namespace kelvor
