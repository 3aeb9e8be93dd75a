// The kinds of field, one class per kind of value, and which kind serves each
// field type. Each kind reads and writes the engine's record form:
//
//   kind                 types                       native form (bytes)
//   TStringField         ftString, ftFixedChar       8-bit text + 0 (Size + 1)
//   TWideStringField     ftWideString                UTF-16 units + 0 unit (2 x Size + 2)
//   TGuidField           ftGuid                      8-bit text of 38 + 0 (39)
//   TSmallintField       ftSmallint                  int16 (2)
//   TIntegerField        ftInteger                   int32 (4)
//   TWordField           ftWord                      uint16 (2)
//   TAutoIncField        ftAutoInc                   int32 (4)
//   TLargeintField       ftLargeint                  int64 (8)
//   TBooleanField        ftBoolean                   uint16, 0 false, else true (2)
//   TFloatField          ftFloat                     double (8)
//   TCurrencyField       ftCurrency                  double, shown as money (8)
//   TBCDField            ftBCD                       34-byte decimal; value: currency
//   TDateField           ftDate                      int32 day number (1 = 1 Jan 0001); value: day count
//   TTimeField           ftTime                      int32 ms since midnight; value: day count
//   TDateTimeField       ftDateTime                  double day number x 86400000 + ms; value: day count
//   TBytesField          ftBytes                     Size raw bytes
//   TVarBytesField       ftVarBytes                  Size raw bytes
//   TBlobField           ftBlob and other binary     through a BLOB stream
//   TMemoField           ftMemo, ftFmtMemo           8-bit text through a BLOB stream
//   TGraphicField        ftGraphic                   bytes through a BLOB stream
//
// Integer kinds refuse values outside their range ("%s ist kein gültiger Wert
// für Feld '%s'. Der zulässige Bereich ist %s bis %s"); text that does not
// read as the kind's value raises the kind's message. Typed text (SetText)
// that a text kind cannot hold whole is refused: 8-bit kinds refuse
// characters the code page lacks, fixed-size kinds a text longer than Size.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

#include "platform/data/core/stream.h"
#include "platform/data/db/field.h"

namespace kelvor::platform {

// Raises "Das Feld '%s' enthält Zeichen, die nicht gespeichert werden
// können: %s" when Text holds characters the 8-bit code page lacks.
void CheckAnsiText(const TField& Field, const QString& Text);

class TStringField : public TField {
 public:
  explicit TStringField(TComponent* AOwner);
  int DataSize() const override { return Size() + 1; }
  // A fixed-length text (ftFixedChar).
  bool FixedChar() const { return DataType() == TFieldType::ftFixedChar; }
  void SetFixedChar(bool Value);

  QString AsString() const override;
  void SetAsString(const QString& Value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t Value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t Value) override;
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency Value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool Value) override;
  double AsDateTime() const override;
  void SetAsDateTime(double Value) override;

 protected:
  void CheckTypeSize(int Value) const override;
  int DefaultDisplayWidth() const override { return Size(); }
  void GetText(QString& Text, bool DisplayText) const override;
  void CheckText(const QString& Text) const override;
  TVariant GetAsVariant() const override;
  void SetVarValue(const TVariant& Value) override;
  // The stored text; false for NULL.
  virtual bool GetValue(QString& Value) const;
  // Raises "Der Text für das Feld '%s' ist zu lang ..." for a text of more
  // than Size characters.
  void CheckTextLength(const QString& Text) const;
};

class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(TComponent* AOwner);
  int DataSize() const override { return 2 * Size() + 2; }
  void SetAsString(const QString& Value) override;

 protected:
  bool GetValue(QString& Value) const override;
  void CheckText(const QString& Text) const override;  // any character, at most Size
};

class TGuidField : public TStringField {
 public:
  explicit TGuidField(TComponent* AOwner);

 protected:
  void CheckTypeSize(int Value) const override;  // 38 only
};

class TNumericField : public TField {
 public:
  explicit TNumericField(TComponent* AOwner);

 protected:
  // The range error of a value that does not fit 32 (or 64) bits, shown as Text.
  [[noreturn]] void Int32RangeError(const QString& Text) const;
  [[noreturn]] void Int64RangeError(const QString& Text) const;
};

class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TComponent* AOwner);
  int DataSize() const override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t Value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t Value) override;
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency Value) override;
  QString AsString() const override;
  void SetAsString(const QString& Value) override;

 protected:
  TIntegerField(TComponent* AOwner, TFieldType Type, int64_t MinRange, int64_t MaxRange);
  int DefaultDisplayWidth() const override;
  void GetText(QString& Text, bool DisplayText) const override;
  TVariant GetAsVariant() const override;
  void SetVarValue(const TVariant& Value) override;
  bool GetValue(int64_t& Value) const;

 private:
  int64_t FMinRange;
  int64_t FMaxRange;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* AOwner);
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* AOwner);
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* AOwner);
};

class TLargeintField : public TNumericField {
 public:
  explicit TLargeintField(TComponent* AOwner);
  int DataSize() const override { return 8; }
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t Value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t Value) override;
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency Value) override;
  QString AsString() const override;
  void SetAsString(const QString& Value) override;

 protected:
  int DefaultDisplayWidth() const override { return 15; }
  void GetText(QString& Text, bool DisplayText) const override;
  TVariant GetAsVariant() const override;
  void SetVarValue(const TVariant& Value) override;
};

class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TComponent* AOwner);
  int DataSize() const override { return 8; }
  // Shown as money ("1.234,50 €").
  bool IsCurrency() const { return FCurrency; }
  void SetCurrency(bool Value);

  int32_t AsInteger() const override;
  void SetAsInteger(int32_t Value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t Value) override;
  double AsFloat() const override;
  // NaN and infinities are refused ("Ungültiger Wert für Feld '%s'").
  void SetAsFloat(double Value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency Value) override;
  QString AsString() const override;
  void SetAsString(const QString& Value) override;

 protected:
  TFloatField(TComponent* AOwner, TFieldType Type, bool IsCurrency);
  int DefaultDisplayWidth() const override { return 10; }
  void GetText(QString& Text, bool DisplayText) const override;
  TVariant GetAsVariant() const override;
  void SetVarValue(const TVariant& Value) override;

 private:
  bool FCurrency;
};

class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(TComponent* AOwner);
};

// A decimal of Size places (0..32) whose value is a currency amount.
class TBCDField : public TNumericField {
 public:
  explicit TBCDField(TComponent* AOwner);
  int DataSize() const override { return 34; }
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t Value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t Value) override;
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency Value) override;
  QString AsString() const override;
  void SetAsString(const QString& Value) override;

 protected:
  void CheckTypeSize(int Value) const override;  // 0..32
  int DefaultDisplayWidth() const override { return 10; }
  void GetText(QString& Text, bool DisplayText) const override;
  TVariant GetAsVariant() const override;
  void SetVarValue(const TVariant& Value) override;
};

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* AOwner);
  int DataSize() const override { return 2; }
  // The texts of true and false, "Wahr;Falsch" unless set.
  QString DisplayValues() const { return FTrueText + QLatin1Char(';') + FFalseText; }
  void SetDisplayValues(const QString& Value);

  bool AsBoolean() const override;
  void SetAsBoolean(bool Value) override;
  QString AsString() const override;
  // The empty text clears; a beginning of the true or false text (any case) sets.
  void SetAsString(const QString& Value) override;

 protected:
  int DefaultDisplayWidth() const override { return 5; }
  void GetText(QString& Text, bool DisplayText) const override;
  TVariant GetAsVariant() const override;
  void SetVarValue(const TVariant& Value) override;

 private:
  QString FTrueText;
  QString FFalseText;
};

class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* AOwner);
  int DataSize() const override { return 8; }
  // The picture the display text uses; empty: the format settings' own.
  const QString& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const QString& Value);

  double AsDateTime() const override;
  // Values outside the years 1 to 9999 are refused.
  void SetAsDateTime(double Value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double Value) override { SetAsDateTime(Value); }
  QString AsString() const override;
  void SetAsString(const QString& Value) override;

 protected:
  TDateTimeField(TComponent* AOwner, TFieldType Type);
  int DefaultDisplayWidth() const override { return 18; }
  void GetText(QString& Text, bool DisplayText) const override;
  TVariant GetAsVariant() const override;
  void SetVarValue(const TVariant& Value) override;

 private:
  QString FDisplayFormat;
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* AOwner);
  int DataSize() const override { return 4; }

 protected:
  int DefaultDisplayWidth() const override { return 10; }
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* AOwner);
  int DataSize() const override { return 4; }

 protected:
  int DefaultDisplayWidth() const override { return 10; }
};

class TBinaryField : public TField {
 public:
  int DataSize() const override { return Size(); }
  QByteArray AsBytes() const override;
  // A shorter value is padded with zero bytes; a longer one is refused.
  void SetAsBytes(const QByteArray& Value) override;
  QString AsString() const override;
  void SetAsString(const QString& Value) override;

 protected:
  TBinaryField(TComponent* AOwner, TFieldType Type);
  void CheckTypeSize(int Value) const override;  // at least 1
  TVariant GetAsVariant() const override;
  void SetVarValue(const TVariant& Value) override;
};

class TBytesField : public TBinaryField {
 public:
  explicit TBytesField(TComponent* AOwner);
};

class TVarBytesField : public TBinaryField {
 public:
  explicit TVarBytesField(TComponent* AOwner);
};

class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* AOwner);
  bool IsBlob() const override { return true; }
  // The value was written in the current record (set by the BLOB stream).
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  int64_t BlobSize() const;
  bool IsNull() const override;

  QByteArray AsBytes() const override;
  void SetAsBytes(const QByteArray& Value) override;
  QString AsString() const override;
  void SetAsString(const QString& Value) override;
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;
  void LoadFromFile(const QString& FileName);
  void SaveToFile(const QString& FileName) const;
  void FreeBuffers() override;

 protected:
  TBlobField(TComponent* AOwner, TFieldType Type);
  void CheckTypeSize(int Value) const override;  // 0 or more
  void GetText(QString& Text, bool DisplayText) const override;
  TVariant GetAsVariant() const override;
  void SetVarValue(const TVariant& Value) override;

 private:
  bool FModified = false;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* AOwner);
  // The 8-bit text up to its first zero byte.
  QString AsString() const override;
  void SetAsString(const QString& Value) override;

 protected:
  void GetText(QString& Text, bool DisplayText) const override;
  void CheckText(const QString& Text) const override;  // the code page's characters
  TVariant GetAsVariant() const override;
  void SetVarValue(const TVariant& Value) override;
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* AOwner);
};

// Makes a field of one kind for an owner.
using TFieldClass = TField* (*)(TComponent* Owner);
// The kind that serves a field type; nullptr for types without one.
TFieldClass DefaultFieldClass(TFieldType Type);

}  // namespace kelvor::platform
