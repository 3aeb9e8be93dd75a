// Aggregate arithmetic against a brute-force model: random columns of every
// type the accumulator handles, with NULLs, folded value by value as a
// result row producer folds them (NULLs skipped, COUNT's value the 1 of its
// row, STDDEV fed squares and sums), then finished, and compared with the
// answer computed over the whole column at once. Also the empty column and a
// single value, the locale order of MIN and MAX over strings, BCD sums in
// four decimals per step, and the clamped variance of equal values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/base/fieldtypes.h"
#include "foundation/base/localetable.h"
#include "foundation/text/bcd.h"
#include "sql/results/aggregates.h"
#include "sqltestsupport.h"

namespace aggregates_test {
namespace {

using namespace kelvor;

using TValue = std::array<uint8_t, 520>;

template <class T>
TValue ValueOf(T Number) {
  TValue value{};
  std::memcpy(value.data(), &Number, sizeof Number);
  return value;
}

template <class T>
T NumberOf(const TValue& Value) {
  T number;
  std::memcpy(&number, Value.data(), sizeof number);
  return number;
}

TValue TextValue(const std::string& Text) {
  TValue value{};
  std::memcpy(value.data(), Text.c_str(), Text.size() + 1);
  return value;
}

TValue BcdValue(int64_t Currency, int Decimals) {
  TValue value{};
  const TBcd bcd = CurrencyToBcdValue(Decimals, Currency);
  std::memcpy(value.data(), &bcd, sizeof bcd);
  return value;
}

int64_t CurrencyOf(const TValue& Value) {
  TBcd bcd;
  std::memcpy(&bcd, Value.data(), sizeof bcd);
  return BcdValueToCurrency(bcd);
}

// What a column folds to: NULL, or the value.
struct TFolded {
  bool IsNull = true;
  TValue Value{};
};

class TAggregatesTest : public TSqlStatementTest {
 protected:
  void SetUp() override {
    TSqlStatementTest::SetUp();
    FQuery = &Parse("SELECT a FROM t");
  }

  // Folds the present values of Column the way the row producers do.
  TFolded Fold(TResultCalculation Calculation, uint8_t DataType, const std::vector<std::optional<TValue>>& Column,
               uint8_t Decimals = 0) const {
    TFolded folded;
    for (const auto& value : Column) {
      if (!value) continue;
      const TValue prepared = Calculation == rcCount ? ValueOf<int32_t>(1) : *value;
      FQuery->AccumulateAggregate(Calculation, DataType, folded.IsNull, folded.Value.data(), prepared.data(),
                                  Decimals);
      folded.IsNull = false;
    }
    // A COUNT over no value is 0, not NULL.
    if (Calculation == rcCount && folded.IsNull) folded = {false, ValueOf<int32_t>(0)};
    return folded;
  }

  static int32_t PresentCount(const std::vector<std::optional<TValue>>& Column) {
    int32_t count = 0;
    for (const auto& value : Column) count += value ? 1 : 0;
    return count;
  }

  // A random column of Rows values, about one in four NULL.
  template <class TMake>
  std::vector<std::optional<TValue>> Column(size_t Rows, TMake Make) {
    std::vector<std::optional<TValue>> column;
    for (size_t i = 0; i < Rows; ++i) {
      if (FRandom() % 4 == 0) {
        column.emplace_back();
      } else {
        column.emplace_back(Make());
      }
    }
    return column;
  }
  int64_t Between(int64_t Low, int64_t High) { return std::uniform_int_distribution<int64_t>(Low, High)(FRandom); }

  // Integer-like types: sums wrap at the stored width, MIN and MAX by value,
  // AVG by integer division, COUNT of the present values.
  template <class T>
  void CheckIntegerColumn(uint8_t DataType, const std::vector<std::optional<TValue>>& Column, bool Summable) const {
    std::vector<T> present;
    for (const auto& value : Column) {
      if (value) present.push_back(NumberOf<T>(*value));
    }
    SCOPED_TRACE("type " + std::to_string(DataType) + ", " + std::to_string(Column.size()) + " rows");
    EXPECT_EQ(NumberOf<int32_t>(Fold(rcCount, fldInteger, Column).Value), static_cast<int32_t>(present.size()));
    for (TResultCalculation calculation : {rcMin, rcMax}) {
      const TFolded folded = Fold(calculation, DataType, Column);
      ASSERT_EQ(folded.IsNull, present.empty());
      if (present.empty()) continue;
      const T expected = calculation == rcMin ? *std::min_element(present.begin(), present.end())
                                              : *std::max_element(present.begin(), present.end());
      EXPECT_EQ(NumberOf<T>(folded.Value), expected) << "calculation " << int(calculation);
    }
    if (!Summable) return;
    using TUnsigned = std::make_unsigned_t<T>;
    TUnsigned sum = 0;
    for (T value : present) sum = static_cast<TUnsigned>(sum + static_cast<TUnsigned>(value));
    const TFolded folded = Fold(rcSum, DataType, Column);
    ASSERT_EQ(folded.IsNull, present.empty());
    if (present.empty()) return;
    EXPECT_EQ(NumberOf<T>(folded.Value), static_cast<T>(sum));
    TFolded average = Fold(rcAvg, DataType, Column);
    FinishAverage(DataType, average.Value.data(), static_cast<int32_t>(present.size()), 0);
    EXPECT_EQ(NumberOf<T>(average.Value), static_cast<T>(static_cast<T>(sum) / static_cast<T>(present.size())));
  }

  // Every row count that matters: none, one, a few, many.
  static constexpr size_t kRowCounts[] = {0, 1, 2, 7, 200};

  TDataQuery* FQuery = nullptr;
  std::mt19937_64 FRandom{20261213};
};

TEST_F(TAggregatesTest, IntegerColumnsMatchTheModel) {
  for (size_t rows : kRowCounts) {
    for (uint8_t type : {fldInteger, fldDate, fldTime}) {
      // Near the limits too, so that sums wrap.
      const int64_t limit = rows > 2 && type == fldInteger ? std::numeric_limits<int32_t>::max() : 100000;
      CheckIntegerColumn<int32_t>(type, Column(rows, [&] { return ValueOf<int32_t>(int32_t(Between(-limit, limit))); }), true);
    }
    CheckIntegerColumn<int64_t>(fldLargeInt,
                                Column(rows, [&] { return ValueOf<int64_t>(Between(INT64_MIN / 2, INT64_MAX / 2)); }), true);
    // Smallint and word columns are only compared: their sums are wider columns.
    CheckIntegerColumn<int16_t>(fldSmallInt, Column(rows, [&] { return ValueOf<int16_t>(int16_t(Between(-32768, 32767))); }), false);
    CheckIntegerColumn<uint16_t>(fldWord, Column(rows, [&] { return ValueOf<uint16_t>(uint16_t(Between(0, 65535))); }), false);
  }
}

TEST_F(TAggregatesTest, FloatColumnsMatchTheModel) {
  for (size_t rows : kRowCounts) {
    for (uint8_t type : {fldFloat, fldTimestamp}) {
      SCOPED_TRACE(std::to_string(rows) + " rows of type " + std::to_string(type));
      const auto column = Column(rows, [&] { return ValueOf<double>(double(Between(-1000000, 1000000)) / 64.0); });
      std::vector<double> present;
      for (const auto& value : column) {
        if (value) present.push_back(NumberOf<double>(*value));
      }
      const TFolded sum = Fold(rcSum, type, column);
      const TFolded minimum = Fold(rcMin, type, column);
      const TFolded maximum = Fold(rcMax, type, column);
      ASSERT_EQ(sum.IsNull, present.empty());
      if (present.empty()) continue;
      double expected = 0;
      for (double value : present) expected += value;  // exact: sixty-fourths well inside 53 bits
      EXPECT_EQ(NumberOf<double>(sum.Value), expected);
      EXPECT_EQ(NumberOf<double>(minimum.Value), *std::min_element(present.begin(), present.end()));
      EXPECT_EQ(NumberOf<double>(maximum.Value), *std::max_element(present.begin(), present.end()));
      TFolded average = Fold(rcAvg, type, column);
      FinishAverage(type, average.Value.data(), PresentCount(column), 0);
      EXPECT_DOUBLE_EQ(NumberOf<double>(average.Value), expected / double(present.size()));
    }
  }
}

TEST_F(TAggregatesTest, StandardDeviationIsTheSampleOne) {
  for (size_t rows : kRowCounts) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    const auto column = Column(rows, [&] { return ValueOf<double>(double(Between(-100000, 100000)) / 7.0); });
    // The producer puts the square into the column and the value into its sum column.
    std::vector<std::optional<TValue>> squares;
    std::vector<double> present;
    for (const auto& value : column) {
      if (!value) {
        squares.emplace_back();
        continue;
      }
      const double number = NumberOf<double>(*value);
      present.push_back(number);
      squares.emplace_back(ValueOf<double>(number * number));
    }
    const TFolded squareSum = Fold(rcStdDev, fldFloat, squares);
    const TFolded sum = Fold(rcStdDev, fldFloat, column);
    const double result = FinishStdDev(NumberOf<double>(sum.Value), NumberOf<double>(squareSum.Value),
                                       static_cast<int32_t>(present.size()));
    long double mean = 0;
    for (double value : present) mean += value;
    long double deviations = 0;
    if (!present.empty()) mean /= present.size();
    for (double value : present) deviations += (value - mean) * (value - mean);
    const double expected = present.size() < 2 ? 0.0 : double(std::sqrt(deviations / (present.size() - 1)));
    EXPECT_NEAR(result, expected, 1e-9 * std::max(1.0, expected));
  }
}

TEST_F(TAggregatesTest, EqualValuesHaveNoDeviationEvenWhenRoundingGoesBelowZero) {
  // Find equal values whose variance the one-pass formula takes below 0.
  double found = 0;
  int32_t count = 0;
  for (double value : {0.1, 0.3, 0.7, 1.1, 2.2, 3.3, 1e8 + 0.1}) {
    for (int32_t n = 2; n < 40 && count == 0; ++n) {
      double sum = 0;
      double squares = 0;
      for (int32_t i = 0; i < n; ++i) {
        sum += value;
        squares += value * value;
      }
      if (squares - sum * sum / n < 0) {
        found = value;
        count = n;
      }
    }
  }
  ASSERT_NE(count, 0) << "no equal values whose variance rounds below 0";
  std::vector<std::optional<TValue>> values(static_cast<size_t>(count), ValueOf<double>(found));
  std::vector<std::optional<TValue>> squares(static_cast<size_t>(count), ValueOf<double>(found * found));
  const double deviation = FinishStdDev(NumberOf<double>(Fold(rcStdDev, fldFloat, values).Value),
                                        NumberOf<double>(Fold(rcStdDev, fldFloat, squares).Value), count);
  EXPECT_EQ(deviation, 0.0);
  EXPECT_EQ(FinishStdDev(4.0, 16.0, 1), 0.0);  // one value
}

TEST_F(TAggregatesTest, BcdSumsStepInFourDecimals) {
  // Random amounts with two decimals: the model sums the currency values.
  for (size_t rows : kRowCounts) {
    const auto column = Column(rows, [&] { return BcdValue(Between(-10000000, 10000000) * 100, 2); });
    int64_t expected = 0;
    int64_t smallest = INT64_MAX;
    int64_t largest = INT64_MIN;
    for (const auto& value : column) {
      if (!value) continue;
      expected += CurrencyOf(*value);
      smallest = std::min(smallest, CurrencyOf(*value));
      largest = std::max(largest, CurrencyOf(*value));
    }
    const TFolded sum = Fold(rcSum, fldBcd, column, 2);
    ASSERT_EQ(sum.IsNull, PresentCount(column) == 0);
    if (sum.IsNull) continue;
    EXPECT_EQ(CurrencyOf(sum.Value), expected);
    EXPECT_EQ(CurrencyOf(Fold(rcMin, fldBcd, column, 2).Value), smallest);
    EXPECT_EQ(CurrencyOf(Fold(rcMax, fldBcd, column, 2).Value), largest);
  }
  // 0.00005 twice: each step works with the value rounded to 0.0001.
  TBcd fifthPlace{};
  fifthPlace.Precision = 5;
  fifthPlace.SignSpecialPlaces = 5;
  fifthPlace.Fraction[2] = 0x50;  // digits 0 0 0 0 5
  TValue half{};
  std::memcpy(half.data(), &fifthPlace, sizeof fifthPlace);
  const TFolded folded = Fold(rcSum, fldBcd, {half, half, half}, 4);
  EXPECT_EQ(CurrencyOf(folded.Value), 3);
  // AVG of BCD: the currency quotient rounded, 1.0000 / 3 = 0.3333 and 2 / 3 = 0.6667.
  TValue average = BcdValue(10000, 4);
  FinishAverage(fldBcd, average.data(), 3, 4);
  EXPECT_EQ(CurrencyOf(average), 3333);
  average = BcdValue(20000, 4);
  FinishAverage(fldBcd, average.data(), 3, 4);
  EXPECT_EQ(CurrencyOf(average), 6667);
  average = BcdValue(-20000, 4);
  FinishAverage(fldBcd, average.data(), 3, 4);
  EXPECT_EQ(CurrencyOf(average), -6667);
}

TEST_F(TAggregatesTest, StringsFollowTheQueryLocale) {
  const std::vector<std::optional<TValue>> column = {TextValue("banane"), std::nullopt, TextValue("Birne"),
                                                     TextValue("apfel"), TextValue("Zitrone"), TextValue("\xC4pfel")};
  auto extreme = [&](TResultCalculation Calculation) {
    const TFolded folded = Fold(Calculation, fldString, column);
    return std::string(reinterpret_cast<const char*>(folded.Value.data()));
  };
  FQuery->Parsed.LocaleID = 0;  // byte order: capitals first, umlauts last
  EXPECT_EQ(extreme(rcMin), "Birne");
  EXPECT_EQ(extreme(rcMax), "\xC4pfel");
  FQuery->Parsed.LocaleID = static_cast<int32_t>(kGermanPhoneBookLocaleID);
  EXPECT_EQ(extreme(rcMin), "\xC4pfel");  // "Aepfel"
  EXPECT_EQ(extreme(rcMax), "Zitrone");
  // A longer first value is replaced whole by a shorter one.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                Fold(rcMin, fldString, {TextValue("zzzzzzzzzz"), TextValue("a")}).Value.data())),
            "a");
}

TEST_F(TAggregatesTest, UnhandledCombinationsLeaveTheAccumulator) {
  // A sum of smallints goes into a wider column; booleans have no sum or order.
  TValue accumulator = ValueOf<int16_t>(5);
  const TValue value = ValueOf<int16_t>(7);
  for (auto [calculation, type] : {std::pair{rcSum, fldSmallInt}, std::pair{rcAvg, fldWord}, std::pair{rcMax, fldBoolean},
                                   std::pair{rcStdDev, fldInteger}, std::pair{rcCount, fldSmallInt},
                                   std::pair{rcList, fldString}}) {
    FQuery->AccumulateAggregate(calculation, uint8_t(type), false, accumulator.data(), value.data(), 0);
    EXPECT_EQ(NumberOf<int16_t>(accumulator), 5) << int(calculation) << "/" << int(type);
  }
}

}  // namespace
}  // namespace aggregates_test
