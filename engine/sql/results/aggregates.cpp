// Aggregate arithmetic on field value buffers (see aggregates.h).
#include "sql/results/aggregates.h"

#include <cmath>
#include <cstring>
#include <type_traits>
#include <string_view>

#include "foundation/base/fieldtypes.h"
#include "foundation/base/unaligned.h"
#include "foundation/text/bcd.h"
#include "foundation/text/textlib.h"
#include "sql/model/dataquery.h"

namespace kelvor {

namespace {

// Integer sums wrap as the stored width does (no undefined overflow).
template <class T>
void AddWrapping(uint8_t* Accumulator, const uint8_t* Value) {
  using TUnsigned = std::make_unsigned_t<T>;
  // The addition is done in the unsigned type of the same width, where overflow is defined: as
  // int32_t, 2147483647 plus 1 gives -2147483648.
  const auto sum = static_cast<TUnsigned>(static_cast<TUnsigned>(LoadUnaligned<T>(Accumulator)) +
                                          static_cast<TUnsigned>(LoadUnaligned<T>(Value)));
  StoreUnaligned<T>(Accumulator, static_cast<T>(sum));
}

// The buffer is copied into a local TBcd because a field value may lie at an unaligned address.
// Sums, extremes and averages of BCD fields are all worked out on the scaled integer returned
// here.
int64_t CurrencyOf(const uint8_t* Buffer) {
  TBcd bcd;
  std::memcpy(&bcd, Buffer, sizeof bcd);
  return BcdValueToCurrency(bcd);
}

void StoreCurrency(uint8_t* Buffer, int64_t Value, uint8_t Decimals) {
  const TBcd bcd = CurrencyToBcdValue(Decimals, Value);
  std::memcpy(Buffer, &bcd, sizeof bcd);
}

// The view ends at the first zero byte, so the buffer must hold a terminated string. It points
// into the buffer and is stale once that is overwritten.
std::string_view TextOf(const uint8_t* Buffer) { return reinterpret_cast<const char*>(Buffer); }

// Bytes of a value of DataType a copy takes (a string with its closing zero).
size_t ValueBytes(uint8_t DataType, const uint8_t* Value) {
  if (DataType == fldString) return TextOf(Value).size() + 1;
  return static_cast<size_t>(FixedTypeSize(DataType));
}

// Keeps the smaller (Sign -1) or greater (Sign 1) of the two.
template <class T>
void KeepExtreme(uint8_t* Accumulator, const uint8_t* Value, int Sign) {
  const T current = LoadUnaligned<T>(Accumulator);
  const T candidate = LoadUnaligned<T>(Value);
  // Equal values write nothing. T must match the stored signedness and width, or the order comes
  // out wrong.
  if (Sign < 0 ? candidate < current : current < candidate) StoreUnaligned<T>(Accumulator, candidate);
}

// An average is gathered as a plain sum; FinishAverage divides it once the rows are through.
bool IsSumLike(TResultCalculation Calculation) {
  return Calculation == rcSum || Calculation == rcRunSum || Calculation == rcAvg;
}

// These type lists mirror the branches of AccumulateAggregate. A type accepted here but not
// handled there would keep its first value and ignore every later one.
bool CanTakeFirstValue(TResultCalculation Calculation, uint8_t DataType) {
  switch (Calculation) {
    case rcMin:
    case rcMax:
      switch (DataType) {
        case fldString:
        case fldSmallInt:
        case fldWord:
        case fldDate:
        case fldInteger:
        case fldTime:
        case fldFloat:
        case fldTimestamp:
        case fldLargeInt:
        case fldBcd: return true;
        default: return false;
      }
    case rcSum:
    case rcRunSum:
    case rcAvg:
      switch (DataType) {
        case fldDate:
        case fldInteger:
        case fldTime:
        case fldFloat:
        case fldTimestamp:
        case fldBcd:
        case fldLargeInt: return true;
        default: return false;
      }
    case rcStdDev: return DataType == fldFloat;
    case rcCount: return DataType == fldInteger;
    default: return false;
  }
}

}  // namespace

// Folds one value into the accumulator in place. AccumulatorIsNull comes by value, so the caller
// has to clear its own null mark after the first value. Value is not tested for NULL here:
// whatever is passed gets counted in.
void TDataQuery::AccumulateAggregate(TResultCalculation CalculationType, uint8_t DataType, bool AccumulatorIsNull,
                                     uint8_t* Accumulator, const uint8_t* Value, uint8_t Decimals) const {
  // A NULL accumulator holds no value yet: the first value becomes it. (A
  // COUNT's first value is the 1 the caller put in for its row.)
  if (AccumulatorIsNull) {
    // For a refused pair of calculation and type the accumulator's bytes stay as they were.
    if (CanTakeFirstValue(CalculationType, DataType)) {
      std::memmove(Accumulator, Value, ValueBytes(DataType, Value));
    }
    return;
  }
  if (IsSumLike(CalculationType)) {
    switch (DataType) {
      case fldDate:
      case fldInteger:
      case fldTime: AddWrapping<int32_t>(Accumulator, Value); break;
      case fldFloat:
      case fldTimestamp:
        StoreUnaligned<double>(Accumulator,
                               LoadUnaligned<double>(Accumulator) + LoadUnaligned<double>(Value));
        break;
      case fldBcd: {
        // Four decimals at each step, as the currency value holds them.
        const auto sum = static_cast<int64_t>(static_cast<uint64_t>(CurrencyOf(Accumulator)) +
                                              static_cast<uint64_t>(CurrencyOf(Value)));
        StoreCurrency(Accumulator, sum, Decimals);
        break;
      }
      case fldLargeInt: AddWrapping<int64_t>(Accumulator, Value); break;
      default: break;
    }
    return;
  }
  if (CalculationType == rcMin || CalculationType == rcMax) {
    const int sign = CalculationType == rcMin ? -1 : 1;
    switch (DataType) {
      case fldString: {
        // The new text is compared with the kept one under the query's locale. Only a result equal
        // to sign replaces it, so among texts that compare equal the earliest stays.
        const int order = LocaleCompare(static_cast<uint32_t>(Parsed.LocaleID), TextOf(Value), TextOf(Accumulator), false);
        if (order == sign) std::memmove(Accumulator, Value, ValueBytes(DataType, Value));
        break;
      }
      case fldDate:
      case fldInteger:
      case fldTime: KeepExtreme<int32_t>(Accumulator, Value, sign); break;
      case fldSmallInt: KeepExtreme<int16_t>(Accumulator, Value, sign); break;
      case fldWord: KeepExtreme<uint16_t>(Accumulator, Value, sign); break;
      case fldFloat:
      case fldTimestamp: KeepExtreme<double>(Accumulator, Value, sign); break;
      case fldLargeInt: KeepExtreme<int64_t>(Accumulator, Value, sign); break;
      case fldBcd: {
        // Both sides are compared as currency integers, and the winner is stored again even when
        // it is the old value.
        const int64_t current = CurrencyOf(Accumulator);
        const int64_t candidate = CurrencyOf(Value);
        const int64_t winner = (sign < 0 ? candidate < current : current < candidate) ? candidate : current;
        StoreCurrency(Accumulator, winner, Decimals);
        break;
      }
      default: break;
    }
    return;
  }
  if (CalculationType == rcStdDev && DataType == fldFloat) {
    // Only the running sum is built here; FinishStdDev also needs the sum of squares and the
    // count, passed in separately.
    StoreUnaligned<double>(Accumulator, LoadUnaligned<double>(Accumulator) + LoadUnaligned<double>(Value));
  } else if (CalculationType == rcCount && DataType == fldInteger) {
    // Value is not read: each call after the first adds one, so the third row turns 2 into 3.
    const auto count = static_cast<uint32_t>(LoadUnaligned<int32_t>(Accumulator)) + 1u;
    StoreUnaligned<int32_t>(Accumulator, static_cast<int32_t>(count));
  }
}

// Replaces the sum by the average in the same buffer, so it must run once per group, after the
// last value. A zero count gives 0 in each type handled.
void FinishAverage(uint8_t DataType, uint8_t* Sum, int32_t Count, uint8_t Decimals) {
  switch (DataType) {
    case fldDate:
    case fldInteger:
    case fldTime: {
      const int64_t sum = LoadUnaligned<int32_t>(Sum);
      // Integer division drops the fraction toward zero: 7 over 2 gives 3, and -7 over 2 gives -3.
      StoreUnaligned<int32_t>(Sum, Count == 0 ? 0 : static_cast<int32_t>(sum / Count));
      break;
    }
    case fldFloat:
    case fldTimestamp:
      StoreUnaligned<double>(Sum, Count == 0 ? 0.0 : LoadUnaligned<double>(Sum) / Count);
      break;
    case fldBcd: {
      const int64_t sum = CurrencyOf(Sum);
      // Rounded half away from zero in the fourth decimal.
      int64_t average = 0;
      if (Count != 0) {
        const int64_t quotient = sum / Count;
        const int64_t remainder = sum % Count;
        average = quotient;
        // Twice the remainder is held against the count to find a half without fractions. A sum of
        // 10 units over 4 has quotient 2 and remainder 2; 4 >= 4, so it becomes 3. For -10 it
        // becomes -3, while 9 over 4 stays 2.
        if (2 * (remainder < 0 ? -remainder : remainder) >= (Count < 0 ? -int64_t{Count} : int64_t{Count})) {
          average += (sum < 0) == (Count < 0) ? 1 : -1;
        }
      }
      StoreCurrency(Sum, average, Decimals);
      break;
    }
    case fldLargeInt: {
      const int64_t sum = LoadUnaligned<int64_t>(Sum);
      // INT64_MIN / -1 cannot arise: a count is never negative.
      StoreUnaligned<int64_t>(Sum, Count <= 0 ? 0 : sum / Count);
      break;
    }
    default: break;
  }
}

double FinishStdDev(double Sum, double SumOfSquares, int32_t Count) {
  // One value has no spread, and Count - 1 would be a division by zero below.
  if (Count <= 1) return 0.0;
  // Sample deviation from the totals alone: the values 1, 2, 3 give Sum 6 and SumOfSquares 14, so
  // 14 - 36 / 3 = 2, divided by 2 is 1, and the root is 1.
  double variance = SumOfSquares - Sum * Sum / Count;
  if (variance < 0.0) variance = 0.0;  // below 0 only through rounding
  return std::sqrt(variance / (Count - 1));
}

}  // namespace kelvor
