// One transaction over two tables whose commit writes a little of everything,
// for the tests of a commit that dies or fails at any of its writes and for
// their helper program (commitkill_helper), so that both run it alike.
//
// "Konten" (Id integer, Name string 40, Memo BLOB; index "ByName") holds 30
// accounts with memos of three BLOB blocks; "Posten" (Id integer, Text
// string 40; index "ByText") holds 60 items. Pages of 1024 bytes hold about
// twenty of the long keys. The transaction, restricted to both tables,
// rewrites two memos in place (one shorter, one longer), appends 25 accounts
// whose names fall between the others' (leaf and inner pages split) and
// deletes 40 items (pages merge). States() reads both tables back and tells
// the state before the transaction from the state after it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "cursortables.h"

namespace kelvor::testing {

namespace transfer {

enum : uint16_t { fId = 1, fName, fMemo };
enum : uint16_t { fItemId = 1, fText };
constexpr int32_t kAccounts = 30;
constexpr int32_t kNewAccounts = 25;
constexpr int32_t kItems = 60;
constexpr int32_t kFirstDeleted = 10;
constexpr int32_t kDeleted = 40;

inline TTableCreateParams AccountTable() {
  return TableParams({{"Id", fldInteger}, {"Name", fldString, 40}, {"Memo", fldBlob, 0, fstMemo}},
                     {{"", {fId}}, {"ByName", {fName}, {}, false}}, 1024);
}
inline TTableCreateParams ItemTable() {
  return TableParams({{"Id", fldInteger}, {"Text", fldString, 40}}, {{"", {fItemId}}, {"ByText", {fText}, {}, false}},
                     1024);
}

// Account names: the first accounts every other number, the new ones between.
inline std::string AccountName(int32_t Id) {
  const int32_t rank = Id <= kAccounts ? 2 * Id : 2 * (Id - kAccounts) + 1;
  char text[48];
  std::snprintf(text, sizeof text, "Konto %04d %s", rank, std::string(26, 'k').c_str());
  return text;
}
inline std::string ItemText(int32_t Id) {
  char text[48];
  std::snprintf(text, sizeof text, "Posten %04d %s", Id, std::string(26, 'p').c_str());
  return text;
}
// The memos before and after: about three blocks each, 5 shorter and 6
// longer after.
inline std::string Memo(int32_t Id, bool After) {
  const size_t length = !After ? 1400 : Id == 5 ? 900 : 2100;
  std::string memo(length, static_cast<char>((After ? 'A' : 'a') + Id % 26));
  memo.replace(0, std::min<size_t>(memo.size(), 12), "Memo " + std::to_string(Id) + (After ? " neu" : " alt"));
  return memo;
}

inline void AppendAccount(TLocalCursor& Accounts, int32_t Id, const std::string& MemoText) {
  TRecordImage image(Accounts);
  image.SetInteger(fId, Id).SetString(fName, AccountName(Id));
  int32_t size = 0;
  Accounts.OpenBlob(fMemo, image.Data(), bmReadWrite, size, {.UsePhysicalFields = true});
  Accounts.PutBlob(fMemo, image.Data(), 0, MemoText.data(), static_cast<int32_t>(MemoText.size()), true);
  Accounts.AppendRecord(image.Data(), {.RefreshFilter = false});
  Accounts.FreeAllBlobs(true);
}

inline void AppendItem(TLocalCursor& Items, int32_t Id) {
  TRecordImage image(Items);
  image.SetInteger(fItemId, Id).SetString(fText, ItemText(Id));
  Items.AppendRecord(image.Data(), {.RefreshFilter = false});
}

// The tables as they are before the transaction (made by the test process).
inline void FillTables(TLocalCursor& Accounts, TLocalCursor& Items) {
  for (int32_t id = 1; id <= kAccounts; ++id) AppendAccount(Accounts, id, Memo(id, false));
  for (int32_t id = 1; id <= kItems; ++id) AppendItem(Items, id);
}

// Moves Cursor (primary index) to record Id; false when there is none.
inline bool Seek(TLocalCursor& Cursor, uint16_t Field, int32_t Id, std::vector<uint8_t>& Record) {
  TRecordImage key(Cursor);
  key.SetInteger(Field, Id);
  Record.assign(Cursor.RecordSize(), 0);
  if (!Cursor.Find(false, key.Data(), 1, false, 0, nullptr)) return false;
  return Cursor.GetCurrentRecord(Record.data(), false) == 0;
}

// Runs the transaction's changes; the caller commits (or the commit fails).
inline void ChangeTables(TDataDirectory& Database, TLocalCursor& Accounts, TLocalCursor& Items) {
  Database.StartTransaction(false, {"Konten", "Posten"});
  Accounts.SetIndexPos(0);
  std::vector<uint8_t> record;
  for (const int32_t id : {5, 6}) {
    if (!Seek(Accounts, fId, id, record)) throw std::runtime_error("account missing");
    Accounts.GetCurrentRecord(record.data(), true);
    const std::string memo = Memo(id, true);
    int32_t size = 0;
    Accounts.OpenBlob(fMemo, record.data(), bmReadWrite, size, {.UsePhysicalFields = true});
    Accounts.TruncateBlob(fMemo, record.data(), 0, true);
    Accounts.PutBlob(fMemo, record.data(), 0, memo.data(), static_cast<int32_t>(memo.size()), true);
    Accounts.ModifyRecord(record.data(), {.RefreshFilter = false});
    Accounts.FreeAllBlobs(true);
  }
  for (int32_t id = kAccounts + 1; id <= kAccounts + kNewAccounts; ++id) AppendAccount(Accounts, id, Memo(id, true));
  Items.SetIndexPos(0);
  for (int32_t id = kFirstDeleted; id < kFirstDeleted + kDeleted; ++id) {
    if (!Seek(Items, fItemId, id, record)) throw std::runtime_error("item missing");
    Items.DeleteRecord(record.data(), false);
  }
}

enum TState { tsBefore, tsAfter, tsTorn };

inline const char* StateName(TState State) {
  return State == tsBefore ? "before" : State == tsAfter ? "after" : "torn";
}

// What one table holds, read through its primary and secondary indexes.
inline std::vector<std::string> Contents(TLocalCursor& Cursor, bool Accounts) {
  std::vector<std::string> rows;
  std::vector<uint8_t> record(Cursor.RecordSize());
  for (const uint8_t slot : {uint8_t{0}, uint8_t{1}}) {
    Cursor.SetIndexPos(slot);
    Cursor.SetToBegin();
    for (uint16_t result = Cursor.GetNextRecord(record.data()); result == 0; result = Cursor.GetNextRecord(record.data())) {
      int32_t id = 0;
      bool blank = false;
      Cursor.GetField(Accounts ? uint16_t{fId} : uint16_t{fItemId}, record.data(), &id, blank);
      std::string row = std::to_string(slot) + ":" + std::to_string(id);
      if (Accounts && slot == 0) {
        int32_t size = 0, got = 0;
        Cursor.OpenBlob(fMemo, record.data(), bmRead, size, {.UsePhysicalFields = true});
        std::string memo(static_cast<size_t>(size), '\0');
        Cursor.GetBlob(fMemo, record.data(), 0, memo.data(), size, got, true);
        Cursor.FreeBlob(fMemo, record.data(), {.UsePhysicalFields = true});
        row += ":" + memo;
      }
      rows.push_back(row);
    }
  }
  return rows;
}

// The same rows as Contents for the tables before or after the transaction.
inline std::vector<std::string> Expected(bool Accounts, bool After) {
  std::vector<std::string> rows;
  if (Accounts) {
    const int32_t last = After ? kAccounts + kNewAccounts : kAccounts;
    for (int32_t id = 1; id <= last; ++id)
      rows.push_back("0:" + std::to_string(id) + ":" + Memo(id, After && (id == 5 || id == 6 || id > kAccounts)));
    std::vector<int32_t> byName;
    for (int32_t id = 1; id <= last; ++id) byName.push_back(id);
    std::sort(byName.begin(), byName.end(),
              [](int32_t A, int32_t B) { return AccountName(A) < AccountName(B); });
    for (const int32_t id : byName) rows.push_back("1:" + std::to_string(id));
  } else {
    for (const uint8_t slot : {0, 1})
      for (int32_t id = 1; id <= kItems; ++id)
        if (!After || id < kFirstDeleted || id >= kFirstDeleted + kDeleted)
          rows.push_back(std::to_string(slot) + ":" + std::to_string(id));
  }
  return rows;
}

// Both tables before the transaction, both after it, or anything else.
inline TState States(TLocalCursor& Accounts, TLocalCursor& Items) {
  const std::vector<std::string> accounts = Contents(Accounts, true);
  const std::vector<std::string> items = Contents(Items, false);
  for (const bool after : {false, true})
    if (accounts == Expected(true, after) && items == Expected(false, after)) return after ? tsAfter : tsBefore;
  return tsTorn;
}

}  // namespace transfer
}  // namespace kelvor::testing
