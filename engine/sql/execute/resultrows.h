// The producers of a canned SELECT's result: each turns the candidate rows
// of the joined source tables into rows of the result table, one per kind
// of result (plain rows, one grouped row, grouped rows, distinct rows, the
// identity row), sharing the row assembly, the aggregate arithmetic and the
// TOP n handling. Grouping and duplicate removal look rows up through the
// result table's own indexes ("GroupBy", "Distinct"): one search per row.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "expressions/evaluate.h"
#include "sql/execute/candidaterows.h"
#include "sql/model/dataquery.h"

namespace kelvor {

class TDataCursor;

// Column values of a row of the query's result table (the record handed
// to the evaluator as its data): HAVING and the expressions over
// aggregates read the result columns by number.
class TResultRowFields final : public TExpFieldSource {
 public:
  explicit TResultRowFields(TDataCursor& Result) : FResult(Result) {}
  TFieldValueRef FieldValue(const void* Data, TExpToken& Field) override;

 private:
  TDataCursor& FResult;
  std::vector<uint8_t> FBlobValue;
};

// The record ID made at each physical record number of a driver. The first
// few thousand records are kept by number alone: a screen's worth of rows
// from the newest records of a large table must not cost memory (and a
// page fault per 4 KB) for every record before them. Past that a plain
// array by record number serves, cheaper per record than the map.
class TDriverRecordsMade {
 public:
  bool Made(int32_t Record, int32_t RecordID) const {
    if (!FDense.empty())
      return Record > 0 && static_cast<size_t>(Record) < FDense.size() &&
             FDense[static_cast<size_t>(Record)] == RecordID;
    const auto made = FSparse.find(Record);
    return made != FSparse.end() && made->second == RecordID;
  }
  void Mark(int32_t Record, int32_t RecordID) {
    if (Record <= 0) return;
    if (FDense.empty() && FSparse.size() < kSparseRecords) {
      FSparse[Record] = RecordID;
      return;
    }
    if (FDense.empty()) {
      for (const auto& [record, id] : FSparse) Place(record, id);
      FSparse = {};
    }
    Place(Record, RecordID);
  }

 private:
  static constexpr size_t kSparseRecords = 8192;

  void Place(int32_t Record, int32_t RecordID) {
    if (static_cast<size_t>(Record) >= FDense.size()) FDense.resize(static_cast<size_t>(Record) * 2 + 64, 0);
    FDense[static_cast<size_t>(Record)] = RecordID;
  }

  std::unordered_map<int32_t, int32_t> FSparse;
  std::vector<int32_t> FDense;  // 0: none made there
};

// Where the plain rows of a result made as read stopped: the driver's last
// row read (its key bounds the next chunk) and the driver's records whose
// rows are made, passed over when met again (a row that moved in the
// driver's index meanwhile is not made twice). A record is known by its
// place and its record ID together: a new row that took over the place of
// a deleted one already made is a row of its own.
struct TRowChunkState {
  bool Started = false;
  std::vector<uint8_t> LastDriverRow;
  TDriverRecordsMade DriverMade;
  int64_t RowsMade = 0;

  bool Made(int32_t Record, int32_t RecordID) const { return DriverMade.Made(Record, RecordID); }
  void Mark(int32_t Record, int32_t RecordID) { DriverMade.Mark(Record, RecordID); }
};

class TResultRows {
 public:
  TResultRows(TDataQuery& Query, TCandidateRows& Candidates);
  ~TResultRows();
  TResultRows(const TResultRows&) = delete;
  TResultRows& operator=(const TResultRows&) = delete;

  // Each answers false when the user stopped the run.
  bool GeneratePlainRows();
  // Plain rows read in the driver's index order (Run.ReadInOrder), whole
  // driver rows at a time until at least Limit rows are made (every row
  // left when negative), from where State says the last chunk stopped.
  // Answers whether rows remain.
  bool GeneratePlainRowChunk(TRowChunkState& State, int64_t Limit);
  // For plain rows made from the result's end (State: those made so far,
  // its LastDriverRow the driver row they begin at): reads the driver
  // against the result's order from those rows on until at least Limit
  // rows not made yet are seen, and leaves in Start the driver row where a
  // chunk of them begins. False when fewer are left: the chunk begins at
  // the result's start.
  bool FindEarlierChunkStart(const TRowChunkState& State, int64_t Limit, std::vector<uint8_t>& Start);
  // Makes, in the result's order, the rows from the order key of the driver
  // row Start (nullptr: the result's start) up to those made from the end
  // (to the end when none are), passing over the driver records made; every
  // row of an order key comes in one read, so a row made here never shares
  // its key with a row made before. State's LastDriverRow becomes Start.
  // Answers whether rows remain before them (Start was given).
  bool GeneratePlainRowsBefore(TRowChunkState& State, const uint8_t* Start);
  // Whether the driver's order index holds the ORDER BY's fields after its
  // bound ones (the key that ties rows in the result's order): the rows
  // can be made from the result's end.
  static bool OrderKeyInDriverIndex(const TDataQuery& Query);
  bool GenerateSingleGroupedRow();
  bool GenerateGroupedRows();
  bool GenerateDistinctRows();
  void GenerateIdentityRow();
  // Merges every UNION, INTERSECT and EXCEPT partner's result into this
  // query's result, in list order, through a "Merge" index on the row hash.
  void MergeResults();

  // Whether a joined run read in order (Run.ReadInOrder) reads the driver
  // within the one key its bound values give (see BoundDriverRow): then the
  // WHERE terms that bind them need no filter of their own.
  static bool DriverReadWithinBoundKey(const TDataQuery& Query);

  // The condition holds for the result row Row.
  bool HavingHolds(const uint8_t* Row);
  // Deletes rows from the end of the primary order until at most Count remain.
  void KeepFirstRows(int32_t Count);

 private:
  // Row: a driver record holding the values the WHERE condition binds its
  // order index's leading key fields to (Prepared.OrderReadBoundValues), for
  // a joined read; false when there are none, or one is NULL or not of its
  // field's type (the WHERE filter alone then narrows the read).
  bool BoundDriverRow(TDataCursor& Cursor, std::vector<uint8_t>& Row) const;
  // The driver read in its order index within its bound key (when one
  // holds) from the first Keys key fields of the driver row From to those
  // of To, each edge given in the result's order (nullptr: that edge of the
  // bound key); answers whether a range was set.
  bool SetDriverSpan(TDataCursor& Cursor, const uint8_t* From, const uint8_t* To, int32_t Keys);
  // The index key fields that tie rows in the result's order.
  int32_t OrderKeyFields() const;
  // The rows of whole driver rows from the first candidate on: those State
  // made passed over, the others made and marked once all their rows are
  // in, until at least Limit rows are made (every row when negative). Last
  // (if given) receives the driver row read last. Answers whether rows remain.
  bool MakeDriverRows(TRowChunkState& State, int64_t Limit, uint8_t* Last);
  // The common loop: each candidate that passes the scan conditions built
  // into FRow and handed to Step, until the row limit.
  template <class TStep>
  bool ForEachRow(TStep&& Step);
  bool RowLimitReached(int32_t Count) const;
  void BuildRow(uint8_t* Row);
  void FillResultRow(uint8_t* Row);
  // One column of the row through the source's field value and the field
  // write (conversions, text, BLOBs, COUNT).
  void FillResultColumn(const TResultField& Column, uint8_t* Row);
  void PlanColumnCopies();
  void EvaluateExpressionColumns(uint8_t* Row);
  void EvaluateAggregateExpressions(uint8_t* Row);
  // The result table's definition of its column ResultNum.
  const TFieldDefinition& ResultField(uint16_t ResultNum) const;
  // Writes Value (nullptr: NULL) into the result column ResultNum of Row as
  // the cursor's field write does: the result has no computed fields, so
  // nothing is calculated after it.
  void PutResultField(uint16_t ResultNum, uint8_t* Row, const void* Value);
  // Stores a value of type ValueType for Column by its calculation.
  void StoreValue(const TResultField& Column, uint8_t ValueType, uint16_t ValueSize, uint8_t ValueDecimals,
                  const uint8_t* Value, uint8_t* Row);
  void StoreBlobText(uint16_t FieldNum, uint8_t* Row, const void* Data, int32_t Size);
  void AccumulateRow(const uint8_t* NewRow, uint8_t* GroupRow);
  void FinishAverages(uint8_t* Row);
  void RunningSums();
  void FinishGroups();
  void SetCountsToZero(uint8_t* Row);
  void KeepTopRows(uint8_t* Row);
  // Grouped and distinct results: TOP n cut from the end once all rows are
  // in (the merge cuts instead when there are partners); the primary order.
  void KeepTopAfterRun();
  // Refresh: the cursor's view takes the row in (later searches must find it).
  void AppendRow(uint8_t* Row, bool SetHash, bool Refresh = false);
  void KeepSourceRecordID(uint8_t* Row);
  bool UsesOwnOrder() const;
  // A partner's row copied into FRow in this result's column types.
  void CopyPartnerRow(const TDataQuery& Partner, TDataCursor& PartnerResult, uint8_t* PartnerRow);
  void MergePartner(const TDataQuery& Partner);
  // Rows whose intersect mark is still NULL deleted; with ClearMarks the
  // marks of the rest set back to NULL.
  void FinishIntersect(bool ClearMarks);

  TDataQuery& FQuery;
  TCandidateRows& FCandidates;
  TDataCursor& FResult;
  TResultRowFields FResultFields;
  // The result table's column definitions by number (0 unused), looked up
  // once a run instead of for each value written.
  std::vector<const TFieldDefinition*>& FResultColumns;
  uint32_t FResultLocale = 0;
  std::vector<uint8_t>& FRow;
  std::vector<uint8_t>& FSecond;
  std::vector<uint8_t>& FValue;
  std::vector<uint8_t>& FBlob;  // a BLOB column's value on its way from the source
  bool FKeepRecordIDs = false;
  // Something after the run reads the rows' record hashes (a caller's copy
  // compared with the stored row, copies and streams, DISTINCT and merges):
  // appends store them.
  bool FRowHashesRead = true;
  // How FillResultRow fills each column that is not an expression, planned
  // at the first row (the source tables are open then): Source set, the
  // bytes copied straight from the source record; else FillResultColumn.
  using TColumnCopy = TResultRowBuffers::TColumnCopy;
  std::vector<TColumnCopy>& FCopies;
  bool FCopiesPlanned = false;
  TExpToken& FSourceColumn;  // stands for the source column a plain column reads
  bool FHasAggregateExpressions;
};

}  // namespace kelvor
