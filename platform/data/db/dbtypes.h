// The data-access base's enumerations: field types with the ordinals that the
// engine's type tables and form resources use, field kinds and attributes,
// dataset states in the base's order, data events, bookmark flags, fetch
// modes and results, error actions, and the option sets of searches,
// filters and resyncs.
#pragma once

#include <cstdint>

#include <QString>

#include "platform/data/core/enumset.h"

namespace kelvor::platform {

// Field types. The ordinals are stored (type tables indexed by ordinal, the
// one-byte data type of a parameter in a form resource): never reorder.
enum class TFieldType : uint8_t {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, ftTime,
  ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle,
  ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet,
  ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar,
  ftWideMemo, ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended, ftConnection, ftParams,
  ftStream, ftTimeStampOffset, ftObject, ftSingle,
};
inline constexpr int kFieldTypeCount = 52;
static_assert(static_cast<int>(TFieldType::ftSingle) + 1 == kFieldTypeCount);
static_assert(static_cast<int>(TFieldType::ftGuid) == 35);

// The type's name without "ft" ("String", "Integer"), as messages show it.
QString FieldTypeName(TFieldType Type);
// The size a definition of the type starts with: 20 for the string types,
// 4 for BCD, 16 for byte arrays, 10 for arrays, 38 for GUIDs, else 0.
int DefaultFieldSize(TFieldType Type);
// ftBlob .. ftTypedBinary, ftOraBlob, ftOraClob, ftWideMemo.
bool IsBlobFieldType(TFieldType Type);

enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum class TFieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TEnumSet<TFieldAttribute>;

// Dataset states; the order is the base's ("every state after dsCurValue").
enum class TDataSetState {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue, dsCurValue,
  dsBlockRead, dsInternalCalc, dsOpening,
};
// States in which field values may be written.
bool IsEditState(TDataSetState State);  // dsEdit, dsInsert, dsSetKey

// What a dataset tells its data sources and links.
enum class TDataEvent {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord, deUpdateState,
  deCheckBrowseMode, dePropertyChange, deFieldListChange, deFocusControl,
};

// Where a record buffer stands: on a record, before the first, after the
// last, or a record being inserted.
enum class TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum class TGetMode { gmCurrent, gmNext, gmPrior };
enum class TGetResult { grOK, grBOF, grEOF, grError };

// What an error event asks for: raise the error, end silently, try again.
enum class TDataAction { daFail, daAbort, daRetry };

enum class TResyncModeFlag { rmExact, rmCenter };
using TResyncMode = TEnumSet<TResyncModeFlag>;

enum class TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TEnumSet<TLocateOption>;

enum class TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TEnumSet<TFilterOption>;

enum class TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = TEnumSet<TIndexOption>;

enum class TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
enum class TUpdateKind { ukModify, ukInsert, ukDelete };

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

}  // namespace kelvor::platform
