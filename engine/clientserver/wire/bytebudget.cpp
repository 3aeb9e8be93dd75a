// The shared byte budget and the shares taken from it.
#include "clientserver/wire/bytebudget.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace kelvor {

TByteBudget::TByteBudget(int64_t Capacity, std::chrono::milliseconds MaxWait)
    : FCapacity(Capacity), FMaxWait(MaxWait) {
  assert(Capacity > 0);
}

bool TByteBudget::Take(int64_t Bytes) {
  assert(Bytes > 0);
  if (Bytes > FCapacity) return false;
  std::unique_lock lock(FSection);
  if (!FGiven.wait_for(lock, FMaxWait, [&] { return FHeld + Bytes <= FCapacity; })) return false;
  FHeld += Bytes;
  FPeak = std::max(FPeak, FHeld);
  return true;
}

void TByteBudget::Give(int64_t Bytes) {
  {
    std::lock_guard lock(FSection);
    assert(Bytes > 0 && Bytes <= FHeld);
    FHeld -= Bytes;
  }
  FGiven.notify_all();
}

int64_t TByteBudget::Held() const {
  std::lock_guard lock(FSection);
  return FHeld;
}

int64_t TByteBudget::Peak() const {
  std::lock_guard lock(FSection);
  return FPeak;
}

TBudgetShare::TBudgetShare(TBudgetShare&& Other) noexcept
    : FBudget(Other.FBudget), FBytes(std::exchange(Other.FBytes, 0)) {}

TBudgetShare& TBudgetShare::operator=(TBudgetShare&& Other) noexcept {
  if (this != &Other) {
    Resize(0);
    FBudget = Other.FBudget;
    FBytes = std::exchange(Other.FBytes, 0);
  }
  return *this;
}

bool TBudgetShare::Resize(int64_t Bytes) {
  assert(Bytes >= 0);
  if (FBudget == nullptr || Bytes == FBytes) {
    FBytes = FBudget != nullptr ? FBytes : Bytes;
    return true;
  }
  if (Bytes > FBytes) {
    if (!FBudget->Take(Bytes - FBytes)) return false;
  } else {
    FBudget->Give(FBytes - Bytes);
  }
  FBytes = Bytes;
  return true;
}

void TBudgetShare::PassTo(TBudgetShare& Other, int64_t Bytes) {
  assert(Other.FBudget == FBudget && Bytes >= 0);
  if (FBudget == nullptr) return;
  assert(Bytes <= FBytes);
  FBytes -= Bytes;
  Other.FBytes += Bytes;
}

}  // namespace kelvor
