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
  explicit TIniFile(QString FileName) : FFileName(std::move(FileName)) {}

  const QString& FileName() const { return FFileName; }

  QString ReadString(const QString& Section, const QString& Key, const QString& DefaultValue) const;
  // Refuses (EIniFileException) a section or key that is empty, or holds a line
  // break, a section with ']', a key with '=' or starting with '[' or ';', and a
  // value with a line break: each would turn into other lines of the file.
  void WriteString(const QString& Section, const QString& Key, const QString& Value);

  // The form library's integer reading: "0x" and "$" mark hexadecimal; the
  // default when the key is missing or its value is no 32-bit number.
  int32_t ReadInteger(const QString& Section, const QString& Key, int32_t DefaultValue) const;
  void WriteInteger(const QString& Section, const QString& Key, int32_t Value);
  // True for any integer but 0; written as "1" or "0".
  bool ReadBool(const QString& Section, const QString& Key, bool DefaultValue) const;
  void WriteBool(const QString& Section, const QString& Key, bool Value);

  // Section names in file order (each once, as first spelt).
  QStringList ReadSections() const;
  // The keys of a section in file order (each once).
  QStringList ReadSection(const QString& Section) const;
  // The entries of a section as "Key=Value".
  QStringList ReadSectionValues(const QString& Section) const;
  bool SectionExists(const QString& Section) const;
  bool ValueExists(const QString& Section, const QString& Key) const;

  // Removes the key's entries from the section; nothing when there are none.
  void DeleteKey(const QString& Section, const QString& Key);
  // Removes every section of that name with all its lines.
  void EraseSection(const QString& Section);

 private:
  QString FFileName;
};

}  // namespace kelvor::platform
