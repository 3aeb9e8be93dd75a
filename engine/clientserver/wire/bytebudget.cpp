// The shared byte budget and the shares taken from it.
#include "clientserver/wire/bytebudget.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "foundation/text/textlib.h"

namespace kelvor {

// Counts held bytes against a total and a limit per name, all under one mutex. A share turns a
// change of its size into a take or a give of the difference, and a take waits until both limits
// allow it. Giving or moving bytes wakes the waiters to check again. Names that CompareTextAnsi
// finds equal share one count.
bool TByteBudget::TNameLess::operator()(const std::string& A, const std::string& B) const {
  return CompareTextAnsi(A, B) < 0;
}

TByteBudget::TByteBudget(int64_t Capacity, std::chrono::milliseconds MaxWait, int64_t HolderCapacity)
    : FCapacity(Capacity), FHolderCapacity(std::min(HolderCapacity, Capacity)), FMaxWait(MaxWait) {
  assert(Capacity > 0 && HolderCapacity > 0);
}

void TByteBudget::AddTo(const std::string& Holder, int64_t Bytes) {
  if (Holder.empty()) return;
  const auto found = FHeldBy.try_emplace(Holder, 0).first;
  found->second += Bytes;
  assert(found->second >= 0);
  if (found->second == 0) FHeldBy.erase(found);
}

bool TByteBudget::Take(int64_t Bytes, const std::string& Holder) {
  assert(Bytes > 0);
  // A request that could never fit is refused without waiting: with a capacity of 100 and 60 per
  // holder, 70 bytes for a named holder fail here, while 70 for no one may still wait.
  if (Bytes > (Holder.empty() ? FCapacity : FHolderCapacity)) return false;
  std::unique_lock lock(FSection);
  const auto fits = [&] {
    if (FHeld + Bytes > FCapacity) return false;
    if (Holder.empty()) return true;
    const auto found = FHeldBy.find(Holder);
    return (found != FHeldBy.end() ? found->second : 0) + Bytes <= FHolderCapacity;
  };
  if (!FGiven.wait_for(lock, FMaxWait, fits)) return false;
  FHeld += Bytes;
  FPeak = std::max(FPeak, FHeld);
  AddTo(Holder, Bytes);
  return true;
}

void TByteBudget::Give(int64_t Bytes, const std::string& Holder) {
  {
    std::lock_guard lock(FSection);
    assert(Bytes > 0 && Bytes <= FHeld);
    FHeld -= Bytes;
    AddTo(Holder, -Bytes);
  }
  // Wakes all waiters, since each wants its own amount for its own holder and a single one woken
  // might still not fit.
  FGiven.notify_all();
}

void TByteBudget::Move(int64_t Bytes, const std::string& From, const std::string& To) {
  if (Bytes == 0) return;
  {
    std::lock_guard lock(FSection);
    AddTo(From, -Bytes);
    AddTo(To, Bytes);
  }
  // The total is unchanged, but From now has more room under its own limit, which a waiter may
  // need.
  FGiven.notify_all();
}

int64_t TByteBudget::Held() const {
  std::lock_guard lock(FSection);
  return FHeld;
}

int64_t TByteBudget::HeldBy(const std::string& Holder) const {
  std::lock_guard lock(FSection);
  const auto found = FHeldBy.find(Holder);
  return found != FHeldBy.end() ? found->second : 0;
}

int64_t TByteBudget::Peak() const {
  std::lock_guard lock(FSection);
  return FPeak;
}

TBudgetShare::TBudgetShare(TBudgetShare&& Other) noexcept
    : FBudget(Other.FBudget), FHolder(std::move(Other.FHolder)), FBytes(std::exchange(Other.FBytes, 0)) {}

TBudgetShare& TBudgetShare::operator=(TBudgetShare&& Other) noexcept {
  if (this != &Other) {
    // The bytes held so far must go back to the old budget under the old holder before both are
    // overwritten.
    Resize(0);
    FBudget = Other.FBudget;
    FHolder = std::move(Other.FHolder);
    FBytes = std::exchange(Other.FBytes, 0);
  }
  return *this;
}

void TBudgetShare::SetHolder(const std::string& Holder) {
  if (FBudget != nullptr) FBudget->Move(FBytes, FHolder, Holder);
  FHolder = Holder;
}

bool TBudgetShare::Resize(int64_t Bytes) {
  assert(Bytes >= 0);
  if (FBudget == nullptr || Bytes == FBytes) {
    FBytes = FBudget != nullptr ? FBytes : Bytes;
    return true;
  }
  if (Bytes > FBytes) {
    // Only the difference is taken, before FBytes changes: growing from 10 to 25 asks for 15, and
    // a refusal leaves the 10 held.
    if (!FBudget->Take(Bytes - FBytes, FHolder)) return false;
  } else {
    FBudget->Give(FBytes - Bytes, FHolder);
  }
  FBytes = Bytes;
  return true;
}

void TBudgetShare::PassTo(TBudgetShare& Other, int64_t Bytes) {
  assert(Other.FBudget == FBudget && Other.FHolder == FHolder && Bytes >= 0);
  if (FBudget == nullptr) return;
  assert(Bytes <= FBytes);
  FBytes -= Bytes;
  Other.FBytes += Bytes;
}

}  // namespace kelvor
