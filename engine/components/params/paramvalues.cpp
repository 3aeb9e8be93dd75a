// A parameter's value in the engine's form, and BLOB values from streams and files.
#include <cassert>
#include <cmath>
#include <cstring>
#include <string>

#include "components/base/fieldtypemap.h"
#include "components/params/kelvorparams.h"
#include "components/params/valuekinds.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/stream.h"
#include "platform/data/core/texts.h"

namespace kelvor::components {

using platform::Currency;
using platform::TFieldType;
using platform::TVariant;

namespace {

// Converts a parameter's value to and from the engine's bytes, and moves BLOB values between
// parameters and streams or files. KindOf sorts the field types into kinds; GetDataSize, GetData
// and SetData branch on the kind first and, for fixed-size values, GetData and SetData then on the
// exact type. A caller asks GetDataSize for the length, provides that much room and calls GetData.
// SetData goes the other way and ends in the typed setters or SetValue, so the value lands on the
// reference item.
template <class T>
void Put(std::span<uint8_t> Buffer, T Value) {
  std::memcpy(Buffer.data(), &Value, sizeof Value);
}

// Input shorter than T fills the first bytes and leaves the rest zero: the single byte 5 read as a
// little-endian int16 gives 5. Bytes past T are ignored.
template <class T>
T Get(std::span<const uint8_t> Value) {
  T result{};
  std::memcpy(&result, Value.data(), std::min(sizeof result, Value.size()));
  return result;
}

// The text at the start of Value, up to its 0 byte.
std::string TextOf(std::span<const uint8_t> Value) {
  const auto* text = reinterpret_cast<const char*>(Value.data());
  // The length is bounded by Value's size, so a text without a 0 byte is taken whole; the four
  // bytes a, b, 0, c give "ab".
  return std::string(text, strnlen(text, Value.size()));
}

}  // namespace

// A type added to vkFixed also needs a case in the second switch of both GetData and SetData, or
// it ends in their TypeError there.
TValueKind KindOf(TFieldType Type) {
  switch (Type) {
    case TFieldType::ftUnknown: return TValueKind::vkUnknown;
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftGuid: return TValueKind::vkText;
    case TFieldType::ftMemo: return TValueKind::vkMemo;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary: return TValueKind::vkBlob;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes: return TValueKind::vkBytes;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint: return TValueKind::vkFixed;
    default: return TValueKind::vkUnsupported;
  }
}

// Does not return, so the switch cases that call it need no break. An item outside a TKELVORParams
// collection reports the error without a component.
void TKELVORParam::TypeError(bool Unknown) const {
  const auto* params = dynamic_cast<const TKELVORParams*>(Collection());
  platform::DatabaseErrorFmt(QString::fromUtf8(Unknown ? platform::SUnknownFieldType : platform::SUnsupportedFieldType),
                             {FName}, params != nullptr ? params->OwnerComponent() : nullptr);
}

std::string TKELVORParam::AnsiText() const { return IsNull() ? std::string() : Value().AsAnsiString(); }

int32_t TKELVORParam::GetDataSize() const {
  const TFieldType type = DataType();
  switch (KindOf(type)) {
    case TValueKind::vkUnknown: TypeError(true);
    case TValueKind::vkUnsupported: TypeError(false);
    case TValueKind::vkText:
    // One more for the closing 0 byte: "abc" takes 4 bytes, and a NULL text still takes 1.
    case TValueKind::vkMemo: return static_cast<int32_t>(AnsiText().size()) + 1;
    case TValueKind::vkBlob: return static_cast<int32_t>(AnsiText().size());
    case TValueKind::vkBytes: return Value().Type() == platform::TVarType::varBytes ? static_cast<int32_t>(Value().AsBytes().size()) : 0;
    // Depends on the type alone, so a NULL number is as long as any other.
    case TValueKind::vkFixed: return FixedTypeSize(EngineTypeOfFieldType(type).DataType);
  }
  return 0;
}

void TKELVORParam::GetData(std::span<uint8_t> Buffer) const {
  const TFieldType type = DataType();
  const TValueKind kind = KindOf(type);
  if (kind == TValueKind::vkUnknown) TypeError(true);
  if (kind == TValueKind::vkUnsupported) TypeError(false);
  const auto size = static_cast<size_t>(GetDataSize());
  // The caller must provide the room; the copies below do not check it again.
  assert(Buffer.size() >= size);
  if (kind == TValueKind::vkText || kind == TValueKind::vkMemo || kind == TValueKind::vkBlob) {
    const std::string text = AnsiText();
    std::memcpy(Buffer.data(), text.data(), text.size());
    // True for texts and memos only, whose size counts the 0 byte; a BLOB's size equals its text's
    // length.
    if (size > text.size()) Buffer[text.size()] = 0;
    return;
  }
  if (kind == TValueKind::vkBytes) {
    if (size > 0) std::memcpy(Buffer.data(), Value().AsBytes().constData(), size);
    return;
  }
  // Dates take the form library's time stamp: day number and milliseconds.
  auto stamp = [this] {
    TDayAndTime parts;
    // Runs only when a date, time or timestamp case calls it; a day count that cannot be split is
    // refused under the parameter's name.
    if (!DayCountToDayAndTime(AsDateTime(), parts)) {
      const auto* params = dynamic_cast<const TKELVORParams*>(Collection());
      platform::DatabaseErrorFmt(QString::fromUtf8(platform::SFieldValueError), {FName},
                                 params != nullptr ? params->OwnerComponent() : nullptr);
    }
    return parts;
  };
  switch (type) {
    case TFieldType::ftSmallint: Put(Buffer, static_cast<int16_t>(AsInteger())); break;
    case TFieldType::ftWord: Put(Buffer, static_cast<uint16_t>(AsInteger())); break;
    case TFieldType::ftBoolean: Put(Buffer, static_cast<uint16_t>(AsBoolean() ? 1 : 0)); break;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc: Put(Buffer, AsInteger()); break;
    case TFieldType::ftLargeint: Put(Buffer, AsLargeInt()); break;
    case TFieldType::ftFloat: Put(Buffer, AsFloat()); break;
    case TFieldType::ftCurrency: Put(Buffer, AsFloat()); break;
    case TFieldType::ftBCD: Put(Buffer, CurrencyToBcdValue(4, AsCurrency().Value)); break;
    case TFieldType::ftDate: Put(Buffer, stamp().Date); break;
    case TFieldType::ftTime: Put(Buffer, stamp().Time); break;
    case TFieldType::ftDateTime: {
      const TDayAndTime parts = stamp();
      // Multiplied as doubles, since the product passes the int32 range from day 25 on. Day 1 at
      // 06:00 gives 86400000 + 21600000 = 108000000.
      Put(Buffer, static_cast<double>(parts.Date) * static_cast<double>(kMSecsPerDay) + parts.Time);
      break;
    }
    default: TypeError(false);
  }
}

void TKELVORParam::SetData(std::span<const uint8_t> Value) {
  const TFieldType type = DataType();
  switch (KindOf(type)) {
    case TValueKind::vkUnknown: TypeError(true);
    case TValueKind::vkUnsupported: TypeError(false);
    // Stored through SetValue rather than SetAsString, which would turn a fixed-length or wide
    // text into the string accessor's type.
    case TValueKind::vkText: SetValue(TVariant::FromAnsiString(TextOf(Value))); return;
    case TValueKind::vkMemo: SetAsMemo(platform::FromAnsi(TextOf(Value))); return;
    case TValueKind::vkBlob: {
      const std::string bytes = TextOf(Value);
      SetBlobData(bytes.data(), static_cast<int32_t>(bytes.size()));
      return;
    }
    case TValueKind::vkBytes:
      // QByteArray copies the bytes, 0 bytes included, so the caller's buffer may go afterwards.
      SetValue(TVariant(QByteArray(reinterpret_cast<const char*>(Value.data()), static_cast<qsizetype>(Value.size()))));
      return;
    case TValueKind::vkFixed: break;
  }
  switch (type) {
    case TFieldType::ftSmallint: SetAsSmallInt(Get<int16_t>(Value)); break;
    // Read as unsigned, so 65535 stays 65535 and does not become -1.
    case TFieldType::ftWord: SetAsWord(Get<uint16_t>(Value)); break;
    case TFieldType::ftBoolean: SetAsBoolean(Get<uint16_t>(Value) != 0); break;
    case TFieldType::ftInteger: SetAsInteger(Get<int32_t>(Value)); break;
    // An autoincrement value stays one (the integer setter would retype it).
    case TFieldType::ftAutoInc: SetValue(TVariant(Get<int32_t>(Value))); break;
    case TFieldType::ftLargeint: SetAsLargeInt(Get<int64_t>(Value)); break;
    case TFieldType::ftFloat: SetAsFloat(Get<double>(Value)); break;
    case TFieldType::ftCurrency: {
      Currency amount;
      // An amount out of range is stored as 0, not as NULL.
      if (!platform::TryFloatToCurr(Get<double>(Value), amount)) amount = {};
      SetAsCurrency(amount);
      break;
    }
    case TFieldType::ftBCD: {
      int64_t amount = 0;
      if (!TryBcdValueToCurrency(Get<TBcd>(Value), amount)) amount = 0;
      SetAsBCD(Currency{amount});
      break;
    }
    case TFieldType::ftDate: SetAsDate(DayAndTimeToDayCount({Get<int32_t>(Value), 0})); break;
    // The day that counts as zero leaves just the time fraction: 43200000 ms gives 0.5.
    case TFieldType::ftTime: SetAsTime(DayAndTimeToDayCount({kDayNumberOfDayCountZero, Get<int32_t>(Value)})); break;
    case TFieldType::ftDateTime: {
      const double msecs = Get<double>(Value);
      // Beyond any calendar day the value cannot be a date-time.
      if (!std::isfinite(msecs) || std::fabs(msecs) > 1e15) {
        // No setter runs on this path, so the type is set here; Clear then makes the value NULL
        // and keeps the type.
        FDataType = TFieldType::ftDateTime;
        Clear();
        break;
      }
      // Rounding down keeps the milliseconds from going negative: 108000000 splits into day 1 and
      // 21600000, and -1 into day -1 and 86399999.
      const double day = std::floor(msecs / static_cast<double>(kMSecsPerDay));
      const TDayAndTime parts{static_cast<int32_t>(day),
                              static_cast<int32_t>(std::llround(msecs - day * static_cast<double>(kMSecsPerDay)))};
      SetAsDateTime(DayAndTimeToDayCount(parts));
      break;
    }
    default: TypeError(false);
  }
}

void TKELVORParam::SetBlobData(const void* Buffer, int32_t Size) {
  // Set before the value, because SetValue gives a parameter without a type the variant's own,
  // here a string type. With a Size of 0 or less, Buffer is not read and the value is an empty
  // text.
  FDataType = TFieldType::ftBlob;
  SetValue(TVariant::FromAnsiString(Size > 0 ? std::string(static_cast<const char*>(Buffer), static_cast<size_t>(Size))
                                             : std::string()));
}

void TKELVORParam::LoadFromStream(platform::TStream& Stream, TFieldType BlobType) {
  // Must come before SetValue: a change of type converts or clears the value held, which would
  // affect the one just loaded.
  SetDataType(BlobType);
  const QByteArray bytes = Stream.ReadAll();
  SetValue(TVariant::FromAnsiString(std::string(bytes.constData(), static_cast<size_t>(bytes.size()))));
}

// The file is opened first, so an exception from opening it leaves type and value as they were.
void TKELVORParam::LoadFromFile(const QString& FileName, TFieldType BlobType) {
  platform::TFileStream stream(FileName, platform::TFileMode::fmOpenRead);
  LoadFromStream(stream, BlobType);
}

// Goes through AsString, so a NULL value writes no bytes and a boolean writes its word. The
// stream's earlier position is not restored.
void TKELVORParam::SaveToStream(platform::TStream& Stream) const {
  const std::string bytes = platform::ToAnsi(AsString());
  Stream.SetPosition(0);
  Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TKELVORParam::SaveToFile(const QString& FileName) const {
  platform::TFileStream stream(FileName, platform::TFileMode::fmCreate);
  SaveToStream(stream);
}

}  // namespace kelvor::components
