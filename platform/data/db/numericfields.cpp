// Integer, float, currency and BCD fields.
#include <cmath>
#include <limits>

#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"
#include "platform/data/db/fieldkinds.h"
#include "platform/data/core/numbertext.h"

namespace kelvor::platform {

namespace {

// Converts numeric field values between the record's stored form and integer, currency, float,
// text and variant. Within each kind the setters convert their argument and end in a single setter
// that stores it: SetAsLargeInt for integers, SetAsFloat for floats, SetAsCurrency for BCD.
// Readers ask GetValue or GetData first; a NULL then reads as 0, as empty text or as a Null
// variant, depending on the type asked for. Text passes through ReadFieldText, where blank input
// clears the field. A value that does not fit raises an error before anything is stored.
constexpr int64_t kMinInt32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();

// Reads a numeric field's text into Value: false when the text is blank, which
// clears the field; text Read refuses raises Message naming the text and field.
template <class T>
bool ReadFieldText(TField& Field, const QString& Text, bool (*Read)(const QString&, T&), const char* Message,
                   T& Value) {
  // Text of spaces alone also counts as blank. The false result makes callers skip their setter,
  // which would otherwise store the initial 0 over the NULL just set.
  if (Text.trimmed().isEmpty()) {
    Field.Clear();
    return false;
  }
  // Read gets the text untrimmed. Callers use Value only after a true result, so refused text
  // never reaches a setter.
  if (!Read(Text, Value)) DatabaseErrorFmt(Message, {Text, Field.DisplayName()});
  return true;
}

}  // namespace

TNumericField::TNumericField(TComponent* AOwner) : TField(AOwner) { SetAlignment(TAlignment::taRightJustify); }

// Takes the value as text because callers hold it as int64, double or currency, and the message
// should show what was held before any rounding.
void TNumericField::Int32RangeError(const QString& Text) const {
  RangeError(Text, IntToStr(kMinInt32), IntToStr(kMaxInt32));
}

void TNumericField::Int64RangeError(const QString& Text) const {
  RangeError(Text, IntToStr(std::numeric_limits<int64_t>::min()),
             IntToStr(std::numeric_limits<int64_t>::max()));
}

// --- Integer kinds ----------------------------------------------------------------

TIntegerField::TIntegerField(TComponent* AOwner)
    : TIntegerField(AOwner, TFieldType::ftInteger, std::numeric_limits<int32_t>::min(),
                    std::numeric_limits<int32_t>::max()) {}

// Type picks the width of the stored integer, MinRange and MaxRange the values accepted. The two
// must agree, since SetAsLargeInt narrows to that width after checking only the range.
TIntegerField::TIntegerField(TComponent* AOwner, TFieldType Type, int64_t MinRange, int64_t MaxRange)
    : TNumericField(AOwner), FMinRange(MinRange), FMaxRange(MaxRange) {
  SetDataType(Type);
}

TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner, TFieldType::ftSmallint, -32768, 32767) {}
TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner, TFieldType::ftWord, 0, 65535) {}
TAutoIncField::TAutoIncField(TComponent* AOwner)
    : TIntegerField(AOwner, TFieldType::ftAutoInc, std::numeric_limits<int32_t>::min(),
                    std::numeric_limits<int32_t>::max()) {}

// These sizes must match the variables that GetValue and SetAsLargeInt hand to the record: 2 bytes
// for int16 and uint16, 4 for the int32 of ftInteger and ftAutoInc.
int TIntegerField::DataSize() const {
  return DataType() == TFieldType::ftSmallint || DataType() == TFieldType::ftWord ? 2 : 4;
}

// Room for the longest value with its sign: "-32768" takes 6, "65535" takes 5 and "-2147483648"
// takes 11 characters.
int TIntegerField::DefaultDisplayWidth() const {
  switch (DataType()) {
    case TFieldType::ftSmallint: return 6;
    case TFieldType::ftWord: return 5;
    default: return 11;
  }
}

// Reads into a variable of the exact stored type, then widens it. The signedness matters: the
// bytes FF FF are 65535 in an ftWord but -1 in an ftSmallint. For NULL it returns false and leaves
// Value untouched.
bool TIntegerField::GetValue(int64_t& Value) const {
  switch (DataType()) {
    case TFieldType::ftSmallint: {
      int16_t v = 0;
      if (!GetData(&v)) return false;
      Value = v;
      return true;
    }
    case TFieldType::ftWord: {
      uint16_t v = 0;
      if (!GetData(&v)) return false;
      Value = v;
      return true;
    }
    default: {
      int32_t v = 0;
      if (!GetData(&v)) return false;
      Value = v;
      return true;
    }
  }
}

int32_t TIntegerField::AsInteger() const {
  int64_t v = 0;
  return GetValue(v) ? static_cast<int32_t>(v) : 0;
}

void TIntegerField::SetAsInteger(int32_t Value) { SetAsLargeInt(Value); }

int64_t TIntegerField::AsLargeInt() const {
  int64_t v = 0;
  return GetValue(v) ? v : 0;
}

void TIntegerField::SetAsLargeInt(int64_t Value) {
  // Must come before the casts below, which would silently wrap: 70000 cast to uint16 becomes
  // 4464. The other setters of the integer kinds rely on this check.
  if (Value < FMinRange || Value > FMaxRange) RangeError(IntToStr(Value), IntToStr(FMinRange), IntToStr(FMaxRange));
  switch (DataType()) {
    case TFieldType::ftSmallint: {
      const auto v = static_cast<int16_t>(Value);
      SetData(&v);
      break;
    }
    case TFieldType::ftWord: {
      const auto v = static_cast<uint16_t>(Value);
      SetData(&v);
      break;
    }
    default: {
      const auto v = static_cast<int32_t>(Value);
      SetData(&v);
      break;
    }
  }
}

double TIntegerField::AsFloat() const { return static_cast<double>(AsLargeInt()); }

void TIntegerField::SetAsFloat(double Value) {
  int64_t v = 0;
  // Catches only doubles that do not fit 64 bits, yet reports the field's own limits. 70000.0 on
  // an ftWord passes here and is refused by SetAsLargeInt.
  if (!TryRoundToInt64(Value, v)) RangeError(FloatToStr(Value), IntToStr(FMinRange), IntToStr(FMaxRange));
  SetAsLargeInt(v);
}

// Needs no range check, unlike TLargeintField::AsCurrency, because a stored value here has at most
// 32 bits.
Currency TIntegerField::AsCurrency() const { return Currency{AsLargeInt() * kCurrencyScale}; }
void TIntegerField::SetAsCurrency(Currency Value) { SetAsLargeInt(CurrToInt64(Value)); }

// Empty text for NULL keeps it distinct from a stored 0, which AsInteger and AsLargeInt do not.
QString TIntegerField::AsString() const {
  int64_t v = 0;
  return GetValue(v) ? IntToStr(v) : QString();
}

void TIntegerField::SetAsString(const QString& Value) {
  int64_t v = 0;
  if (ReadFieldText(*this, Value, TryStrToInt64, SInvalidIntegerValue, v)) SetAsLargeInt(v);
}

void TIntegerField::GetText(QString& Text, bool) const { Text = AsString(); }

TVariant TIntegerField::GetAsVariant() const {
  int64_t v = 0;
  if (!GetValue(v)) return TVariant::Null();
  switch (DataType()) {
    case TFieldType::ftSmallint: return TVariant(static_cast<int16_t>(v));
    case TFieldType::ftWord: return TVariant(static_cast<uint16_t>(v));
    default: return TVariant(static_cast<int32_t>(v));
  }
}

void TIntegerField::SetVarValue(const TVariant& Value) { SetAsLargeInt(Value.AsInt64()); }

// --- TLargeintField -----------------------------------------------------------------

TLargeintField::TLargeintField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(TFieldType::ftLargeint); }

// The 64-bit value is checked before narrowing: 3000000000 lies above 2147483647 and raises the
// error instead of wrapping to a negative number.
int32_t TLargeintField::AsInteger() const {
  const int64_t v = AsLargeInt();
  if (v < kMinInt32 || v > kMaxInt32) Int32RangeError(IntToStr(v));
  return static_cast<int32_t>(v);
}

void TLargeintField::SetAsInteger(int32_t Value) { SetAsLargeInt(Value); }

int64_t TLargeintField::AsLargeInt() const {
  int64_t v = 0;
  return GetData(&v) ? v : 0;
}

// The field's type covers the whole int64 range, so there is nothing to check here; conversions
// that can overflow are checked by the callers.
void TLargeintField::SetAsLargeInt(int64_t Value) { SetData(&Value); }

// A double holds whole numbers exactly only up to 2^53, so larger values may come back rounded:
// 9007199254740993 reads as 9007199254740992.
double TLargeintField::AsFloat() const { return static_cast<double>(AsLargeInt()); }

void TLargeintField::SetAsFloat(double Value) {
  int64_t v = 0;
  if (!TryRoundToInt64(Value, v)) Int64RangeError(FloatToStr(Value));
  SetAsLargeInt(v);
}

// A currency is an integer scaled by kCurrencyScale, so it holds fewer whole units than an int64;
// large values raise an error here.
Currency TLargeintField::AsCurrency() const {
  Currency c;
  if (!TryInt64ToCurr(AsLargeInt(), c)) DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  return c;
}

void TLargeintField::SetAsCurrency(Currency Value) { SetAsLargeInt(CurrToInt64(Value)); }

QString TLargeintField::AsString() const {
  int64_t v = 0;
  return GetData(&v) ? IntToStr(v) : QString();
}

void TLargeintField::SetAsString(const QString& Value) {
  int64_t v = 0;
  if (ReadFieldText(*this, Value, TryStrToInt64, SInvalidIntegerValue, v)) SetAsLargeInt(v);
}

void TLargeintField::GetText(QString& Text, bool) const { Text = AsString(); }

TVariant TLargeintField::GetAsVariant() const {
  int64_t v = 0;
  if (!GetData(&v)) return TVariant::Null();
  return TVariant(v);
}

void TLargeintField::SetVarValue(const TVariant& Value) { SetAsLargeInt(Value.AsInt64()); }

// --- Float and currency -------------------------------------------------------------

TFloatField::TFloatField(TComponent* AOwner) : TFloatField(AOwner, TFieldType::ftFloat, false) {}

TFloatField::TFloatField(TComponent* AOwner, TFieldType Type, bool IsCurrency)
    : TNumericField(AOwner), FCurrency(IsCurrency) {
  SetDataType(Type);
}

TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner, TFieldType::ftCurrency, true) {}

void TFloatField::SetCurrency(bool Value) {
  // An unchanged value returns early, so PropertyChanged runs only on a real change.
  if (Value == FCurrency) return;
  FCurrency = Value;
  PropertyChanged(false);
}

double TFloatField::AsFloat() const {
  double v = 0;
  return GetData(&v) ? v : 0;
}

void TFloatField::SetAsFloat(double Value) {
  // Integer, currency, text and variant setters all end here, so this one test keeps NaN and
  // infinities out of the record whichever way they arrive.
  if (!std::isfinite(Value)) DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  SetData(&Value);
}

int32_t TFloatField::AsInteger() const {
  const double d = AsFloat();
  int64_t v = 0;
  // The order counts: v is meaningful only once the rounding has succeeded. 3000000000.0 rounds
  // well into 64 bits and then fails the 32-bit test; the message shows the unrounded double.
  if (!TryRoundToInt64(d, v) || v < kMinInt32 || v > kMaxInt32) Int32RangeError(FloatToStr(d));
  return static_cast<int32_t>(v);
}

void TFloatField::SetAsInteger(int32_t Value) { SetAsFloat(Value); }

int64_t TFloatField::AsLargeInt() const {
  const double d = AsFloat();
  int64_t v = 0;
  if (!TryRoundToInt64(d, v)) Int64RangeError(FloatToStr(d));
  return v;
}

void TFloatField::SetAsLargeInt(int64_t Value) { SetAsFloat(static_cast<double>(Value)); }

Currency TFloatField::AsCurrency() const {
  Currency c;
  if (!TryFloatToCurr(AsFloat(), c)) DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  return c;
}

void TFloatField::SetAsCurrency(Currency Value) { SetAsFloat(CurrToFloat(Value)); }

QString TFloatField::AsString() const {
  double v = 0;
  return GetData(&v) ? FloatToStr(v) : QString();
}

void TFloatField::SetAsString(const QString& Value) {
  double v = 0;
  if (ReadFieldText(*this, Value, TryStrToFloat, SInvalidFloatValue, v)) SetAsFloat(v);
}

void TFloatField::GetText(QString& Text, bool DisplayText) const {
  double v = 0;
  if (!GetData(&v)) {
    Text.clear();
    return;
  }
  Currency c;
  // The money form is for display only; text for editing stays a plain number. An amount too large
  // for a currency falls back to the plain number too, and c is read only after a successful
  // conversion.
  if (FCurrency && DisplayText && TryFloatToCurr(v, c)) Text = CurrToMoneyStr(c);
  else Text = FloatToStr(v);
}

TVariant TFloatField::GetAsVariant() const {
  double v = 0;
  if (!GetData(&v)) return TVariant::Null();
  return TVariant(v);
}

void TFloatField::SetVarValue(const TVariant& Value) { SetAsFloat(Value.AsDouble()); }

// --- BCD ------------------------------------------------------------------------------

TBCDField::TBCDField(TComponent* AOwner) : TNumericField(AOwner) {
  SetDataType(TFieldType::ftBCD);
  // Size counts decimal places here, not bytes; the record form stays at 34 bytes whatever it is.
  SetSize(4);
}

void TBCDField::CheckTypeSize(int Value) const {
  if (Value < 0 || Value > 32) DatabaseError(SInvalidFieldSize);
}

Currency TBCDField::AsCurrency() const {
  // The false asks for the field's value form, a Currency, instead of the 34-byte decimal of the
  // record, for which c is not laid out. Each GetData and SetData call of this kind needs it.
  Currency c;
  return GetData(&c, false) ? c : Currency{};
}

void TBCDField::SetAsCurrency(Currency Value) { SetData(&Value, false); }

int32_t TBCDField::AsInteger() const {
  const int64_t v = CurrToInt64(AsCurrency());
  // The test uses the whole number, but the message shows the stored amount with its decimals.
  if (v < kMinInt32 || v > kMaxInt32) Int32RangeError(AsString());
  return static_cast<int32_t>(v);
}

void TBCDField::SetAsInteger(int32_t Value) { SetAsLargeInt(Value); }

int64_t TBCDField::AsLargeInt() const { return CurrToInt64(AsCurrency()); }

void TBCDField::SetAsLargeInt(int64_t Value) {
  Currency c;
  // Whole numbers beyond the currency range are refused before the scaled value is formed, so the
  // field keeps its old content.
  if (!TryInt64ToCurr(Value, c)) DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  SetAsCurrency(c);
}

double TBCDField::AsFloat() const { return CurrToFloat(AsCurrency()); }

void TBCDField::SetAsFloat(double Value) {
  Currency c;
  if (!TryFloatToCurr(Value, c)) DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  SetAsCurrency(c);
}

QString TBCDField::AsString() const {
  Currency c;
  return GetData(&c, false) ? CurrToStr(c) : QString();
}

// Text is read straight into a currency, without passing through a double, so decimal fractions
// such as 0.1 pick up no binary rounding.
void TBCDField::SetAsString(const QString& Value) {
  Currency c;
  if (ReadFieldText(*this, Value, TryStrToCurr, SInvalidFloatValue, c)) SetAsCurrency(c);
}

void TBCDField::GetText(QString& Text, bool) const { Text = AsString(); }

TVariant TBCDField::GetAsVariant() const {
  Currency c;
  if (!GetData(&c, false)) return TVariant::Null();
  return TVariant(c);
}

// Goes through currency, so a variant holding a double is limited to the precision and range of
// that type.
void TBCDField::SetVarValue(const TVariant& Value) { SetAsCurrency(Value.AsCurrency()); }

}  // namespace kelvor::platform
