// Parameters and the reading of engine parameter records.
#include "components/params/kelvorparams.h"

#include <cmath>
#include <cstring>
#include <string>

#include "components/base/fieldtypemap.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"
#include "platform/data/core/updatescope.h"

namespace kelvor::components {

using platform::TFieldType;
using platform::TVariant;

namespace {

template <class T>
T Load(const uint8_t* Source) {
  T value;
  std::memcpy(&value, Source, sizeof value);
  return value;
}

// The text at Source, up to its zero byte and never past Size bytes.
std::string TextAt(const uint8_t* Source, size_t Size) {
  const auto* text = reinterpret_cast<const char*>(Source);
  return std::string(text, strnlen(text, Size));
}

// The form-library type of a parameter: the engine type's, with the BLOB
// kinds refined only by their subtypes 22 to 36 and byte strings not at all.
TFieldType ParamTypeOf(uint8_t DataType, uint8_t SubType) {
  if (DataType == fldBytes || DataType == fldVarBytes) return FieldTypeOfEngineType(DataType, 0);
  return FieldTypeOfEngineType(DataType, SubType);
}

// Sets Param from the value bytes of a descriptor (the flag byte said there is one).
void SetEngineValue(TKELVORParam& Param, const TFieldDefinition& Descriptor, const uint8_t* Value) {
  const size_t size = Descriptor.DataSize;
  switch (Param.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid:
      Param.SetValue(TVariant::FromAnsiString(TextAt(Value, size)));
      break;
    case TFieldType::ftSmallint: Param.SetValue(TVariant(Load<int16_t>(Value))); break;
    case TFieldType::ftWord: Param.SetValue(TVariant(static_cast<int32_t>(Load<uint16_t>(Value)))); break;
    case TFieldType::ftBoolean: Param.SetValue(TVariant(Load<uint16_t>(Value) != 0)); break;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc: Param.SetValue(TVariant(Load<int32_t>(Value))); break;
    case TFieldType::ftLargeint: Param.SetValue(TVariant(Load<int64_t>(Value))); break;
    case TFieldType::ftFloat: Param.SetValue(TVariant(Load<double>(Value))); break;
    case TFieldType::ftCurrency: {
      platform::Currency amount;
      if (!platform::TryFloatToCurr(Load<double>(Value), amount)) amount = {};
      Param.SetValue(TVariant(amount));
      break;
    }
    case TFieldType::ftBCD: {
      int64_t amount = 0;
      if (!TryBcdValueToCurrency(Load<TBcd>(Value), amount)) amount = 0;
      Param.SetValue(TVariant(platform::Currency{amount}));
      break;
    }
    case TFieldType::ftDate:
      Param.SetValue(TVariant::FromDateTime(DayAndTimeToDayCount({Load<int32_t>(Value), 0})));
      break;
    case TFieldType::ftTime:
      Param.SetValue(TVariant::FromDateTime(DayAndTimeToDayCount({kDayNumberOfDayCountZero, Load<int32_t>(Value)})));
      break;
    case TFieldType::ftDateTime: {
      const double msecs = Load<double>(Value);
      if (!std::isfinite(msecs) || std::fabs(msecs) > 1e15) {
        Param.Clear();
        break;
      }
      const double day = std::floor(msecs / static_cast<double>(kMSecsPerDay));
      TDayAndTime parts{static_cast<int32_t>(day),
                        static_cast<int32_t>(std::llround(msecs - day * static_cast<double>(kMSecsPerDay)))};
      Param.SetValue(TVariant::FromDateTime(DayAndTimeToDayCount(parts)));
      break;
    }
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
      // A byte string in the record form: its DataSize bytes, kept whole.
      Param.SetValue(TVariant(QByteArray(reinterpret_cast<const char*>(Value), static_cast<qsizetype>(size))));
      break;
    default:
      if (Descriptor.DataType == fldBlob) {
        const int32_t length = Load<int32_t>(Value);
        const auto* bytes = reinterpret_cast<const char*>(Load<uint64_t>(Value + sizeof(int32_t)));
        std::string content;
        if (length > 0 && bytes != nullptr) content.assign(bytes, static_cast<size_t>(length));
        Param.SetDataType(TFieldType::ftBlob);
        Param.SetValue(TVariant::FromAnsiString(std::move(content)));
        break;
      }
      platform::DatabaseErrorFmt(QString::fromUtf8(platform::SUnsupportedFieldType), {Param.Name()});
  }
}

}  // namespace

std::unique_ptr<platform::TCollectionItem> TKELVORParams::CreateItem() { return std::make_unique<TKELVORParam>(); }

TKELVORParam* TKELVORParams::CreateParam(TFieldType FldType, const QString& ParamName) {
  auto* param = static_cast<TKELVORParam*>(Add());
  param->SetName(ParamName);
  param->SetDataType(FldType);
  return param;
}

TKELVORParam* TKELVORParams::FindParam(const QString& Value) const {
  return static_cast<TKELVORParam*>(TParams::FindParam(Value));
}

TKELVORParam* TKELVORParams::ParamByName(const QString& Value) const {
  return static_cast<TKELVORParam*>(TParams::ParamByName(Value));
}

void TKELVORParams::FromEngineValues(int32_t ParamCount, const TFieldDefinition* const* Descriptors,
                                     const uint8_t* Values) {
  platform::TUpdateScope<TKELVORParams> update(*this);
  Clear();
  for (int32_t i = 0; i < ParamCount; ++i) {
    const TFieldDefinition& descriptor = *Descriptors[i];
    auto* param = static_cast<TKELVORParam*>(Add());
    param->SetName(platform::FromAnsi(descriptor.FieldName.View()));
    param->SetDataType(ParamTypeOf(descriptor.DataType, descriptor.SubType));
    if (Values[descriptor.Offset] != 0) SetEngineValue(*param, descriptor, Values + descriptor.Offset + 1);
    else param->Clear();
  }
}

}  // namespace kelvor::components
