// The form library's parameters: named values of a declared type that carry
// values into statements and procedures (TParam) and the collection of them
// (TParams), with lookup by name without letter case.
#pragma once

#include <memory>

#include <QString>

#include "platform/data/core/collection.h"
#include "platform/data/core/variant.h"
#include "platform/data/db/dbtypes.h"

namespace kelvor::platform {

class TField;

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam : public TCollectionItem {
 public:
  const QString& Name() const { return FName; }
  void SetName(const QString& Value) { FName = Value; }
  TFieldType DataType() const { return FDataType; }
  // A new type drops the value.
  void SetDataType(TFieldType Value);
  TParamType ParamType() const { return FParamType; }
  void SetParamType(TParamType Value) { FParamType = Value; }
  // A value was assigned.
  bool Bound() const { return FBound; }
  void SetBound(bool Value) { FBound = Value; }
  bool IsNull() const { return FNull || VarIsNullOrEmpty(FValue); }
  void Clear();

  const TVariant& Value() const { return FValue; }
  // Stores the value; a parameter without a type takes the variant's.
  void SetValue(const TVariant& Value);
  // Each setter also sets the type.
  QString AsString() const;
  void SetAsString(const QString& Value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t Value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t Value);
  double AsFloat() const;
  void SetAsFloat(double Value);
  Currency AsCurrency() const;
  void SetAsCurrency(Currency Value);
  bool AsBoolean() const;
  void SetAsBoolean(bool Value);
  double AsDateTime() const;
  void SetAsDateTime(double Value);
  void SetAsDate(double Value);
  void SetAsTime(double Value);
  void SetAsMemo(const QString& Value);
  void SetAsBlob(const QByteArray& Value);
  // Type, value and name of a field.
  void AssignField(const TField& Field);

  QString DisplayName() const override;
  void Assign(const TPersistent& Source) override;

 private:
  QString FName;
  TFieldType FDataType = TFieldType::ftUnknown;
  TParamType FParamType = TParamType::ptUnknown;
  TVariant FValue;
  bool FNull = true;
  bool FBound = false;
};

// The field type a variant kind gives a parameter without a type.
TFieldType FieldTypeOfVariant(const TVariant& Value);

class TParams : public TOwnedCollection {
 public:
  explicit TParams(TPersistent* AOwner = nullptr) : TOwnedCollection(AOwner) {}

  TParam* Items(int Index) const { return static_cast<TParam*>(Item(Index)); }
  TParam* AddParam() { return static_cast<TParam*>(Add()); }
  TParam* CreateParam(TFieldType FldType, const QString& ParamName, TParamType ParamType);
  // Without letter case; nullptr when none.
  TParam* FindParam(const QString& Value) const;
  // "Parameter '%s' nicht gefunden" when there is none.
  TParam* ParamByName(const QString& Value) const;
  // Each item of Value is assigned to the item of this collection of the same
  // name; names without a match are skipped.
  void AssignValues(const TParams& Value);

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;
};

}  // namespace kelvor::platform
