// Text and boolean fields.
#include <cstring>
#include <string>

#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"
#include "platform/data/db/fieldkinds.h"
#include "platform/data/core/numbertext.h"

namespace kelvor::platform {

// Moves text and boolean values between the callers' types and the raw record buffers that GetData
// and SetData exchange. In the string field the typed getters parse what AsString returns and the
// typed setters format a text for SetAsString, so the buffer layout is known only to GetValue and
// SetAsString. Storing cuts a text to the field's size without an error; the CheckText methods are
// what reports text that is too long or, in the 8-bit field, cannot be stored, so they have to run
// before the value is set.
void CheckAnsiText(const TField& Field, const QString& Text) {
  const QString unstorable = UnstorableCharacters(Text);
  if (!unstorable.isEmpty())
    DatabaseErrorFmt(QString::fromUtf8(SFieldTextNotStorable), {Field.DisplayName(), unstorable});
}

// --- TStringField -------------------------------------------------------------

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(TFieldType::ftString);
  SetSize(20);
}

void TStringField::SetFixedChar(bool Value) {
  // Only the two 8-bit types change into one another; on a field of another type, such as a wide
  // or GUID one, the call does nothing.
  if (DataType() == TFieldType::ftString || DataType() == TFieldType::ftFixedChar)
    SetDataType(Value ? TFieldType::ftFixedChar : TFieldType::ftString);
}

void TStringField::CheckTypeSize(int Value) const {
  if (Value < 0) DatabaseError(SInvalidFieldSize);
}

// False means that GetData had no value to give; Value is then left untouched.
bool TStringField::GetValue(QString& Value) const {
  QByteArray buffer(DataSize(), '\0');
  if (!GetData(buffer.data())) return false;
  // The text ends at its zero byte, and never after the buffer.
  const auto length = static_cast<size_t>(qstrnlen(buffer.constData(), static_cast<uint>(buffer.size())));
  Value = FromAnsi(std::string_view(buffer.constData(), length));
  return true;
}

// A field without a value gives an empty text here, the same as a stored empty text; GetAsVariant
// keeps the two apart.
QString TStringField::AsString() const {
  QString value;
  GetValue(value);
  return value;
}

void TStringField::SetAsString(const QString& Value) {
  std::string text = ToAnsi(Value);
  // Cut after the conversion, because Size limits the bytes of the 8-bit text: with Size 3, a text
  // of four bytes loses its last one.
  if (text.size() > static_cast<size_t>(Size())) text.resize(static_cast<size_t>(Size()));
  // The zero fill supplies the zero byte at which GetValue stops when the text is shorter than the
  // buffer. The copy below relies on DataSize being no smaller than Size.
  QByteArray buffer(DataSize(), '\0');
  std::memcpy(buffer.data(), text.data(), text.size());
  SetData(buffer.constData());
}

int32_t TStringField::AsInteger() const { return StrToInt(AsString()); }
void TStringField::SetAsInteger(int32_t Value) { SetAsString(IntToStr(Value)); }

int64_t TStringField::AsLargeInt() const {
  const QString text = AsString();
  int64_t v = 0;
  // The parser reports failure only by its result, so the error that carries the offending text is
  // raised here.
  if (!TryStrToInt64(text, v)) ConvertErrorFmt(SInvalidInteger, {text});
  return v;
}
void TStringField::SetAsLargeInt(int64_t Value) { SetAsString(IntToStr(Value)); }

double TStringField::AsFloat() const { return StrToFloat(AsString()); }
void TStringField::SetAsFloat(double Value) { SetAsString(FloatToStr(Value)); }

Currency TStringField::AsCurrency() const {
  const QString text = AsString();
  Currency c;
  if (!TryStrToCurr(text, c)) ConvertErrorFmt(SInvalidFloat, {text});
  return c;
}
void TStringField::SetAsCurrency(Currency Value) { SetAsString(CurrToStr(Value)); }

bool TStringField::AsBoolean() const {
  const QString text = AsString();
  // Only the first character counts: "yes", "True" and "10" are true, "Ja" is false. The empty
  // test must stay in front, since an empty text has no character 0.
  return !text.isEmpty() && QStringLiteral("YyTt1").contains(text[0]);
}
// The letters match AsBoolean, whose list contains T but not F.
void TStringField::SetAsBoolean(bool Value) { SetAsString(Value ? QStringLiteral("T") : QStringLiteral("F")); }

double TStringField::AsDateTime() const { return StrToDateTime(AsString()); }
void TStringField::SetAsDateTime(double Value) { SetAsString(DateTimeToStr(Value)); }

// The flag is ignored, so the text is the same for either of its values.
void TStringField::GetText(QString& Text, bool) const { Text = AsString(); }

void TStringField::CheckTextLength(const QString& Text) const {
  // A text of exactly Size UTF-16 units still passes.
  if (Text.size() > Size()) DatabaseErrorFmt(QString::fromUtf8(SFieldTextTooLong), {DisplayName(), IntToStr(Size())});
}

void TStringField::CheckText(const QString& Text) const {
  // Checked first, so a text that is both too long and not storable is reported for its
  // characters.
  CheckAnsiText(*this, Text);
  CheckTextLength(Text);
}

TVariant TStringField::GetAsVariant() const {
  QString value;
  if (!GetValue(value)) return TVariant::Null();
  return TVariant(value);
}

void TStringField::SetVarValue(const TVariant& Value) { SetAsString(Value.AsString()); }

// --- TWideStringField ---------------------------------------------------------

TWideStringField::TWideStringField(TComponent* AOwner) : TStringField(AOwner) {
  // Replaces the ftString that the base constructor has just set.
  SetDataType(TFieldType::ftWideString);
}

bool TWideStringField::GetValue(QString& Value) const {
  QByteArray buffer(DataSize(), '\0');
  if (!GetData(buffer.data())) return false;
  // Little-endian UTF-16 units up to the zero unit, at most Size of them.
  Value.clear();
  // Every unit takes two bytes, so DataSize has to cover at least 2 * Size. A text that fills the
  // field has no zero unit and ends through the loop's bound.
  for (int i = 0; i < Size(); ++i) {
    // The casts to uint8_t keep a signed char from widening to a negative number, which would set
    // all the upper bits of the unit. The bytes AC 20 give 0x20AC, the euro sign.
    const auto lo = static_cast<uint8_t>(buffer[2 * i]);
    const auto hi = static_cast<uint8_t>(buffer[2 * i + 1]);
    const char16_t unit = static_cast<char16_t>(lo | (hi << 8));
    if (unit == 0) break;
    Value += QChar(unit);
  }
  return true;
}

// Every UTF-16 unit can be stored here, so the check for unstorable characters is left out and
// only the length counts.
void TWideStringField::CheckText(const QString& Text) const { CheckTextLength(Text); }

void TWideStringField::SetAsString(const QString& Value) {
  QByteArray buffer(DataSize(), '\0');
  // A longer text loses its tail; after a shorter one the zero bytes of the buffer remain as its
  // end mark.
  const qsizetype n = std::min<qsizetype>(Value.size(), Size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t unit = Value[i].unicode();
    // Low byte first, the order GetValue reads: 0x20AC is stored as AC 20.
    buffer[2 * i] = static_cast<char>(unit & 0xFF);
    buffer[2 * i + 1] = static_cast<char>(unit >> 8);
  }
  SetData(buffer.constData());
}

// --- TGuidField ----------------------------------------------------------------

TGuidField::TGuidField(TComponent* AOwner) : TStringField(AOwner) {
  SetDataType(TFieldType::ftGuid);
  // The base constructor has set 20, which this class's CheckTypeSize refuses.
  SetSize(38);
}

void TGuidField::CheckTypeSize(int Value) const {
  if (Value != 38) DatabaseError(SInvalidFieldSize);
}

// --- TBooleanField ---------------------------------------------------------------

TBooleanField::TBooleanField(TComponent* AOwner)
    : TField(AOwner), FTrueText(QString::fromUtf8(STextTrue)), FFalseText(QString::fromUtf8(STextFalse)) {
  SetDataType(TFieldType::ftBoolean);
}

// Splits at the first semicolon: "Ja;Nein" gives Ja for true and Nein for false, "X" gives X and
// an empty false text. Further semicolons stay in the false text.
void TBooleanField::SetDisplayValues(const QString& Value) {
  const qsizetype at = Value.indexOf(QLatin1Char(';'));
  if (at < 0) {
    FTrueText = Value;
    FFalseText.clear();
  } else {
    FTrueText = Value.left(at);
    FFalseText = Value.mid(at + 1);
  }
  PropertyChanged(true);
}

bool TBooleanField::AsBoolean() const {
  uint16_t v = 0;
  // The value is a 16-bit word in which anything but 0 is true. Without a value the test stops at
  // GetData and the result is false.
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBoolean(bool Value) {
  const uint16_t v = Value ? 1 : 0;
  SetData(&v);
}

QString TBooleanField::AsString() const {
  uint16_t v = 0;
  if (!GetData(&v)) return QString();
  return v != 0 ? FTrueText : FFalseText;
}

// Takes any leading part of a display text, without letter case: with "Ja;Nein", both "n" and
// "NEIN" store false and "j" stores true.
void TBooleanField::SetAsString(const QString& Value) {
  // Has to come before the comparisons, because every text starts with the empty one and the field
  // would be set to false instead of being cleared.
  if (Value.isEmpty()) {
    Clear();
    return;
  }
  // False is tried first, so an abbreviation that fits both texts stores false. An empty false
  // text matches nothing.
  if (FFalseText.startsWith(Value, Qt::CaseInsensitive)) SetAsBoolean(false);
  else if (FTrueText.startsWith(Value, Qt::CaseInsensitive)) SetAsBoolean(true);
  else DatabaseErrorFmt(SInvalidBoolValue, {Value, DisplayName()});
}

void TBooleanField::GetText(QString& Text, bool) const { Text = AsString(); }

TVariant TBooleanField::GetAsVariant() const {
  uint16_t v = 0;
  if (!GetData(&v)) return TVariant::Null();
  return TVariant(v != 0);
}

void TBooleanField::SetVarValue(const TVariant& Value) { SetAsBoolean(Value.AsBoolean()); }

}  // namespace kelvor::platform
