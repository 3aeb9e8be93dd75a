// The arithmetic of aggregate result columns on single values: folding one
// more value into an accumulator (TDataQuery::AccumulateAggregate), and the
// last step of AVG and STDDEV once every value has been folded in.
//
// Value buffers hold a field value of the result column's type: dates as
// 32-bit day numbers, times as 32-bit milliseconds, floats and timestamps as
// 8-byte floats, BCD values as 34-byte records, largeints as 64-bit integers,
// strings as zero-terminated 8-bit text.
#pragma once

#include <cstdint>

namespace kelvor {

// AVG: Sum (a value of DataType) divided by Count in place: dates, integers
// and times by integer division, floats and timestamps by float division,
// BCD through its four-decimal currency value, rounded, and back with
// Decimals places, largeints by 64-bit division. A count of 0 gives 0.
// Other types stay as they are.
void FinishAverage(uint8_t DataType, uint8_t* Sum, int32_t Count, uint8_t Decimals);

// STDDEV, the sample standard deviation of Count values whose sum is Sum and
// whose sum of squares is SumOfSquares: sqrt((q - s*s/c) / (c - 1)); 0 for
// one value or none. Rounding can take the variance of equal values below
// 0: it is taken as 0.
double FinishStdDev(double Sum, double SumOfSquares, int32_t Count);

}  // namespace kelvor
