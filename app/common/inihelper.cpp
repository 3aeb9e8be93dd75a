// Typed values in ini files.
#include "app/common/inihelper.h"

#include "app/common/appglobals.h"
#include "platform/base/folders.h"
#include "platform/data/core/formattext.h"
#include "platform/data/core/numbertext.h"

namespace quib {

namespace kp = kelvor::platform;

TIniHelper::TIniHelper(QString fileName)
    : FIniFile(std::make_unique<TIniFile>(fileName)),
      FCurrentSection(QStringLiteral("General")),
      FFileName(std::move(fileName)) {}

void TIniHelper::SetActiveSection(const QString& section) {
  const QString trimmed = section.trimmed();
  FCurrentSection = trimmed.isEmpty() ? QStringLiteral("General") : trimmed;
}

void TIniHelper::Write(const QString& key, const QString& value) { FIniFile->WriteString(FCurrentSection, key, value); }

QString TIniHelper::Read(const QString& key, const QString& defaultValue) const {
  return FIniFile->ReadString(FCurrentSection, key, defaultValue);
}

void TIniHelper::Write(const QString& key, int32_t value) { FIniFile->WriteInteger(FCurrentSection, key, value); }

int32_t TIniHelper::Read(const QString& key, int32_t defaultValue) const {
  return FIniFile->ReadInteger(FCurrentSection, key, defaultValue);
}

void TIniHelper::Write(const QString& key, int64_t value) { Write(key, QString::number(value)); }

int64_t TIniHelper::Read(const QString& key, int64_t defaultValue) const {
  return kp::StrToInt64Def(Read(key, QString()), defaultValue);
}

void TIniHelper::Write(const QString& key, bool value) { FIniFile->WriteBool(FCurrentSection, key, value); }

bool TIniHelper::Read(const QString& key, bool defaultValue) const {
  return FIniFile->ReadBool(FCurrentSection, key, defaultValue);
}

void TIniHelper::Write(const QString& key, const QDateTime& value) { Write(key, kp::DateTimeToStr(value)); }

QDateTime TIniHelper::Read(const QString& key, const QDateTime& defaultValue) const {
  QDateTime value;
  return kp::TryStrToDateTime(Read(key, QString()), value) ? value : defaultValue;
}

void TIniHelper::Write(const QString& key, double value) { Write(key, kp::FloatToStr(value)); }

double TIniHelper::Read(const QString& key, double defaultValue) const {
  double value;
  return kp::TryStrToFloat(Read(key, QString()), value) ? value : defaultValue;
}

namespace {

QString InProgramFolder(const QString& fileName) {
  if (fileName.contains(u'/') || fileName.contains(u'\\')) return fileName;
  const QString home = AppGlobals.Folders.HomeDir;
  return (home.isEmpty() ? kp::ProgramFolder() : home) + fileName;
}

QString ValueText(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
      return kp::FloatToStr(value.toDouble());
    case QMetaType::QDateTime:
      return kp::DateTimeToStr(value.toDateTime());
    case QMetaType::QDate:
      return kp::DateTimeToStr(QDateTime(value.toDate(), QTime(0, 0)));
    default:
      return value.toString();
  }
}

}  // namespace

QString IniReadString(const QString& fileName, const QString& section, const QString& key,
                      const QString& defaultValue) {
  return TIniFile(InProgramFolder(fileName)).ReadString(section, key, defaultValue);
}

void IniWriteValue(const QString& fileName, const QString& section, const QString& key, const QVariant& value) {
  TIniFile(InProgramFolder(fileName)).WriteString(section, key, ValueText(value));
}

}  // namespace quib
