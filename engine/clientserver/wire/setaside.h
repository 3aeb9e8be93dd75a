// A message reader or writer set aside for a scope: a message read or built
// in the middle of another (a callback message and the requests served while
// it waits, a callback's answer, the reconnect before a request is sent
// again) gets a fresh one in the same place, and the one set aside comes
// back when the scope ends, however it ends.
#pragma once

#include <type_traits>
#include <utility>

namespace kelvor {

template <class TMessage>
class [[nodiscard]] TSetAside {
  static_assert(std::is_nothrow_move_assignable_v<TMessage>);

 public:
  TSetAside(TMessage& Slot, TMessage Fresh) : FSlot(Slot), FSaved(std::move(Slot)) { FSlot = std::move(Fresh); }
  ~TSetAside() { FSlot = std::move(FSaved); }
  TSetAside(const TSetAside&) = delete;
  TSetAside& operator=(const TSetAside&) = delete;

 private:
  TMessage& FSlot;
  TMessage FSaved;
};

}  // namespace kelvor
