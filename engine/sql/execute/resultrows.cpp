// The producers of a canned SELECT's result (see resultrows.h).
#include "sql/execute/resultrows.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <functional>

#include "cursor/base/fieldvalues.h"
#include "cursor/base/recordbytes.h"
#include "cursor/blobs/blobbuffer.h"
#include "cursor/facade/datacursor.h"
#include "expressions/fieldconvert.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/errors.h"
#include "foundation/text/bcd.h"
#include "sql/joins/sourcerows.h"
#include "sql/optimizer/keptpushdown.h"
#include "sql/results/aggregates.h"

namespace kelvor {

namespace {

// Room for any value a result column holds apart from BLOBs (strings of up
// to 512 characters, BCD records, conversions to text).
constexpr size_t kValueRoom = 1024;

// Copies the bytes out instead of casting the pointer, because a value inside a record follows its
// one-byte flag and so may sit at an address unaligned for T. The caller must pick a T no wider
// than the stored value, since sizeof(T) bytes are read whatever the column's size.
template <class T>
T Load(const uint8_t* Buffer) {
  T value;
  std::memcpy(&value, Buffer, sizeof value);
  return value;
}

// A numeric value as a float (STDDEV works in floats).
double AsFloat(uint8_t DataType, const uint8_t* Value) {
  // Dates and times are read as their 32-bit integers, and a timestamp as the double it is stored
  // as. Types without a case, such as strings, give 0 and no error. A caller therefore has to hand
  // in the type the bytes really have, not the type it wants back.
  switch (DataType) {
    case fldSmallInt: return Load<int16_t>(Value);
    case fldWord: return Load<uint16_t>(Value);
    case fldInteger:
    case fldDate:
    case fldTime: return Load<int32_t>(Value);
    case fldLargeInt: return static_cast<double>(Load<int64_t>(Value));
    case fldFloat:
    case fldTimestamp: return Load<double>(Value);
    case fldBcd: {
      TBcd bcd;
      std::memcpy(&bcd, Value, sizeof bcd);
      // The currency value is a whole number of ten-thousandths, so 2.5 arrives as 25000 and the
      // division brings it back to 2.5. Digits past the fourth decimal do not survive this route.
      return static_cast<double>(BcdValueToCurrency(bcd)) / 10000.0;
    }
    default: return 0;
  }
}

// Anything but rcNone counts, so running sums and LIST columns are aggregates here too. An
// expression built over aggregates is told apart by IsAggregateExpression, which callers test
// separately.
bool IsAggregate(const TResultField& Column) { return Column.CalculationType != rcNone; }

// The result's primary index (the ORDER BY order) filled after the rows in
// one build from their sorted keys instead of a key insert per row, where
// nothing reads that order while the rows go in. Finish builds it; an error
// on the way out builds it too, so the table never lacks keys. Only a
// temporary result waits: a named one (SELECT INTO) keeps every key with its
// row, so a workstation that dies mid-run leaves a table whose rows all have
// their keys.
class TPrimaryKeysAfterRows {
 public:
  // Deferral needs all three conditions: the caller's wish, a table opened exclusively and a
  // temporary one. The release object is held only then, so for other results Finish has nothing
  // to build and the constructor leaves the key handling as it was.
  TPrimaryKeysAfterRows(TDataCursor& Result, bool Defer)
      : FFinish([&Result] { Result.FinishDeferredPrimaryKeys(); },
                Defer && Result.Exclusive() && Result.Temporary()) {
    if (FFinish.Held()) Result.DeferPrimaryKeys();
  }
  // Producers call this themselves before anything reads the primary order, such as the cut to the
  // TOP rows in KeepTopAfterRun. Leaving it to the destructor would build the keys only after that
  // read.
  void Finish() { FFinish.Release(); }

 private:
  // The stored function holds a reference to the result cursor, so the cursor must outlive this
  // object. The producers keep it as a local variable, which ends before the run's result table
  // does.
  TScopedRelease<std::function<void()>> FFinish;
};

}  // namespace

// ---- Result row values ------------------------------------------------------------------------

TFieldValueRef TResultRowFields::FieldValue(const void* Data, TExpToken& Field) {
  // Lets expressions read a result row as if it were a source: Data is the row buffer and the
  // token's FieldNumber a result field number, counted from 1. HavingHolds and
  // EvaluateAggregateExpressions evaluate through it, and AccumulateRow uses it to read LIST
  // values back.
  const auto* row = static_cast<const uint8_t*>(Data);
  if (row == nullptr || Field.FieldNumber == 0 || Field.FieldNumber > FResult.FieldCount()) return {nullptr, 0, true};
  const TFieldDefinition& field = FResult.GetFieldDefinition(Field.FieldNumber);
  // A field is a flag byte followed by its value, and a zero flag means NULL. With an offset of
  // 10, the flag is byte 10 and the value starts at byte 11, which is why the next line adds 1.
  if (row[field.Offset] == 0) return {nullptr, 0, true};
  if (field.DataType != fldBlob) return {row + field.Offset + 1, field.DataSize, false};
  // The BLOB lands in a buffer this object reuses, so the returned pointer holds only until the
  // next BLOB is read. AccumulateRow copies the text out for that reason. Other types point
  // straight into the row and live as long as it does.
  FResult.ReadBlobValue(field.FieldNum, row, FBlobValue, false);
  return {FBlobValue.data(), static_cast<int32_t>(FBlobValue.size()), false};
}

// ---- The producers -------------------------------------------------------------------------------

namespace {

// The run's buffers, sized and zeroed as new ones would be (their memory
// kept from the last run).
TResultRowBuffers& RunBuffers(TDataQuery& Query) {
  // The buffers belong to the query's run rather than to the producer, so running the statement
  // again reuses their memory. Both row buffers take the result's record size, which is read anew
  // each time because the table may be another one.
  TResultRowBuffers& buffers = Query.Run.RowBuffers;
  const size_t size = Query.ResultTable()->RecordSize();
  buffers.Row.assign(size, 0);
  buffers.Second.assign(size, 0);
  buffers.Value.assign(kValueRoom, 0);
  buffers.Copies.clear();
  // The token is made once and kept between runs. FillResultColumn and AccumulateRow set its field
  // number before each use, so nothing left in it from an earlier run is read.
  if (!buffers.SourceColumn) buffers.SourceColumn = TExpToken::Make(etFIELD, eoNOTDEFINED);
  return buffers;
}

}  // namespace

// Binds the producer to the run's buffers. The first use of them goes through RunBuffers, which
// sizes them and creates the SourceColumn token that a later initializer dereferences. Members are
// initialized in the order the class declares them, so FResultColumns has to stay declared ahead
// of FSourceColumn.
TResultRows::TResultRows(TDataQuery& Query, TCandidateRows& Candidates)
    : FQuery(Query),
      FCandidates(Candidates),
      FResult(*Query.ResultTable()),
      FResultFields(*Query.ResultTable()),
      FResultColumns(RunBuffers(Query).Columns),
      FRow(Query.Run.RowBuffers.Row),
      FSecond(Query.Run.RowBuffers.Second),
      FValue(Query.Run.RowBuffers.Value),
      FBlob(Query.Run.RowBuffers.Blob),
      FCopies(Query.Run.RowBuffers.Copies),
      FSourceColumn(*Query.Run.RowBuffers.SourceColumn),
      FHasAggregateExpressions(
          std::any_of(Query.Parsed.ResultFields.begin(), Query.Parsed.ResultFields.end(),
                      [](const auto& Column) { return Column->IsAggregateExpression; })) {
  FResultLocale = static_cast<uint32_t>(FResult.LocaleID());
  // A merge partner's, an IN sub-select's and an INSERT's SELECT's rows are
  // read by value only, within the statement; their hashes count only when
  // partners of their own merge into them through the hash.
  const bool internal = Query.Parsed.MergeType != mtNone || Query.Parsed.SubSelectType != stNone;
  // AppendRow consults this flag before having a hash computed. An internal result skips the work
  // unless partners merge into it or it has a table name. A plain SELECT keeps the flag set, and
  // the deferral below then decides when its hashes are computed.
  FRowHashesRead = !internal || !Query.MergeQueries.empty() || !Query.Parsed.ResultTableName.empty();
  // A temporary result read through its cursor: the cursor computes a row's
  // hash when something reads it. A named result and a merge target store
  // theirs (a merge finds rows by them), and so does a result whose rows a
  // server sends as bytes.
  FResult.SetRowHashesDeferred(!internal && Query.MergeQueries.empty() &&
                               Query.Parsed.ResultTableName.empty() &&
                               !Query.QueryStatement().StoreRowHashes());
  // Field numbers start at 1, so the vector has one slot more than there are fields and slot 0
  // stays null. A table of 5 fields gets 6 slots, and ResultField asserts that it never hands out
  // the empty one.
  FResultColumns.assign(size_t{FResult.FieldCount()} + 1u, nullptr);
  for (uint16_t number = 1; number <= FResult.FieldCount(); ++number) {
    FResultColumns[number] = &FResult.GetFieldDefinition(number);
    // A computed field would be skipped by the cursor's write.
    assert(FResultColumns[number]->ExpressionField == 0);
  }
}

// Undoes what a run may leave behind, also when an error ends it: the suppressed record
// identifiers are switched back on, and BLOBs still attached to the two row buffers are released.
// MergeResults clears FKeepRecordIDs once it has done the first part itself.
TResultRows::~TResultRows() {
  if (FKeepRecordIDs) FResult.SetSuppressRecordIDs(false);
  FResult.ReleaseRecordBlobs(FRow.data(), false);
  FResult.ReleaseRecordBlobs(FSecond.data(), false);
}

// A negative limit means none. MaxNumOfRows ends any run, but TOP may end it early only where the
// rows already come in their final order and number. With ORDER BY and no index for it, the last
// row read could belong first, and with grouping, DISTINCT, HAVING or merge partners the count of
// rows read says nothing about the rows kept.
bool TResultRows::RowLimitReached(int32_t Count) const {
  if (FQuery.MaxNumOfRows >= 0 && Count >= FQuery.MaxNumOfRows) return true;
  return FQuery.Parsed.TopRows >= 0 && FQuery.MergeQueries.empty() && FQuery.Parsed.HavingExpressionTokens == nullptr &&
         !FQuery.Parsed.GroupedResult && !FQuery.Parsed.DistinctResult &&
         (FQuery.Parsed.OrderByFields.empty() || FQuery.Prepared.OrderByExistingIndex) && Count >= FQuery.Parsed.TopRows;
}

template <class TStep>
bool TResultRows::ForEachRow(TStep&& Step) {
  // Drives the whole-result producers: each candidate that passes the scan conditions is built in
  // FRow and handed to Step. Returns false only when the run was aborted; stopping at a row limit
  // counts as completed. Step must be done with the row when it returns, because the next one is
  // built in the same buffer.
  int32_t count = 0;
  bool read = FCandidates.FirstCandidate();
  while (read) {
    if (!FCandidates.ReportProgress()) break;
    if (FCandidates.ScanPasses()) {
      // Tested after the scan conditions, so the run ends at the first passing row beyond the
      // limit. With TOP 3, the fourth passing candidate stops the loop before it is built, and a
      // limit of 0 stops at the first.
      if (RowLimitReached(count)) break;
      BuildRow(FRow.data());
      Step(FRow.data());
      ++count;
    }
    read = FCandidates.NextCandidate();
  }
  if (FCandidates.Aborted()) return false;
  FCandidates.FinishProgress();
  return !FCandidates.Aborted();
}

const TFieldDefinition& TResultRows::ResultField(uint16_t ResultNum) const {
  assert(ResultNum < FResultColumns.size() && FResultColumns[ResultNum] != nullptr);
  return *FResultColumns[ResultNum];
}

// Writes through the definition cached by the constructor rather than a lookup in the cursor,
// since this runs for each column of each row. A null Value stores NULL.
void TResultRows::PutResultField(uint16_t ResultNum, uint8_t* Row, const void* Value) {
  WriteFieldValue(ResultField(ResultNum), Row, Value, false, FResultLocale);
}

// The row is reset first, because columns that are not filled here, such as aggregate expressions,
// must not keep bytes of the row before. Source columns go in next, then expressions, which read
// the candidate's sources and not the row being built.
void TResultRows::BuildRow(uint8_t* Row) {
  FResult.InitRecord(Row);
  FillResultRow(Row);
  if (FQuery.Parsed.HasExpressions) EvaluateExpressionColumns(Row);
}

// Decides once per run how each source column gets into the row, so that FillResultRow need not
// repeat the type checks per row. Expression columns are left out, as EvaluateExpressionColumns
// fills them. A column that fits neither short way keeps a null Source and goes through
// FillResultColumn.
void TResultRows::PlanColumnCopies() {
  FCopies.clear();
  FCopies.reserve(FQuery.Parsed.ResultFields.size());
  for (const auto& column : FQuery.Parsed.ResultFields) {
    if (column->IsExpression || column->IsAggregateExpression) continue;
    TColumnCopy copy{column.get(), nullptr, nullptr, nullptr, false};
    TSourceTable* table = column->SourceTable;
    const TFieldDefinition& result = ResultField(column->ResultNum);
    // A plain column kept as read (the same type and size on both sides,
    // no BLOB) goes from the source record to the field write directly.
    const bool plain = column->CalculationType == rcNone && !column->CountAll && table != nullptr &&
                       table->IsOpen() && column->DataType == result.DataType &&
                       column->DataSize == result.DataSize && result.DataType != fldBlob;
    if (plain) {
      const TFieldDefinition* source = table->DataCursor()->GetPhysicalFieldDefinition(column->FieldNum);
      // The source's physical field is compared as well, since the direct way reads raw record
      // bytes. Flag and value must lie within the record: a 4-byte field at offset 20 needs a
      // record of at least 25 bytes.
      if (source != nullptr && source->DataType == column->DataType && source->DataSize == result.DataSize &&
          source->Offset + 1 + source->DataSize <= table->RecordSize()) {
        copy.Source = table;
        copy.SourceField = source;
        copy.Result = &result;
        // Strings, booleans and pseudo fields are excluded from the raw byte copy. FillResultRow
        // sends them through a write that knows the field's type.
        copy.Bytes = result.DataType != fldString && result.DataType != fldBoolean && !IsPseudoField(result);
      }
    }
    // A BLOB column kept as read: its value read from the source's chain
    // and stored whole, as FillResultColumn would, without looking the
    // source field up again for each row.
    const bool blob = column->CalculationType == rcNone && !column->CountAll && table != nullptr &&
                      table->IsOpen() && column->DataType == fldBlob && result.DataType == fldBlob;
    if (blob) {
      const TFieldDefinition* source = table->DataCursor()->GetPhysicalFieldDefinition(column->FieldNum);
      if (source != nullptr && source->DataType == fldBlob &&
          source->Offset + 1 + source->DataSize <= table->RecordSize()) {
        copy.Source = table;
        copy.SourceField = source;
        copy.Result = &result;
      }
    }
    FCopies.push_back(copy);
  }
  FCopiesPlanned = true;
}

void TResultRows::FillResultRow(uint8_t* Row) {
  if (!FCopiesPlanned) PlanColumnCopies();
  for (const TColumnCopy& copy : FCopies) {
    // A source without a current record buffer is handled like a column without a short way:
    // FillResultColumn asks the candidate's field source for the value, which may be NULL.
    const uint8_t* record = copy.Source != nullptr ? copy.Source->CurRecordBuffer() : nullptr;
    if (record == nullptr) {
      FillResultColumn(*copy.Column, Row);
      continue;
    }
    const uint8_t* field = record + copy.SourceField->Offset;
    const uint8_t* value = field[0] == 0 ? nullptr : field + 1;
    if (copy.Result->DataType == fldBlob) {
      // A NULL BLOB is written as NULL and never opened. Otherwise a new BLOB is made in the
      // result from the bytes read, so the result row does not refer to the source's chain.
      if (value == nullptr) {
        WriteFieldValue(*copy.Result, Row, nullptr, false, FResultLocale);
        continue;
      }
      copy.Source->DataCursor()->ReadBlobValue(copy.SourceField->FieldNum, record, FBlob, true);
      StoreBlobText(copy.Column->ResultNum, Row, FBlob.data(), static_cast<int32_t>(FBlob.size()));
      continue;
    }
    // The write is picked from cheap to general: raw bytes where the plan allows them, a text
    // write for strings whose column has no character case setting, and the full field write for
    // the rest. A null value is accepted by the first and the last, so the text write tests for it
    // beforehand.
    if (copy.Bytes) {
      WriteFieldBytes(*copy.Result, Row, value);
    } else if (value != nullptr && copy.Result->DataType == fldString && copy.Result->CharCase == 0 &&
               copy.Result->DataSize > 0 && !IsPseudoField(*copy.Result)) {
      WriteUncasedText(*copy.Result, Row, reinterpret_cast<const char*>(value));
    } else {
      WriteFieldValue(*copy.Result, Row, value, false, FResultLocale);
    }
  }
}

void TResultRows::FillResultColumn(const TResultField& Column, uint8_t* Row) {
  // The general way for a source column: the shared token is pointed at the column and the
  // candidate's field source reads it. BLOBs, counts and values that need converting are all
  // handled from here, which makes it the reference for what the short ways in FillResultRow must
  // produce.
  FSourceColumn.DataSource = Column.SourceTable;
  FSourceColumn.FieldNumber = Column.FieldNum;
  TFieldValueRef value = FCandidates.Fields().FieldValue(nullptr, FSourceColumn);
  if (Column.CountAll) {
    // COUNT(*) counts every row, its stand-in column blank or not.
    StoreValue(Column, fldInteger, 4, 0, nullptr, Row);
    return;
  }
  if (value.IsNull) {
    // COUNT of a blank value counts 0, so that no count is ever NULL.
    if (Column.CalculationType == rcCount) {
      const int32_t zero = 0;
      PutResultField(Column.ResultNum, Row, &zero);
    } else {
      PutResultField(Column.ResultNum, Row, nullptr);
    }
    return;
  }
  const uint8_t sourceType = Column.DataType;
  const uint8_t resultType = ResultField(Column.ResultNum).DataType;
  // BLOBs never reach the conversion below. A BLOB result takes the bytes as a new BLOB, and a
  // BLOB source under COUNT needs only its 1. In the remaining case nothing is written, and the
  // field stays as InitRecord left it.
  if (sourceType == fldBlob || resultType == fldBlob) {
    if (resultType == fldBlob) {
      // Text values go in up to their terminating zero.
      int32_t size = value.Size;
      // A string field is padded to its full size, so the length comes from the terminating zero:
      // "abc" in a 21-byte field stores 3 bytes. The search stops at the value's size, as a full
      // field may have no zero.
      if (sourceType == fldString) size = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(value.Data), size));
      StoreBlobText(Column.ResultNum, Row, value.Data, size);
    } else if (Column.CalculationType == rcCount) {
      StoreValue(Column, fldInteger, 4, 0, nullptr, Row);
    }
    return;
  }
  StoreValue(Column, sourceType, Column.DataSize, Column.DataDecimals, value.Data, Row);
}

void TResultRows::EvaluateExpressionColumns(uint8_t* Row) {
  // Expressions here read the current candidate, and sub-selects are available to them.
  // Expressions over aggregates are skipped, because their inputs exist only once the rows are
  // folded; EvaluateAggregateExpressions computes those from the result row.
  TEvaluationContext context;
  context.Data = &FQuery;
  context.FieldSource = &FCandidates.Fields();
  context.SubSelects = FCandidates.SubSelects();
  context.LocaleID = static_cast<uint32_t>(FQuery.Parsed.LocaleID);
  for (const auto& column : FQuery.Parsed.ResultFields) {
    if (!column->IsExpression || column->IsAggregateExpression) continue;
    TExpToken* tree = column->ExpressionTokens.get();
    // An aggregate over an expression folds the expression's value.
    if (IsAggregate(*column) && tree->ArgumentAt(0) != nullptr) tree = tree->ArgumentAt(0);
    EvaluateExpression(*tree, context);
    const uint8_t resultType = FResult.GetFieldDefinition(column->ResultNum).DataType;
    if (tree->IsNull) {
      if (column->CalculationType == rcCount) {
        const int32_t zero = 0;
        FResult.PutField(column->ResultNum, Row, &zero);
      } else {
        FResult.PutField(column->ResultNum, Row, nullptr);
      }
      continue;
    }
    if (resultType == fldBlob) {
      int32_t size = tree->DataSize();
      if (tree->DataType == fldString || tree->DataType == fldBlob) {
        // Text and BLOB results vary in length, so the size is that of the actual string and not
        // the token's declared one. The limit on the next line keeps the store within the token's
        // value buffer.
        size = static_cast<int32_t>(tree->StringValue().size());
      }
      StoreBlobText(column->ResultNum, Row, tree->Value(), std::min(size, tree->ValueBufferSize()));
      continue;
    }
    StoreValue(*column, tree->DataType, static_cast<uint16_t>(std::min(tree->DataSize(), 512)), tree->DataDecimals,
               tree->Value(), Row);
  }
}

void TResultRows::StoreValue(const TResultField& Column, uint8_t ValueType, uint16_t ValueSize,
                             uint8_t ValueDecimals, const uint8_t* Value, uint8_t* Row) {
  // Writes one row's contribution to a column, in the form AccumulateRow can fold. COUNT writes 1,
  // STDDEV writes three fields, AVG writes the value and a count of 1, and the others write the
  // value itself. A group of a single row is therefore already complete apart from FinishAverages.
  const TFieldDefinition& result = ResultField(Column.ResultNum);
  switch (Column.CalculationType) {
    case rcCount: {
      const int32_t one = 1;
      std::memset(FValue.data(), 0, 8);
      std::memcpy(FValue.data(), &one, sizeof one);
      ConvertFieldValue(fldInteger, 4, 0, result.DataType, result.DataSize, result.DataDecimals, FValue.data());
      PutResultField(Column.ResultNum, Row, FValue.data());
      return;
    }
    case rcStdDev: {
      const double value = AsFloat(ValueType, Value);
      const double square = value * value;
      const int32_t one = 1;
      // STDDEV keeps the square in the result column itself and the value and count in two helper
      // columns. For the values 2 and 4 the folded fields become 20, 6 and 2, which is all
      // FinishAverages needs to compute the deviation without reading the rows again.
      PutResultField(Column.ResultNum, Row, &square);
      PutResultField(Column.SumNum, Row, &value);
      PutResultField(Column.CountNum, Row, &one);
      return;
    }
    default: break;
  }
  // Kept as read: the source's bytes go in as they are (a field write reads
  // no more than the column's size). Plain columns of every row come here.
  if (Value != nullptr && ValueType == result.DataType && ValueSize == result.DataSize &&
      Column.CalculationType != rcAvg) {
    PutResultField(Column.ResultNum, Row, Value);
    return;
  }
  // Widened (SUM, AVG) or converted, in the result column's type.
  std::memset(FValue.data(), 0, FValue.size());
  // The buffer is zeroed first because conversion happens in place and the result may be wider
  // than the source, so leftovers of the previous value must not show through.
  std::memcpy(FValue.data(), Value, std::min<size_t>(ValueSize, FValue.size()));
  if (ValueType != result.DataType || ValueSize != result.DataSize) {
    ConvertFieldValue(ValueType, ValueSize, ValueDecimals, result.DataType, result.DataSize, result.DataDecimals,
                      FValue.data());
  }
  PutResultField(Column.ResultNum, Row, FValue.data());
  if (Column.CalculationType == rcAvg) {
    const int32_t one = 1;
    PutResultField(Column.CountNum, Row, &one);
  }
}

// The new BLOB belongs to the row buffer until the row is appended. A producer that drops or folds
// the row instead has to call ReleaseRecordBlobs on it, as the grouped and DISTINCT producers do.
void TResultRows::StoreBlobText(uint16_t FieldNum, uint8_t* Row, const void* Data, int32_t Size) {
  FResult.PutNewBlob(FieldNum, Row, Data, Size);
}

void TResultRows::EvaluateAggregateExpressions(uint8_t* Row) {
  // Data is the result row itself, so a column such as SUM(a) / COUNT(b) reads the folded values
  // of its own group. It must run after FinishAverages, or an expression over an AVG would see the
  // total in place of the average.
  TEvaluationContext context;
  context.Data = Row;
  context.FieldSource = &FResultFields;
  context.LocaleID = static_cast<uint32_t>(FQuery.Parsed.LocaleID);
  for (const auto& column : FQuery.Parsed.ResultFields) {
    if (!column->IsAggregateExpression) continue;
    TExpToken& tree = *column->ExpressionTokens;
    EvaluateExpression(tree, context);
    const TFieldDefinition& result = FResult.GetFieldDefinition(column->ResultNum);
    if (tree.IsNull) {
      FResult.PutField(column->ResultNum, Row, nullptr);
    } else if (result.DataType == fldBlob) {
      const bool text = tree.DataType == fldString || tree.DataType == fldBlob;
      const int32_t size = text ? static_cast<int32_t>(tree.StringValue().size()) : tree.DataSize();
      StoreBlobText(column->ResultNum, Row, tree.Value(), std::min(size, tree.ValueBufferSize()));
    } else {
      std::memset(FValue.data(), 0, FValue.size());
      std::memcpy(FValue.data(), tree.Value(), std::min<size_t>(std::max(tree.DataSize(), 0), FValue.size()));
      if (tree.DataType != result.DataType) {
        ConvertFieldValue(tree.DataType, static_cast<uint16_t>(std::min(tree.DataSize(), 512)), tree.DataDecimals,
                          result.DataType, result.DataSize, result.DataDecimals, FValue.data());
      }
      FResult.PutField(column->ResultNum, Row, FValue.data());
    }
  }
}

// ---- Aggregate arithmetic ----------------------------------------------------------------------------

void TResultRows::AccumulateRow(const uint8_t* NewRow, uint8_t* GroupRow) {
  // Folds one freshly built row into its group's row, column by column. Blank new values are
  // skipped, so NULLs change neither totals nor the counts behind averages. Columns over
  // aggregates are left alone, as they are computed once at the end. The caller still has to
  // release the new row's BLOBs.
  std::vector<uint8_t> existing(kValueRoom);
  for (const auto& column : FQuery.Parsed.ResultFields) {
    if (!IsAggregate(*column) || column->IsAggregateExpression) continue;
    const uint16_t number = column->ResultNum;
    const TFieldDefinition& result = FResult.GetFieldDefinition(number);
    bool newBlank = false;
    if (column->CalculationType == rcList) {
      if (result.DataType != fldBlob || NewRow[result.Offset] == 0) continue;
      // The new value: the row's own BLOB, read back.
      TFieldValueRef value = FResultFields.FieldValue(
          NewRow, *[&]() -> TExpToken* {
            FSourceColumn.FieldNumber = number;
            return &FSourceColumn;
          }());
      // Copied because the value lives in the field source's reused buffer, and the group's BLOB
      // is opened on the same table before the text is written.
      std::vector<uint8_t> text(value.Data, value.Data + value.Size);
      int32_t size = 0;
      FResult.OpenBlob(number, GroupRow, bmReadWrite, size, {.SystemBlob = true});
      const AnsiString& separator = column->ListSeparator;
      // The separator goes in only when the group already has a value, so a list never starts with
      // one. With "a" stored and ", " as separator, it is written at position 1 and "b" at
      // position 3, giving "a, b". A blank new value has left the loop earlier and adds no
      // separator.
      if (GroupRow[result.Offset] != 0 || size > 0) {
        FResult.PutBlob(number, GroupRow, size, separator.data(), static_cast<int32_t>(separator.size()), false);
        size += static_cast<int32_t>(separator.size());
      }
      if (!text.empty()) FResult.PutBlob(number, GroupRow, size, text.data(), static_cast<int32_t>(text.size()), false);
      continue;
    }
    std::memset(FValue.data(), 0, FValue.size());
    FResult.GetField(number, NewRow, FValue.data(), newBlank);
    if (newBlank) continue;
    bool groupBlank = false;
    std::fill(existing.begin(), existing.end(), 0);
    FResult.GetField(number, GroupRow, existing.data(), groupBlank);
    if (column->CalculationType == rcCount) {
      // Each row counts 0 (a blank value) or 1.
      const int64_t sum = (groupBlank ? 0 : static_cast<int64_t>(AsFloat(result.DataType, existing.data()))) +
                          static_cast<int64_t>(AsFloat(result.DataType, FValue.data()));
      std::memset(existing.data(), 0, 16);
      std::memcpy(existing.data(), &sum, sizeof sum);
      ConvertFieldValue(fldLargeInt, 8, 0, result.DataType, result.DataSize, result.DataDecimals, existing.data());
    } else {
      FQuery.AccumulateAggregate(column->CalculationType, result.DataType, groupBlank, existing.data(),
                                 FValue.data(), column->ResultDataDecimals);
    }
    FResult.PutField(number, GroupRow, existing.data());
    if (column->CalculationType == rcAvg || column->CalculationType == rcStdDev) {
      bool blank = false;
      int32_t count = 0;
      FResult.GetField(column->CountNum, GroupRow, &count, blank);
      // One is added rather than the new row's own count, since the new row stands for exactly one
      // value, and blank ones were skipped above.
      ++count;
      FResult.PutField(column->CountNum, GroupRow, &count);
    }
    if (column->CalculationType == rcStdDev) {
      bool blank = false;
      double sum = 0;
      double add = 0;
      FResult.GetField(column->SumNum, GroupRow, &sum, blank);
      FResult.GetField(column->SumNum, NewRow, &add, blank);
      // The squares were folded with the result column by AccumulateAggregate; this adds the plain
      // values, the second total STDDEV needs.
      sum += add;
      FResult.PutField(column->SumNum, GroupRow, &sum);
    }
  }
}

void TResultRows::FinishAverages(uint8_t* Row) {
  // Turns totals into averages and deviations in place. It may run only once per row, as the total
  // is overwritten: for 2 and 4, FinishAverage gets 6 with a count of 2, and a second pass would
  // take the average for a total. Columns whose total is NULL stay NULL.
  for (const auto& column : FQuery.Parsed.ResultFields) {
    if (column->CalculationType != rcAvg && column->CalculationType != rcStdDev) continue;
    const TFieldDefinition& result = FResult.GetFieldDefinition(column->ResultNum);
    bool blank = false;
    std::memset(FValue.data(), 0, FValue.size());
    FResult.GetField(column->ResultNum, Row, FValue.data(), blank);
    if (blank) continue;
    int32_t count = 0;
    bool countBlank = false;
    FResult.GetField(column->CountNum, Row, &count, countBlank);
    if (column->CalculationType == rcAvg) {
      FinishAverage(result.DataType, FValue.data(), count, column->ResultDataDecimals);
      FResult.PutField(column->ResultNum, Row, FValue.data());
    } else {
      double sum = 0;
      bool sumBlank = false;
      FResult.GetField(column->SumNum, Row, &sum, sumBlank);
      const double deviation = FinishStdDev(sum, Load<double>(FValue.data()), count);
      FResult.PutField(column->ResultNum, Row, &deviation);
    }
  }
}

// For a result over no rows at all: COUNT must show 0, while SUM, MIN and the like keep what
// InitRecord gave them. Count columns may have any numeric type, hence the conversion of a plain
// integer zero.
void TResultRows::SetCountsToZero(uint8_t* Row) {
  for (const auto& column : FQuery.Parsed.ResultFields) {
    if (column->CalculationType != rcCount || column->IsAggregateExpression) continue;
    const TFieldDefinition& result = FResult.GetFieldDefinition(column->ResultNum);
    std::memset(FValue.data(), 0, 16);
    ConvertFieldValue(fldInteger, 4, 0, result.DataType, result.DataSize, result.DataDecimals, FValue.data());
    FResult.PutField(column->ResultNum, Row, FValue.data());
  }
}

void TResultRows::RunningSums() {
  // Turns each group's sum into the sum of all groups so far, in primary index order, the order
  // the result is read in. Sums of 10, 5 and 7 become 10, 15 and 22. FSecond carries the running
  // total, so it must not be used for anything else during the walk.
  FResult.ForceRefresh();
  FResult.SetIndexPos(0);
  FResult.SetToBegin();
  bool first = true;
  std::vector<uint8_t> total(kValueRoom);
  while (FResult.GetNextRecord(FRow.data()) == 0) {
    // The first row's sums are already its running sums, so it is only copied as the starting
    // total and not written back.
    if (first) {
      std::memcpy(FSecond.data(), FRow.data(), FRow.size());
      first = false;
      continue;
    }
    FResult.GetCurrentRecord(FRow.data(), true);
    for (const auto& column : FQuery.Parsed.ResultFields) {
      if (column->CalculationType != rcRunSum) continue;
      const TFieldDefinition& result = FResult.GetFieldDefinition(column->ResultNum);
      bool blank = false;
      bool totalBlank = false;
      std::memset(FValue.data(), 0, FValue.size());
      std::fill(total.begin(), total.end(), 0);
      FResult.GetField(column->ResultNum, FRow.data(), FValue.data(), blank);
      FResult.GetField(column->ResultNum, FSecond.data(), total.data(), totalBlank);
      if (!blank) FQuery.AccumulateAggregate(rcSum, result.DataType, totalBlank, total.data(), FValue.data(),
                                             column->ResultDataDecimals);
      // A blank group shows the total reached so far: 10, NULL, 7 becomes 10, 10, 17. The column
      // stays NULL only while no value has come yet.
      if (!blank || !totalBlank) {
        FResult.PutField(column->ResultNum, FSecond.data(), total.data());
        FResult.PutField(column->ResultNum, FRow.data(), total.data());
      }
    }
    FResult.ModifyRecord(FRow.data(), {.RefreshFilter = false, .SkipKeyChecks = true});
  }
}

void TResultRows::FinishGroups() {
  // The order of steps matters: running sums first, then averages, then expressions over them, and
  // HAVING last, since its condition may refer to any of these finished values.
  if (FQuery.Parsed.HasRunSums) RunningSums();
  FResult.ForceRefresh();
  // The walk that changes rows goes over the "GroupBy" index, whose order does not depend on the
  // averages being rewritten. In the primary order, a row whose ORDER BY column is an average
  // could move while the walk is under way.
  FResult.SetIndexName("GroupBy");
  const bool finish = FQuery.Parsed.HasAvgs || FQuery.Parsed.HasStdDevs || FHasAggregateExpressions;
  if (finish) {
    FResult.SetToBegin();
    while (FResult.GetNextRecord(FRow.data()) == 0) {
      FResult.GetCurrentRecord(FRow.data(), true);
      FinishAverages(FRow.data());
      EvaluateAggregateExpressions(FRow.data());
      FResult.ModifyRecord(FRow.data(), {.RefreshFilter = false, .SkipKeyChecks = true});
    }
  }
  if (FQuery.Parsed.HavingExpressionTokens != nullptr) {
    // Backwards: a delete leaves the cursor on the row after the deleted one.
    FResult.SetToEnd();
    while (FResult.GetPriorRecord(FRow.data()) == 0) {
      if (!HavingHolds(FRow.data())) FResult.DeleteRecord(FRow.data(), true);
    }
  }
}

bool TResultRows::HavingHolds(const uint8_t* Row) {
  // HAVING is evaluated on the finished result row. A NULL outcome drops the group just as false
  // does, so HAVING SUM(x) > 5 removes a group whose sum is NULL.
  TEvaluationContext context;
  context.Data = Row;
  context.FieldSource = &FResultFields;
  context.LocaleID = static_cast<uint32_t>(FQuery.Parsed.LocaleID);
  TExpToken& having = *FQuery.Parsed.HavingExpressionTokens;
  EvaluateExpression(having, context);
  return !having.IsNull && having.ValueAs<uint16_t>() != 0;
}

// ---- Writing rows -----------------------------------------------------------------------------------

void TResultRows::AppendRow(uint8_t* Row, bool SetHash, bool Refresh) {
  // The hash is computed only when the caller asks for it and something will read it.
  // GenerateDistinctRows and the UNION merge pass false because they have already put the hash
  // into the row for their search.
  FResult.AppendRecord(Row, {.RefreshFilter = Refresh,
                             .SetRecordHash = SetHash && FRowHashesRead,
                             .SkipKeyChecks = true,
                             .SkipAutoInc = true});
}

void TResultRows::KeepSourceRecordID(uint8_t* Row) {
  // Copies the identifier of the single source's current record, so it has to be called while the
  // candidate is still current. FKeepRecordIDs is set by the producer beforehand, together with
  // the cursor's suppression of identifiers of its own.
  if (FKeepRecordIDs) PutRecordID(Row, GetRecordID(FQuery.MasterSourceTable()->CurRecordBuffer()));
}

bool TResultRows::UsesOwnOrder() const {
  // True where TOP has to choose among all rows: an ORDER BY exists and no existing index delivers
  // it. With merge partners it is false, because the partners' rows take part in the choice and
  // MergeResults makes the cut.
  return FQuery.Parsed.TopRows >= 0 && FQuery.MergeQueries.empty() && !FQuery.Prepared.OrderByExistingIndex &&
         !FQuery.Parsed.OrderByFields.empty();
}

void TResultRows::KeepFirstRows(int32_t Count) {
  FResult.ForceRefresh();
  FResult.SetIndexPos(0);
  // Removes rows from the end of the primary order until Count remain: 12 rows with a Count of 10
  // lose the 12th and then the 11th. A Count of 0 empties the table. FSecond is overwritten, so a
  // caller must not have a row waiting there.
  while (FResult.RecordCount() > Count) {
    FResult.SetToEnd();
    if (FResult.GetPriorRecord(FSecond.data()) != 0) break;
    FResult.DeleteRecord(FSecond.data(), true);
  }
}

void TResultRows::KeepTopAfterRun() {
  // With partners still to merge, TOP must wait, since their rows may displace these; MergeResults
  // cuts afterwards. Either way the result is left on its primary index.
  if (FQuery.Parsed.TopRows >= 0 && FQuery.MergeQueries.empty()) {
    KeepFirstRows(FQuery.Parsed.TopRows);
  } else {
    FResult.SetIndexPos(0);
  }
}

void TResultRows::KeepTopRows(uint8_t* Row) {
  // Keeps at most TOP rows in the result while the run goes on, so the table stays small however
  // many candidates there are. With TOP 3 holding 10, 20 and 30, a 15 goes in second and 30 is
  // deleted. The index in use before is restored at the end.
  const uint8_t previous = FResult.IndexPos();
  FResult.ForceRefresh();
  FResult.SetIndexPos(0);
  // Until the table is full, rows go in without a search. With TOP 0 neither branch applies and
  // nothing is stored.
  if (FResult.RecordCount() < FQuery.Parsed.TopRows) {
    AppendRow(Row, true);
  } else if (FQuery.Parsed.TopRows > 0) {
    // The row's place among the kept rows (nearest search on the ORDER BY
    // columns); a row past the last kept one goes in and out again.
    FResult.Find(false, Row, static_cast<int32_t>(FQuery.Parsed.OrderByFields.size()), true, 0, nullptr);
    if (FResult.RecordNumber() <= FQuery.Parsed.TopRows) {
      AppendRow(Row, true);
      KeepFirstRows(FQuery.Parsed.TopRows);
    }
  }
  FResult.SetIndexPos(previous);
}

bool TResultRows::DriverReadWithinBoundKey(const TDataQuery& Query) {
  // Tells whether the driver's ordered read can be confined to one key, as when an equality fixes
  // the index's leading columns. It needs a join read in order and a value for each bound field.
  const TPreparedPlan& prepared = Query.Prepared;
  if (!Query.Run.ReadInOrder || !Query.Parsed.JoinedResult ||
      prepared.OrderReadBoundValues.size() != prepared.OrderReadBoundFields || prepared.OrderReadBoundFields == 0) {
    return false;
  }
  const TDataCursor& cursor = *Query.MasterSourceTable()->DataCursor();
  const TIndexDefinition& index = cursor.GetIndexDefinition(prepared.OrderReadIndexPos);
  for (uint8_t i = 0; i < prepared.OrderReadBoundFields; ++i) {
    const TExpToken& value = *prepared.OrderReadBoundValues[i];
    // Types must match exactly, because BoundDriverRow puts the value's bytes into the key field
    // without conversion. A NULL or invalid value, or another type, means the read is simply not
    // confined.
    if (value.IsNull || value.InvalidValue || value.DataType != cursor.GetFieldDefinition(index.KeyFields[i]).DataType)
      return false;
  }
  return true;
}

bool TResultRows::BoundDriverRow(TDataCursor& Cursor, std::vector<uint8_t>& Row) const {
  // Builds a driver record with only the bound key fields set, for use as a range limit. Returns
  // false and leaves Row alone when the read is not bounded, so callers must test the result
  // before using the row.
  if (!DriverReadWithinBoundKey(FQuery)) return false;
  const TPreparedPlan& prepared = FQuery.Prepared;
  const TIndexDefinition& index = Cursor.GetIndexDefinition(prepared.OrderReadIndexPos);
  Row.assign(Cursor.RecordSize(), 0);
  Cursor.InitRecord(Row.data());
  for (uint8_t i = 0; i < prepared.OrderReadBoundFields; ++i) {
    Cursor.PutField(index.KeyFields[i], Row.data(), prepared.OrderReadBoundValues[i]->Value());
  }
  return true;
}

bool TResultRows::GeneratePlainRows() {
  // Source identifiers can be carried over only from a single source, as a joined row has several,
  // and only when the result's primary index is the automatic one.
  FKeepRecordIDs = FResult.AutoPrimaryIndex() && FQuery.Parsed.SourceTables.size() == 1;
  FResult.SetSuppressRecordIDs(FKeepRecordIDs);
  // The driver's order has to be set before the first candidate is read. Where a read in order is
  // planned too, the next line's index takes its place.
  if (FQuery.Prepared.OrderByExistingIndex) FQuery.MasterSourceTable()->DataCursor()->SetIndexPos(FQuery.Prepared.OrderByIndexPos);
  if (FQuery.Run.ReadInOrder) FQuery.MasterSourceTable()->DataCursor()->SetIndexPos(FQuery.Prepared.OrderReadIndexPos);
  // A joined read in order within a bound key walks that key's range alone
  // (its WHERE filter's records may be too many for a list of their keys).
  TDataCursor& driver = *FQuery.MasterSourceTable()->DataCursor();
  std::vector<uint8_t> boundRow;
  const bool bounded = BoundDriverRow(driver, boundRow);
  const int32_t boundKeys = FQuery.Prepared.OrderReadBoundFields;
  if (bounded) driver.SetRange(false, boundRow.data(), boundKeys, boundRow.data(), boundKeys);
  // Held only when a range was set. The driver is the query's own source cursor, so the range must
  // also go when an error leaves this method, or later reads would see only part of the table.
  TScopedRelease unbound([&driver] { driver.ResetRange(); }, bounded);
  const bool keepTop = UsesOwnOrder();
  // TOP's own order searches the kept rows; otherwise nothing reads them
  // before the run ends.
  TPrimaryKeysAfterRows keysAfter(FResult, !keepTop);
  const bool completed = ForEachRow([&](uint8_t* Row) {
    KeepSourceRecordID(Row);
    if (keepTop) {
      KeepTopRows(Row);
    } else {
      AppendRow(Row, true);
    }
  });
  keysAfter.Finish();
  unbound.Release();
  return completed;
}

bool TResultRows::SetDriverSpan(TDataCursor& Cursor, const uint8_t* From, const uint8_t* To, int32_t Keys) {
  // Confines the driver to the span from From to To, both given in the order of the result, and a
  // missing end falls back on the bound key. With customer 7 bound and only To given, the span
  // runs from the start of customer 7 to that row. The two ends may therefore have different
  // numbers of key fields.
  std::vector<uint8_t> boundRow;
  const bool bounded = BoundDriverRow(Cursor, boundRow);
  // False means no range was set and the whole index is read; callers pass the answer to their
  // release object, so that they reset only a range of their own.
  if (!bounded && From == nullptr && To == nullptr) return false;
  const uint8_t* bound = bounded ? boundRow.data() : nullptr;
  const int32_t boundKeys = bounded ? FQuery.Prepared.OrderReadBoundFields : 0;
  const uint8_t* from = From != nullptr ? From : bound;
  const int32_t fromKeys = From != nullptr ? Keys : boundKeys;
  const uint8_t* to = To != nullptr ? To : bound;
  const int32_t toKeys = To != nullptr ? Keys : boundKeys;
  // The range runs in the index's order: backward, the result's first rows
  // are at its high end.
  if (FQuery.Prepared.OrderReadBackward) {
    Cursor.SetRange(false, to, toKeys, from, fromKeys);
  } else {
    Cursor.SetRange(false, from, fromKeys, to, toKeys);
  }
  return true;
}

int32_t TResultRows::OrderKeyFields() const {
  // The bound fields lead the index and the ORDER BY fields follow them, so one bound field and
  // two ORDER BY fields make a prefix of 3.
  return FQuery.Prepared.OrderReadBoundFields + static_cast<int32_t>(FQuery.Parsed.OrderByFields.size());
}

bool TResultRows::OrderKeyInDriverIndex(const TDataQuery& Query) {
  const TPreparedPlan& prepared = Query.Prepared;
  if (!Query.Run.ReadInOrder || Query.Parsed.OrderByFields.empty()) return false;
  const TIndexDefinition& index =
      Query.MasterSourceTable()->DataCursor()->GetIndexDefinition(prepared.OrderReadIndexPos);
  // The index must contain the whole order prefix, otherwise OrderKeyFields would count past its
  // key. One bound and two ORDER BY fields fit an index of three fields but not one of two.
  return prepared.OrderReadBoundFields + Query.Parsed.OrderByFields.size() <= index.KeyFieldCount;
}

bool TResultRows::MakeDriverRows(TRowChunkState& State, int64_t Limit, uint8_t* Last) {
  // Builds the rows of one driver record after another and notes each finished record in State, so
  // that a later read passes over it. It relies on all join rows of a driver record coming one
  // after the other. Returns true when it stopped at Limit with candidates left; a negative Limit
  // reads to the end.
  TSourceTable& driver = *FQuery.MasterSourceTable();
  int64_t made = 0;
  int32_t driverRecord = 0;
  int32_t driverID = 0;
  bool pass = false;
  // A driver record counts as made once all its rows are in: one whose rows
  // failed part-way is made again by the next read, not passed over.
  const auto markMade = [&] {
    if (driverRecord != 0 && !pass) State.Mark(driverRecord, driverID);
  };
  bool read = FCandidates.FirstCandidate();
  while (read) {
    const int32_t record = FCandidates.Reader().DriverRecordNumber();
    if (record != driverRecord) {
      markMade();
      // The limit is tested only between driver records, so no record is left half made. With a
      // Limit of 100 and 98 rows made, a record giving 5 rows brings the chunk to 103. The break
      // comes before Last is updated, which leaves Last on the last record that was made.
      if (Limit >= 0 && made >= Limit) break;
      driverRecord = record;
      driverID = GetRecordID(driver.CurRecordBuffer());
      pass = State.Made(record, driverID);
      if (Last != nullptr) std::memcpy(Last, driver.CurRecordBuffer(), driver.RecordSize());
    }
    // The rows of a record made earlier are read but not tested or built again, which keeps them
    // from appearing twice.
    if (!pass && FCandidates.ScanPasses()) {
      BuildRow(FRow.data());
      AppendRow(FRow.data(), true);
      ++made;
    }
    read = FCandidates.NextCandidate();
  }
  // When the candidates run out, no following record triggers the mark, so the last one is marked
  // here. After a stop at the limit it has been marked already.
  if (!read) markMade();
  State.RowsMade += made;
  return read;
}

bool TResultRows::GeneratePlainRowChunk(TRowChunkState& State, int64_t Limit) {
  // Source identifiers cannot be kept here, and resuming needs the driver read in index order, as
  // the next chunk finds its place by the last driver row's key.
  assert(FQuery.Run.ReadInOrder && !FKeepRecordIDs);
  TDataCursor& cursor = *FQuery.MasterSourceTable()->DataCursor();
  cursor.SetIndexPos(FQuery.Prepared.OrderReadIndexPos);
  // A later chunk reads the driver's keys from the last one it read on (its
  // equals not yet made follow it); the records made before are passed over.
  // Within a bound key, the read stays in that key's range.
  const bool resumed = State.Started;
  const int32_t keys = cursor.GetIndexDefinition(FQuery.Prepared.OrderReadIndexPos).KeyFieldCount;
  // The resumed read starts at the full index key of the last driver record, including that
  // record. Starting behind it would lose others with an equal key; State passes over the ones
  // already made.
  const bool ranged = SetDriverSpan(cursor, resumed ? State.LastDriverRow.data() : nullptr, nullptr, keys);
  TScopedRelease unbound([&cursor] { cursor.ResetRange(); }, ranged);
  State.Started = true;
  // Makes room for the whole record that MakeDriverRows copies in for each new driver record.
  State.LastDriverRow.resize(FQuery.MasterSourceTable()->RecordSize());
  // The first chunk goes into the empty table: its keys after its rows.
  TPrimaryKeysAfterRows keysAfter(FResult, !resumed);
  const bool more = MakeDriverRows(State, Limit, State.LastDriverRow.data());
  keysAfter.Finish();
  unbound.Release();
  return more;
}

bool TResultRows::FindEarlierChunkStart(const TRowChunkState& State, int64_t Limit, std::vector<uint8_t>& Start) {
  // Looks for the driver row at which an earlier chunk of at least Limit rows begins, counting the
  // rows without building any. Only rows not made yet count. On success Start holds that driver
  // row, ready for GeneratePlainRowsBefore.
  assert(FQuery.Run.ReadInOrder);
  TSourceTable& driver = *FQuery.MasterSourceTable();
  TDataCursor& cursor = *driver.DataCursor();
  cursor.SetIndexPos(FQuery.Prepared.OrderReadIndexPos);
  // Up to the order key the rows made begin at (its records made are passed
  // over, those of it not made yet count).
  const bool ranged =
      SetDriverSpan(cursor, nullptr, State.Started ? State.LastDriverRow.data() : nullptr, OrderKeyFields());
  TScopedRelease unbound([&cursor] { cursor.ResetRange(); }, ranged);
  Start.resize(driver.RecordSize());
  int64_t seen = 0;
  int32_t driverRecord = 0;
  bool pass = false;
  bool found = false;
  for (bool read = FCandidates.FirstCandidate(); read; read = FCandidates.NextCandidate()) {
    const int32_t record = FCandidates.Reader().DriverRecordNumber();
    if (record == driverRecord) {
      if (!pass && FCandidates.ScanPasses()) ++seen;
      continue;
    }
    // Start holds the driver row whose rows reached the count.
    found = driverRecord != 0 && seen >= Limit;
    if (found) break;
    driverRecord = record;
    pass = State.Made(record, GetRecordID(driver.CurRecordBuffer()));
    std::memcpy(Start.data(), driver.CurRecordBuffer(), Start.size());
    if (!pass && FCandidates.ScanPasses()) ++seen;
  }
  unbound.Release();
  return found;
}

bool TResultRows::GeneratePlainRowsBefore(TRowChunkState& State, const uint8_t* Start) {
  // Makes the rows between Start and those made before, or from the beginning of the span when
  // Start is null. Records already made at either end are passed over through State.
  assert(FQuery.Run.ReadInOrder && !FKeepRecordIDs);
  TSourceTable& driver = *FQuery.MasterSourceTable();
  TDataCursor& cursor = *driver.DataCursor();
  cursor.SetIndexPos(FQuery.Prepared.OrderReadIndexPos);
  const bool resumed = State.Started;
  const bool ranged = SetDriverSpan(cursor, Start, resumed ? State.LastDriverRow.data() : nullptr, OrderKeyFields());
  TScopedRelease unbound([&cursor] { cursor.ResetRange(); }, ranged);
  // The first rows made go into the empty table: their keys after them.
  TPrimaryKeysAfterRows keysAfter(FResult, !resumed);
  // No limit is needed because the range sets the extent, and no last row is asked for because the
  // new boundary is Start itself.
  MakeDriverRows(State, -1, nullptr);
  keysAfter.Finish();
  unbound.Release();
  State.Started = true;
  // Here the remembered row is the early edge of what has been made, where the next earlier chunk
  // ends. GeneratePlainRowChunk uses the same field for the late edge, so the two ways of reading
  // share one State only with care.
  if (Start != nullptr) State.LastDriverRow.assign(Start, Start + driver.RecordSize());
  return Start != nullptr;
}

bool TResultRows::GenerateSingleGroupedRow() {
  // Produces the one row of an aggregate query without GROUP BY, folding in FSecond while each new
  // row is built in FRow. The row is written even when no candidate passes.
  uint8_t* accumulator = FSecond.data();
  bool produced = false;
  bool completed = true;
  // A lone COUNT, MIN or MAX the plan can answer from the source directly reads no candidates at
  // all, so neither progress nor abort applies and completed stays true.
  if (FQuery.Prepared.SimpleFunctionResult) {
    const TResultField& column = *FQuery.Parsed.ResultFields.front();
    TSourceTable& table = *FQuery.MasterSourceTable();
    TDataCursor& source = *table.DataCursor();
    FResult.InitRecord(accumulator);
    if (column.CalculationType == rcCount) {
      // The WHERE filter's records counted from its key range when one
      // serves, else from the filter's bit set.
      int32_t count = 0;
      if (!CountKeptRange(FQuery, count)) {
        source.Refresh();
        count = source.RecordCount();
      }
      const TFieldDefinition& result = FResult.GetFieldDefinition(column.ResultNum);
      std::memset(FValue.data(), 0, 16);
      std::memcpy(FValue.data(), &count, sizeof count);
      ConvertFieldValue(fldInteger, 4, 0, result.DataType, result.DataSize, result.DataDecimals, FValue.data());
      FResult.PutField(column.ResultNum, accumulator, FValue.data());
    } else {
      // MIN and MAX: the first row with a value from the right end of the index.
      source.SetIndexPos(FQuery.Prepared.SimpleFunctionIndexPos);
      const bool descending = source.GetIndexDefinition(FQuery.Prepared.SimpleFunctionIndexPos).KeyDescendingFields[0] != 0;
      // The smallest value is at the start of an ascending index and at the end of a descending
      // one; for MAX it is the reverse. MIN over a descending index gives true == true and reads
      // from the end.
      const bool fromEnd = (column.CalculationType == rcMin) == descending;
      // The record is read into the source table's own buffer because BuildRow takes its values
      // from there. If all values are blank, the accumulator stays as InitRecord left it.
      uint8_t* record = table.CurRecordBuffer();
      if (fromEnd) source.SetToEnd(); else source.SetToBegin();
      while ((fromEnd ? source.GetPriorRecord(record) : source.GetNextRecord(record)) == 0) {
        bool blank = false;
        source.GetPhysicalField(column.FieldNum, record, nullptr, blank);
        if (blank) continue;
        BuildRow(accumulator);
        break;
      }
      source.SetIndexPos(kNoIndexSlot);
    }
    produced = true;
  } else {
    completed = ForEachRow([&](uint8_t* Row) {
      if (!produced) {
        FResult.InitRecord(accumulator);
        // The first row becomes the accumulator as it is, BLOB references included, so its BLOBs
        // are not released here. Later rows are folded in and then give theirs up.
        std::memcpy(accumulator, Row, FRow.size());
        produced = true;
      } else {
        AccumulateRow(Row, accumulator);
        FResult.ReleaseRecordBlobs(Row, false);
      }
    });
  }
  if (!completed) return false;
  if (!produced) {
    FResult.InitRecord(accumulator);
    SetCountsToZero(accumulator);
  }
  if (FQuery.Parsed.HasAvgs || FQuery.Parsed.HasStdDevs) FinishAverages(accumulator);
  if (FHasAggregateExpressions) EvaluateAggregateExpressions(accumulator);
  AppendRow(accumulator, true);
  return true;
}

bool TResultRows::GenerateGroupedRows() {
  // The key of the index in use on the result is the group key, so its field count is read before
  // any row goes in. Each row is looked up by that key: for the groups A, B, A the first two are
  // appended and the third is folded into the stored A.
  const int32_t groupFields = FResult.KeyFieldCount();
  uint8_t* group = FSecond.data();
  const bool completed = ForEachRow([&](uint8_t* Row) {
    if (FResult.Find(false, Row, groupFields, false, 0, nullptr)) {
      FResult.GetCurrentRecord(group, true);
      AccumulateRow(Row, group);
      FResult.ReleaseRecordBlobs(Row, false);
      FResult.ModifyRecord(group, {.RefreshFilter = false, .SkipKeyChecks = true});
    } else {
      // Both flags are set: the row gets its hash where one is read, and the refresh lets the Find
      // for the next candidate see the new group.
      AppendRow(Row, true, true);
    }
  });
  if (!completed) return false;
  if (FHasAggregateExpressions || FQuery.Parsed.HasRunSums || FQuery.Parsed.HasAvgs || FQuery.Parsed.HasStdDevs ||
      FQuery.Parsed.HavingExpressionTokens != nullptr) {
    FinishGroups();
  }
  KeepTopAfterRun();
  return true;
}

bool TResultRows::GenerateDistinctRows() {
  FKeepRecordIDs = FResult.AutoPrimaryIndex() && FQuery.Parsed.SourceTables.size() == 1;
  FResult.SetSuppressRecordIDs(FKeepRecordIDs);
  if (FQuery.Prepared.OrderByExistingIndex) FQuery.MasterSourceTable()->DataCursor()->SetIndexPos(FQuery.Prepared.OrderByIndexPos);
  // The rows are looked up through "Distinct", never in the primary order.
  TPrimaryKeysAfterRows keysAfter(FResult, true);
  const bool completed = ForEachRow([&](uint8_t* Row) {
    KeepSourceRecordID(Row);
    // The hash stands for all values of the row, so the search needs a single key field instead of
    // one per column. It must be in the row before Find, which takes its key from there, and it is
    // computed whatever FRowHashesRead says.
    PutRecordHash(Row, FResult.CalcRecordHash(Row));
    if (FResult.Find(false, Row, 1, false, 0, nullptr)) {
      FResult.ReleaseRecordBlobs(Row, false);
      return;
    }
    AppendRow(Row, false, true);
  });
  // The primary keys must exist before KeepTopAfterRun, which goes through the primary order to
  // find the rows to delete.
  keysAfter.Finish();
  if (!completed) return false;
  KeepTopAfterRun();
  return true;
}

void TResultRows::GenerateIdentityRow() {
  // The result is one row whose first field is the session's last automatic increment value. No
  // source is read, so candidates and scan conditions play no part.
  FResult.InitRecord(FRow.data());
  const int32_t identity = FQuery.DataSession().SessionLastAutoInc();
  FResult.PutField(1, FRow.data(), &identity);
  AppendRow(FRow.data(), true);
}

}  // namespace kelvor
