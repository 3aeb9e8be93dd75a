// Prepared expressions against the tree walk. The main test generates a
// large corpus of expressions over a table with a column of every type
// (every operator, the built-in functions, the type pairs the type checker
// lets through, NULL operands), evaluates each over random records in the
// engine's record layout, unfolded and folded, under locale 0 and the German
// phone-book locale, with columns read in place and through the field
// callback, and requires the prepared evaluation to give exactly what
// EvaluateExpression gives: the root's value bytes, null flag, type, size
// and decimals, or the same error. KELVOR_TEST_SCALE multiplies the corpus.
#include "expressions/compiledexpr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "expressions/exptree.h"
#include "expressions/filterfold.h"
#include "expressions/floaterror.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "recordtable.h"
#include "treebuilders.h"

namespace kelvor {
namespace compiledexpr_test {
namespace {

using testtable::TRecordTable;

constexpr uint32_t kPhoneBook = 0x10407;

// The table: a column of every type, two of the common ones.
void AddColumns(TRecordTable& Table) {
  Table.Add("s", fldString, 0, 12);
  Table.Add("s2", fldString, 0, 6);
  Table.Add("fc", fldString, fstFixedChar, 4);
  Table.Add("memo", fldBlob, fstMemo);
  Table.Add("b", fldBoolean);
  Table.Add("b2", fldBoolean);
  Table.Add("sm", fldSmallInt);
  Table.Add("i", fldInteger);
  Table.Add("i2", fldInteger);
  Table.Add("w", fldWord);
  Table.Add("big", fldLargeInt);
  Table.Add("id", fldInteger, fstAutoInc);
  Table.Add("f", fldFloat);
  Table.Add("f2", fldFloat);
  Table.Add("money", fldFloat, fstMoney);
  Table.Add("amt", fldBcd, 0, 10, 2);
  Table.Add("d", fldDate);
  Table.Add("d2", fldDate);
  Table.Add("t", fldTime);
  Table.Add("ts", fldTimestamp);
  Table.Add("by", fldBytes, 0, 4);
  Table.Add("vb", fldVarBytes, 0, 6);
}

// Random records; a seventh of the values NULL, values from small sets so
// that comparisons come out both ways.
class TRecordMaker {
 public:
  TRecordMaker(TRecordTable& Table, uint32_t Seed) : FTable(Table), FRandom(Seed) {}

  std::vector<uint8_t> Make() {
    std::vector<uint8_t> r = FTable.NewRecord();
    static const char* const texts[] = {"", "a", "ab", "abc", "Abc", "ABC", "b", "a%c", "a_c", " ab ", "\xe4rger",
                                        "Arger", "M\xfcller", "Mueller", "zz", "xyzxyzxyzxyz", "abcdefg", "abcdefgh"};
    static const int64_t wholes[] = {0, 1, -1, 2, 3, -3, 7, 100, 32767, -32768, 65535, 2147483647, -2147483647 - 1,
                                     5000000000, INT64_MIN, INT64_MAX};
    static const double floats[] = {0.0, 0.5, -1.5, 2.0, 3.0, 1e300, -1e300, 1e-300, 2.5, 100.25};
    int32_t day = 0;
    EXPECT_TRUE(TryEncodeDayNumber(2024, 2, 28, day));
    auto text = [&] { return texts[Pick(18)]; };
    auto whole = [&] { return Pick(3) ? static_cast<int64_t>(Pick(9)) - 4 : wholes[Pick(16)]; };
    for (const TFieldDefinition& f : FTable.Fields()) {
      const std::string name(f.FieldName.View());
      if (Pick(7) == 0) continue;  // NULL
      switch (f.DataType) {
        case fldString:
        case fldBlob: FTable.SetText(r, name, text()); break;
        case fldBoolean: FTable.Set<uint16_t>(r, name, static_cast<uint16_t>(Pick(5) == 0 ? 0xFFFF : Pick(2))); break;
        case fldSmallInt: FTable.Set<int16_t>(r, name, static_cast<int16_t>(whole())); break;
        case fldWord: FTable.Set<uint16_t>(r, name, static_cast<uint16_t>(whole())); break;
        case fldInteger: FTable.Set<int32_t>(r, name, static_cast<int32_t>(whole())); break;
        case fldLargeInt: FTable.Set<int64_t>(r, name, whole()); break;
        case fldFloat: FTable.Set<double>(r, name, Pick(3) ? static_cast<double>(whole() % 1000) : floats[Pick(10)]); break;
        case fldBcd: FTable.Set<TBcd>(r, name, CurrencyToBcdValue(2, (static_cast<int64_t>(Pick(601)) - 300) * 100)); break;
        case fldDate: FTable.Set<int32_t>(r, name, day - 2 + static_cast<int32_t>(Pick(5))); break;
        case fldTime: FTable.Set<int32_t>(r, name, static_cast<int32_t>(Pick(4)) * 21600000 + static_cast<int32_t>(Pick(3))); break;
        case fldTimestamp:
          FTable.Set<double>(r, name, (day - 1 + static_cast<int32_t>(Pick(3))) * 86400000.0 + Pick(4) * 21600000.0);
          break;
        case fldBytes:
        case fldVarBytes: {
          const uint8_t bytes[6] = {static_cast<uint8_t>(Pick(3)), static_cast<uint8_t>(Pick(2)), 0, 7, 0, 1};
          FTable.Set(r, name, bytes);
          break;
        }
        default: break;
      }
    }
    return r;
  }

 private:
  uint32_t Pick(uint32_t N) { return FRandom() % N; }
  TRecordTable& FTable;
  std::mt19937 FRandom;
};

// Random expression texts by the kind of value they give. Many do not pass
// the type checker; those are skipped.
class TExpressionMaker {
 public:
  explicit TExpressionMaker(uint32_t Seed) : FRandom(Seed) {}

  std::string Condition() { return Make('B', 3); }

 private:
  uint32_t Pick(uint32_t N) { return FRandom() % N; }
  template <size_t N>
  const char* One(const char* const (&Items)[N]) {
    return Items[Pick(N)];
  }

  // Kinds: B condition, N number, T text, D date, M time, S timestamp, X bytes.
  std::string Make(char Kind, int Depth) {
    if (Depth <= 0 || Pick(4) == 0) return Leaf(Kind);
    switch (Kind) {
      case 'B': return Condition(Depth);
      case 'N': return Number(Depth);
      case 'T': return Text(Depth);
      case 'D': return DateValue(Depth);
      case 'M': return TimeValue(Depth);
      case 'S': return StampValue(Depth);
      default: return Leaf(Kind);
    }
  }

  std::string Leaf(char Kind) {
    static const char* const conditions[] = {"b", "b2", "TRUE", "FALSE", "NULL", "i", "sm"};
    static const char* const numbers[] = {"i", "i2", "sm", "w", "big", "id", "f", "f2", "money", "amt", "0", "1",
                                          "-1", "2", "3", "7", "2.5", "-1.5", "100000", "2147483647", "5000000000",
                                          "1e300", "0.0", "NULL", "i", "f", "amt"};
    static const char* const texts[] = {"s", "s2", "fc", "memo", "''", "'a'", "'ab'", "'abc'", "'ABC'", "'Abc'",
                                        "'b'", "'%'", "'a%'", "'M\xfcller'", "'Mueller'", "NULL", "s", "s2",
                                        "'ab*'", "'abcdefg'", "'abcdefgh'"};
    static const char* const dates[] = {"d", "d2", "'2024-02-28'", "CAST('2024-02-27' AS DATE)"};
    static const char* const times[] = {"t", "'06:00'", "CAST('12:00:00.002' AS TIME)"};
    static const char* const stamps[] = {"ts", "CAST('2024-02-28 06:00' AS TIMESTAMP)"};
    static const char* const bytes[] = {"by", "vb"};
    switch (Kind) {
      case 'B': return One(conditions);
      case 'N': return One(numbers);
      case 'T': return One(texts);
      case 'D': return One(dates);
      case 'M': return One(times);
      case 'S': return One(stamps);
      default: return One(bytes);
    }
  }

  std::string Cmp() {
    static const char* const ops[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
    return One(ops);
  }

  std::string Condition(int Depth) {
    const int d = Depth - 1;
    switch (Pick(23)) {
      case 0: return Make('N', d) + Cmp() + Make('N', d);
      case 1: return Make('T', d) + Cmp() + Make('T', d);
      case 2: return Make('D', d) + Cmp() + (Pick(2) ? Make('D', d) : Make('S', d));
      case 3: return Make('S', d) + Cmp() + Make('S', d);
      case 4: return Make('M', d) + Cmp() + Make('M', d);
      case 5: return Make('B', d) + (Pick(2) ? " = " : " <> ") + (Pick(2) ? Make('B', d) : Make('N', d));
      case 6: return Make('X', d) + (Pick(2) ? " = " : " <> ") + Make('X', d);
      case 7: return "NOT " + Wrap(Make('B', d));
      case 8: return Wrap(Make('B', d)) + (Pick(2) ? " AND " : " OR ") + Wrap(Make('B', d));
      case 9: {
        static const char* const kinds = "NTDBX";
        return Make(kinds[Pick(5)], d) + (Pick(2) ? " IS NULL" : " IS NOT NULL");
      }
      case 10: {
        static const char* const patterns[] = {"'a%'", "'%b%'", "'a_c'", "'%'", "'ab%%'", "'a\\%%'", "'A%'",
                                               "'M\xfc%'", "'_'", "''", "s2", "NULL"};
        std::string text = Make('T', d) + (Pick(3) ? " LIKE " : " NOT LIKE ") + One(patterns);
        if (Pick(3) == 0) text += " ESCAPE '\\'";
        return text;
      }
      case 11: return Make('N', d) + (Pick(3) ? " IN (" : " NOT IN (") + Make('N', 0) + ", " + Make('N', 0) + ", " +
                      Make('N', 0) + ")";
      case 12: return Make('T', d) + (Pick(3) ? " IN (" : " NOT IN (") + Make('T', 0) + ", " + Make('T', 0) + ")";
      case 13: return Make('N', d) + (Pick(3) ? " BETWEEN " : " NOT BETWEEN ") + Make('N', d) + " AND " + Make('N', d);
      case 14: return Make('T', d) + " BETWEEN " + Make('T', 0) + " AND " + Make('T', 0);
      case 15: return Make('D', d) + " BETWEEN " + Make('D', 0) + " AND " + Make('S', 0);
      case 16: return "UPPER(" + Make('T', d) + ")" + Cmp() + "UPPER(" + Make('T', 0) + ")";
      case 17: return "IF(" + Make('B', d) + ", " + Make('B', d) + ", " + Make('B', d) + ")";
      case 18: return "TEXTSEARCH('ab' IN s)";
      case 19: return Make('N', d) + Cmp() + Make('N', d) + (Pick(2) ? " AND " : " OR ") + Make('T', d) + Cmp() +
                      Make('T', d);
      case 20: return "CASE WHEN " + Make('B', d) + " THEN " + Make('B', d) + " ELSE " + Make('B', d) + " END";
      case 21: return Make('B', d) + (Pick(2) ? " BETWEEN " : " NOT BETWEEN ") + Make('B', 0) + " AND " + Make('B', 0);
      default: return Make('N', d) + " = " + Make('N', d) + " OR " + Make('N', d) + " = " + Make('N', d) + " OR " +
                      Make('N', d) + " > " + Make('N', d);
    }
  }

  std::string Wrap(const std::string& AText) { return "(" + AText + ")"; }

  std::string Number(int Depth) {
    const int d = Depth - 1;
    static const char* const arith[] = {" + ", " - ", " * ", " / ", " MOD "};
    static const char* const unary[] = {"ABS", "SIGN", "CEILING", "FLOOR", "SQRT", "EXP", "LOG", "LOG10", "SIN",
                                        "COS", "TAN", "ATAN", "ASIN", "ACOS", "COT", "DEGREES", "RADIANS",
                                        "YEARSFROMMSECS", "DAYSFROMMSECS", "HOURSFROMMSECS", "MINSFROMMSECS",
                                        "SECSFROMMSECS", "MSECSFROMMSECS", "-", "+"};
    static const char* const parts[] = {"YEAR", "MONTH", "WEEK", "DAY", "DAYOFWEEK", "DAYOFYEAR",
                                        "HOUR", "MINUTE", "SECOND", "MSECOND"};
    static const char* const casts[] = {"INTEGER", "SMALLINT", "WORD", "LARGEINT", "FLOAT", "MONEY", "DECIMAL(10,2)",
                                        "BOOLEAN"};
    switch (Pick(18)) {
      case 0: case 1: case 2: return Wrap(Make('N', d)) + One(arith) + Wrap(Make('N', d));
      case 3: return std::string(One(unary)) + "(" + Make('N', d) + ")";
      case 4: return std::string(Pick(2) ? "ROUND(" : "TRUNCATE(") + Make('N', d) + (Pick(2) ? ", 1)" : ")");
      case 5: return std::string(Pick(2) ? "MOD(" : "POWER(") + Make('N', d) + ", " + Make('N', d) + ")";
      case 6: return "ATAN2(" + Make('N', d) + ", " + Make('N', d) + ")";
      case 7: return "LENGTH(" + Make('T', d) + ")";
      case 8: return std::string(Pick(2) ? "POS(" : "OCCURS(") + Make('T', d) + " IN " + Make('T', d) + ")";
      case 9: return std::string("EXTRACT(") + One(parts) + " FROM " + (Pick(2) ? Make('D', d) : Make('S', d)) + ")";
      case 10: return "CAST(" + Make(Pick(3) ? 'N' : 'T', d) + " AS " + One(casts) + ")";
      case 11: return "IF(" + Make('B', d) + ", " + Make('N', d) + ", " + Make('N', d) + ")";
      case 12: return "IFNULL(" + Make('N', d) + ", " + Make('N', d) + ", " + Make('N', d) + ")";
      case 13: return "COALESCE(" + Make('N', d) + ", " + Make('N', d) + (Pick(2) ? ", " + Make('N', d) : "") + ")";
      case 14: return "NULLIF(" + Make('N', d) + ", " + Make('N', d) + ")";
      case 15:
        return "CASE WHEN " + Make('B', d) + " THEN " + Make('N', d) +
               (Pick(2) ? " WHEN " + Make('B', d) + " THEN " + Make('N', d) : "") +
               (Pick(3) ? " ELSE " + Make('N', d) : "") + " END";
      case 16:
        return "CASE " + Make('N', d) + " WHEN " + Make('N', 0) + " THEN " + Make('N', d) + " WHEN " + Make('N', 0) +
               " THEN " + Make('N', d) + " ELSE " + Make('N', d) + " END";
      default: return Pick(2) ? Wrap(Make('D', d)) + " - " + Wrap(Make('D', d)) : Wrap(Make('S', d)) + " - " + Make('S', d);
    }
  }

  std::string Text(int Depth) {
    const int d = Depth - 1;
    switch (Pick(15)) {
      case 0: case 1: return Make('T', d) + (Pick(2) ? " || " : " + ") + Make('T', d);
      case 2: return std::string(Pick(2) ? "UPPER(" : "LOWER(") + Make('T', d) + ")";
      case 3: return "SUBSTRING(" + Make('T', d) + " FROM " + Make('N', 0) + (Pick(2) ? " FOR " + Make('N', 0) : "") + ")";
      case 4: return std::string(Pick(2) ? "LEFT(" : "RIGHT(") + Make('T', d) + ", " + Make('N', 0) + ")";
      case 5: return "REPEAT(" + Make('T', d) + ", " + std::to_string(Pick(4)) + ")";
      case 6: return "CONCAT(" + Make('T', d) + ", " + Make('T', d) + ")";
      case 7: return "REPLACE(" + Make('T', 0) + " WITH " + Make('T', 0) + " IN " + Make('T', d) + ")";
      case 8: {
        static const char* const trims[] = {"TRIM(LEADING 'a' FROM ", "TRIM(TRAILING ' ' FROM ", "TRIM(BOTH 'b' FROM ",
                                            "LTRIM(", "RTRIM(", "ALLTRIM("};
        return One(trims) + Make('T', d) + ")";
      }
      case 9: return "CAST(" + Make(Pick(2) ? 'N' : 'D', d) + " AS VARCHAR(" + std::to_string(1 + Pick(12)) + "))";
      case 10: return "IF(" + Make('B', d) + ", " + Make('T', d) + ", " + Make('T', d) + ")";
      case 11: return "COALESCE(" + Make('T', d) + ", " + Make('T', d) + ")";
      case 12: return "CASE " + Make('T', d) + " WHEN " + Make('T', 0) + " THEN " + Make('T', d) + " ELSE " +
                      Make('T', d) + " END";
      case 13: return "NULLIF(" + Make('T', d) + ", " + Make('T', d) + ")";
      default: return "IFNULL(" + Make('T', d) + ", " + Make('T', d) + ", " + Make('T', d) + ")";
    }
  }

  std::string DateValue(int Depth) {
    const int d = Depth - 1;
    switch (Pick(4)) {
      case 0: return Wrap(Make('D', d)) + (Pick(2) ? " + " : " - ") + Make('N', 0);
      case 1: return "CAST(" + Make('S', d) + " AS DATE)";
      case 2: return "IF(" + Make('B', d) + ", " + Make('D', d) + ", " + Make('D', d) + ")";
      default: return "COALESCE(" + Make('D', d) + ", " + Make('D', d) + ")";
    }
  }

  std::string TimeValue(int Depth) {
    return Pick(2) ? Wrap(Make('M', Depth - 1)) + " + " + Make('N', 0) : "CAST(" + Make('S', Depth - 1) + " AS TIME)";
  }

  std::string StampValue(int Depth) {
    return Pick(2) ? Wrap(Make('S', Depth - 1)) + " + " + Make('N', 0) : "CAST(" + Make('D', Depth - 1) + " AS TIMESTAMP)";
  }

  std::mt19937 FRandom;
};

// What an evaluation left: the root's value or the error.
struct TOutcome {
  std::string Error;
  bool IsNull = false;
  bool Invalid = false;
  uint8_t Type = 0, SubType = 0, Decimals = 0;
  int32_t Size = 0;
  std::string Bytes;

  bool operator==(const TOutcome&) const = default;
  std::string Show() const {
    if (!Error.empty()) return "error " + Error;
    std::string hex;
    for (unsigned char c : Bytes.substr(0, 40)) {
      static const char* const digits = "0123456789abcdef";
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    return (IsNull ? "NULL " : "") + std::string("type ") + std::to_string(Type) + "/" + std::to_string(SubType) +
           " size " + std::to_string(Size) + " bytes " + hex;
  }
};

TOutcome Outcome(const std::function<void()>& Evaluate, const TExpToken& Root) {
  TOutcome o;
  try {
    Evaluate();
  } catch (const EKELVOREngineError& e) {
    o.Error = std::to_string(e.ErrorCode()) + " " + std::string(e.ErrorMessage());
    return o;
  } catch (const std::exception& e) {
    o.Error = e.what();
    return o;
  }
  o.IsNull = Root.IsNull;
  o.Invalid = Root.InvalidValue;
  o.Type = Root.DataType;
  o.SubType = Root.SubType;
  o.Decimals = Root.DataDecimals;
  o.Size = Root.DataSize();
  const int32_t held = std::min(Root.DataSize(), Root.ValueBufferSize());
  if (held > 0) o.Bytes.assign(reinterpret_cast<const char*>(Root.Value()), static_cast<size_t>(held));
  return o;
}

int Scale() {
  const char* text = std::getenv("KELVOR_TEST_SCALE");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 1;
}

class CompiledExpression : public ::testing::Test {
 protected:
  CompiledExpression() { AddColumns(FTable); }

  TEngineInstanceUser FEngine;
  TRecordTable FTable;
};

// One corpus run: `count` expressions over `records`, unfolded and folded.
struct TCorpusResult {
  int Checked = 0, Refused = 0, Compared = 0;
};

TCorpusResult RunCorpus(TRecordTable& Table, uint32_t Seed, int Count, uint32_t LocaleID,
                        const std::vector<std::vector<uint8_t>>& Records) {
  TCorpusResult result;
  TExpressionMaker maker(Seed);
  const TEvaluationContext context = Table.Context(LocaleID);
  for (int n = 0; n < Count; ++n) {
    const std::string text = maker.Condition();
    const bool transform = n % 3 != 0;
    TExpTokenPtr reference, prepared;
    try {
      reference = Table.Parse(text, transform);
      prepared = Table.Parse(text, transform);
    } catch (const EKELVOREngineError&) {
      ++result.Refused;
      continue;
    }
    for (int folded = 0; folded < 2; ++folded) {
      TExpTokenPtr a, b;
      if (folded) {
        try {
          a = FoldFilterExpression(*reference, context, n % 2 == 0, n % 5 == 0);
          b = FoldFilterExpression(*prepared, context, n % 2 == 0, n % 5 == 0);
        } catch (const std::exception&) {
          continue;  // computing a constant part failed: nothing to evaluate
        }
        if (!a || !b) continue;
      }
      TExpToken& refRoot = folded ? *a : *reference;
      TExpToken& newRoot = folded ? *b : *prepared;
      Table.GiveLocations = n % 4 != 3;
      TCompiledExpression compiled(newRoot, context);
      Table.GiveLocations = true;
      for (size_t k = 0; k < Records.size(); ++k) {
        TEvaluationContext walk = context;
        walk.Data = Records[k].data();
        const TOutcome expected = Outcome([&] { EvaluateExpression(refRoot, walk); }, refRoot);
        const TOutcome actual = Outcome([&] { compiled.Evaluate(Records[k].data()); }, newRoot);
        ++result.Compared;
        if (!(expected == actual)) {
          ADD_FAILURE() << text << (folded ? " (folded)" : "") << " locale " << LocaleID << " record " << k
                        << "\n  tree walk: " << expected.Show() << "\n  prepared:  " << actual.Show();
          return result;
        }
      }
    }
    ++result.Checked;
  }
  return result;
}

TEST_F(CompiledExpression, GivesWhatTheTreeWalkGivesOverAGeneratedCorpus) {
  TRecordMaker maker(FTable, 20261213);
  std::vector<std::vector<uint8_t>> records{FTable.NewRecord()};  // all NULL first
  for (int k = 0; k < 23; ++k) records.push_back(maker.Make());
  const int scale = Scale();
  const TCorpusResult plain = RunCorpus(FTable, 1, 2500 * scale, 0, records);
  EXPECT_GT(plain.Checked, 800 * scale) << "too few generated expressions pass the type checker";
  const TCorpusResult phoneBook = RunCorpus(FTable, 2, 800 * scale, kPhoneBook, records);
  EXPECT_GT(phoneBook.Checked, 250 * scale);
}

// The filters the benchmark measures have a prepared form for every node, in
// their folded and their written shape.
TEST_F(CompiledExpression, CommonFiltersNeedNoTreeWalk) {
  const char* filters[] = {"a > 500", "a > b AND c < d", "a BETWEEN 100 AND 200 OR e = 7",
                           "(a + b) * 2 > c - d", "s = 'abc'", "s LIKE 'ab%'", "UPPER(s) = 'ABC'",
                           "f * 1.5 > 100.0", "a IS NULL OR s IS NULL", "CASE WHEN a < b THEN c ELSE d END > 500",
                           "NOT (a IN (1, 2, 3))", "d2 >= '2024-02-27' AND t < '12:00'", "LENGTH(s) > 2",
                           "IF(a > 0, b, c) = 1", "COALESCE(a, b) = 1", "LOWER(s) LIKE '%b%'"};
  TRecordTable table;
  for (const char* name : {"a", "b", "c", "d", "e"}) table.Add(name, fldInteger);
  table.Add("s", fldString, 0, 20);
  table.Add("f", fldFloat);
  table.Add("d2", fldDate);
  table.Add("t", fldTime);
  std::vector<uint8_t> record = table.NewRecord();
  table.Set<int32_t>(record, "a", 150);
  table.Set<int32_t>(record, "b", 1);
  table.SetText(record, "s", "abc");
  for (const char* text : filters) {
    for (int folded = 0; folded < 2; ++folded) {
      TExpTokenPtr tree = table.Parse(text);
      if (folded) tree = FoldFilterExpression(*tree, table.Context(), false, false);
      TCompiledExpression compiled(*tree, table.Context());
      EXPECT_EQ(compiled.GeneralNodeCount(), 0) << text << (folded ? " (folded)" : "");
      TExpTokenPtr reference = table.Parse(text);
      if (folded) reference = FoldFilterExpression(*reference, table.Context(), false, false);
      TEvaluationContext walk = table.Context();
      walk.Data = record.data();
      EvaluateExpression(*reference, walk);
      EXPECT_EQ(compiled.Matches(record.data()), reference->ValueAs<uint16_t>() != 0) << text;
    }
  }
}

// Integer operators whose results leave their type's range, wrap as the
// tree walk wraps them, also when the prepared form keeps them out of the
// nodes (a chain of integer operators read by a comparison); NULL operands
// and MOD by 0 give NULL.
TEST_F(CompiledExpression, IntegerArithmeticWrapsAsTheTreeWalk) {
  // Operators below a comparison's left side belong to its chain; on the
  // right side they form an operand of their own.
  const char* filters[] = {"sm + sm < 0",       "0 > sm + sm",         "100 > w + w",       "i + 1 < 0",
                           "0 > i + 1",         "0 < i * 2 - i2",      "0 > big + 1",       "sm < (i - i2) * 3",
                           "0 < sm - w",        "0 = i MOD i2",        "0 = big MOD -1",    "0 < (i MOD 0) + 1",
                           "0 = (id + 1) * 2",  "0 < i + i2 + sm + w + big",                "0 > (sm * sm) * sm",
                           "0 < -(i) - 1",      "i - i2 BETWEEN 0 AND 5", "sm BETWEEN 0 AND sm + 1"};
  std::vector<uint8_t> record = FTable.NewRecord();
  FTable.Set<int16_t>(record, "sm", 32767);
  FTable.Set<uint16_t>(record, "w", 65535);
  FTable.Set<int32_t>(record, "i", 2147483647);
  FTable.Set<int32_t>(record, "i2", -1);
  FTable.Set<int64_t>(record, "big", INT64_MAX);
  for (const char* text : filters) {
    for (int folded = 0; folded < 2; ++folded) {
      TExpTokenPtr reference = FTable.Parse(text, false), prepared = FTable.Parse(text, false);
      if (folded) {
        reference = FoldFilterExpression(*reference, FTable.Context(), false, false);
        prepared = FoldFilterExpression(*prepared, FTable.Context(), false, false);
      }
      TEvaluationContext walk = FTable.Context();
      walk.Data = record.data();
      TCompiledExpression compiled(*prepared, FTable.Context());
      const TOutcome expected = Outcome([&] { EvaluateExpression(*reference, walk); }, *reference);
      const TOutcome actual = Outcome([&] { compiled.Evaluate(record.data()); }, *prepared);
      EXPECT_EQ(expected.Show(), actual.Show()) << text << (folded ? " (folded)" : "");
    }
  }
}

// Texts compared with a constant in place: short constants as one word
// (with or without the terminator, a trailing "*" comparing a prefix),
// longer ones and short columns byte by byte, UPPER of a column through the
// case table, under locale 0 and the phone book (where texts of simple
// characters are compared by their collation classes and the rest, such as
// an umlaut or an ignorable soft hyphen, through the full comparison).
TEST_F(CompiledExpression, TextsComparedWithAConstantInPlace) {
  const char* filters[] = {"s = ''",         "s = 'a'",        "s = 'abc'",       "s <> 'abc'",   "s = 'abcdefg'",
                           "s = 'abcdefgh'", "s = 'ab*'",      "s = 'abcdefg*'",  "s2 = 'abc'",   "s = 'M\xfcller'",
                           "s = 'ab'",       "UPPER(s) = 'ABC'", "LOWER(s) <> 'abc'", "UPPER(s2) = 'AB*'",
                           "UPPER(s) = 'M\xdcLLER'", "s = 'a b'",   "s = 'all'",       "s = 'a~'",     "s = 'Mu*'"};
  // Under the phone book an umlaut expands, a soft hyphen or a control
  // character is ignored, a no-break space collates as a space, a feminine
  // ordinal as an "a", and "l" takes part in a contraction.
  const char* texts[] = {"",        "a",        "ab",           "abc",        "abcd",    "ABC",    "Abc",
                         "abcdefg", "abcdefgh", "abcdefghijkl", "M\xfcller", "Mueller", "ab\xad", "a\xad" "b",
                         "a\xa0" "b", "all",     "aLl",          "\xaa",      "ab\x01",  "a~",     "a b"};
  std::vector<std::vector<uint8_t>> records{FTable.NewRecord()};  // NULL
  for (const char* text : texts) {
    records.push_back(FTable.NewRecord());
    FTable.SetText(records.back(), "s", text);
    FTable.SetText(records.back(), "s2", std::string_view(text).substr(0, 5));
  }
  for (const uint32_t locale : {0u, kPhoneBook}) {
    const TEvaluationContext context = FTable.Context(locale);
    for (const char* text : filters) {
      for (int folded = 0; folded < 3; ++folded) {  // as written, folded, folded case-insensitive
        TExpTokenPtr reference = FTable.Parse(text, false), prepared = FTable.Parse(text, false);
        if (folded) {
          reference = FoldFilterExpression(*reference, context, false, folded == 2);
          prepared = FoldFilterExpression(*prepared, context, false, folded == 2);
        }
        TCompiledExpression compiled(*prepared, context);
        for (size_t k = 0; k < records.size(); ++k) {
          TEvaluationContext walk = context;
          walk.Data = records[k].data();
          const TOutcome expected = Outcome([&] { EvaluateExpression(*reference, walk); }, *reference);
          const TOutcome actual = Outcome([&] { compiled.Evaluate(records[k].data()); }, *prepared);
          EXPECT_EQ(expected.Show(), actual.Show())
              << text << " folded " << folded << " locale " << locale << " record " << k;
        }
      }
    }
  }
}

// Text parsed twice (and reshaped alike by Reshape): the prepared form gives
// over every record what the tree walk gives.
void ExpectPreparedAsTreeWalk(TRecordTable& Table, const char* Text, const std::vector<std::vector<uint8_t>>& Records,
                              void (*Reshape)(TExpToken&) = nullptr) {
  SCOPED_TRACE(Text);
  TExpTokenPtr reference = Table.Parse(Text, false), prepared = Table.Parse(Text, false);
  if (Reshape != nullptr) {
    Reshape(*reference);
    Reshape(*prepared);
  }
  TCompiledExpression compiled(*prepared, Table.Context());
  for (size_t k = 0; k < Records.size(); ++k) {
    TEvaluationContext walk = Table.Context();
    walk.Data = Records[k].data();
    const TOutcome expected = Outcome([&] { EvaluateExpression(*reference, walk); }, *reference);
    const TOutcome actual = Outcome([&] { compiled.Evaluate(Records[k].data()); }, *prepared);
    EXPECT_EQ(expected.Show(), actual.Show()) << "record " << k;
  }
}

// BETWEEN of a column with two integer constants is tested in one step:
// bounds included, NULL outside, NOT BETWEEN, bounds in either order.
TEST_F(CompiledExpression, BetweenOfAColumnAndConstants) {
  const char* filters[] = {"i BETWEEN -1 AND 2",     "i NOT BETWEEN -1 AND 2", "sm BETWEEN 2 AND -1",
                           "w BETWEEN 0 AND 65535",  "big BETWEEN -3 AND 3",   "i BETWEEN 2 AND 2",
                           "(i BETWEEN 0 AND 1) OR (sm NOT BETWEEN 0 AND 1)"};
  std::vector<std::vector<uint8_t>> records;
  for (int64_t v = -3; v <= 3; ++v) {
    records.push_back(FTable.NewRecord());
    FTable.Set<int32_t>(records.back(), "i", static_cast<int32_t>(v));
    FTable.Set<int16_t>(records.back(), "sm", static_cast<int16_t>(v));
    FTable.Set<uint16_t>(records.back(), "w", static_cast<uint16_t>(v));
    FTable.Set<int64_t>(records.back(), "big", v);
  }
  records.push_back(FTable.NewRecord());  // NULL
  for (const char* text : filters) ExpectPreparedAsTreeWalk(FTable, text, records);
}

// A folded comparison node (the kind Locate builds for each field) whose left
// operand is no text compares as the plain operator: integers of every size
// with each other and with constants at their type's edges, floats, dates,
// booleans and NULLs, with the comparison's partial length and case flag set.
TEST_F(CompiledExpression, FoldedComparisonsOfNumbersCompareAsThePlainOperator) {
  const char* filters[] = {"i = 7",        "i <> 7",         "sm < 32767",       "w >= 65535",  "big = 5000000000",
                           "i = sm",       "big > i",        "w <= sm",          "i = big",     "f = i",
                           "f > 0.5",      "d = d2",         "d < ts",           "t >= t",      "b = b2",
                           "b = i",        "i = NULL",       "i <> NULL",        "id < i2",     "money = f"};
  TRecordMaker maker(FTable, 47);
  std::vector<std::vector<uint8_t>> records{FTable.NewRecord()};  // all NULL
  for (int k = 0; k < 40; ++k) records.push_back(maker.Make());
  for (const char* text : filters) {
    ExpectPreparedAsTreeWalk(FTable, text, records, [](TExpToken& Root) {
      ASSERT_EQ(Root.TokenType, etBINARY);
      Root.TokenType = etCOMPARE;
      Root.PartialLength = 3;
      Root.CaseInsensitive = true;
    });
  }
}

// Booleans have no order, so neither bound's comparison writes a value: the
// answer must still be the same for a record whatever was evaluated before.
TEST_F(CompiledExpression, BooleanBetweenCarriesNothingOverFromTheLastRecord) {
  std::vector<uint8_t> nulls = FTable.NewRecord(), values = FTable.NewRecord();
  FTable.Set<uint16_t>(values, "b", 1);
  FTable.Set<uint16_t>(values, "b2", 0);
  const struct {
    const char* Text;
    uint16_t OnNulls, OnValues;
  } cases[] = {
      {"b BETWEEN FALSE AND TRUE", 0, 0},
      {"b NOT BETWEEN FALSE AND TRUE", 1, 1},
      {"b BETWEEN b2 AND b2", 1, 0},  // NULL >= NULL and NULL <= NULL hold
      {"b NOT BETWEEN b2 AND b2", 0, 1},
  };
  for (const auto& c : cases) {
    TExpTokenPtr reference = FTable.Parse(c.Text, false), prepared = FTable.Parse(c.Text, false);
    TCompiledExpression compiled(*prepared, FTable.Context());
    for (const std::vector<uint8_t>* record : {&nulls, &values, &values, &nulls, &nulls, &values}) {
      const uint16_t expected = record == &nulls ? c.OnNulls : c.OnValues;
      TEvaluationContext walk = FTable.Context();
      walk.Data = record->data();
      EvaluateExpression(*reference, walk);
      compiled.Evaluate(record->data());
      EXPECT_EQ(reference->ValueAs<uint16_t>(), expected) << c.Text << " (tree walk)";
      EXPECT_EQ(prepared->ValueAs<uint16_t>(), expected) << c.Text << " (prepared)";
    }
  }
}

// Constants are read when the program is built: a caller that changes one
// (a parameter, an outer value) prepares the program again by
// RefreshConstants.
TEST_F(CompiledExpression, ChangedConstantsCountAfterARefresh) {
  TExpTokenPtr tree = FTable.Parse("i > 5", false);
  TCompiledExpression compiled(*tree, FTable.Context());
  std::vector<uint8_t> record = FTable.NewRecord();
  FTable.Set<int32_t>(record, "i", 7);
  EXPECT_TRUE(compiled.Matches(record.data()));
  tree->RightExpToken()->SetIntegerValue(9);
  compiled.RefreshConstants();
  EXPECT_FALSE(compiled.Matches(record.data()));
  tree->RightExpToken()->SetNullValue();
  compiled.RefreshConstants();
  EXPECT_FALSE(compiled.Matches(record.data()));
}

// Gives every number constant of Tree a new value of its own type (Round
// apart from the value parsed); with MakeNull the first one becomes NULL.
void ChangeConstants(TExpToken& Tree, int Round, bool MakeNull) {
  std::vector<TExpToken*> pending{&Tree};
  bool nulled = false;
  while (!pending.empty()) {
    TExpToken& node = *pending.back();
    pending.pop_back();
    if (node.LeftExpToken() != nullptr) pending.push_back(node.LeftExpToken());
    if (node.RightExpToken() != nullptr) pending.push_back(node.RightExpToken());
    for (int32_t i = 0; i < node.ArgumentCount(); ++i)
      if (node.ArgumentAt(i) != nullptr) pending.push_back(node.ArgumentAt(i));
    if (node.TokenType != etCONST || node.IsNull || node.ValueBufferSize() < node.DataSize()) continue;
    if (MakeNull && !nulled) {
      node.IsNull = true;
      nulled = true;
      continue;
    }
    auto shift = [&node](auto Delta) {
      decltype(Delta) value;
      std::memcpy(&value, node.Value(), sizeof value);
      value = static_cast<decltype(Delta)>(value + Delta);
      std::memcpy(node.Value(), &value, sizeof value);
    };
    switch (node.DataType) {
      case fldSmallInt: shift(static_cast<int16_t>(Round * 3 - 7)); break;
      case fldWord: shift(static_cast<uint16_t>(Round * 5)); break;
      case fldInteger:
      case fldDate: shift(int32_t{Round * 3 - 7}); break;
      case fldTime: shift(int32_t{Round * 21600000}); break;
      case fldLargeInt: shift(int64_t{Round * 11 - 20}); break;
      case fldFloat: shift(Round * 1.5 - 4.0); break;
      case fldTimestamp: shift(Round * 43200000.0); break;
      default: break;
    }
  }
}

// A statement run again gives its constants new values: numbers changed in
// place keep the program, a constant turned NULL builds it again; either
// way the answers are the tree walk's.
TEST_F(CompiledExpression, RefreshedConstantsGiveWhatTheTreeWalkGives) {
  TRecordMaker maker(FTable, 20261215);
  std::vector<std::vector<uint8_t>> records{FTable.NewRecord()};  // all NULL first
  for (int k = 0; k < 12; ++k) records.push_back(maker.Make());
  TExpressionMaker expressions(3);
  const TEvaluationContext context = FTable.Context();
  int checked = 0;
  for (int n = 0; n < 1500 * Scale(); ++n) {
    const std::string text = expressions.Condition();
    TExpTokenPtr reference, prepared;
    try {
      reference = FTable.Parse(text, n % 2 == 0);
      prepared = FTable.Parse(text, n % 2 == 0);
    } catch (const EKELVOREngineError&) {
      continue;
    }
    TCompiledExpression compiled(*prepared, context);
    for (int round = 0; round < 4; ++round) {
      if (round > 0) {
        const bool makeNull = round == 3 && n % 3 == 0;
        ChangeConstants(*reference, round, makeNull);
        ChangeConstants(*prepared, round, makeNull);
        compiled.RefreshConstants();
      }
      for (size_t k = 0; k < records.size(); ++k) {
        TEvaluationContext walk = context;
        walk.Data = records[k].data();
        const TOutcome expected = Outcome([&] { EvaluateExpression(*reference, walk); }, *reference);
        const TOutcome actual = Outcome([&] { compiled.Evaluate(records[k].data()); }, *prepared);
        ASSERT_TRUE(expected == actual) << text << " round " << round << " record " << k
                                        << "\n  tree walk: " << expected.Show() << "\n  prepared:  " << actual.Show();
      }
    }
    ++checked;
  }
  EXPECT_GT(checked, 400) << "too few generated expressions pass the type checker";
}

// A refresh keeps the locale's case tables: UPPER of a column with an umlaut
// still meets the upper-case constant after each new value.
TEST_F(CompiledExpression, RefreshedProgramsKeepTheLocalesCaseTables) {
  TExpTokenPtr tree = FTable.Parse("UPPER(s) = 'ABC'", false);
  TCompiledExpression compiled(*tree, FTable.Context(kPhoneBook));
  std::vector<uint8_t> record = FTable.NewRecord();
  FTable.SetText(record, "s", "m\xfcller");
  EXPECT_FALSE(compiled.Matches(record.data()));
  for (const char* constant : {"M\xdcLLER", "MULLER", "M\xdcLLER"}) {
    tree->RightExpToken()->SetStringValue(constant);
    compiled.RefreshConstants();
    EXPECT_EQ(compiled.Matches(record.data()), constant[1] != 'U') << constant;
  }
}

// Trees as deep as the type checker allows are prepared and evaluated within
// the test build's stack; deeper ones fail where the tree walk fails, with
// its error; a chain of 30,000 conditions needs no recursion.
TEST_F(CompiledExpression, DeepTreesAndLongChains) {
  using namespace testtrees;
  std::vector<uint8_t> record = FTable.NewRecord();
  FTable.Set<int32_t>(record, "i", -5000);
  auto bothWays = [&](TExpToken& Reference, TExpToken& Prepared) {
    TEvaluationContext walk = FTable.Context();
    walk.Data = record.data();
    TCompiledExpression compiled(Prepared, FTable.Context());
    const TOutcome expected = Outcome([&] { EvaluateExpression(Reference, walk); }, Reference);
    const TOutcome actual = Outcome([&] { compiled.Evaluate(record.data()); }, Prepared);
    EXPECT_EQ(expected.Show(), actual.Show());
    return actual;
  };
  auto deep = [&](int Levels) {
    TExpTokenPtr tree = Field("i");
    for (int k = 0; k < Levels; ++k)
      tree = k % 2 ? Func(eoABS, "ABS", std::move(tree)) : Binary(eoADD, "+", Int(1, "1"), std::move(tree));
    tree = Binary(eoGT, ">", std::move(tree), Int(0, "0"));
    TExpressionVerifier verifier;
    verifier.SetFieldCallback(static_cast<TExpressionFieldSource*>(&FTable), BindFieldFromSource);
    verifier.VerifyExpression(*tree, false, true);
    return tree;
  };
  TExpTokenPtr a = deep(MaxEvaluationDepth - 2), b = deep(MaxEvaluationDepth - 2);
  EXPECT_TRUE(bothWays(*a, *b).Error.empty());
  // An addition on a comparison's left side (which the prepared form reads
  // from a register) reaching the walk's last level, and one beyond it.
  for (const int nots : {2, 3}) {
    auto wrapped = [&] {
      TExpTokenPtr tree = deep(MaxEvaluationDepth - 3);
      EXPECT_EQ(tree->LeftExpToken()->TokenOperator, eoADD);
      tree = Binary(eoEQ, "=", std::move(tree), FTable.Parse("TRUE", false));
      for (int k = 0; k < nots; ++k) tree = Unary(eoNOT, "NOT", std::move(tree));
      return tree;
    };
    a = wrapped();
    b = wrapped();
    EXPECT_EQ(bothWays(*a, *b).Error.empty(), nots == 2);
  }

  // One level more than the walk allows, below a chain the walk does not count.
  a = deep(MaxEvaluationDepth - 2);
  b = deep(MaxEvaluationDepth - 2);
  a = Unary(eoNOT, "NOT", Binary(eoEQ, "=", std::move(a), FTable.Parse("TRUE", false)));
  b = Unary(eoNOT, "NOT", Binary(eoEQ, "=", std::move(b), FTable.Parse("TRUE", false)));
  EXPECT_NE(bothWays(*a, *b).Error.find("nested too deeply"), std::string::npos);

  TExpTokenPtr chainA;
  const TExpTokenPtr term = FTable.Parse("i <> 1", false);
  for (int k = 0; k < 30000; ++k) AndExpression(chainA, CopyExpression(term.get()));
  TExpTokenPtr chainB = CopyExpression(chainA.get());
  bothWays(*chainA, *chainB);
  EXPECT_EQ(chainB->ValueAs<uint16_t>(), 1);
}

}  // namespace
}  // namespace compiledexpr_test
}  // namespace kelvor
