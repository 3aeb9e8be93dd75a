// Variant kinds and their conversions.
#include "platform/data/core/variant.h"

#include <cmath>
#include <limits>

#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"
#include "platform/data/core/numbertext.h"

namespace kelvor::platform {

// Reads a variant's stored value as the type a caller asks for, raising a conversion error that
// names both kinds when this is impossible. The kind is not stored separately: it follows from
// which alternative FValue holds, and Type() maps that position to the enum. Most conversions
// visit FValue and pick a branch by the stored C++ type, while the currency, date and byte readers
// first take the kinds they can read directly and leave the rest to a more general reader.
// AsInteger and AsInt64 share IntegerValue, and equality builds on these same readers once it has
// settled the kinds that would raise.
QString VarTypeAsText(TVarType Type) {
  switch (Type) {
    case TVarType::varEmpty: return QStringLiteral("Empty");
    case TVarType::varNull: return QStringLiteral("Null");
    case TVarType::varSmallint: return QStringLiteral("Smallint");
    case TVarType::varInteger: return QStringLiteral("Integer");
    case TVarType::varDouble: return QStringLiteral("Double");
    case TVarType::varCurrency: return QStringLiteral("Currency");
    case TVarType::varDate: return QStringLiteral("Date");
    case TVarType::varBoolean: return QStringLiteral("Boolean");
    case TVarType::varByte: return QStringLiteral("Byte");
    case TVarType::varWord: return QStringLiteral("Word");
    case TVarType::varLongWord: return QStringLiteral("LongWord");
    case TVarType::varInt64: return QStringLiteral("Int64");
    case TVarType::varString: return QStringLiteral("String");
    case TVarType::varUString: return QStringLiteral("UnicodeString");
    case TVarType::varBytes: return QStringLiteral("Array Byte");
    case TVarType::varArray: return QStringLiteral("Array Variant");
  }
  // Reached only for a value outside the enumerators. Leaving out a default case lets the compiler
  // warn when a new kind has no name here.
  return QString();
}

// TNull carries no data; its place in the storage alone tells Null from Empty.
TVariant TVariant::Null() { return TVariant(TStorage(TNull{})); }
// The TDate wrapper keeps a day count apart from a plain number: FromDateTime(1.5) and
// TVariant(1.5) hold the same double, but report varDate and varDouble.
TVariant TVariant::FromDateTime(double DayCount) { return TVariant(TStorage(TDate{DayCount})); }
TVariant TVariant::FromAnsiString(std::string Text) { return TVariant(TStorage(std::move(Text))); }
TVariant TVariant::ArrayOf(std::initializer_list<TVariant> Items) { return TVariant(std::vector<TVariant>(Items)); }

TVarType TVariant::Type() const {
  // The order must match the alternatives of TStorage one for one, because the storage index
  // selects the entry: a double is alternative 4, and kTypes[4] is varDouble. The assertion below
  // compares the lengths only, so two swapped entries would compile and mislabel values.
  static constexpr TVarType kTypes[] = {
      TVarType::varEmpty,    TVarType::varNull,  TVarType::varSmallint, TVarType::varInteger,
      TVarType::varDouble,   TVarType::varCurrency, TVarType::varDate,  TVarType::varBoolean,
      TVarType::varByte,     TVarType::varWord,  TVarType::varLongWord, TVarType::varInt64,
      TVarType::varString,   TVarType::varUString, TVarType::varBytes,  TVarType::varArray,
  };
  static_assert(std::variant_size_v<TStorage> == std::size(kTypes));
  return kTypes[FValue.index()];
}

// Boolean and Date do not count as numeric although both convert to numbers; operator== relies on
// this and treats them separately.
bool TVariant::IsNumeric() const {
  switch (Type()) {
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varDouble:
    case TVarType::varCurrency:
    case TVarType::varByte:
    case TVarType::varWord:
    case TVarType::varLongWord:
    case TVarType::varInt64: return true;
    default: return false;
  }
}

void TVariant::CastError(TVarType Target) const {
  ConvertErrorFmt(SVarTypeCastError, {VarTypeAsText(Type()), VarTypeAsText(Target)});
}

void TVariant::OverflowError(TVarType Target) const {
  ConvertErrorFmt(SVarOverflow, {VarTypeAsText(Type()), VarTypeAsText(Target)});
}


// Returns false when the stored kind has no integer form (Null, bytes, arrays) and leaves the cast
// error to the caller. Unreadable text and values out of the 64-bit range raise from here, and
// Target serves only to name the wanted kind in those messages.
bool TVariant::IntegerValue(int64_t& Result, TVarType Target) const {
  return std::visit(
      [&](const auto& V) -> bool {
        using T = std::decay_t<decltype(V)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          Result = 0;
          return true;
        } else if constexpr (std::is_same_v<T, bool>) {
          // True becomes -1, not 1, here and in AsDouble. This branch must stay ahead of the
          // integral one, because bool is an integral type too and would give 1 there.
          Result = V ? -1 : 0;
          return true;
        } else if constexpr (std::is_integral_v<T>) {
          Result = static_cast<int64_t>(V);
          return true;
        } else if constexpr (std::is_same_v<T, double>) {
          if (!TryRoundToInt64(V, Result)) OverflowError(Target);
          return true;
        } else if constexpr (std::is_same_v<T, TDate>) {
          if (!TryRoundToInt64(V.Value, Result)) OverflowError(Target);
          return true;
        } else if constexpr (std::is_same_v<T, Currency>) {
          Result = CurrToInt64(V);
          return true;
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, QString>) {
          const QString text = AsString();
          // Whole numbers are tried first so that long ones keep all their digits:
          // 9007199254740993 has no exact double and would come back as 9007199254740992. Other
          // numeric text goes through a double and is rounded, so a text worth 2.5 gives 2.
          if (TryStrToInt64(text, Result)) return true;
          double d = 0;
          if (!TryStrToFloat(text, d)) CastError(Target);
          if (!TryRoundToInt64(d, Result)) OverflowError(Target);
          return true;
        } else {
          return false;
        }
      },
      FValue);
}

int32_t TVariant::AsInteger() const {
  int64_t v = 0;
  if (!IntegerValue(v, TVarType::varInteger)) CastError(TVarType::varInteger);
  // IntegerValue checks against 64 bits only, so the narrower range is tested here before the
  // cast: 2147483648 passes there and raises the overflow error here.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    OverflowError(TVarType::varInteger);
  return static_cast<int32_t>(v);
}

int64_t TVariant::AsInt64() const {
  int64_t v = 0;
  if (!IntegerValue(v, TVarType::varInt64)) CastError(TVarType::varInt64);
  return v;
}

double TVariant::AsDouble() const {
  return std::visit(
      [&](const auto& V) -> double {
        using T = std::decay_t<decltype(V)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (std::is_same_v<T, bool>) {
          return V ? -1 : 0;
        } else if constexpr (std::is_integral_v<T> || std::is_same_v<T, double>) {
          // Integers beyond 2^53 can lose their last digits here, which is why operator== compares
          // two integer kinds with AsInt64 instead.
          return static_cast<double>(V);
        } else if constexpr (std::is_same_v<T, TDate>) {
          return V.Value;
        } else if constexpr (std::is_same_v<T, Currency>) {
          return CurrToFloat(V);
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, QString>) {
          double d = 0;
          if (!TryStrToFloat(AsString(), d)) CastError(TVarType::varDouble);
          return d;
        } else {
          // Null, bytes and arrays end here. CastError does not return, so the branch needs no
          // value.
          CastError(TVarType::varDouble);
        }
      },
      FValue);
}

Currency TVariant::AsCurrency() const {
  if (const auto* c = std::get_if<Currency>(&FValue)) return *c;
  // Text is parsed straight to currency; a detour through a double could disturb decimal digits
  // that have no exact binary form.
  if (const auto* s = std::get_if<QString>(&FValue)) {
    Currency c;
    if (!TryStrToCurr(*s, c)) CastError(TVarType::varCurrency);
    return c;
  }
  if (const auto* s = std::get_if<std::string>(&FValue)) {
    Currency c;
    if (!TryStrToCurr(FromAnsi(*s), c)) CastError(TVarType::varCurrency);
    return c;
  }
  // 64-bit integers also bypass the double, which could not hold all of them exactly. The narrower
  // integer kinds fit a double without loss and take the general path below.
  if (const auto* i = std::get_if<int64_t>(&FValue)) {
    Currency c;
    if (!TryInt64ToCurr(*i, c)) OverflowError(TVarType::varCurrency);
    return c;
  }
  const double d = AsDouble();
  Currency c;
  if (!TryFloatToCurr(d, c)) OverflowError(TVarType::varCurrency);
  return c;
}

double TVariant::AsDateTime() const {
  // Text is read as a date or time, never as a day count through AsDouble.
  if (const auto* s = std::get_if<QString>(&FValue)) {
    double v = 0;
    if (!TryStrToDateTime(*s, v)) CastError(TVarType::varDate);
    return v;
  }
  if (const auto* s = std::get_if<std::string>(&FValue)) {
    double v = 0;
    if (!TryStrToDateTime(FromAnsi(*s), v)) CastError(TVarType::varDate);
    return v;
  }
  // Without this test True would pass through AsDouble and become day -1. Numbers are accepted as
  // day counts, so 1.5 means half a day after day 1.
  if (Type() == TVarType::varBoolean) CastError(TVarType::varDate);
  return AsDouble();
}

bool TVariant::AsBoolean() const {
  return std::visit(
      [&](const auto& V) -> bool {
        using T = std::decay_t<decltype(V)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return false;
        } else if constexpr (std::is_same_v<T, bool>) {
          return V;
        } else if constexpr (std::is_integral_v<T> || std::is_same_v<T, double>) {
          // Tested without rounding: 0.3 is True here, although AsInteger turns it into 0.
          return V != 0;
        } else if constexpr (std::is_same_v<T, TDate>) {
          return V.Value != 0;
        } else if constexpr (std::is_same_v<T, Currency>) {
          return V.Value != 0;
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, QString>) {
          // The English and the German words are both accepted, whatever their case and
          // surrounding blanks. Other text must be a number, so "-1" gives True, "0" gives False
          // and "abc" raises.
          const QString text = AsString().trimmed();
          if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
              text.compare(QString::fromUtf8(STextTrue), Qt::CaseInsensitive) == 0)
            return true;
          if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 ||
              text.compare(QString::fromUtf8(STextFalse), Qt::CaseInsensitive) == 0)
            return false;
          double d = 0;
          if (!TryStrToFloat(text, d)) CastError(TVarType::varBoolean);
          return d != 0;
        } else {
          CastError(TVarType::varBoolean);
        }
      },
      FValue);
}

QString TVariant::AsString() const {
  return std::visit(
      [&](const auto& V) -> QString {
        using T = std::decay_t<decltype(V)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return QString();
        } else if constexpr (std::is_same_v<T, bool>) {
          // The English words are written regardless of the German display texts; AsBoolean reads
          // them back.
          return V ? QStringLiteral("True") : QStringLiteral("False");
        } else if constexpr (std::is_integral_v<T>) {
          return IntToStr(static_cast<int64_t>(V));
        } else if constexpr (std::is_same_v<T, double>) {
          return FloatToStr(V);
        } else if constexpr (std::is_same_v<T, TDate>) {
          return DateTimeToStr(V.Value);
        } else if constexpr (std::is_same_v<T, Currency>) {
          return CurrToStr(V);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return FromAnsi(V);
        } else if constexpr (std::is_same_v<T, QString>) {
          return V;
        } else if constexpr (std::is_same_v<T, QByteArray>) {
          return BytesToQString(V);
        } else {
          CastError(TVarType::varUString);
        }
      },
      FValue);
}

std::string TVariant::AsAnsiString() const {
  // Text that is already 8-bit is returned unchanged, and the next line copies a byte array by its
  // size, so zero bytes inside it survive. Other kinds are converted through AsString.
  if (const auto* s = std::get_if<std::string>(&FValue)) return *s;
  if (const auto* b = std::get_if<QByteArray>(&FValue)) return std::string(b->constData(), static_cast<size_t>(b->size()));
  return ToAnsi(AsString());
}

QByteArray TVariant::AsBytes() const {
  if (const auto* b = std::get_if<QByteArray>(&FValue)) return *b;
  if (const auto* s = std::get_if<std::string>(&FValue)) return QByteArray(s->data(), static_cast<qsizetype>(s->size()));
  if (IsEmpty()) return QByteArray();
  // 8-bit strings have returned above, so this handles UTF-16 text. Numbers, dates, booleans, Null
  // and arrays have no byte form and raise.
  if (IsString()) return QStringToBytes(AsString());
  CastError(TVarType::varBytes);
}

std::vector<TVariant> TVariant::AsArray() const {
  if (const auto* a = std::get_if<std::vector<TVariant>>(&FValue)) return *a;
  // Empty and Null are wrapped as well, so the result has one item even where ArrayCount gives 0.
  return {*this};
}

int TVariant::ArrayCount() const {
  if (const auto* a = std::get_if<std::vector<TVariant>>(&FValue)) return static_cast<int>(a->size());
  return 0;
}

bool operator==(const TVariant& A, const TVariant& B) {
  const TVarType ta = A.Type(), tb = B.Type();
  // Must come first, since the conversions below raise on Null and turn Empty into 0 or an empty
  // text, which would make it equal to real values. Null equals Null here, unlike in SQL.
  if (ta == TVarType::varEmpty || tb == TVarType::varEmpty || ta == TVarType::varNull || tb == TVarType::varNull)
    return ta == tb;
  // An 8-bit and a UTF-16 string are equal when their decoded texts match, letter case included.
  if (A.IsString() && B.IsString()) return A.AsString() == B.AsString();
  // A boolean equals only a boolean: True and -1 differ, although AsInteger gives -1 for True.
  if (ta == TVarType::varBoolean || tb == TVarType::varBoolean) return ta == tb && A.AsBoolean() == B.AsBoolean();
  if (ta == TVarType::varBytes || tb == TVarType::varBytes) return ta == tb && A.AsBytes() == B.AsBytes();
  if (ta == TVarType::varArray || tb == TVarType::varArray) {
    if (ta != tb) return false;
    // Comparing the vectors applies this operator item by item, so nested arrays work too. A
    // single value never equals a one-item array, because the kinds were compared before.
    return A.AsArray() == B.AsArray();
  }
  if (A.IsNumeric() || ta == TVarType::varDate) {
    if (!(B.IsNumeric() || tb == TVarType::varDate)) return false;
    if (ta == TVarType::varCurrency && tb == TVarType::varCurrency) return A.AsCurrency() == B.AsCurrency();
    const bool aInt = A.IsNumeric() && ta != TVarType::varDouble && ta != TVarType::varCurrency;
    const bool bInt = B.IsNumeric() && tb != TVarType::varDouble && tb != TVarType::varCurrency;
    // Integer kinds of any width compare exactly in 64 bits. Mixed pairs compare as doubles, so
    // the integer 2, the double 2.0 and a date of day 2 are all equal.
    if (aInt && bInt) return A.AsInt64() == B.AsInt64();
    return A.AsDouble() == B.AsDouble();
  }
  return false;
}

// Only Null needs the guard, since AsString gives the empty text for Empty. An array still raises.
QString VarToStr(const TVariant& V) { return V.IsNull() ? QString() : V.AsString(); }

bool VarIsNullOrEmpty(const TVariant& V) { return V.IsNull() || V.IsEmpty(); }

}  // namespace kelvor::platform
