// The component layer's parameters: TKELVORParam, a named value of a
// declared form-library type, and its collection TKELVORParams. Values reach
// the engine in the engine parameter block (paramblock.h) and come back out
// of it; the query component finds its parameters in its SQL text with the
// script scanner (ScanSQLParams).
//
// Reference items: an item with a name refers to the first item of its
// collection with that name (without letter case); an unnamed item, or one
// outside a collection, refers to itself. The data type and the value live
// on the reference item, so a name that occurs twice in a statement gives
// two items that share one value and type. The collection's Items(i)
// answers item i's reference item; Item(i) the item itself. Any change of
// the collection (an item added, removed or renamed) drops the references.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <QString>

#include "components/params/paramblock.h"
#include "platform/data/core/collection.h"
#include "platform/data/core/variant.h"
#include "platform/data/db/dbtypes.h"

namespace kelvor::platform {
class TComponent;
class TField;
class TParams;
class TStream;
}  // namespace kelvor::platform

namespace kelvor::components {

class TKELVORParams;

class TKELVORParam : public platform::TCollectionItem {
 public:
  TKELVORParam() = default;

  // The item's own name; a rename drops the collection's references.
  const QString& Name() const { return FName; }
  void SetName(const QString& Value);
  // The name in its 8-bit form, as the engine's parameter block carries it
  // (made once at the rename, not at every run of the statement).
  const std::string& AnsiName() const { return FAnsiName; }
  // Whether a value was assigned (the item's own flag).
  bool Bound() const { return FBound; }
  void SetBound(bool Value) { FBound = Value; }

  // ---- On the reference item -----------------------------------------------------------
  platform::TFieldType DataType() const;
  // Stores the type. While the owning component is designed, a value is
  // converted to the new type's kind (cleared when it has none or does not
  // convert); otherwise the value is cleared.
  void SetDataType(platform::TFieldType Value);
  const platform::TVariant& Value() const;
  // Bound when the value is not Empty, NULL when it is Empty or Null; a
  // parameter without a type takes the variant's (integers smallint,
  // integer, word, largeint; floats ftFloat; amounts ftBCD; dates
  // ftDateTime; texts ftString; booleans ftBoolean; other kinds none).
  void SetValue(const platform::TVariant& Value);
  // NULL, or a value that is Null or Empty.
  bool IsNull() const;
  // NULL and no value; the type stays.
  void Clear();

  // ---- Typed access ----------------------------------------------------------------------
  // A getter converts the value as the form library's variants do and gives
  // the type's zero when IsNull. A setter sets this item's own type to the
  // accessor's and stores the value through SetValue; texts are stored in
  // their 8-bit (Windows-1252) form.
  bool AsBoolean() const;
  void SetAsBoolean(bool Value);
  double AsFloat() const;
  void SetAsFloat(double Value);
  platform::Currency AsCurrency() const;
  void SetAsCurrency(platform::Currency Value);
  platform::Currency AsBCD() const { return AsCurrency(); }
  void SetAsBCD(platform::Currency Value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t Value);
  int32_t AsSmallInt() const { return AsInteger(); }
  void SetAsSmallInt(int32_t Value);
  int32_t AsWord() const { return AsInteger(); }
  void SetAsWord(int32_t Value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t Value);
  // Empty when IsNull; "Wahr" or "Falsch" for a boolean; else the value as text.
  QString AsString() const;
  void SetAsString(const QString& Value);
  QString AsMemo() const;
  void SetAsMemo(const QString& Value);
  QString AsBlob() const { return AsString(); }
  void SetAsBlob(const QString& Value);
  // The three read one date-time value (a day count).
  double AsDateTime() const;
  void SetAsDateTime(double Value);
  double AsDate() const { return AsDateTime(); }
  void SetAsDate(double Value);
  double AsTime() const { return AsDateTime(); }
  void SetAsTime(double Value);
  // AsString's text; written through SetValue without changing the type.
  QString Text() const { return AsString(); }
  void SetText(const QString& Value);

  // ---- The value in the engine's form --------------------------------------------------
  // Bytes of the value: 2 smallint, word, boolean; 4 integer, autoinc,
  // date, time; 8 float, currency, timestamp, largeint; 34 BCD; the array's
  // bytes for byte strings (0 when the value is no array); the 8-bit text's
  // length for BLOBs and that length + 1 for texts and memos. Refused: a
  // parameter without a type ("Typ für Feld '%s' ist unbekannt") and one of
  // a type the engine has no value for ("Der Typ von Feld '%s' wird nicht
  // unterstützt"). A date outside the years 1 to 9999 is refused by
  // GetData ("Ungültiger Wert für Feld '%s'").
  int32_t GetDataSize() const;
  // Writes the value into the first GetDataSize() bytes of Buffer.
  void GetData(std::span<uint8_t> Buffer) const;
  // Reads a value of the item's type from the bytes Value: texts and memos
  // up to their 0 byte, BLOBs up to their first 0 byte, byte strings whole,
  // numbers and dates in their engine form (an amount rounded to 4
  // decimals, a BCD that does not fit an amount as 0).
  void SetData(std::span<const uint8_t> Value);
  // Size bytes as the 8-bit text of a BLOB (the type becomes ftBlob).
  void SetBlobData(const void* Buffer, int32_t Size);

  // The whole stream from its start as the value of a BLOB of BlobType.
  void LoadFromStream(platform::TStream& Stream, platform::TFieldType BlobType);
  void LoadFromFile(const QString& FileName, platform::TFieldType BlobType);
  // AsString's 8-bit form from the stream's start.
  void SaveToStream(platform::TStream& Stream) const;
  void SaveToFile(const QString& FileName) const;

  // Type and value of a field (a fixed-length text is ftFixedChar, a memo
  // of more than 512 characters ftString), bound.
  void AssignFieldValue(const platform::TField& Field, const platform::TVariant& Value);
  // The same with the field's value, and the field's name.
  void AssignField(const platform::TField& Field);

  // The name, or the collection item's default.
  QString DisplayName() const override;
  // From another parameter (this layer's or the form library's): type,
  // value (or Clear for NULL), Bound and name; from a field: AssignField;
  // from a string list: AsMemo of its text; from an object that saves
  // itself to a stream: those bytes, as ftBlob for a dataset (a table's or
  // a query result's rows), else as ftGraphic.
  void Assign(const platform::TPersistent& Source) override;

 protected:
  // Into a field: its value; into the form library's parameter: type,
  // value (or clear), Bound and name, inside one update of its collection;
  // into a dataset that loads itself from a stream: the value's bytes.
  void AssignTo(platform::TPersistent& Dest) const override;

 private:
  friend class TKELVORParams;
  TKELVORParam& Reference() const;
  // SetValue on this item itself.
  void StoreValue(const platform::TVariant& Value);
  // A text value in its 8-bit form (empty for NULL).
  std::string AnsiText() const;
  [[noreturn]] void TypeError(bool Unknown) const;

  mutable TKELVORParam* FParamRef = nullptr;
  platform::TVariant FData;
  bool FNull = true;
  QString FName;
  std::string FAnsiName;
  platform::TFieldType FDataType = platform::TFieldType::ftUnknown;
  bool FBound = false;
};

// Where the script scanner stands: the 1-based position in the text and
// the line and column of that position.
struct TSQLScanPosition {
  int Pos = 1;
  int Line = 1;
  int Column = 1;
};

// One statement cut out of a script.
struct TScannedStatement {
  QString Text;
  int StartLine = 1;
  int StartColumn = 1;
};

class TKELVORParams : public platform::TOwnedCollection {
 public:
  explicit TKELVORParams(platform::TPersistent* AOwner = nullptr) : TOwnedCollection(AOwner) {}

  // Item Index's reference item.
  TKELVORParam* Items(int Index) const;
  TKELVORParam* CreateParam(platform::TFieldType FldType, const QString& ParamName);
  // The first item of that name, without letter case; nullptr when none.
  TKELVORParam* FindParam(const QString& Value) const;
  // "Parameter '%s' nicht gefunden" (for the owning component) when none.
  TKELVORParam* ParamByName(const QString& Value) const;
  // Each item of Value is assigned to this collection's item of the same
  // name; names without a match are skipped.
  void AssignValues(const TKELVORParams& Value);
  void AssignValues(const platform::TParams& Value);
  // Same count and, position by position, the same name, type, value, NULL
  // state and Bound.
  bool IsEqual(const TKELVORParams& Value) const;

  // The items' values as an engine parameter block. Refused before anything
  // is built: a parameter without a type or of a type the engine has no
  // value for, more than 1024 parameters, values of more than 65535 bytes.
  // A text of more than 512 characters goes as a memo BLOB; a text keeps
  // its trailing blanks only when it is fixed-length, and one with nothing
  // else is sent as NULL.
  TEngineParamBlock ToEngineValues() const;
  // The same into a block that may hold an earlier fill, reusing its
  // storage; a refusal or a value that fails leaves the block empty.
  void ToEngineValues(TEngineParamBlock& Block) const;
  // Replaces the items with the ParamCount parameters of an engine block:
  // each descriptor gives the name, the type (by the forward type map, the
  // subtype only refining texts, autoinc, amounts and BLOB kinds) and the
  // Offset of the flag byte and value in Values. A BLOB-family value comes
  // back as an ftBlob item holding its bytes as an 8-bit text.
  void FromEngineValues(int32_t ParamCount, const TFieldDefinition* const* Descriptors, const uint8_t* Values);

  // Cuts the next statement out of Script from Position and turns each
  // parameter marker into "?". A marker is a ":" and a name: a run of
  // identifier characters, a name in double quotes (a doubled double quote
  // stands for one) or in brackets; "::" stands for one ":" and is no
  // marker. A bare "?" is a marker of an unnamed parameter. Quoted texts,
  // bracketed names and comments are copied as they stand (a block comment
  // keeps only its "/*" and "*/"). The statement ends at a ";" outside them,
  // which is dropped; the blanks and comments after it still belong to it.
  // With CreateParams the collection is cleared first and gets one item per
  // marker, in order (an unnamed one for "?" and for a ":" without a name).
  // Position moves past the statement, with the line and column counted
  // over line breaks outside quotes.
  TScannedStatement ScanSQLParams(const QString& Script, TSQLScanPosition& Position, bool CreateParams);

  // Reads the items from the older binary form of a parameter list in a
  // form resource: an int32 count, then per item an int32 name length and
  // the 8-bit name, the type's ordinal (1 byte), unless ftUnknown an int32
  // size and the value in its engine form (BLOB kinds as their bytes), a
  // NULL byte (not 0: NULL) and a Bound byte. A list that does not fit its
  // stream is refused ("The stored parameter data is damaged").
  void ReadBinaryData(platform::TStream& Stream);

  platform::TComponent* OwnerComponent() const;

 protected:
  std::unique_ptr<platform::TCollectionItem> CreateItem() override;
  void Update(platform::TCollectionItem* Item) override;
  void Notify(platform::TCollectionItem* Item, platform::TCollectionNotification Action) override;

 private:
  friend class TKELVORParam;
  void ClearReferences();
};

}  // namespace kelvor::components
