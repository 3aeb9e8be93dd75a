// Carrying old field values into a restructured table.
#include "cursor/restructure/fieldcarry.h"

#include <algorithm>
#include <cstring>

#include "expressions/fieldconvert.h"
#include "foundation/base/fieldtypes.h"

namespace kelvor {
namespace {

bool IsWholeNumberType(uint8_t Type) {
  return Type == fldSmallInt || Type == fldWord || Type == fldInteger || Type == fldLargeInt;
}

}  // namespace

std::vector<TFieldCarry> PlanFieldCarries(std::span<const TFieldDefinition> OldFields,
                                          std::span<const TFieldDefinition> NewFields) {
  std::vector<TFieldCarry> carries;
  for (size_t p = 0; p < OldFields.size(); ++p) {
    const TFieldDefinition& old = OldFields[p];
    if (old.Hidden != 0) continue;
    TFieldCarry carry;
    carry.OldPosition = static_cast<uint16_t>(p + 1);
    for (size_t q = 0; q < NewFields.size() && carry.NewPosition == 0; ++q)
      if (NewFields[q].FieldNum == old.FieldNum) carry.NewPosition = static_cast<uint16_t>(q + 1);
    if (carry.NewPosition != 0) {
      const bool oldBlob = old.DataType == fldBlob;
      const bool newBlob = NewFields[carry.NewPosition - 1].DataType == fldBlob;
      carry.Kind = oldBlob && newBlob ? TCarryKind::Blob : (oldBlob || newBlob ? TCarryKind::Lost : TCarryKind::Value);
    }
    carries.push_back(carry);
  }
  return carries;
}

TCarryResult ConvertCarriedValue(const TFieldDefinition& From, const TFieldDefinition& To,
                                 std::vector<uint8_t>& Value) {
  const size_t area = std::max<size_t>({From.DataSize, To.DataSize, kValueTextAreaSize});
  Value.resize(area, 0);
  std::fill(Value.begin() + From.DataSize, Value.end(), 0);
  if (From.DataType == To.DataType && From.DataSize == To.DataSize && From.DataDecimals == To.DataDecimals)
    return TCarryResult::Whole;
  // A text that does not fit is cut by the conversion, which calls that a
  // success; the restructure reports it as a loss all the same.
  const bool cut = From.DataType == fldString && To.DataType == fldString && To.DataSize < From.DataSize &&
                   std::memchr(Value.data(), 0, To.DataSize) == nullptr;
  const std::vector<uint8_t> original(Value.begin(), Value.begin() + From.DataSize);
  if (!ConvertFieldValue(From.DataType, From.DataSize, From.DataDecimals, To.DataType, To.DataSize,
                         To.DataDecimals, Value.data()))
    return TCarryResult::Failed;
  // Whole numbers narrowed keep only their low bytes: a value the new type
  // cannot hold must not come back as another number.
  if (IsWholeNumberType(From.DataType) && IsWholeNumberType(To.DataType)) {
    std::vector<uint8_t> back(Value.begin(), Value.end());
    ConvertFieldValue(To.DataType, To.DataSize, To.DataDecimals, From.DataType, From.DataSize, From.DataDecimals,
                      back.data());
    if (!std::equal(original.begin(), original.end(), back.begin())) return TCarryResult::Failed;
  }
  return cut ? TCarryResult::Cut : TCarryResult::Whole;
}

}  // namespace kelvor
