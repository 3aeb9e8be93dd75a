// Calls of custom SQL functions from the engine: the engine's custom function
// hook, installed while the engine instance's OnCustomFunction is assigned.
// The arguments arrive as an engine parameter record and reach the event as
// TKELVORParams; the event's result goes back in the engine's value form of
// the type the function was declared with.
#pragma once

#include <cstdint>

#include "foundation/base/codepage.h"
#include "foundation/engine/hooks.h"
#include "platform/data/core/variant.h"

namespace kelvor::components {

// The engine's hook routine; ClientData is the engine instance.
void CustomFunctionCallback(void* ClientData, const AnsiString& FunctionName, int32_t ParamCount,
                            TFieldDefinition* const* ParamDefinitions, int32_t MaxParams, uint8_t* ParamValues,
                            uint8_t ResultType, uint8_t ResultSubType, int32_t& ResultSize, void*& Result);

// A result in the engine's form: a std::malloc'd value and its size; no
// buffer for NULL (a result is never an empty value that is not NULL).
struct TCustomFunctionResult {
  THookResult Buffer;
  int32_t Size = 0;
};

// The handler's Result in the form of the result type the function declared:
//  - Empty or Null: NULL.
//  - A BLOB result, or a string result whose text is longer than 512
//    characters: the text of a string Result in Windows-1252, with a closing
//    zero byte for a string or memo result, bare bytes for other BLOBs;
//    NULL for a Result that is no string (and for an empty BLOB).
//  - Any other: the value in its own engine form (a small integer or byte as
//    smallint, an integer, a 64-bit or unsigned 32-bit integer as largeint, a
//    word as word, a float, an amount as BCD with 4 decimals, a date-time as a
//    timestamp, a boolean, a text), converted to the declared type at the
//    engine's buffer size for it; NULL when it does not convert, and for
//    kinds without an engine form (byte arrays, arrays).
TCustomFunctionResult EncodeCustomFunctionResult(const platform::TVariant& Value, uint8_t ResultType,
                                                 uint8_t ResultSubType);

}  // namespace kelvor::components
