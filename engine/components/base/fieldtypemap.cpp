// The two type tables between engine field types and the form library's.
#include "components/base/fieldtypemap.h"

#include <array>

#include "foundation/base/fieldtypes.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"

namespace kelvor::components {

using platform::TFieldType;

namespace {

// Indexed by the engine type code 0..23.
constexpr std::array<TFieldType, 24> kForward = {
    TFieldType::ftUnknown,  TFieldType::ftString,   TFieldType::ftDate,     TFieldType::ftBlob,
    TFieldType::ftBoolean,  TFieldType::ftSmallint, TFieldType::ftInteger,  TFieldType::ftFloat,
    TFieldType::ftBCD,      TFieldType::ftBytes,    TFieldType::ftTime,     TFieldType::ftDateTime,
    TFieldType::ftWord,     TFieldType::ftInteger,  TFieldType::ftUnknown,  TFieldType::ftVarBytes,
    TFieldType::ftUnknown,  TFieldType::ftUnknown,  TFieldType::ftLargeint, TFieldType::ftLargeint,
    TFieldType::ftADT,      TFieldType::ftArray,    TFieldType::ftReference, TFieldType::ftDataSet,
};

// The BLOB subtypes 22..36 in order.
constexpr std::array<TFieldType, 15> kBlobSubTypes = {
    TFieldType::ftMemo, TFieldType::ftBlob, TFieldType::ftMemo, TFieldType::ftBlob, TFieldType::ftGraphic,
    TFieldType::ftBlob, TFieldType::ftBlob, TFieldType::ftBlob, TFieldType::ftBlob, TFieldType::ftBlob,
    TFieldType::ftBlob, TFieldType::ftMemo, TFieldType::ftBlob, TFieldType::ftBlob, TFieldType::ftBlob,
};

}  // namespace

// Looks for a subtype that refines the type and otherwise falls back to the table: fldInteger with
// fstAutoInc gives ftAutoInc, with any other subtype ftInteger. The range check comes first
// because the code is used as the table's index.
TFieldType FieldTypeOfEngineType(uint8_t DataType, uint8_t SubType) {
  if (DataType >= kForward.size()) return TFieldType::ftUnknown;
  switch (DataType) {
    // The three types share these subtypes, but EngineTypeOfFieldType turns the results back into
    // fldString alone, so a fldBytes GUID does not keep its engine type on a round trip.
    case fldString:
    case fldBytes:
    case fldVarBytes:
      if (SubType == fstFixedChar) return TFieldType::ftFixedChar;
      if (SubType == fstWideChar) return TFieldType::ftWideString;
      if (SubType == fstGuid) return TFieldType::ftGuid;
      break;
    case fldInteger:
      if (SubType == fstAutoInc) return TFieldType::ftAutoInc;
      break;
    case fldFloat:
      if (SubType == fstMoney) return TFieldType::ftCurrency;
      break;
    case fldBlob:
      // Subtype 26 takes entry 26 - 22 = 4, ftGraphic; 21 or 37 lies outside the 15 entries and
      // ends as the table's ftBlob.
      if (SubType >= fstMemo && SubType < fstMemo + kBlobSubTypes.size()) return kBlobSubTypes[SubType - fstMemo];
      break;
    default:
      break;
  }
  return kForward[DataType];
}

// Not a full inverse of FieldTypeOfEngineType, as several types share one engine type. Engine
// codes 18 and 19 both read as ftLargeint, yet only fldLargeInt is given back.
TEngineFieldType EngineTypeOfFieldType(TFieldType Type) {
  auto blob = [](uint16_t SubType) { return TEngineFieldType{fldBlob, static_cast<uint8_t>(SubType)}; };
  switch (Type) {
    case TFieldType::ftString: return {fldString, 0};
    case TFieldType::ftSmallint: return {fldSmallInt, 0};
    case TFieldType::ftInteger: return {fldInteger, 0};
    case TFieldType::ftWord: return {fldWord, 0};
    case TFieldType::ftBoolean: return {fldBoolean, 0};
    case TFieldType::ftFloat: return {fldFloat, 0};
    case TFieldType::ftCurrency: return {fldFloat, fstMoney};
    case TFieldType::ftBCD: return {fldBcd, 0};
    case TFieldType::ftDate: return {fldDate, 0};
    case TFieldType::ftTime: return {fldTime, 0};
    case TFieldType::ftDateTime: return {fldTimestamp, 0};
    case TFieldType::ftBytes: return {fldBytes, 0};
    case TFieldType::ftVarBytes: return {fldVarBytes, 0};
    case TFieldType::ftAutoInc: return {fldInteger, fstAutoInc};
    case TFieldType::ftBlob:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftOraBlob:
    // All six kinds get subtype 0, which is outside the BLOB subtypes, so they read back as plain
    // ftBlob.
    case TFieldType::ftOraClob: return blob(0);
    case TFieldType::ftMemo:
    // Formatted memos share the memo subtype and read back as ftMemo.
    case TFieldType::ftFmtMemo: return blob(fstMemo);
    case TFieldType::ftGraphic: return blob(fstGraphic);
    // One way only: the forward table has ftUnknown at 17, while 20 to 23 below map back to the
    // same types.
    case TFieldType::ftCursor: return {17, 0};
    case TFieldType::ftFixedChar: return {fldString, fstFixedChar};
    case TFieldType::ftWideString: return {fldString, fstWideChar};
    case TFieldType::ftLargeint: return {fldLargeInt, 0};
    case TFieldType::ftADT: return {20, 0};
    case TFieldType::ftArray: return {21, 0};
    case TFieldType::ftReference: return {22, 0};
    case TFieldType::ftDataSet: return {23, 0};
    case TFieldType::ftGuid: return {fldString, fstGuid};
    // Type 0 reads back as ftUnknown, so a caller can tell from DataType 0 that the engine has no
    // such type.
    default: return {};
  }
}

// Size is what a definition states, not the storage width: ftInteger passes with 0 and fails with
// 4. Zero is valid for ftBCD, meaning no decimals, but not for a string, which needs a length.
bool IsValidFieldSize(TFieldType Type, int Size) {
  switch (Type) {
    case TFieldType::ftString:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid: return Size >= 1 && Size <= 512;
    case TFieldType::ftBCD: return Size >= 0 && Size <= 32;
    default: return Size == 0;
  }
}

// Returns only for a valid size; code that wants the answer without an exception asks
// IsValidFieldSize, which holds the rule for both.
void CheckFieldSize(TFieldType Type, int Size, const platform::TComponent* Component) {
  if (!IsValidFieldSize(Type, Size)) platform::DatabaseError(QString::fromUtf8(platform::SInvalidFieldSize), Component);
}

}  // namespace kelvor::components
