// A bound on what many readers hold at once: every connection of a server
// takes the bytes of its received and inflated requests from one budget
// (TServerOptions::RequestMemory), so the sum over all sessions stays within
// it, not only each message within the per-message limit. A share that does
// not fit waits until others give bytes back, at most the budget's wait; a
// share larger than the whole budget, or one still not fitting after the
// wait, is refused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kelvor {

class TByteBudget {
 public:
  TByteBudget(int64_t Capacity, std::chrono::milliseconds MaxWait);
  TByteBudget(const TByteBudget&) = delete;
  TByteBudget& operator=(const TByteBudget&) = delete;

  // Takes Bytes (> 0); false when they do not fit within the wait.
  bool Take(int64_t Bytes);
  void Give(int64_t Bytes);

  int64_t Capacity() const { return FCapacity; }
  int64_t Held() const;
  // The most held at once since the budget was made.
  int64_t Peak() const;

 private:
  const int64_t FCapacity;
  const std::chrono::milliseconds FMaxWait;
  // Guards FHeld and FPeak; FGiven: bytes were given back.
  mutable std::mutex FSection;
  std::condition_variable FGiven;
  int64_t FHeld = 0;
  int64_t FPeak = 0;
};

// One holder's bytes of a budget (none without a budget); they go back when
// it resizes to less or ends.
class TBudgetShare {
 public:
  explicit TBudgetShare(TByteBudget* Budget = nullptr) : FBudget(Budget) {}
  ~TBudgetShare() { Resize(0); }
  TBudgetShare(TBudgetShare&& Other) noexcept;
  TBudgetShare& operator=(TBudgetShare&& Other) noexcept;
  TBudgetShare(const TBudgetShare&) = delete;
  TBudgetShare& operator=(const TBudgetShare&) = delete;

  TByteBudget* Budget() const { return FBudget; }
  // Holds Bytes from now on; false (the share unchanged) when more does not
  // fit. Always true without a budget.
  bool Resize(int64_t Bytes);
  int64_t Bytes() const { return FBytes; }
  // Hands Bytes of this share to Other, a share of the same budget, without
  // giving them back in between.
  void PassTo(TBudgetShare& Other, int64_t Bytes);

 private:
  TByteBudget* FBudget;
  int64_t FBytes = 0;
};

}  // namespace kelvor
