// TSourceTable: one table a statement reads or changes: a table of a FROM
// list, a JOIN target, the target of INSERT, UPDATE and DELETE, or a table
// named by LASTAUTOINC or IDENT_CURRENT. It holds the names the statement gave
// (folder, table, alias) and its place in the text and in the join order.
//
// Also the alias lists of the table-set analysis, ordered and searched with
// the engine's case-insensitive name comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "expressions/exptoken.h"
#include "foundation/base/codepage.h"
#include "sql/model/querytypes.h"

namespace kelvor {

class TDataCursor;
class TColumnScope;
class TDataDirectory;
class TJoin;

class TSourceTable {
 public:
  explicit TSourceTable(TColumnScope& Owner);
  // Frees the scan condition and the row buffer, frees the cursor and gives
  // back the use of its database.
  ~TSourceTable();
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  // The query that owns the table, as far as the table and its joins need it.
  TColumnScope& Owner() const { return *FOwner; }

  // The table as the statement names it. A name holding a folder ("/" or "\",
  // which is taken as "/", or ":") gives the table its bare file name without
  // the data extension and the folder as its database: "Memory" for the
  // in-memory database, on a server the folder stripped of delimiters (a
  // database name), else the folder without its trailing "/". A plain name
  // (its data extension dropped) lives in the statement's own database: on a
  // server its name, else "Memory" or its folder. Without an alias yet, the
  // alias becomes the table name. An unchanged value, and any value while the
  // table is open, does nothing.
  const AnsiString& TableName() const { return FTableName; }
  void SetTableName(const AnsiString& Value);
  const AnsiString& DirectoryName() const { return FDirectoryName; }
  // The name the statement's columns qualify the table with (unchanged while
  // the table is open).
  const AnsiString& AliasName() const { return FAliasName; }
  void SetAliasName(const AnsiString& Value);
  // Takes the names of Other (a table of an equal statement of the same
  // database) as they are, without locating the table again; not while open.
  void CopyNames(const TSourceTable& Other);

  // ---- Its table while the statement is prepared ---------------------------------------

  // Opens the table's database and a cursor on the table, and clears the row
  // buffer. The database: on a server session the one of that name, its
  // folder and the user's rights from the session's hooks, reading checked;
  // "Memory" the in-memory database; otherwise the folder. The cursor is
  // read-only unless a live result is wanted, exclusive as the statement
  // says, and marked as a source table. A failure leaves what was opened to
  // the destructor.
  void Open(bool WantLive);
  bool IsOpen() const;
  TDataDirectory* DataDirectory() const { return FDataDirectory; }
  TDataCursor* DataCursor() const { return FDataCursor.get(); }
  // The number of the table's physical column of that name (case ignored); 0 when none.
  uint16_t FindField(const AnsiString& SourceFieldName) const;
  // The name and number of the table's first physical column.
  AnsiString FindFirstFieldName(uint16_t& FieldNumber) const;
  // A zeroed row buffer of the cursor's record size in place of the old one.
  void InitializeCurRecordBuffer();
  uint8_t* CurRecordBuffer() { return FCurRecordBuffer.get(); }
  uint16_t RecordSize() const { return FRecordSize; }

  bool Exclusive = false;  // EXCLUSIVE after the table
  uint16_t JoinOrder = 0;  // position in the join order
  uint16_t OutputOrder = 0;  // 1-based position in the text, JOIN tables counted as they come
  bool BeginOfTable = false;
  bool EndOfTable = false;
  TExpTokenPtr JoinScanTokens;  // conditions checked on each row read as a join target
  int32_t Line = 0;  // position of the table name in the text
  int32_t Column = 0;

  // ---- Its joins ---------------------------------------------------------------------------

  std::vector<std::unique_ptr<TJoin>> Joins;  // in evaluation order
  // A join of NewJoinType to NewTargetTable: when one to that target exists
  // whose type is NewJoinType or an untyped link, the condition is added to
  // it (and the link takes the type); otherwise a new join is appended.
  TJoin& AddJoin(TJoinType NewJoinType, TExpTokenPtr NextJoinToken, TSourceTable& NewTargetTable);
  // Every typed join's target gets this table's join order + 1, down the tree.
  void BumpJoinOrders();
  // Where ExistingJoin belongs in this table's list: after the last join
  // whose target it depends upon; 0 when none.
  size_t GetJoinPosition(const TJoin& ExistingJoin) const;
  // ANDs a condition into the conditions checked on each row of this table.
  void AddJoinScanTokens(TExpTokenPtr NextJoinToken);
  // The join of exactly that type to that target; nullptr when none.
  TJoin* GetJoin(TJoinType NewJoinType, const TSourceTable& NewTargetTable) const;
  bool IsJoinedTo(TJoinType NewJoinType, const TSourceTable& NewTargetTable) const {
    return GetJoin(NewJoinType, NewTargetTable) != nullptr;
  }
  // Frees the joins, the last first (their filters leave the target cursors).
  void FreeJoins() noexcept;

 private:
  TColumnScope* FOwner;
  TDataDirectory* FDataDirectory = nullptr;  // a use of it is held while set
  std::unique_ptr<TDataCursor> FDataCursor;
  std::unique_ptr<uint8_t[]> FCurRecordBuffer;
  uint16_t FRecordSize = 0;
  AnsiString FDirectoryName;
  AnsiString FTableName;
  AnsiString FAliasName;
};

// Orders of source tables for list sorting: ascending output order, or
// ascending join order; equal values compare equal.
bool OutputOrderLess(const TSourceTable* A, const TSourceTable* B);
bool JoinOrderLess(const TSourceTable* A, const TSourceTable* B);

// A list of table aliases ordered by the engine's name comparison
// (CompareTextAnsi: case ignored in the user's locale).
class TSourceAliasStringList {
 public:
  void Add(const AnsiString& Alias) { FItems.push_back(Alias); }
  void Sort();
  // Binary search over the whole (sorted) list. On a hit: true, and Index is
  // the first of the equal entries; else Index is where the alias belongs.
  bool Find(const AnsiString& Alias, size_t& Index) const;
  size_t Count() const { return FItems.size(); }
  const AnsiString& operator[](size_t Index) const { return FItems[Index]; }

 private:
  std::vector<AnsiString> FItems;
};

}  // namespace kelvor
