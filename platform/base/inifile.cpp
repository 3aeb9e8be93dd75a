// Ini files: the file's lines parsed on every call, one line changed per write,
// the whole file put in place at once.
#include "platform/base/inifile.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/data/core/ansitext.h"
#include "platform/data/core/numbertext.h"
#include "platform/base/wholefile.h"

namespace kelvor::platform {

namespace {

// Reads and changes ini files without keeping their contents between calls. Each call loads the
// file into a TIniDocument, a list of classified lines; the writing methods change that list and
// save it when something differs. Lines that are not touched keep their text, so comments and
// unknown lines survive, while line ends become CR LF. Names are searched in the file's 8-bit
// form, with ToAnsi on the way in and FromAnsi on the way out. Reading takes an unreadable file as
// empty, whereas writing throws.
enum class TLineKind { Other, Section, Comment, Entry };

// One line of the file, without its line end, in the file's 8-bit form.
struct TIniLine {
  // This alone is written back. Name and Value are derived from it, so a line is changed by
  // parsing a new text, not by setting them.
  std::string Text;
  TLineKind Kind = TLineKind::Other;
  std::string Name;   // the section name or the key, trimmed
  std::string Value;  // an entry's value, trimmed
};

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\v' || C == '\f'; }

// The result is a view into the given text and must be copied if it is to outlive it. CR and LF
// are not blanks here, so HasLineBreak still finds one at the end of a name or value.
std::string_view Trim(std::string_view S) {
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  return S;
}

// " Size = 5 ; big" becomes the key "Size" with the value "5 ; big": a semicolon starts a comment
// just at the front of a line. The first '=' divides, so a value may contain more of them. "=5"
// has no key and stays Other.
TIniLine ParseLine(std::string Text) {
  TIniLine line;
  const std::string_view t = Trim(Text);
  if (!t.empty() && t.front() == '[') {
    line.Kind = TLineKind::Section;
    const std::string_view inner = t.substr(1);
    // Text after the ']' is ignored; without a ']' the rest of the line is the name.
    line.Name = Trim(inner.substr(0, inner.find(']')));
  } else if (!t.empty() && t.front() == ';') {
    line.Kind = TLineKind::Comment;
  } else if (const size_t eq = t.find('='); eq != std::string_view::npos && !Trim(t.substr(0, eq)).empty()) {
    line.Kind = TLineKind::Entry;
    line.Name = Trim(t.substr(0, eq));
    line.Value = Trim(t.substr(eq + 1));
  }
  // Moved last, because `t` still looks into Text until the name and value have been copied.
  line.Text = std::move(Text);
  return line;
}

// The value as read: one pair of matching quotes around it is dropped.
std::string_view Unquoted(std::string_view Value) {
  // The length is tested because a single quote mark would otherwise match itself and read as
  // empty.
  if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') && Value.back() == Value.front())
    return Value.substr(1, Value.size() - 2);
  return Value;
}

bool SameName(std::string_view A, std::string_view B) { return SameTextAnsiCase(A, B); }

class TIniDocument {
 public:
  explicit TIniDocument(const QByteArray& Contents) {
    std::string current;
    for (qsizetype i = 0; i < Contents.size(); ++i) {
      const char c = Contents[i];
      if (c == '\r' || c == '\n') {
        // CR LF ends one line, not two; a lone CR or LF ends a line as well.
        if (c == '\r' && i + 1 < Contents.size() && Contents[i + 1] == '\n') ++i;
        FLines.push_back(ParseLine(std::move(current)));
        current.clear();
      } else {
        current += c;
      }
    }
    // Keeps a last line that has no line end, without adding an empty line to a file that ends
    // properly.
    if (!current.empty()) FLines.push_back(ParseLine(std::move(current)));
  }

  QByteArray Contents() const {
    QByteArray out;
    for (const TIniLine& line : FLines) {
      out.append(line.Text.data(), static_cast<qsizetype>(line.Text.size()));
      out.append("\r\n");
    }
    return out;
  }

  std::vector<TIniLine>& Lines() { return FLines; }
  const std::vector<TIniLine>& Lines() const { return FLines; }

  // The line of the first section of that name, or npos.
  size_t FindSection(std::string_view Name) const {
    for (size_t i = 0; i < FLines.size(); ++i)
      if (FLines[i].Kind == TLineKind::Section && SameName(FLines[i].Name, Name)) return i;
    return npos;
  }
  // The line after the section that starts at `Header`.
  size_t SectionEnd(size_t Header) const {
    // Header must be a line that was found: npos + 1 wraps to 0 and would scan the lines before
    // the first section. The last section ends at the line count.
    size_t i = Header + 1;
    while (i < FLines.size() && FLines[i].Kind != TLineKind::Section) ++i;
    return i;
  }
  // The line of the section's first entry of that key, or npos.
  size_t FindEntry(size_t Header, std::string_view Key) const {
    for (size_t i = Header + 1, end = SectionEnd(Header); i < end; ++i)
      if (FLines[i].Kind == TLineKind::Entry && SameName(FLines[i].Name, Key)) return i;
    return npos;
  }
  // The value of the key in the first section of that name, or nullptr.
  const std::string* Find(std::string_view Section, std::string_view Key) const {
    const size_t header = FindSection(Section);
    if (header == npos) return nullptr;
    const size_t entry = FindEntry(header, Key);
    // The pointer goes into FLines, so it holds just as long as the document lives and its lines
    // are not changed.
    return entry == npos ? nullptr : &FLines[entry].Value;
  }

  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  std::vector<TIniLine> FLines;
};

QString WriteErrorText(const QString& FileName, const QString& Reason) {
  return QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2").arg(FileName, Reason);
}

// The file as it is now; a missing or unreadable file reads as empty.
TIniDocument LoadForReading(const QString& FileName) {
  QByteArray contents;
  if (ReadWholeFile(FileName, contents) != TReadResult::Read) contents.clear();
  return TIniDocument(contents);
}

// The file as it is now, to be changed: one that exists but cannot be read is
// never replaced by the few lines a write would add.
TIniDocument LoadForWriting(const QString& FileName) {
  QByteArray contents;
  QString reason;
  // Just Failed stops the write. Other results go on with the contents at hand, so a file that is
  // not there yet starts without lines.
  if (ReadWholeFile(FileName, contents, &reason) == TReadResult::Failed)
    throw EIniFileException(WriteErrorText(FileName, reason));
  return TIniDocument(contents);
}

void Save(const QString& FileName, const TIniDocument& Document) {
  QString reason;
  if (!ReplaceWholeFile(FileName, Document.Contents(), &reason))
    throw EIniFileException(WriteErrorText(FileName, reason));
}

bool HasLineBreak(std::string_view S) { return S.find_first_of("\r\n") != std::string_view::npos; }

std::string CheckedSection(const QString& FileName, const QString& Section) {
  const std::string name(Trim(ToAnsi(Section)));
  // A ']' would cut the name when read back: "a]b" would be found as "a", and the next write would
  // add the section again.
  if (name.empty() || HasLineBreak(name) || name.find(']') != std::string::npos)
    throw EIniFileException(
        QStringLiteral("Ungültiger Abschnittsname \"%1\" für die Datei %2").arg(Section, FileName));
  return name;
}

std::string CheckedKey(const QString& FileName, const QString& Key) {
  const std::string name(Trim(ToAnsi(Key)));
  // Each of these would read back as something else: the key "a=b" as the key "a", a leading '['
  // as a section and a leading ';' as a comment.
  if (name.empty() || HasLineBreak(name) || name.find('=') != std::string::npos || name.front() == '[' ||
      name.front() == ';')
    throw EIniFileException(QStringLiteral("Ungültiger Schlüssel \"%1\" für die Datei %2").arg(Key, FileName));
  return name;
}

}  // namespace

QString TIniFile::ReadString(const QString& Section, const QString& Key, const QString& DefaultValue) const {
  const TIniDocument document = LoadForReading(FFileName);
  const std::string* value = document.Find(Trim(ToAnsi(Section)), Trim(ToAnsi(Key)));
  // A key that is present with an empty value gives the empty text, not the default.
  return value ? FromAnsi(Unquoted(*value)) : DefaultValue;
}

void TIniFile::WriteString(const QString& Section, const QString& Key, const QString& Value) {
  // Names and value are checked before the file is loaded, so refused input leaves it untouched.
  const std::string sectionName = CheckedSection(FFileName, Section);
  const std::string keyName = CheckedKey(FFileName, Key);
  // Blanks around a value do not survive, as ParseLine trims them too. A caller that needs them
  // puts quotes around the value, which ReadString takes off again.
  const std::string text(Trim(ToAnsi(Value)));
  // The part after a line break would become a line of its own and could read as another entry or
  // section.
  if (HasLineBreak(text))
    throw EIniFileException(QStringLiteral("Der Wert für %1 in Abschnitt %2 der Datei %3 enthält einen Zeilenumbruch.")
                                .arg(Key, Section, FFileName));
  TIniDocument document = LoadForWriting(FFileName);
  auto& lines = document.Lines();
  const size_t header = document.FindSection(sectionName);
  if (header == TIniDocument::npos) {
    // One blank line sets the new section apart, unless the file is empty or already ends with
    // one.
    if (!lines.empty() && !Trim(lines.back().Text).empty()) lines.push_back(ParseLine(""));
    lines.push_back(ParseLine("[" + sectionName + "]"));
    lines.push_back(ParseLine(keyName + "=" + text));
  } else if (const size_t entry = document.FindEntry(header, keyName); entry != TIniDocument::npos) {
    // The stored value still has its quotes, so writing abc over "abc" changes the file although
    // both read the same.
    if (lines[entry].Value == text) return;  // the file says so already
    // The key keeps the spelling it has in the file, but blanks around '=' go: "Size = 1" becomes
    // "Size=2".
    lines[entry] = ParseLine(lines[entry].Name + "=" + text);
  } else {
    // After the section's last line that is not blank.
    size_t at = document.SectionEnd(header);
    while (at > header + 1 && Trim(lines[at - 1].Text).empty()) --at;
    // With the lines "[A]", "x=1", "", "[B]" the section ends at 3 and `at` steps back to 2, so
    // the new entry follows "x=1" and the blank line stays before "[B]".
    lines.insert(lines.begin() + static_cast<ptrdiff_t>(at), ParseLine(keyName + "=" + text));
  }
  Save(FFileName, document);
}

int32_t TIniFile::ReadInteger(const QString& Section, const QString& Key, int32_t DefaultValue) const {
  // A missing key reads as empty text, which is no number and so gives the default, as does other
  // text that is not a number.
  return StrToIntDef(ReadString(Section, Key, QString()), DefaultValue);
}

void TIniFile::WriteInteger(const QString& Section, const QString& Key, int32_t Value) {
  WriteString(Section, Key, QString::number(Value));
}

bool TIniFile::ReadBool(const QString& Section, const QString& Key, bool DefaultValue) const {
  // Numbers other than 0 count as true; a word such as "yes" is no number and gives the default.
  return ReadInteger(Section, Key, DefaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const QString& Section, const QString& Key, bool Value) {
  WriteString(Section, Key, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList TIniFile::ReadSections() const {
  const TIniDocument document = LoadForReading(FFileName);
  QStringList names;
  std::vector<std::string_view> seen;
  for (const TIniLine& line : document.Lines()) {
    if (line.Kind != TLineKind::Section) continue;
    bool known = false;
    for (std::string_view s : seen) known = known || SameName(s, line.Name);
    if (known) continue;
    // The views point into the document's lines, which stay unchanged during the loop. The first
    // spelling wins: "[A]", "[b]", "[a]" gives "A" and "b".
    seen.push_back(line.Name);
    names.append(FromAnsi(line.Name));
  }
  return names;
}

namespace {

// The first entry of each key in the first section of that name, in file order.
std::vector<const TIniLine*> SectionEntries(const TIniDocument& Document, const QString& Section) {
  // FindEntry returns the first line of a key, so an entry counts when that is its own index and
  // later duplicates drop out. The pointers lead into Document, which the caller must keep in a
  // variable while using them.
  std::vector<const TIniLine*> entries;
  const size_t header = Document.FindSection(Trim(ToAnsi(Section)));
  if (header == TIniDocument::npos) return entries;
  const auto& lines = Document.Lines();
  for (size_t i = header + 1, end = Document.SectionEnd(header); i < end; ++i)
    if (lines[i].Kind == TLineKind::Entry && Document.FindEntry(header, lines[i].Name) == i)
      entries.push_back(&lines[i]);
  return entries;
}

}  // namespace

QStringList TIniFile::ReadSection(const QString& Section) const {
  QStringList keys;
  const TIniDocument document = LoadForReading(FFileName);
  for (const TIniLine* entry : SectionEntries(document, Section)) keys.append(FromAnsi(entry->Name));
  return keys;
}

QStringList TIniFile::ReadSectionValues(const QString& Section) const {
  QStringList values;
  const TIniDocument document = LoadForReading(FFileName);
  for (const TIniLine* entry : SectionEntries(document, Section))
    values.append(FromAnsi(entry->Name) + u'=' + FromAnsi(Unquoted(entry->Value)));
  return values;
}

bool TIniFile::SectionExists(const QString& Section) const {
  return LoadForReading(FFileName).FindSection(Trim(ToAnsi(Section))) != TIniDocument::npos;
}

// True for a key with an empty value as well, which ReadString alone cannot tell from a missing
// key with an empty default.
bool TIniFile::ValueExists(const QString& Section, const QString& Key) const {
  return LoadForReading(FFileName).Find(Trim(ToAnsi(Section)), Trim(ToAnsi(Key))) != nullptr;
}

void TIniFile::DeleteKey(const QString& Section, const QString& Key) {
  TIniDocument document = LoadForWriting(FFileName);
  const size_t header = document.FindSection(Trim(ToAnsi(Section)));
  if (header == TIniDocument::npos) return;
  const std::string keyName(Trim(ToAnsi(Key)));
  bool changed = false;
  // Duplicates in this section go too; otherwise the next one would take effect once the first is
  // gone. The search starts anew each time because erasing shifts the lines, while `header` stays
  // right since it lies before them.
  for (size_t entry; (entry = document.FindEntry(header, keyName)) != TIniDocument::npos; changed = true)
    document.Lines().erase(document.Lines().begin() + static_cast<ptrdiff_t>(entry));
  // Without a match nothing is written, so deleting from a file that does not exist does not
  // create it.
  if (changed) Save(FFileName, document);
}

void TIniFile::EraseSection(const QString& Section) {
  TIniDocument document = LoadForWriting(FFileName);
  const std::string sectionName(Trim(ToAnsi(Section)));
  bool changed = false;
  // Sections that repeat the name go as well, or the second would come into force. Comments and
  // blank lines up to the next header are removed with each, and the position is searched again
  // after every erase.
  for (size_t header; (header = document.FindSection(sectionName)) != TIniDocument::npos; changed = true) {
    auto& lines = document.Lines();
    lines.erase(lines.begin() + static_cast<ptrdiff_t>(header),
                lines.begin() + static_cast<ptrdiff_t>(document.SectionEnd(header)));
  }
  if (changed) Save(FFileName, document);
}

}  // namespace kelvor::platform
