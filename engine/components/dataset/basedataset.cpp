// The engine datasets' common base: field definitions from field descriptors,
// the BCD conversion, and field-change notifications from BLOB streams.
#include "components/dataset/basedataset.h"

#include <cstring>

#include "foundation/text/bcd.h"
#include "platform/data/core/exceptions.h"

namespace kelvor::components {

using platform::TFieldType;

TKELVORBaseDataSet::TKELVORBaseDataSet(platform::TComponent* AOwner) : platform::TDataSet(AOwner) {}

void TKELVORBaseDataSet::NotifyFieldChanged(platform::TField* Field) {
  try {
    DataEvent(platform::TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
  } catch (...) {
    InternalHandleException();
  }
}

void TKELVORBaseDataSet::AddFieldDefinition(const TEngineFieldAttributes& Attributes) {
  if (Attributes.DataType == TFieldType::ftUnknown) return;
  const bool required = Attributes.Required && Attributes.DataType != TFieldType::ftAutoInc;
  FieldDefs().Add(Attributes.Name, Attributes.DataType, Attributes.Size, required)->SetFieldNo(Attributes.FieldNo);
}

void TKELVORBaseDataSet::DataConvert(platform::TField* Field, const void* Source, void* Dest, bool ToNative) {
  if (ToNative && Field->DataType() == TFieldType::ftBCD) std::memset(Dest, 0, sizeof(TBcd));
  platform::TDataSet::DataConvert(Field, Source, Dest, ToNative);
}

}  // namespace kelvor::components
