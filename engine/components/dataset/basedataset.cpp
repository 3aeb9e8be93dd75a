// The engine datasets' common base: field definitions from field descriptors,
// the BCD conversion, and field-change notifications from BLOB streams.
#include "components/dataset/basedataset.h"

#include <algorithm>
#include <cstring>

#include "components/dataset/blobstream.h"
#include "cursor/base/recordbytes.h"
#include "foundation/base/md5.h"
#include "foundation/text/bcd.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"

namespace kelvor::components {

using platform::TFieldType;

// Implements what the engine datasets share: a copy of the index description, the active record's
// identity, field definitions and BLOB access. Most of it combines the cursor in FHandle with the
// buffer GetActiveRecordBuffer picks for the current state, and that buffer may be null.
// AddCursorFieldDefinitions uses FHandle unchecked, so the cursor must be set before it runs.
// TIndexInfo is a snapshot: GetIsIndexField answers from FIndexInfo, which has to be taken again
// when the cursor's index changes.
TIndexInfo TIndexInfo::OfCursor(const TDataCursor& Cursor, bool FallBackToPrimary) {
  TIndexInfo info;
  const TKeyDefinition& key = Cursor.KeyDefinition();
  if (key.Active()) {
    info.CaseInsensitive = key.KeyCaseInsensitive;
    info.FieldCount = key.KeyFieldCount;
    std::copy(key.KeyFields.begin(), key.KeyFields.end(), info.FieldMap.begin());
    info.KeySize = key.KeySize;
  } else if (FallBackToPrimary) {
    const TIndexDefinition& primary = Cursor.GetIndexDefinition(0);
    info.CaseInsensitive = primary.KeyCaseInsensitive != 0;
    info.FieldCount = primary.KeyFieldCount;
    std::copy(std::begin(primary.KeyFields), std::end(primary.KeyFields), info.FieldMap.begin());
    info.KeySize = primary.KeySize;
  }
  return info;
}

bool TIndexInfo::HasField(int FieldNo) const {
  if (FieldNo <= 0) return false;
  // Only the first FieldCount slots count, since OfCursor copies the whole array: with FieldMap 3,
  // 1, 7 and FieldCount 2, field 1 is found and field 7 is not.
  const auto end = FieldMap.begin() + FieldCount;
  return std::find(FieldMap.begin(), end, FieldNo) != end;
}

TKELVORBaseDataSet::TKELVORBaseDataSet(platform::TComponent* AOwner) : platform::TDataSet(AOwner) {}

int32_t TKELVORBaseDataSet::RecordID() {
  CheckActive();
  const uint8_t* buffer = GetActiveRecordBuffer();
  // An open dataset without a record yields 0, while a closed one has already failed in
  // CheckActive.
  return buffer != nullptr ? GetRecordID(buffer) : 0;
}

QString TKELVORBaseDataSet::RecordHash() {
  CheckActive();
  const uint8_t* buffer = GetActiveRecordBuffer();
  if (buffer == nullptr) return QString();
  // The cursor knows whether its rows store their hash or compute it.
  const TMD5Digest hash = FHandle != nullptr ? FHandle->RecordHash(buffer) : GetRecordHash(buffer);
  return platform::FromAnsi(MD5DigestToHex(hash));
}

// The BLOB stream calls this from its destructor, where an escaping exception would end the
// program, so everything thrown by the event is caught here.
void TKELVORBaseDataSet::NotifyFieldChanged(platform::TField* Field) {
  try {
    DataEvent(platform::TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
  } catch (...) {
    InternalHandleException();
  }
}

void TKELVORBaseDataSet::AddCursorFieldDefinitions() {
  for (const TEngineFieldAttributes& attributes : ShownFieldAttributes(*FHandle, UsePhysicalFields()))
    FieldDefs()
        .Add(attributes.Name, attributes.DataType, attributes.Size, attributes.Required)
        ->SetFieldNo(attributes.FieldNo);
}

int TKELVORBaseDataSet::GetBlobFieldData(int FieldNo, QByteArray& Buffer) {
  return ReadWholeBlob(*this, FieldNo, Buffer);
}

std::unique_ptr<platform::TStream> TKELVORBaseDataSet::CreateBlobStream(platform::TField* Field,
                                                                        platform::TBlobStreamMode Mode) {
  // The stream keeps references to the field and its dataset, so it must be destroyed before
  // either of them.
  return std::make_unique<TKELVORBlobStream>(*Field, Mode);
}

bool TKELVORBaseDataSet::GetIsIndexField(platform::TField* Field) const {
  return FIndexInfo.HasField(Field->FieldNo());
}

bool HasDescriptor(const platform::TField& Field) {
  const platform::TFieldKind kind = Field.FieldKind();
  return Field.FieldNo() > 0 &&
         (kind == platform::TFieldKind::fkData || kind == platform::TFieldKind::fkInternalCalc ||
          kind == platform::TFieldKind::fkAggregate);
}

void TKELVORBaseDataSet::DataConvert(platform::TField* Field, const void* Source, void* Dest, bool ToNative) {
  // The clearing has to come before the base conversion, or it would wipe the result. Dest must
  // have room for a whole TBcd, however short the number is.
  if (ToNative && Field->DataType() == TFieldType::ftBCD) std::memset(Dest, 0, sizeof(TBcd));
  platform::TDataSet::DataConvert(Field, Source, Dest, ToNative);
}

}  // namespace kelvor::components
