// The component layer's parameters: TKELVORParam and its collection
// TKELVORParams, named values of a declared type on the form library's
// parameters, and the reading of the engine's parameter record, in which
// values cross out of the engine (the arguments of a custom function call).
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "platform/data/db/params.h"

namespace kelvor {
struct TFieldDefinition;
}

namespace kelvor::components {

class TKELVORParam : public platform::TParam {};

class TKELVORParams : public platform::TParams {
 public:
  explicit TKELVORParams(platform::TPersistent* AOwner = nullptr) : TParams(AOwner) {}

  TKELVORParam* Items(int Index) const { return static_cast<TKELVORParam*>(Item(Index)); }
  TKELVORParam* CreateParam(platform::TFieldType FldType, const QString& ParamName);
  // Without letter case; nullptr when none.
  TKELVORParam* FindParam(const QString& Value) const;
  // "Parameter '%s' nicht gefunden" when there is none.
  TKELVORParam* ParamByName(const QString& Value) const;

  // Replaces the items with the ParamCount parameters of an engine parameter
  // record. Descriptor i names parameter i and gives its engine type, size
  // and the Offset of its area in Values: a flag byte (0: NULL) and the value
  // in the engine's form (texts in Windows-1252 up to a zero byte; dates as
  // day numbers, times as milliseconds, timestamps as milliseconds in a
  // double; BCD as 34 bytes; byte strings as their DataSize bytes; a BLOB or
  // long text as its 32-bit length and the 64-bit address of its bytes).
  // Each item takes the form-library type of the engine type; a BLOB-family
  // value arrives as an ftBlob item holding its bytes as an 8-bit string.
  void FromEngineValues(int32_t ParamCount, const TFieldDefinition* const* Descriptors, const uint8_t* Values);

 protected:
  std::unique_ptr<platform::TCollectionItem> CreateItem() override;
};

}  // namespace kelvor::components
