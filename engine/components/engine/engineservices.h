// The engine component's services, offered alike by the engine instance and
// by every engine component (both reach the one instance): conversions
// between values and the engine's fixed SQL text formats, the full-text word
// splitter with the default full-text parameters, and the locale queries.
// Texts are UTF-16 here and Windows-1252 in the engine; they cross at this
// boundary.
#pragma once

#include <cstdint>

#include <QString>

#include "platform/data/core/formattext.h"

namespace kelvor {
class TDataEngine;
}

namespace kelvor::platform {
class TStrings;
}

namespace kelvor::components {

class TKELVORStringList;

class TKELVOREngineServices {
 public:
  // ---- SQL text formats (no running engine needed) --------------------------------------
  // Readers fail with the form library's EConvertError: "'<text>' is not a
  // valid date" (time, date and time, boolean, floating point value).

  // Between single quotes, quotes doubled, each character below code 32 as
  // '+#<code>+' (the literal becomes a concatenation).
  static QString QuotedSQLStr(const QString& Value);
  // "yyyy-mm-dd".
  static QString DateToAnsiStr(double Value);
  // "hh:mm", ":ss" when the seconds are not 0, ".<ms>" when the milliseconds
  // are not 0 either; unless MilitaryTime a 12-hour clock and " AM" / " PM".
  static QString TimeToAnsiStr(double Value, bool MilitaryTime);
  static QString DateTimeToAnsiStr(double Value, bool MilitaryTime);
  static double AnsiStrToDate(const QString& Value);
  static double AnsiStrToTime(const QString& Value);
  // Split at the first blank into date and time; without a blank a text with
  // ":" is a time, any other a date.
  static double AnsiStrToDateTime(const QString& Value);
  static QString BooleanToAnsiStr(bool Value);
  static bool AnsiStrToBoolean(const QString& Value);
  // "." as the decimal separator whatever the locale.
  static QString FloatToAnsiStr(double Value);
  static double AnsiStrToFloat(const QString& Value);
  static QString CurrToAnsiStr(platform::Currency Value);
  static platform::Currency AnsiStrToCurr(const QString& Value);

  // ---- Full-text index -------------------------------------------------------------------

  // Fills WordList with the words of WordBuffer as the full-text index of
  // TableName.FieldName splits them (its word filter events included): every
  // character of SpaceChars ends a word, every one of IncludeChars is kept in
  // it, others are dropped. Occurrences: each item numbers its word's
  // occurrences, else its first position. PartialWords keeps "*" in words.
  void BuildWordList(const QString& TableName, const QString& FieldName, const QString& WordBuffer,
                     TKELVORStringList& WordList, const QString& SpaceChars, const QString& IncludeChars,
                     bool Occurrences, bool PartialWords) const;
  // The default stop words, and the default space and include characters
  // as texts of their members in ascending code order (codes 1 to 255).
  static void GetDefaultTextIndexParams(platform::TStrings& StopWordsList, QString& TextSpaceChars,
                                        QString& TextIncludeChars);

  // ---- Locales: the running engine's (a stopped engine knows only locale 0) -------------

  bool IsValidLocale(int32_t LocaleID) const;
  bool IsValidLocaleConstant(const QString& LocaleConstant) const;
  int32_t ConvertLocaleConstantToID(const QString& LocaleConstant) const;
  QString ConvertIDToLocaleConstant(int32_t LocaleID) const;
  // The locale names, "ANSI Standard" first, then by name.
  void GetLocaleNames(platform::TStrings& List) const;

 protected:
  TKELVOREngineServices() = default;
  ~TKELVOREngineServices() = default;
  // The engine that answers, running or not.
  virtual TDataEngine& ServiceEngine() const = 0;
};

}  // namespace kelvor::components
