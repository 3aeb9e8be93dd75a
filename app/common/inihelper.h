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
  explicit TIniHelper(QString FileName);

  const QString& FileName() const { return FFileName; }
  const QString& ActiveSection() const { return FCurrentSection; }
  // Trimmed; an empty name makes "General" active.
  void SetActiveSection(const QString& Section);

  // Text; the default when the key is missing.
  void Write(const QString& Key, const QString& Value);
  void Write(const QString& Key, const char* Value) { Write(Key, QString::fromUtf8(Value)); }
  QString Read(const QString& Key, const QString& DefaultValue) const;
  QString Read(const QString& Key, const char* DefaultValue) const { return Read(Key, QString::fromUtf8(DefaultValue)); }
  // Decimal; read as the form library reads integers, the default when the key
  // is missing or holds no number.
  void Write(const QString& Key, int32_t Value);
  int32_t Read(const QString& Key, int32_t DefaultValue) const;
  void Write(const QString& Key, int64_t Value);
  int64_t Read(const QString& Key, int64_t DefaultValue) const;
  // "1" or "0"; any integer but 0 reads as true.
  void Write(const QString& Key, bool Value);
  bool Read(const QString& Key, bool DefaultValue) const;
  // The program's date-time text; the default when it does not convert.
  void Write(const QString& Key, const QDateTime& Value);
  QDateTime Read(const QString& Key, const QDateTime& DefaultValue) const;
  // The program's number text; the default when it does not convert.
  void Write(const QString& Key, double Value);
  double Read(const QString& Key, double DefaultValue) const;

 private:
  std::unique_ptr<TIniFile> FIniFile;
  QString FCurrentSection;
  QString FFileName;
};

// One value of an ini file; a file name without a folder lies in the program's
// folder (AppGlobals.Folders.HomeDir).
QString IniReadString(const QString& FileName, const QString& Section, const QString& Key,
                      const QString& DefaultValue);
// Writes the value's text (numbers and date-times in the program's format,
// booleans as "True" or "False"); same folder rule.
void IniWriteValue(const QString& FileName, const QString& Section, const QString& Key, const QVariant& Value);

}  // namespace quib
