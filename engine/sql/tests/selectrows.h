// Runs SELECT statements from their text on the test tables and reads their
// result cursors back as rows of texts, for the tests of query execution;
// the candidate rows of a run can also be read again walking backward.
#pragma once

#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "cursor/blobs/blobbuffer.h"
#include "cursor/facade/datacursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/bcd.h"
#include "jointables.h"
#include "expressions/evaluate.h"
#include "sql/execute/candidaterows.h"
#include "sql/statement/querystatement.h"

namespace kelvor::testing {

using TRow = std::vector<std::string>;

// A value of a result record as text: "NULL", numbers in decimal, texts and
// BLOBs as they are, booleans TRUE or FALSE.
inline std::string FieldText(TDataCursor& Cursor, const TFieldDefinition& Field, uint8_t* Record) {
  bool blank = false;
  std::vector<uint8_t> value(Field.DataSize + 64, 0);
  Cursor.GetField(Field.FieldNum, Record, value.data(), blank);
  if (blank) return "NULL";
  auto load = [&](auto Sample) {
    decltype(Sample) v;
    std::memcpy(&v, value.data(), sizeof v);
    return v;
  };
  char text[64];
  switch (Field.DataType) {
    case fldString: return std::string(reinterpret_cast<const char*>(value.data()));
    case fldBoolean: return load(uint16_t{}) != 0 ? "TRUE" : "FALSE";
    case fldSmallInt: return std::to_string(load(int16_t{}));
    case fldWord: return std::to_string(load(uint16_t{}));
    case fldInteger:
    case fldDate:
    case fldTime: return std::to_string(load(int32_t{}));
    case fldLargeInt: return std::to_string(load(int64_t{}));
    case fldFloat:
    case fldTimestamp: std::snprintf(text, sizeof text, "%.10g", load(double{})); return text;
    case fldBcd: {
      TBcd bcd;
      std::memcpy(&bcd, value.data(), sizeof bcd);
      std::snprintf(text, sizeof text, "%.4f", static_cast<double>(BcdValueToCurrency(bcd)) / 10000.0);
      return text;
    }
    case fldBlob: {
      std::vector<uint8_t> copy(Record, Record + Cursor.RecordSize());
      int32_t size = 0;
      Cursor.OpenBlob(Field.FieldNum, copy.data(), bmRead, size, {.SystemBlob = true});
      std::string content(static_cast<size_t>(size), '\0');
      int32_t read = 0;
      if (size > 0) Cursor.GetBlob(Field.FieldNum, copy.data(), 0, content.data(), size, read, false);
      Cursor.FreeBlob(Field.FieldNum, copy.data(), {.SystemBlob = true});
      content.resize(static_cast<size_t>(read));
      while (!content.empty() && content.back() == '\0') content.pop_back();
      return content;
    }
    default: return "?";
  }
}

// The visible columns of every row of Cursor from its start.
inline std::vector<TRow> CursorRows(TDataCursor& Cursor) {
  std::vector<TRow> rows;
  std::vector<uint8_t> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == 0) {
    TRow row;
    for (uint16_t i = 1; i <= Cursor.FieldCount(); ++i) {
      const TFieldDefinition& field = Cursor.GetFieldDefinition(i);
      if (field.Hidden != 0) continue;
      row.push_back(FieldText(Cursor, field, record.data()));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The rows of a SELECT run on Database by a statement of its own (canned,
// no row limit).
inline std::vector<TRow> SelectRows(TDataDirectory& Database, const std::string& Text) {
  TQueryStatement statement(Database);
  statement.SetMaxNumOfRows(-1);
  statement.SetWantLiveResult(false);
  statement.PrepareStatement(Text);
  TDataCursor* result = nullptr;
  AnsiString plan;
  statement.ExecuteStatement(result, 0, {}, nullptr, plan);
  return result != nullptr ? CursorRows(*result) : std::vector<TRow>{};
}

// A value of an evaluated expression as text, written as FieldText writes it.
inline std::string ValueText(const TExpToken& Value) {
  if (Value.IsNull) return "NULL";
  switch (Value.DataType) {
    case fldString: return std::string(Value.StringValue());
    case fldBoolean: return Value.ValueAs<uint16_t>() != 0 ? "TRUE" : "FALSE";
    case fldSmallInt: return std::to_string(Value.ValueAs<int16_t>());
    case fldWord: return std::to_string(Value.ValueAs<uint16_t>());
    case fldInteger: return std::to_string(Value.ValueAs<int32_t>());
    case fldLargeInt: return std::to_string(Value.ValueAs<int64_t>());
    default: return "?";
  }
}

// The select list of every candidate row of the statement's last run, read
// again through the query's own candidate stepping from the last joined
// row to the first (the join order, filters and scan conditions as the
// run left them). For plain select lists of columns and simple expressions.
inline std::vector<TRow> CandidateRowsBackward(TQueryStatement& Statement) {
  TDataQuery& query = *Statement.DataQuery();
  TCandidateRows candidates(query, nullptr, nullptr);
  TEvaluationContext context;
  context.FieldSource = &candidates.Fields();
  context.LocaleID = static_cast<uint32_t>(query.Parsed.LocaleID);
  std::vector<TRow> rows;
  for (bool read = candidates.LastCandidate(); read; read = candidates.PriorCandidate()) {
    if (!candidates.ScanPasses()) continue;
    TRow row;
    for (auto& column : query.Parsed.ResultFields) {
      if (column->IsHidden) continue;
      EvaluateExpression(*column->ExpressionTokens, context);
      row.push_back(ValueText(*column->ExpressionTokens));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

class TSelectTest : public TJoinTablesTest {
 protected:
  // Prepares and runs Text; the result cursor is left in Result.
  std::vector<TRow> Select(const std::string& Text, bool Live = false) {
    Statement().SetWantLiveResult(Live);
    Statement().SetMaxNumOfRows(-1);
    Statement().PrepareStatement(Text);
    return Run();
  }
  // Runs the prepared statement again; AsRead: its rows may be made as read.
  std::vector<TRow> Run(bool WithPlan = false, bool AsRead = false) {
    Statement().ExecuteStatement(Result, 0, {}, nullptr, Plan, {.GeneratePlan = WithPlan, .RowsAsRead = AsRead});
    return Result != nullptr ? CursorRows(*Result) : std::vector<TRow>{};
  }
  // Runs a statement that changes the tables, beside the one under test.
  void Change(const std::string& Text) {
    TQueryStatement change(*FDatabase);
    change.PrepareStatement(Text);
    TDataCursor* none = nullptr;
    AnsiString plan;
    change.ExecuteStatement(none, 0, {}, nullptr, plan);
  }

  TDataCursor* Result = nullptr;
  AnsiString Plan;
};

}  // namespace kelvor::testing
