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
#include <map>
#include <mutex>
#include <string>

namespace kelvor {

class TByteBudget {
 public:
  // HolderCapacity: the most one named holder's shares hold together (at
  // most Capacity).
  TByteBudget(int64_t Capacity, std::chrono::milliseconds MaxWait, int64_t HolderCapacity = INT64_MAX);
  TByteBudget(const TByteBudget&) = delete;
  TByteBudget& operator=(const TByteBudget&) = delete;

  // Takes Bytes (> 0) for Holder (empty: no one's); false when they do not
  // fit the budget and the holder's capacity within the wait.
  bool Take(int64_t Bytes, const std::string& Holder = {});
  void Give(int64_t Bytes, const std::string& Holder = {});
  // Bytes held for From are held for To from now on (no wait, no check: a
  // share changes its holder when its connection logs in).
  void Move(int64_t Bytes, const std::string& From, const std::string& To);

  int64_t Capacity() const { return FCapacity; }
  int64_t HolderCapacity() const { return FHolderCapacity; }
  int64_t Held() const;
  int64_t HeldBy(const std::string& Holder) const;
  // The most held at once since the budget was made.
  int64_t Peak() const;

 private:
  struct TNameLess {
    bool operator()(const std::string& A, const std::string& B) const;
  };
  // FSection held.
  void AddTo(const std::string& Holder, int64_t Bytes);

  const int64_t FCapacity;
  const int64_t FHolderCapacity;
  const std::chrono::milliseconds FMaxWait;
  // Guards FHeld, FPeak and FHeldBy; FGiven: bytes were given back.
  mutable std::mutex FSection;
  std::condition_variable FGiven;
  int64_t FHeld = 0;
  int64_t FPeak = 0;
  // The bytes of each named holder that holds any.
  std::map<std::string, int64_t, TNameLess> FHeldBy;
};

// One holder's bytes of a budget (none without a budget); they go back when
// it resizes to less or ends.
class TBudgetShare {
 public:
  explicit TBudgetShare(TByteBudget* Budget = nullptr, std::string Holder = {})
      : FBudget(Budget), FHolder(std::move(Holder)) {}
  ~TBudgetShare() { Resize(0); }
  TBudgetShare(TBudgetShare&& Other) noexcept;
  TBudgetShare& operator=(TBudgetShare&& Other) noexcept;
  TBudgetShare(const TBudgetShare&) = delete;
  TBudgetShare& operator=(const TBudgetShare&) = delete;

  TByteBudget* Budget() const { return FBudget; }
  const std::string& Holder() const { return FHolder; }
  // The bytes held so far are the new holder's from now on.
  void SetHolder(const std::string& Holder);
  // An empty share of the same budget and holder.
  TBudgetShare Sibling() const { return TBudgetShare(FBudget, FHolder); }
  // Holds Bytes from now on; false (the share unchanged) when more does not
  // fit. Always true without a budget.
  bool Resize(int64_t Bytes);
  int64_t Bytes() const { return FBytes; }
  // Hands Bytes of this share to Other, a share of the same budget and
  // holder, without giving them back in between.
  void PassTo(TBudgetShare& Other, int64_t Bytes);

 private:
  TByteBudget* FBudget;
  std::string FHolder;
  int64_t FBytes = 0;
};

}  // namespace kelvor
