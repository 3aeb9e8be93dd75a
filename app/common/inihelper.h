// The program's access to its ini files (the parameter file "Quib.prm", the
// grid layout file "Grids.prm"): TIniHelper reads and writes typed values in an
// active section; IniReadString and IniWriteValue do one value at a time.
#pragma once

#include <cstdint>
#include <memory>

#include <QDateTime>
#include <QString>
#include <QVariant>

#include "platform/base/inifile.h"

namespace quib {

using kelvor::platform::TIniFile;

class TIniHelper {
 public:
  // Opens the ini file; the active section is "General".
  explicit TIniHelper(QString fileName);

  const QString& FileName() const { return FFileName; }
  const QString& ActiveSection() const { return FCurrentSection; }
  // Trimmed; an empty name makes "General" active.
  void SetActiveSection(const QString& section);

  // Text; the default when the key is missing.
  void Write(const QString& key, const QString& value);
  void Write(const QString& key, const char* value) { Write(key, QString::fromUtf8(value)); }
  QString Read(const QString& key, const QString& defaultValue) const;
  QString Read(const QString& key, const char* defaultValue) const { return Read(key, QString::fromUtf8(defaultValue)); }
  // Decimal; read as the form library reads integers, the default when the key
  // is missing or holds no number.
  void Write(const QString& key, int32_t value);
  int32_t Read(const QString& key, int32_t defaultValue) const;
  void Write(const QString& key, int64_t value);
  int64_t Read(const QString& key, int64_t defaultValue) const;
  // "1" or "0"; any integer but 0 reads as true.
  void Write(const QString& key, bool value);
  bool Read(const QString& key, bool defaultValue) const;
  // The program's date-time text; the default when it does not convert.
  void Write(const QString& key, const QDateTime& value);
  QDateTime Read(const QString& key, const QDateTime& defaultValue) const;
  // The program's number text; the default when it does not convert.
  void Write(const QString& key, double value);
  double Read(const QString& key, double defaultValue) const;

 private:
  std::unique_ptr<TIniFile> FIniFile;
  QString FCurrentSection;
  QString FFileName;
};

// One value of an ini file; a file name without a folder lies in the program's
// folder (AppGlobals.Folders.HomeDir).
QString IniReadString(const QString& fileName, const QString& section, const QString& key,
                      const QString& defaultValue);
// Writes the value's text (numbers and date-times in the program's format,
// booleans as "True" or "False"); same folder rule.
void IniWriteValue(const QString& fileName, const QString& section, const QString& key, const QVariant& value);

}  // namespace quib
