// Ini files with the semantics of the Windows profile functions, the form of the
// program's parameter and layout files:
// - "[Section]" lines open sections; "Key=Value" lines inside them are entries;
//   lines starting with ';' are comments; other lines are kept but mean nothing.
// - Sections and keys compare without regard to case (the code page's case
//   table); names and values are trimmed of blanks; a value read back loses one
//   pair of matching quotes around it. The first section and the first entry of
//   a name count.
// - The file is Windows-1252 with CRLF line ends; CRLF, LF and CR are all read
//   as line ends, and a missing final line end is fine.
// - Nothing is cached: each read sees the file as it is now, and each write
//   reads the file, changes the one line and puts the whole new file in place at
//   once (a temporary file renamed over the old one), so a write interrupted
//   part-way leaves the previous file whole. Lines not written keep their text.
// Reads of a missing or unreadable file give the default; a write that cannot
// be done raises EIniFileException and leaves the file as it was.
#pragma once

#include <cstdint>

#include <QString>
#include <QStringList>

#include "platform/data/core/exceptions.h"

namespace kelvor::platform {

class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

class TIniFile {
 public:
  explicit TIniFile(QString fileName) : FFileName(std::move(fileName)) {}

  const QString& FileName() const { return FFileName; }

  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  // Refuses (EIniFileException) a section or key that is empty, or holds a line
  // break, a section with ']', a key with '=' or starting with '[' or ';', and a
  // value with a line break: each would turn into other lines of the file.
  void WriteString(const QString& section, const QString& key, const QString& value);

  // The form library's integer reading: "0x" and "$" mark hexadecimal; the
  // default when the key is missing or its value is no 32-bit number.
  int32_t ReadInteger(const QString& section, const QString& key, int32_t defaultValue) const;
  void WriteInteger(const QString& section, const QString& key, int32_t value);
  // True for any integer but 0; written as "1" or "0".
  bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
  void WriteBool(const QString& section, const QString& key, bool value);

  // Section names in file order (each once, as first spelt).
  QStringList ReadSections() const;
  // The keys of a section in file order (each once).
  QStringList ReadSection(const QString& section) const;
  // The entries of a section as "Key=Value".
  QStringList ReadSectionValues(const QString& section) const;
  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;

  // Removes the key's entries from the section; nothing when there are none.
  void DeleteKey(const QString& section, const QString& key);
  // Removes every section of that name with all its lines.
  void EraseSection(const QString& section);

 private:
  QString FFileName;
};

}  // namespace kelvor::platform
