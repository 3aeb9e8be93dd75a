// The bank of the tests of many writers that are killed at random: 100
// accounts ("Konten": Nr, Saldo) holding 1000 each, and the log of every
// transfer between two of them ("Umbuchungen": Nr, Von, An, Betrag). A
// transfer moves an amount and logs it in one transaction over both tables.
// Check() reads both tables under their read locks (taken in the order of
// their lock-file ids, as a commit takes its write locks) and tells whether
// the money adds up and the log explains every balance. Shared by the test
// and its helper program (bank_helper).
#pragma once

#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cursortables.h"
#include "foundation/base/scopedrelease.h"

namespace kelvor::testing::bank {

enum : uint16_t { fNr = 1, fBalance };
enum : uint16_t { fTransfer = 1, fFrom, fTo, fAmount };
constexpr int32_t kAccounts = 100;
constexpr int32_t kOpening = 1000;

inline TTableCreateParams AccountTable() {
  return TableParams({{"Nr", fldInteger}, {"Saldo", fldInteger}}, {{"", {fNr}}});
}
inline TTableCreateParams LogTable() {
  return TableParams({{"Nr", fldInteger}, {"Von", fldInteger}, {"An", fldInteger}, {"Betrag", fldInteger}},
                     {{"", {fTransfer}}});
}

inline int32_t Field(const TLocalCursor& Cursor, const std::vector<uint8_t>& Record, uint16_t Number) {
  int32_t value = 0;
  bool blank = false;
  Cursor.GetField(Number, Record.data(), &value, blank);
  return value;
}

inline void OpenAccounts(TLocalCursor& Accounts) {
  for (int32_t nr = 1; nr <= kAccounts; ++nr) {
    TRecordImage image(Accounts);
    image.SetInteger(fNr, nr).SetInteger(fBalance, kOpening);
    Accounts.AppendRecord(image.Data(), {.RefreshFilter = false});
  }
}

// Moves Amount from account From to account To and logs it as transfer Nr,
// all in one transaction.
inline void Transfer(TDataDirectory& Database, TLocalCursor& Accounts, TLocalCursor& Log, int32_t Nr, int32_t From,
                     int32_t To, int32_t Amount) {
  Database.StartTransaction(false, {"Konten", "Umbuchungen"});
  TUndoOnError undo([&] { Database.RollbackTransaction(false); });
  Accounts.SetIndexPos(0);
  std::vector<uint8_t> record(Accounts.RecordSize());
  for (const auto& [nr, delta] : {std::pair{From, -Amount}, std::pair{To, Amount}}) {
    TRecordImage key(Accounts);
    key.SetInteger(fNr, nr);
    if (!Accounts.Find(false, key.Data(), 1, false, 0, nullptr) ||
        Accounts.GetCurrentRecord(record.data(), false) != 0 ||
        Accounts.GetCurrentRecord(record.data(), true) != 0)
      throw std::runtime_error("account missing");
    const int32_t balance = Field(Accounts, record, fBalance) + delta;
    Accounts.PutField(fBalance, record.data(), &balance);
    Accounts.ModifyRecord(record.data(), {.RefreshFilter = false});
  }
  TRecordImage entry(Log);
  entry.SetInteger(fTransfer, Nr).SetInteger(fFrom, From).SetInteger(fTo, To).SetInteger(fAmount, Amount);
  Log.AppendRecord(entry.Data(), {.RefreshFilter = false});
  Database.CommitTransaction();
  undo.Done();
}

struct TBankState {
  std::map<int32_t, int32_t> Balances;  // Nr -> Saldo
  std::set<int32_t> Transfers;          // the logged transfers' Nr
  // Empty when the money adds up and the log explains every balance.
  std::string Fault;
};

// Both tables read as one state (under both read locks).
inline TBankState Check(TLocalCursor& Accounts, TLocalCursor& Log) {
  TBankState state;
  Accounts.ReadLockTable();
  Log.ReadLockTable();
  TUndoOnError undo([&] {
    Log.ReadUnlockTable();
    Accounts.ReadUnlockTable();
  });
  std::map<int32_t, int64_t> expected;
  for (int32_t nr = 1; nr <= kAccounts; ++nr) expected[nr] = kOpening;
  std::vector<uint8_t> record(Log.RecordSize());
  Log.SetIndexPos(0);
  Log.SetToBegin();
  while (Log.GetNextRecord(record.data()) == 0) {
    const int32_t amount = Field(Log, record, fAmount);
    expected[Field(Log, record, fFrom)] -= amount;
    expected[Field(Log, record, fTo)] += amount;
    state.Transfers.insert(Field(Log, record, fTransfer));
  }
  record.assign(Accounts.RecordSize(), 0);
  Accounts.SetIndexPos(0);
  Accounts.SetToBegin();
  int64_t total = 0;
  while (Accounts.GetNextRecord(record.data()) == 0) {
    const int32_t nr = Field(Accounts, record, fNr);
    const int32_t balance = Field(Accounts, record, fBalance);
    state.Balances[nr] = balance;
    total += balance;
    if (expected[nr] != balance && state.Fault.empty())
      state.Fault = "account " + std::to_string(nr) + " holds " + std::to_string(balance) +
                    ", the log says " + std::to_string(expected[nr]);
  }
  if (total != int64_t{kAccounts} * kOpening) state.Fault = "the total is " + std::to_string(total);
  if (static_cast<int32_t>(state.Balances.size()) != kAccounts)
    state.Fault = std::to_string(state.Balances.size()) + " accounts";
  undo.Done();
  Log.ReadUnlockTable();
  Accounts.ReadUnlockTable();
  return state;
}

}  // namespace kelvor::testing::bank
