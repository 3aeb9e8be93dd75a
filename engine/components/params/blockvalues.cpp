// Parameters into an engine parameter block and back out of one.
#include <cstring>
#include <string>

#include "components/base/fieldtypemap.h"
#include "components/base/texts.h"
#include "components/params/kelvorparams.h"
#include "components/params/paramblock.h"
#include "components/params/valuekinds.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/base/smallarray.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/numbertext.h"
#include "platform/data/core/updatescope.h"

namespace kelvor::components {

using platform::TFieldType;

namespace {

// Texts longer than this go as memo BLOBs.
constexpr size_t kMaxInlineText = 512;

// The form-library type of an engine parameter: the forward map, the subtype
// refining only texts, autoinc, amounts and the BLOB kinds.
TFieldType ParamTypeOf(uint8_t DataType, uint8_t SubType) {
  if (DataType == fldBytes || DataType == fldVarBytes) return FieldTypeOfEngineType(DataType, 0);
  return FieldTypeOfEngineType(DataType, SubType);
}

}  // namespace

TEngineParamBlock TKELVORParams::ToEngineValues() const {
  TEngineParamBlock block;
  ToEngineValues(block);
  return block;
}

void TKELVORParams::ToEngineValues(TEngineParamBlock& Block) const {
  const int count = Count();
  if (count == 0) {
    Block.Empty();
    return;
  }
  // A refused parameter list or a value that fails on its way in leaves the
  // block empty, never holding the last fill's values or half of new ones.
  TUndoOnError emptyOnError([&] { Block.Empty(); });
  if (count > TEngineParamBlock::kMaxParams)
    platform::DatabaseErrorFmt(QString::fromUtf8(STooManyParams),
                               {platform::IntToStr(count), platform::IntToStr(TEngineParamBlock::kMaxParams)},
                               OwnerComponent());

  // First pass: the form and size of every value, so that a parameter that
  // cannot be sent, or a block too large, is refused before anything is built.
  struct TPlannedValue {
    const TKELVORParam* Param = nullptr;
    TEngineFieldType Type{};
    uint16_t DataSize = 0;
    bool BlobForm = false;
  };
  // A statement's few parameters are planned in place (this runs for every
  // execution of a prepared statement).
  TSmallArray<TPlannedValue, 8> plan(static_cast<size_t>(count));
  int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    const TKELVORParam* param = Items(i);
    const TFieldType type = param->DataType();
    const bool longText = KindOf(type) == TValueKind::vkText && param->AnsiText().size() > kMaxInlineText;
    const bool blobForm = IsBlobKind(KindOf(type)) || longText;
    const int32_t size = blobForm ? TEngineParamBlock::kBlobValueSize : param->GetDataSize();
    total += int64_t{size} + 1;
    if (total > TEngineParamBlock::kMaxBufferSize)
      platform::DatabaseErrorFmt(QString::fromUtf8(SParamBlockTooLarge),
                                 {platform::IntToStr(total), platform::IntToStr(TEngineParamBlock::kMaxBufferSize)},
                                 OwnerComponent());
    const TEngineFieldType engineType =
        longText ? TEngineFieldType{fldBlob, fstMemo} : EngineTypeOfFieldType(type);
    plan.Add({param, engineType, static_cast<uint16_t>(size), blobForm});
  }

  Block.Resize(plan.Count());
  Block.FBuffer.assign(static_cast<size_t>(total), 0);
  Block.FBlobs.clear();
  size_t offset = 0;
  for (size_t i = 0; i < plan.Count(); ++i) {
    const TPlannedValue& value = plan[i];
    TFieldDefinition& descriptor = Block.FDescriptors[i];
    descriptor.FieldNum = static_cast<uint16_t>(i + 1);
    descriptor.FieldName.Set(value.Param->AnsiName());
    descriptor.DataType = value.Type.DataType;
    descriptor.SubType = value.Type.SubType;
    descriptor.DataSize = value.DataSize;
    descriptor.DataDecimals = value.Type.DataType == fldBcd ? 4 : 0;
    descriptor.Offset = static_cast<uint16_t>(offset);

    uint8_t* flag = Block.FBuffer.data() + offset;
    uint8_t* bytes = flag + 1;
    const bool isNull = value.Param->IsNull();
    if (value.BlobForm) {
      const std::string text = value.Param->AnsiText();
      std::unique_ptr<char[]> copy;
      if (!isNull && !text.empty()) {
        copy = std::make_unique<char[]>(text.size());
        std::memcpy(copy.get(), text.data(), text.size());
      }
      const auto length = static_cast<int32_t>(isNull ? 0 : text.size());
      const auto address = reinterpret_cast<uint64_t>(copy.get());
      std::memcpy(bytes, &length, sizeof length);
      std::memcpy(bytes + sizeof length, &address, sizeof address);
      Block.FBlobs.push_back(std::move(copy));
    } else {
      value.Param->GetData(std::span<uint8_t>(bytes, value.DataSize));
    }
    if (!isNull) {
      if (value.Type.DataType == fldString && value.DataSize > 0) {
        // Trailing blanks go, except from fixed-length texts; nothing left is NULL.
        size_t length = strnlen(reinterpret_cast<const char*>(bytes), value.DataSize);
        if (value.Type.SubType != fstFixedChar)
          while (length > 0 && bytes[length - 1] == ' ') bytes[--length] = 0;
        *flag = length > 0 ? 1 : 0;
      } else {
        *flag = 1;
      }
    }
    offset += size_t{value.DataSize} + 1;
  }
  emptyOnError.Done();
}

void TKELVORParams::FromEngineValues(int32_t ParamCount, const TFieldDefinition* const* Descriptors,
                                     const uint8_t* Values) {
  platform::TUpdateScope<platform::TCollection> update(*this);
  Clear();
  for (int32_t i = 0; i < ParamCount; ++i) {
    const TFieldDefinition& descriptor = *Descriptors[i];
    auto* param = static_cast<TKELVORParam*>(Add());
    param->SetName(platform::FromAnsi(descriptor.FieldName.View()));
    param->FDataType = ParamTypeOf(descriptor.DataType, descriptor.SubType);
    const uint8_t* area = Values + descriptor.Offset;
    if (area[0] == 0) {
      param->Clear();
      continue;
    }
    const uint8_t* value = area + 1;
    if (descriptor.DataType == fldBlob) {
      int32_t length = 0;
      uint64_t address = 0;
      std::memcpy(&length, value, sizeof length);
      std::memcpy(&address, value + sizeof length, sizeof address);
      const auto* bytes = reinterpret_cast<const char*>(address);
      param->SetBlobData(bytes, bytes != nullptr && length > 0 ? length : 0);
      continue;
    }
    param->SetData(std::span<const uint8_t>(value, descriptor.DataSize));
  }
}

}  // namespace kelvor::components
