// The form library's variant: one value of a small set of kinds, with Empty
// (never assigned) and Null (the database NULL) kept apart, amounts as the
// currency type, 64-bit integers, 8-bit and UTF-16 strings, byte arrays and
// arrays of variants (several key values at once). Conversions between kinds
// follow the form library: numbers round to integers half to even, strings
// are read in the format settings, and a value that does not convert raises
// EConvertError ("Variante des Typs (%s) konnte nicht in Typ (%s)
// konvertiert werden", or the overflow text when it is out of range).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QString>

#include "platform/data/core/formattext.h"

namespace kelvor::platform {

enum class TVarType {
  varEmpty,
  varNull,
  varSmallint,
  varInteger,
  varDouble,
  varCurrency,
  varDate,
  varBoolean,
  varByte,
  varWord,
  varLongWord,
  varInt64,
  varString,   // 8-bit text (Windows-1252)
  varUString,  // UTF-16 text
  varBytes,    // byte array
  varArray,    // array of variants
};

// The kind names of the form library ("Null", "Integer", "UnicodeString", ...).
QString VarTypeAsText(TVarType Type);

class TVariant {
 public:
  TVariant() = default;  // Empty
  TVariant(int16_t V) : FValue(V) {}
  TVariant(int32_t V) : FValue(V) {}
  TVariant(int64_t V) : FValue(V) {}
  // long long where it is not the 64-bit integer type itself (qint64).
  template <class T, std::enable_if_t<std::is_same_v<T, long long> && !std::is_same_v<long long, int64_t>, int> = 0>
  TVariant(T V) : FValue(static_cast<int64_t>(V)) {}
  TVariant(uint8_t V) : FValue(V) {}
  TVariant(uint16_t V) : FValue(V) {}
  TVariant(uint32_t V) : FValue(V) {}
  TVariant(double V) : FValue(V) {}
  TVariant(bool V) : FValue(V) {}
  TVariant(Currency V) : FValue(V) {}
  TVariant(QString V) : FValue(std::move(V)) {}
  TVariant(const char* Utf8) : FValue(QString::fromUtf8(Utf8)) {}
  TVariant(QByteArray V) : FValue(std::move(V)) {}
  TVariant(std::vector<TVariant> V) : FValue(std::move(V)) {}

  static TVariant Null();
  static TVariant FromDateTime(double DayCount);
  static TVariant FromAnsiString(std::string Text);  // an 8-bit string
  static TVariant ArrayOf(std::initializer_list<TVariant> Items);

  TVarType Type() const;
  bool IsEmpty() const { return Type() == TVarType::varEmpty; }
  bool IsNull() const { return Type() == TVarType::varNull; }
  bool IsArray() const { return Type() == TVarType::varArray; }
  bool IsNumeric() const;  // an integer kind, double or currency
  bool IsString() const { return Type() == TVarType::varString || Type() == TVarType::varUString; }

  // Conversions. Empty converts to 0, False, the empty text and day 0; Null
  // and arrays raise.
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  double AsDateTime() const;
  bool AsBoolean() const;
  QString AsString() const;
  std::string AsAnsiString() const;
  QByteArray AsBytes() const;
  // The items of an array; a single value is a one-item array.
  std::vector<TVariant> AsArray() const;
  int ArrayCount() const;  // 0 unless an array

  // Same kind family and value: numbers by value, texts exactly, Null only
  // with Null, Empty only with Empty.
  friend bool operator==(const TVariant& A, const TVariant& B);

 private:
  struct TNull {};
  struct TDate {
    double Value;
  };
  using TStorage = std::variant<std::monostate, TNull, int16_t, int32_t, double, Currency, TDate, bool, uint8_t,
                                uint16_t, uint32_t, int64_t, std::string, QString, QByteArray, std::vector<TVariant>>;
  explicit TVariant(TStorage V) : FValue(std::move(V)) {}
  [[noreturn]] void CastError(TVarType Target) const;
  [[noreturn]] void OverflowError(TVarType Target) const;
  // A numeric value as an integer, rounded half to even; false for non-numbers.
  bool IntegerValue(int64_t& Result, TVarType Target) const;

  TStorage FValue;
};

// The text of a variant; Null and Empty give the empty text.
QString VarToStr(const TVariant& V);
// True for Null and Empty.
bool VarIsNullOrEmpty(const TVariant& V);

}  // namespace kelvor::platform
