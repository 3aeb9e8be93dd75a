// The custom function hook and the conversion of a handler's result.
#include "components/engine/customfunction.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "components/engine/engineinstance.h"
#include "components/params/kelvorparams.h"
#include "expressions/fieldconvert.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "platform/data/core/ansitext.h"

namespace kelvor::components {

using platform::TVariant;
using platform::TVarType;

namespace {

// Texts longer than this leave as memos (BLOB form) instead of strings.
constexpr int32_t kMaxStringResult = 512;
// The area a value is written into and converted in.
constexpr size_t kResultArea = 513;

// At least one byte is requested, because calloc may return null for zero bytes and that would
// look like a failed allocation. Size still records the length asked for. The memory is zeroed,
// which the text callers use as their closing zero.
TCustomFunctionResult Allocate(size_t Size) {
  TCustomFunctionResult result;
  result.Buffer.reset(std::calloc(std::max<size_t>(Size, 1), 1));
  if (result.Buffer == nullptr) throw std::bad_alloc();
  result.Size = static_cast<int32_t>(Size);
  return result;
}

// "abc" gives Size 4 when Terminated and 3 otherwise; the closing zero is already in the zeroed
// buffer.
TCustomFunctionResult Bytes(const std::string& Text, bool Terminated) {
  TCustomFunctionResult result = Allocate(Text.size() + (Terminated ? 1 : 0));
  std::memcpy(result.Buffer.get(), Text.data(), Text.size());
  return result;
}

}  // namespace

TCustomFunctionResult EncodeCustomFunctionResult(const TVariant& Value, uint8_t ResultType, uint8_t ResultSubType) {
  if (Value.IsEmpty() || Value.IsNull()) return {};

  if (ResultType == fldBlob || (ResultType == fldString && Value.IsString())) {
    if (!Value.IsString()) return {};
    const std::string text = Value.AsAnsiString();
    if (ResultType == fldBlob) {
      // An empty memo still yields its one closing zero byte and so stays distinct from NULL,
      // unlike an empty BLOB of another subtype.
      if (ResultSubType == fstMemo) return Bytes(text, true);
      return text.empty() ? TCustomFunctionResult{} : Bytes(text, false);
    }
    // A text of 512 bytes goes on to the conversion below; one of 513 leaves here whole, with Size
    // 514.
    if (static_cast<int32_t>(text.size()) > kMaxStringResult) return Bytes(text, true);
  }

  // The value in its own engine form...
  uint16_t sourceType = 0;
  size_t sourceSize = 0;
  std::string text;
  uint8_t area[kResultArea] = {};
  // Records the engine type and size along with the bytes, so the three cannot disagree. The
  // assertion checks at compile time that the form fits the area.
  auto put = [&](uint16_t Type, auto Native) {
    static_assert(sizeof Native <= kResultArea);
    sourceType = Type;
    sourceSize = sizeof Native;
    std::memcpy(area, &Native, sizeof Native);
  };
  switch (Value.Type()) {
    case TVarType::varSmallint:
    case TVarType::varByte: put(fldSmallInt, static_cast<int16_t>(Value.AsInteger())); break;
    case TVarType::varInteger: put(fldInteger, Value.AsInteger()); break;
    case TVarType::varInt64:
    // An unsigned 32-bit value can exceed the signed 32-bit range, 3000000000 for instance, so it
    // takes the 64-bit form.
    case TVarType::varLongWord: put(fldLargeInt, Value.AsInt64()); break;
    case TVarType::varWord: put(fldWord, static_cast<uint16_t>(Value.AsInteger())); break;
    case TVarType::varDouble: put(fldFloat, Value.AsDouble()); break;
    case TVarType::varCurrency: put(fldBcd, CurrencyToBcdValue(4, Value.AsCurrency().Value)); break;
    case TVarType::varBoolean: put(fldBoolean, static_cast<uint16_t>(Value.AsBoolean() ? 1 : 0)); break;
    case TVarType::varDate: {
      TDayAndTime parts;
      if (!DayCountToDayAndTime(Value.AsDateTime(), parts)) return {};
      // Day and time merge into one count of milliseconds: day 2 with 1000 ms gives 2 * 86400000 +
      // 1000 = 172801000. Multiplying as doubles avoids integer overflow.
      put(fldTimestamp, static_cast<double>(parts.Date) * static_cast<double>(kMSecsPerDay) + parts.Time);
      break;
    }
    case TVarType::varString:
    case TVarType::varUString:
      sourceType = fldString;
      text = Value.AsAnsiString();
      // The extra byte is the closing zero; a text skips the fixed area because it may be longer
      // than that.
      sourceSize = text.size() + 1;
      break;
    default:
      return {};
  }

  // ...converted to the declared type in a buffer of the engine's size for it.
  const uint16_t targetSize = DataTypeBufferSize(ResultType, 0);
  if (targetSize == 0) return {};
  // The conversion works in place, so the buffer must hold the source and the target, whichever is
  // larger.
  TCustomFunctionResult result = Allocate(std::max({kResultArea, sourceSize, size_t{targetSize}}));
  auto* buffer = static_cast<uint8_t*>(result.Buffer.get());
  if (sourceType == fldString) std::memcpy(buffer, text.data(), text.size());
  else std::memcpy(buffer, area, sourceSize);
  // A text too long to be any other value is read by its first characters.
  const auto convertSize = static_cast<uint16_t>(std::min(sourceSize, kResultArea));
  // A text of 600 characters for an integer result is cut to 512 plus this zero. For a shorter
  // text the write falls on the zero that is already there.
  if (sourceType == fldString) buffer[convertSize - 1] = 0;
  if (!ConvertFieldValue(sourceType, convertSize, 4, ResultType, targetSize, 4, buffer)) return {};
  // The buffer may be larger than this; only the declared type's size is reported.
  result.Size = targetSize;
  return result;
}

void CustomFunctionCallback(void* ClientData, const AnsiString& FunctionName, int32_t ParamCount,
                            TFieldDefinition* const* ParamDefinitions, int32_t /*MaxParams*/, uint8_t* ParamValues,
                            uint8_t ResultType, uint8_t ResultSubType, int32_t& ResultSize, void*& Result) {
  auto* instance = static_cast<TKELVOREngineInstance*>(ClientData);
  // The handler is copied, so the call runs on its own copy even if the event is reassigned
  // meanwhile. Without a handler, ResultSize and Result keep what the engine passed in.
  const TCustomFunctionEvent handler = instance->OnCustomFunction();
  if (!handler) return;
  TKELVORParams params;
  params.FromEngineValues(ParamCount, ParamDefinitions, ParamValues);
  // Starts empty, so a handler that never sets it returns NULL.
  TVariant value;
  handler(instance, platform::FromAnsi(FunctionName), params, value);
  TCustomFunctionResult encoded = EncodeCustomFunctionResult(value, ResultType, ResultSubType);
  ResultSize = encoded.Size;
  // Ownership of the buffer passes to the engine here; for NULL this is a null pointer with size
  // 0. If the handler throws, neither output has been touched.
  Result = encoded.Buffer.release();
}

}  // namespace kelvor::components
