// Typed values in ini files.
#include "app/common/inihelper.h"

#include "app/common/appglobals.h"
#include "platform/base/folders.h"
#include "platform/data/core/formattext.h"
#include "platform/data/core/numbertext.h"

namespace quib {

namespace kp = kelvor::platform;

// Reads and writes typed values in ini files, either through an object with an active section or
// one value at a time. The 64-bit, date-time and floating-point overloads convert to text and go
// through the QString overloads; the 32-bit and bool ones use the ini file's own calls. The
// constructor copies the file name for the ini file before moving it into FFileName, which holds
// only while FFileName is declared after FIniFile.
TIniHelper::TIniHelper(QString FileName)
    : FIniFile(std::make_unique<TIniFile>(FileName)),
      FCurrentSection(QStringLiteral("General")),
      FFileName(std::move(FileName)) {}

// Applies to the reads and writes that follow; the keys carry no section of their own, so callers
// sharing one object must set it before use.
void TIniHelper::SetActiveSection(const QString& Section) {
  const QString trimmed = Section.trimmed();
  FCurrentSection = trimmed.isEmpty() ? QStringLiteral("General") : trimmed;
}

void TIniHelper::Write(const QString& Key, const QString& Value) { FIniFile->WriteString(FCurrentSection, Key, Value); }

QString TIniHelper::Read(const QString& Key, const QString& DefaultValue) const {
  return FIniFile->ReadString(FCurrentSection, Key, DefaultValue);
}

void TIniHelper::Write(const QString& Key, int32_t Value) { FIniFile->WriteInteger(FCurrentSection, Key, Value); }

int32_t TIniHelper::Read(const QString& Key, int32_t DefaultValue) const {
  return FIniFile->ReadInteger(FCurrentSection, Key, DefaultValue);
}

// Goes through text because WriteInteger is given 32-bit values here, and a number such as
// 5000000000 would not fit.
void TIniHelper::Write(const QString& Key, int64_t Value) { Write(Key, QString::number(Value)); }

int64_t TIniHelper::Read(const QString& Key, int64_t DefaultValue) const {
  // A missing key reads as empty text, which is no number, so it ends in the default just as
  // unreadable text does.
  return kp::StrToInt64Def(Read(Key, QString()), DefaultValue);
}

void TIniHelper::Write(const QString& Key, bool Value) { FIniFile->WriteBool(FCurrentSection, Key, Value); }

bool TIniHelper::Read(const QString& Key, bool DefaultValue) const {
  return FIniFile->ReadBool(FCurrentSection, Key, DefaultValue);
}

void TIniHelper::Write(const QString& Key, const QDateTime& Value) { Write(Key, kp::DateTimeToStr(Value)); }

QDateTime TIniHelper::Read(const QString& Key, const QDateTime& DefaultValue) const {
  QDateTime value;
  return kp::TryStrToDateTime(Read(Key, QString()), value) ? value : DefaultValue;
}

void TIniHelper::Write(const QString& Key, double Value) { Write(Key, kp::FloatToStr(Value)); }

double TIniHelper::Read(const QString& Key, double DefaultValue) const {
  double value;
  // The variable has no first value; it is read only after a successful conversion.
  return kp::TryStrToFloat(Read(Key, QString()), value) ? value : DefaultValue;
}

namespace {

QString InProgramFolder(const QString& FileName) {
  // Only a bare name is completed: "Quib.prm" goes to the program's folder, while "sub/Quib.prm"
  // is used as given.
  if (FileName.contains(u'/') || FileName.contains(u'\\')) return FileName;
  const QString home = AppGlobals.Folders.HomeDir;
  // HomeDir is empty until InitAppGlobals has run; the platform's folder stands in, so ini access
  // works before that too.
  return (home.isEmpty() ? kp::ProgramFolder() : home) + FileName;
}

QString ValueText(const QVariant& Value) {
  switch (Value.typeId()) {
    case QMetaType::Bool:
      // QVariant's own text would be "true" or "false" in lower case. TIniHelper stores booleans
      // through WriteBool instead, so the two ways do not share one form.
      return Value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
      return kp::FloatToStr(Value.toDouble());
    case QMetaType::QDateTime:
      return kp::DateTimeToStr(Value.toDateTime());
    case QMetaType::QDate:
      // A date without a time is written as midnight of that day, so it takes the same format as a
      // date-time.
      return kp::DateTimeToStr(QDateTime(Value.toDate(), QTime(0, 0)));
    default:
      return Value.toString();
  }
}

}  // namespace

QString IniReadString(const QString& FileName, const QString& Section, const QString& Key,
                      const QString& DefaultValue) {
  return TIniFile(InProgramFolder(FileName)).ReadString(Section, Key, DefaultValue);
}

void IniWriteValue(const QString& FileName, const QString& Section, const QString& Key, const QVariant& Value) {
  TIniFile(InProgramFolder(FileName)).WriteString(Section, Key, ValueText(Value));
}

}  // namespace quib
