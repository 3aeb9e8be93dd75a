// The engine component's services: SQL text formats, the full-text word
// splitter and its defaults, locale queries.
#include "components/engine/engineservices.h"

#include "components/engine/stringlist.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/textwords.h"
#include "foundation/text/locales.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/valuetext.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/strings.h"
#include "platform/data/core/updatescope.h"

namespace kelvor::components {

using platform::FromAnsi;
using platform::ToAnsi;

namespace {

// The engine reader's result, its conversion error as the form library's.
template <class TReader>
auto ReadEngineText(const QString& Value, TReader Reader) {
  // The conversion to the engine's text runs inside the try together with the reader, and the
  // result type follows the reader, so one template serves the date, number, boolean and currency
  // readers. Only the engine's EConvertError is translated; another exception passes through as it
  // is.
  try {
    return Reader(ToAnsi(Value));
  } catch (const kelvor::EConvertError& E) {
    // Both layers have a class named EConvertError, hence the qualified names. Code that catches
    // the platform's one gets the engine's message, converted to a QString.
    throw platform::EConvertError(FromAnsi(E.what()));
  }
}

}  // namespace

// ---- SQL text formats --------------------------------------------------------------------------

QString TKELVOREngineServices::QuotedSQLStr(const QString& Value) { return FromAnsi(QuoteSQLString(ToAnsi(Value))); }

QString TKELVOREngineServices::DateToAnsiStr(double Value) { return FromAnsi(DateToEngineText(Value)); }

QString TKELVOREngineServices::TimeToAnsiStr(double Value, bool MilitaryTime) {
  // The engine's routine takes the flag first, the reverse of this method's parameters. Since bool
  // and double convert to each other silently, a swap could go unnoticed: 0.5 would be taken as
  // true, and false as 0.0.
  return FromAnsi(TimeToEngineText(MilitaryTime, Value));
}

QString TKELVOREngineServices::DateTimeToAnsiStr(double Value, bool MilitaryTime) {
  return FromAnsi(TimestampToEngineText(MilitaryTime, Value));
}

double TKELVOREngineServices::AnsiStrToDate(const QString& Value) {
  return ReadEngineText(Value, [](const AnsiString& Text) { return EngineTextToDate(Text); });
}

double TKELVOREngineServices::AnsiStrToTime(const QString& Value) {
  return ReadEngineText(Value, [](const AnsiString& Text) { return EngineTextToTime(Text); });
}

double TKELVOREngineServices::AnsiStrToDateTime(const QString& Value) {
  return ReadEngineText(Value, [](const AnsiString& Text) { return EngineTextToTimestamp(Text); });
}

QString TKELVOREngineServices::BooleanToAnsiStr(bool Value) { return FromAnsi(BooleanToEngineText(Value)); }

bool TKELVOREngineServices::AnsiStrToBoolean(const QString& Value) {
  // Text the reader rejects with a conversion error raises here, so a false result is the reader's
  // own answer and not a sign of failure.
  return ReadEngineText(Value, [](const AnsiString& Text) { return EngineTextToBoolean(Text); });
}

QString TKELVOREngineServices::FloatToAnsiStr(double Value) { return FromAnsi(FloatToEngineText(Value)); }

double TKELVOREngineServices::AnsiStrToFloat(const QString& Value) {
  return ReadEngineText(Value, [](const AnsiString& Text) { return EngineTextToFloat(Text); });
}

QString TKELVOREngineServices::CurrToAnsiStr(platform::Currency Value) {
  // Hands over the raw number inside Currency with no scaling; AnsiStrToCurr wraps the reader's
  // number the same way, so both directions must keep to one scale.
  return FromAnsi(CurrencyToEngineText(Value.Value));
}

platform::Currency TKELVOREngineServices::AnsiStrToCurr(const QString& Value) {
  return {ReadEngineText(Value, [](const AnsiString& Text) { return EngineTextToCurrency(Text); })};
}

// ---- Full-text index -----------------------------------------------------------------------------

void TKELVOREngineServices::BuildWordList(const QString& TableName, const QString& FieldName,
                                          const QString& WordBuffer, TKELVORStringList& WordList,
                                          const QString& SpaceChars, const QString& IncludeChars, bool Occurrences,
                                          bool PartialWords) const {
  // The kelvor:: prefix is needed, as the plain name would find this method instead.
  // ServiceEngine, unlike RunningEngine, makes no check in the engine instance, so words can be
  // split while the engine is stopped. WordList is passed on without being cleared here.
  kelvor::BuildWordList(ServiceEngine().Hooks(), ToAnsi(TableName), ToAnsi(FieldName), ToAnsi(WordBuffer),
                        WordList, StringToCharSet(ToAnsi(SpaceChars)), StringToCharSet(ToAnsi(IncludeChars)),
                        Occurrences, PartialWords);
}

void TKELVOREngineServices::GetDefaultTextIndexParams(platform::TStrings& StopWordsList, QString& TextSpaceChars,
                                                      QString& TextIncludeChars) {
  // The defaults are gathered in engine types first, so an error in the engine's call leaves the
  // caller's list and strings untouched.
  TLocaleStringList stopWords;
  TCharSet spaceChars;
  TCharSet includeChars;
  kelvor::GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
  // Opened before Clear so that emptying and refilling fall within one update, which ends when the
  // scope object is destroyed, also on an exception.
  platform::TUpdateScope<platform::TStrings> update(StopWordsList);
  StopWordsList.Clear();
  for (size_t i = 0; i < stopWords.Count(); ++i) StopWordsList.Add(FromAnsi(stopWords.Strings(i)));
  // Both sets go out as text, the form in which BuildWordList takes its SpaceChars and
  // IncludeChars.
  TextSpaceChars = FromAnsi(CharSetToString(spaceChars));
  TextIncludeChars = FromAnsi(CharSetToString(includeChars));
}

// ---- Locales ---------------------------------------------------------------------------------------

bool TKELVOREngineServices::IsValidLocale(int32_t LocaleID) const { return TLocaleList::IsValidLocale(LocaleID); }

bool TKELVOREngineServices::IsValidLocaleConstant(const QString& LocaleConstant) const {
  // Constants are looked up in the engine object's own locale list, whereas the numeric test above
  // needs no engine object.
  return ServiceEngine().LocaleList().IsValidLocaleConstant(ToAnsi(LocaleConstant));
}

int32_t TKELVOREngineServices::ConvertLocaleConstantToID(const QString& LocaleConstant) const {
  return ServiceEngine().LocaleList().ConvertLocaleConstantToID(ToAnsi(LocaleConstant));
}

QString TKELVOREngineServices::ConvertIDToLocaleConstant(int32_t LocaleID) const {
  return FromAnsi(ServiceEngine().LocaleList().ConvertIDToLocaleConstant(LocaleID));
}

void TKELVOREngineServices::GetLocaleNames(platform::TStrings& List) const {
  platform::TUpdateScope<platform::TStrings> update(List);
  List.Clear();
  // The names are fetched after the clear, so List is already empty if the engine raises an error
  // here.
  for (const TLocaleName& locale : ServiceEngine().LocaleList().GetLocaleNames())
    List.Add(FromAnsi(locale.Name));
}

}  // namespace kelvor::components
