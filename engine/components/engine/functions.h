// Custom SQL functions: the declarations a program makes on the engine
// component (TKELVORFunctions of TKELVORFunction, each with its parameters as
// TKELVORFunctionParams of TKELVORFunctionParam) and their conversion into
// the engine's 260-byte function definitions when the engine starts. Calls of
// the functions reach the engine component's OnCustomFunction event
// (customfunction.h).
//
// Declarations change only while the engine is stopped: every change goes
// through the engine instance's CheckInactive.
//
// Reference items: a function refers to the first function of its collection
// with the same name (without letter case); the result type is read and
// written on that reference, so a name declared twice shares one result type.
// Any change of the collection drops the references; they are found again on
// first use.
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "platform/data/core/collection.h"
#include "platform/data/db/dbtypes.h"

namespace kelvor {
struct TFunctionDefinition;
}

namespace kelvor::platform {
class TComponent;
}

namespace kelvor::components {

class TKELVORFunction;

class TKELVORFunctionParam : public platform::TCollectionItem {
 public:
  platform::TFieldType DataType() const { return FDataType; }
  void SetDataType(platform::TFieldType Value);
  void Assign(const platform::TPersistent& Source) override;

 private:
  platform::TFieldType FDataType = platform::TFieldType::ftUnknown;
};

class TKELVORFunctionParams : public platform::TOwnedCollection {
 public:
  explicit TKELVORFunctionParams(platform::TPersistent* AOwner = nullptr) : TOwnedCollection(AOwner) {}

  TKELVORFunctionParam* Items(int Index) const { return static_cast<TKELVORFunctionParam*>(Item(Index)); }
  TKELVORFunctionParam* CreateFunctionParam(platform::TFieldType DataType);
  // Same count and the same data types in order.
  bool IsEqual(const TKELVORFunctionParams& Value) const;
  void Assign(const platform::TPersistent& Source) override;

 protected:
  std::unique_ptr<platform::TCollectionItem> CreateItem() override;
};

class TKELVORFunction : public platform::TCollectionItem {
 public:
  TKELVORFunction();
  ~TKELVORFunction() override;

  // The item's own name.
  const QString& Name() const { return FName; }
  void SetName(const QString& Value);
  // The result type of the reference item.
  platform::TFieldType ResultType() const;
  void SetResultType(platform::TFieldType Value);
  TKELVORFunctionParams& Params() const { return *FFunctionParams; }
  void SetParams(const TKELVORFunctionParams& Value);

  QString DisplayName() const override;
  void Assign(const platform::TPersistent& Source) override;

 private:
  friend class TKELVORFunctions;
  TKELVORFunction& Reference() const;

  mutable TKELVORFunction* FFunctionRef = nullptr;
  QString FName;
  platform::TFieldType FResultType = platform::TFieldType::ftUnknown;
  std::unique_ptr<TKELVORFunctionParams> FFunctionParams;
};

class TKELVORFunctions : public platform::TCollection {
 public:
  explicit TKELVORFunctions(platform::TComponent* AOwner = nullptr) : FOwner(AOwner) {}

  platform::TPersistent* GetOwner() const override;
  // Item Index's reference item.
  TKELVORFunction* Items(int Index) const;
  TKELVORFunction* CreateFunction(platform::TFieldType ResultType, const QString& FunctionName);
  // The first function of that name, without letter case; nullptr when none.
  TKELVORFunction* FindFunction(const QString& Value) const;
  // "Function '%s' not found" when there is none.
  TKELVORFunction* FunctionByName(const QString& Value) const;
  // Same count and, position by position, the same name (exact) and result
  // type; parameters are not compared.
  bool IsEqual(const TKELVORFunctions& Value) const;
  void Assign(const platform::TPersistent& Source) override;

  // Writes one definition per function (its reference item) into the first
  // Count of MaxCount zero-filled records and returns Count: the name in
  // Windows-1252 cut to 128 characters, the engine type and subtype of the
  // result and of each parameter. Refused: a function without a result type
  // or with a parameter without a type, more than MaxCount functions and more
  // than 64 parameters in one function.
  uint16_t BuildFunctionDefinitions(TFunctionDefinition* Definitions, int32_t MaxCount) const;

 protected:
  std::unique_ptr<platform::TCollectionItem> CreateItem() override;
  void Update(platform::TCollectionItem* Item) override;
  void Notify(platform::TCollectionItem* Item, platform::TCollectionNotification Action) override;

 private:
  void ClearReferences();

  platform::TComponent* FOwner;
};

}  // namespace kelvor::components
