// The older binary form of a parameter list in form resources (read only).
#include <string>
#include <vector>

#include "components/base/texts.h"
#include "components/params/kelvorparams.h"
#include "components/params/valuekinds.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/stream.h"
#include "platform/data/core/updatescope.h"

namespace kelvor::components {

using platform::TFieldType;

// Rebuilds the collection from a stream in strict stored order, as nothing in the data marks where
// a field begins. Small local readers pass each length through one check against the bytes left,
// then SetBlobData or SetData turns the value bytes into the item's value. The old items are
// cleared first, so a list refused halfway leaves the items read up to that point.
void TKELVORParams::ReadBinaryData(platform::TStream& Stream) {
  auto damaged = [this]() { platform::DatabaseError(QString::fromUtf8(SInvalidParamData), OwnerComponent()); };
  // A count read from the stream is held against what is left of it before
  // anything is allocated for it.
  auto remaining = [&](int32_t Count) {
    if (Count < 0 || Count > Stream.Size() - Stream.Position()) damaged();
    return static_cast<size_t>(Count);
  };
  auto read = [&](void* Buffer, int32_t Count) { Stream.ReadBuffer(Buffer, static_cast<int64_t>(remaining(Count))); };
  auto readInt = [&] {
    int32_t value = 0;
    read(&value, sizeof value);
    return value;
  };
  auto readByte = [&] {
    uint8_t value = 0;
    read(&value, sizeof value);
    return value;
  };

  platform::TUpdateScope<platform::TCollection> update(*this);
  Clear();
  const int32_t count = readInt();
  // A count too large for the stream passes here and is refused once an item's read finds too few
  // bytes left.
  if (count < 0) damaged();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t nameLength = readInt();
    std::string name(remaining(nameLength), '\0');
    read(name.data(), nameLength);
    const uint8_t ordinal = readByte();
    if (ordinal >= platform::kFieldTypeCount) damaged();
    auto* param = static_cast<TKELVORParam*>(Add());
    param->SetName(platform::FromAnsi(name));
    param->FDataType = static_cast<TFieldType>(ordinal);
    if (param->FDataType != TFieldType::ftUnknown) {
      const int32_t size = readInt();
      std::vector<uint8_t> value(remaining(size));
      read(value.data(), size);
      // SetData would cut a BLOB at its first 0 byte, so its bytes go in whole; SetBlobData also
      // turns types such as ftGraphic into ftBlob.
      if (IsBlobKind(KindOf(param->FDataType)))
        param->SetBlobData(value.data(), size);
      else
        param->SetData(value);
    }
    if (readByte() != 0) param->Clear();
    // Set last, because storing a value changes the Bound flag itself.
    param->FBound = readByte() != 0;
  }
}

}  // namespace kelvor::components
