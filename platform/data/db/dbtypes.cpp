// Names and sizes of field types.
#include "platform/data/db/dbtypes.h"

namespace kelvor::platform {

QString FieldTypeName(TFieldType Type) {
  // Indexed by ordinal, so the entries must follow the order of TFieldType: "Guid" stands at 35,
  // the ordinal of ftGuid. Leaving out a name would still compile, but it would shift the later
  // ones and leave a null pointer at the end.
  static const char* const kNames[kFieldTypeCount] = {
      "Unknown",   "String",      "Smallint",     "Integer",   "Word",      "Boolean",  "Float",
      "Currency",  "BCD",         "Date",         "Time",      "DateTime",  "Bytes",    "VarBytes",
      "AutoInc",   "Blob",        "Memo",         "Graphic",   "FmtMemo",   "ParadoxOle", "DBaseOle",
      "TypedBinary", "Cursor",    "FixedChar",    "WideString", "Largeint", "ADT",      "Array",
      "Reference", "DataSet",     "OraBlob",      "OraClob",   "Variant",   "Interface", "IDispatch",
      "Guid",      "TimeStamp",   "FMTBcd",       "FixedWideChar", "WideMemo", "OraTimeStamp", "OraInterval",
      "LongWord",  "Shortint",    "Byte",         "Extended",  "Connection", "Params",  "Stream",
      "TimeStampOffset", "Object", "Single",
  };
  // The enum is unsigned, so only the upper bound needs a check; an ordinal of 52 or more gives an
  // empty name.
  const auto i = static_cast<int>(Type);
  return i < kFieldTypeCount ? QString::fromLatin1(kNames[i]) : QString();
}

// TFieldDef::SetDataType writes this value over any earlier size.
int DefaultFieldSize(TFieldType Type) {
  switch (Type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString: return 20;
    case TFieldType::ftBCD: return 4;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes: return 16;
    case TFieldType::ftArray: return 10;
    case TFieldType::ftGuid: return 38;
    default: return 0;
  }
}

bool IsBlobFieldType(TFieldType Type) {
  const auto i = static_cast<int>(Type);
  // Relies on the blob types being adjacent, ordinals 15 to 21; the three later ones are tested
  // singly.
  return (i >= static_cast<int>(TFieldType::ftBlob) && i <= static_cast<int>(TFieldType::ftTypedBinary)) ||
         Type == TFieldType::ftOraBlob || Type == TFieldType::ftOraClob || Type == TFieldType::ftWideMemo;
}

// Entering a search key counts as editing, so TDataLink reports it as such.
bool IsEditState(TDataSetState State) {
  return State == TDataSetState::dsEdit || State == TDataSetState::dsInsert || State == TDataSetState::dsSetKey;
}

}  // namespace kelvor::platform
