// TQueryRun: what a run of a prepared query keeps: the result or target
// cursor with the database it was opened in, the conditions placed for one
// run, the cost bookkeeping of the WHERE filters installed so far, and what
// the last run gave (open, rows, time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cursor/filters/rangerows.h"
#include "expressions/exptoken.h"
#include "sql/model/recycledblock.h"
#include "sql/model/resultcursor.h"

namespace kelvor {

class TDataCursor;
class TDataDirectory;
class TResultTableShape;
class TSourceTable;
class TResultField;
struct TFieldDefinition;

// The WHERE filters one run of a SELECT installed on its source table, kept
// for the next run of the prepared statement (see keptpushdown.h).
struct TKeptWhereFilters {
  // One filter: its cursor's handle, and its tree to know it again.
  struct TFilterRef {
    uint32_t Handle = 0;
    const TExpToken* Tree = nullptr;
  };
  // What a marker's value was when the filters were chosen.
  struct TParameterShape {
    uint8_t DataType = 0;
    uint8_t SubType = 0;
    uint8_t DataDecimals = 0;
    bool IsNull = false;
    int32_t DataSize = 0;
    bool operator==(const TParameterShape&) const = default;
  };

  bool Valid = false;
  TSourceTable* Table = nullptr;
  std::vector<TFilterRef> Filters;  // in the order they were installed
  std::vector<TParameterShape> Parameters;
  int64_t TotalWhereCost = 0;
  bool WhereCostSet = false;
  // This run reads the single filter's records from its key range (Range)
  // when the first row is read, the filter left switched off.
  bool RangePending = false;
  // No key range answers the filter's tree: the bit set serves every run.
  bool RangeRefused = false;
  TRangeRows Range;
  // The key range a count of the single filter's records found for its tree.
  TKeptChainRange Chain;
  // Set by a keep (KeepPushDown), the first writer of any of the above: while
  // unset everything is as made, and a reset need not make new ones.
  bool Used = false;
};

// The buffers a canned SELECT's row producer (TResultRows) works in, kept
// from one run to the next so that a run does not make them again; each run
// sizes and clears them anew.
struct TResultRowBuffers {
  // How a column that is not an expression is filled, planned at a run's
  // first row: Source set, the bytes copied straight from the source record.
  struct TColumnCopy {
    const TResultField* Column;
    TSourceTable* Source;
    const TFieldDefinition* SourceField;
    const TFieldDefinition* Result;
    // A value the field write takes as its bytes (not text, a flag or a
    // BLOB): written as such (WriteFieldBytes), without the general write.
    // A BLOB column (Result a BLOB) is read from the source's chain into
    // Blob and stored whole.
    bool Bytes = false;
  };
  std::vector<const TFieldDefinition*> Columns;
  std::vector<uint8_t> Row;
  std::vector<uint8_t> Second;
  std::vector<uint8_t> Value;
  std::vector<uint8_t> Blob;
  std::vector<TColumnCopy> Copies;
  TExpTokenPtr SourceColumn;
};

// The row buffers' memory a run leaves on its thread for the next run made
// there, emptied: a statement prepared for every run would otherwise
// allocate them anew each time. SourceColumn stays with its run; a buffer
// beyond kMaxBytes is given back to the heap. Keep is false in sanitizer
// builds (see recycledblock.h), so that a pointer kept into a finished run's
// buffers is still caught there. A run ended after its thread's objects
// were destroyed keeps nothing.
template <bool Keep = kKeepRecycledBlocks>
class TSpareRowBuffers {
 public:
  static constexpr size_t kMaxBytes = size_t{64} << 10;

  // Buffers (a new run's, empty) takes the thread's spare memory.
  static void Take(TResultRowBuffers& Buffers) noexcept {
    if constexpr (Keep) {
      if (!State().Closed) Swap(Buffers, Reaper().Spare);
    }
  }
  // Buffers (a finished run's) are emptied; their memory becomes the
  // thread's spare unless it holds some already or they grew too large.
  static void Give(TResultRowBuffers& Buffers) noexcept {
    Buffers.Columns.clear();
    Buffers.Row.clear();
    Buffers.Second.clear();
    Buffers.Value.clear();
    Buffers.Blob.clear();
    Buffers.Copies.clear();
    // A large BLOB value's room is not kept.
    if (Buffers.Blob.capacity() > kMaxBytes) std::vector<uint8_t>().swap(Buffers.Blob);
    if constexpr (Keep) {
      if (State().Closed) return;
      TResultRowBuffers& spare = Reaper().Spare;
      if (spare.Row.capacity() == 0 && Buffers.Row.capacity() <= kMaxBytes &&
          Buffers.Second.capacity() <= kMaxBytes)
        Swap(Buffers, spare);
    }
  }

 private:
  // Trivial, so readable until the thread's very end.
  struct TState {
    bool Closed = false;
  };
  struct TReaper {
    TResultRowBuffers Spare;
    TReaper() = default;
    TReaper(const TReaper&) = delete;
    TReaper& operator=(const TReaper&) = delete;
    ~TReaper() { State().Closed = true; }
  };
  static TState& State() noexcept {
    thread_local TState state;
    return state;
  }
  static TReaper& Reaper() noexcept {
    thread_local TReaper reaper;
    return reaper;
  }
  static void Swap(TResultRowBuffers& A, TResultRowBuffers& B) noexcept {
    A.Columns.swap(B.Columns);
    A.Row.swap(B.Row);
    A.Second.swap(B.Second);
    A.Value.swap(B.Value);
    A.Blob.swap(B.Blob);
    A.Copies.swap(B.Copies);
  }
};

class TQueryRun {
 public:
  TQueryRun();
  // Releases the result table.
  ~TQueryRun();
  TQueryRun(const TQueryRun&) = delete;
  TQueryRun& operator=(const TQueryRun&) = delete;

  // The result cursor of a SELECT, or the cursor of the table a definition
  // or maintenance statement works on; nullptr when none. Owned, except a
  // live result in place, which is the first source table's own cursor.
  TDataCursor* ResultTable() const { return FResultTable; }
  void SetResultTable(std::unique_ptr<TDataCursor> Cursor);
  void SetResultTableInPlace(TDataCursor& SourceCursor);
  // Frees an owned result cursor (never a source table's) and gives back
  // the result database. A temporary result table this run made (see
  // ResultShape) may stay with the in-memory database for the next
  // statement (TDataDirectory::KeepResultTable).
  void ReleaseResultTable() noexcept;
  // The maker of the rows a result made as read still lacks (see
  // TResultCursor), handed to the result cursor; nullptr drops it.
  void SetRowSupply(std::unique_ptr<TRowSupply> Supply) noexcept;

  // The database the query opened for its result or target table (a use of
  // it is held); given back after the result table is freed.
  TDataDirectory* ResultDataDirectory = nullptr;
  // IF EXISTS found the target table missing when the statement was
  // prepared: each run looks for it again (preparing anew) and does nothing
  // while it stays missing. Missing from a folder the session has no database
  // of, there is no target cursor and that folder's database stays unopened
  // (opening it makes its lock file).
  bool TargetMissing = false;

  bool IsOpen = false;  // a SELECT has produced its result
  double ExecutionTime = 0;
  int32_t RowsAffected = 0;
  // The percentage the run's row loops last reported to the abort-progress
  // callback: the filters' passes in between report it again.
  uint16_t ProgressPercent = 0;

  // Conditions placed for one run only, checked on every candidate row.
  TExpTokenPtr TempScanExpressionTokens;
  bool HasTempScanExpressions = false;
  // Cost bookkeeping of the WHERE filters installed in this run.
  bool WhereCostSet = false;
  int64_t TotalWhereCost = 0;
  // The last run's WHERE filters, when the next run may take them over.
  TKeptWhereFilters KeptWhere;
  TResultRowBuffers RowBuffers;
  // What the temporary result table was made from, when it may be kept.
  std::unique_ptr<TResultTableShape> ResultShape;
  // The result table was taken up emptied (see TDataDirectory::KeepResultTable)
  // and no run or caller has had it since: the first run need not empty it.
  bool ResultEmptied = false;
  // This run reads the driver in the ORDER BY's index order
  // (Prepared.OrderReadIndex), its joins in their declared order.
  bool ReadInOrder = false;

 private:
  void KeepResultTable() noexcept;

  TDataCursor* FResultTable = nullptr;
  std::unique_ptr<TDataCursor> FOwnedResultTable;
  // Made after the result cursor, dropped before it goes.
  std::unique_ptr<TRowSupply> FRowSupply;
};

}  // namespace kelvor
