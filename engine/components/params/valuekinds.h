// How a parameter's value is held and sized, by its form-library type: the
// one classification the parameter values, the engine parameter block and
// the parameters' stream form share.
#pragma once

#include "platform/data/db/dbtypes.h"

namespace kelvor::components {

enum class TValueKind {
  vkUnknown,      // ftUnknown: no type given
  vkUnsupported,  // a type parameters cannot carry
  vkText,         // string, fixed char, wide string, GUID: text and a 0 byte
  vkMemo,         // memo: text, a BLOB in the engine
  vkBlob,         // the other BLOB types, ftBlob to ftTypedBinary
  vkBytes,        // bytes, varbytes
  vkFixed,        // numbers, dates and times: the engine type's fixed size
};

TValueKind KindOf(platform::TFieldType Type);

// Memo and the other BLOB kinds go to the engine as BLOBs.
constexpr bool IsBlobKind(TValueKind Kind) { return Kind == TValueKind::vkMemo || Kind == TValueKind::vkBlob; }

}  // namespace kelvor::components
