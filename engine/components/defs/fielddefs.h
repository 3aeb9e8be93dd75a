// The field definitions a table component describes its table with: the form
// library's definition (name, type, size, attributes, field number) and the
// engine's own attributes of a field (default, minimum and maximum value,
// description, letter case, BLOB compression). TKELVORFieldDefs is their
// collection; the conversion of an engine field descriptor into these values
// (EngineFieldToFieldAttributes) is the road from an open cursor's fields.
//
// Sizes are checked before they are stored: a definition never holds a size
// its type cannot have once Create, Add or Insert returned.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "foundation/tables/fielddefs.h"
#include "platform/data/db/defs.h"

namespace kelvor {
class TDataCursor;
}  // namespace kelvor

namespace kelvor::components {

// The engine's attributes of a field, beyond the form library's.
struct TFieldDefDetails {
  QString DefaultValue{};
  QString MinValue{};
  QString MaxValue{};
  QString Description{};
  TFieldCharCase CharCase = fcNoChange;
  // The BLOB compression level as the engine stores it (0 none, 1 to 9).
  uint8_t Compression = 0;

  friend bool operator==(const TFieldDefDetails&, const TFieldDefDetails&) = default;
};

// What an engine field descriptor says in the component layer's terms.
struct TEngineFieldAttributes {
  int FieldNo = 0;
  QString Name;
  platform::TFieldType DataType = platform::TFieldType::ftUnknown;
  // The length of a string or byte string, the decimals of a BCD, else 0.
  int Size = 0;
  bool Required = false;
  TFieldDefDetails Details;
};

// The type by the forward type map and its subtype rules; the texts from
// Windows-1252. An engine type the components cannot show gives ftUnknown.
TEngineFieldAttributes EngineFieldToFieldAttributes(const TFieldDefinition& Field);

// The attributes of the fields an open cursor shows, in order: its logical
// fields, or with Physical the table's physical ones (the records triggers
// see). A hidden field and a field of a type the form library cannot show
// are left out; an auto-increment field is never required. Both datasets and
// a table component's definitions are made from these.
std::vector<TEngineFieldAttributes> ShownFieldAttributes(const TDataCursor& Cursor, bool Physical);

class TKELVORFieldDefs;

class TKELVORFieldDef : public platform::TNamedItem {
 public:
  TKELVORFieldDef() = default;

  int FieldNo() const { return FFieldNo; }
  void SetFieldNo(int Value);
  platform::TFieldType DataType() const { return FDataType; }
  // Also resets Size to the type's starting size (20 for the string types,
  // 4 for BCD, 16 for byte strings, 38 for a GUID, else 0).
  void SetDataType(platform::TFieldType Value);
  int Size() const { return FSize; }
  // A size other than 0 of a type other than ftUnknown is checked first:
  // "Ungültige Feldgröße" leaves the definition as it was.
  void SetSize(int Value);
  platform::TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(platform::TFieldAttributes Value);
  bool Required() const { return FAttributes.Contains(platform::TFieldAttribute::faRequired); }
  void SetRequired(bool Value);
  const TFieldDefDetails& Details() const { return FDetails; }
  void SetDetails(const TFieldDefDetails& Value);
  const QString& DefaultValue() const { return FDetails.DefaultValue; }
  void SetDefaultValue(const QString& Value);
  const QString& MinValue() const { return FDetails.MinValue; }
  void SetMinValue(const QString& Value);
  const QString& MaxValue() const { return FDetails.MaxValue; }
  void SetMaxValue(const QString& Value);
  const QString& Description() const { return FDetails.Description; }
  void SetDescription(const QString& Value);
  TFieldCharCase CharCase() const { return FDetails.CharCase; }
  void SetCharCase(TFieldCharCase Value);
  uint8_t Compression() const { return FDetails.Compression; }
  void SetCompression(uint8_t Value);

  // The kind of field the collection's dataset makes for the type; nullptr
  // outside a collection with a dataset, or for a type it has no field for.
  platform::TFieldClass FieldClass() const;
  // Makes the field (owned by Owner) for the collection's dataset, named
  // FieldName or else after the definition; a type without a field kind
  // raises "Typ für Feld '%s' ist unbekannt". A fixed definition (faFixed)
  // makes a fixed-length string field.
  platform::TField* CreateField(platform::TComponent* Owner, platform::TField* ParentField = nullptr,
                                const QString& FieldName = QString(), bool CreateChildren = true);

  // From the form library's field definition: number, name, type, size and
  // attributes; from another of these: also the engine's attributes.
  void Assign(const platform::TPersistent& Source) override;

 protected:
  // Into the form library's field definition: number, name, type, size,
  // precision 0, attributes; not calculated, without child definitions.
  void AssignTo(platform::TPersistent& Dest) const override;

 private:
  friend class TKELVORFieldDefs;
  void SetDetail(QString TFieldDefDetails::*Member, const QString& Value);

  int FFieldNo = 0;
  int FSize = 0;
  platform::TFieldType FDataType = platform::TFieldType::ftUnknown;
  platform::TFieldAttributes FAttributes;
  TFieldDefDetails FDetails;
};

class TKELVORFieldDefs : public platform::TDefCollection {
 public:
  // The definitions of a dataset (a table).
  explicit TKELVORFieldDefs(platform::TDataSet* ADataSet);

  TKELVORFieldDef* Items(int Index) const { return static_cast<TKELVORFieldDef*>(Item(Index)); }
  TKELVORFieldDef* AddFieldDef() { return static_cast<TKELVORFieldDef*>(TCollection::Add()); }
  TKELVORFieldDef* InsertFieldDef(int InsertPos) { return static_cast<TKELVORFieldDef*>(TCollection::Insert(InsertPos)); }

  // A new definition: "Feldname fehlt" for an empty name, "Ungültige
  // Feldgröße" for a size the type cannot have (checked before it is
  // stored); a definition that fails is not kept. The field number is 0
  // unless given.
  TKELVORFieldDef* Add(const QString& Name, platform::TFieldType DataType, int Size = 0, bool Required = false,
                       const TFieldDefDetails& Details = {});
  TKELVORFieldDef* Add(int FieldNo, const QString& Name, platform::TFieldType DataType, int Size = 0,
                       bool Required = false, const TFieldDefDetails& Details = {});
  TKELVORFieldDef* Insert(int InsertPos, const QString& Name, platform::TFieldType DataType, int Size = 0,
                          bool Required = false, const TFieldDefDetails& Details = {});
  TKELVORFieldDef* Insert(int InsertPos, int FieldNo, const QString& Name, platform::TFieldType DataType,
                          int Size = 0, bool Required = false, const TFieldDefDetails& Details = {});
  // "Das Feld '%s' wurde nicht gefunden" when there is no such definition.
  TKELVORFieldDef* Find(const QString& Name) const;
  TKELVORFieldDef* FindDef(const QString& Name) const {
    return static_cast<TKELVORFieldDef*>(TDefCollection::Find(Name));
  }
  // Brings the dataset's own field definitions up to date (which fills
  // these too) and takes over their up-to-date flag.
  void Update();

 protected:
  std::unique_ptr<platform::TCollectionItem> CreateItem() override;

 private:
  TKELVORFieldDef* NewDefinition(int InsertPos, int FieldNo, const QString& Name, platform::TFieldType DataType,
                                 int Size, bool Required, const TFieldDefDetails& Details);
};

}  // namespace kelvor::components
