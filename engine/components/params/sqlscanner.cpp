// The script scanner: one statement at a time, parameter markers turned into "?".
#include "components/params/kelvorparams.h"
#include "foundation/base/codepage.h"

namespace kelvor::components {

namespace {

// A character of a parameter name without quotes or brackets: ASCII letters
// and digits, "_", "!", "$", "@", and the 8-bit characters 128 to 254 (of
// Windows-1252). A character the code page lacks counts when it is a letter
// or digit.
bool IsParamNameChar(QChar C) {
  const char16_t u = C.unicode();
  if (u < 128)
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '!' ||
           u == '$' || u == '@';
  if (IsAnsiRepresentable(u)) {
    const unsigned char byte = UnicodeToAnsiChar(u);
    return byte >= 128 && byte <= 254;
  }
  return C.isLetterOrNumber();
}

bool IsLineBreak(QChar C) { return C == QLatin1Char('\r') || C == QLatin1Char('\n'); }

// The scanner's state over one call: positions are 1-based as the caller's.
class TScriptScanner {
 public:
  TScriptScanner(const QString& Script, const TSQLScanPosition& Start)
      : FScript(Script), FPos(Start.Pos), FLine(Start.Line), FLineStart(Start.Pos - (Start.Column - 1)) {}

  bool AtEnd() const { return FPos > FScript.size(); }
  QChar At(int Offset = 0) const {
    const int p = FPos + Offset;
    return p >= 1 && p <= FScript.size() ? FScript[p - 1] : QChar();
  }
  void Skip(int Count = 1) { FPos += Count; }
  // Appends the character at the position and moves past it.
  void Take() {
    FText += At();
    ++FPos;
  }
  void Append(QChar C) { FText += C; }
  void Append(const char* Text) { FText += QLatin1String(Text); }

  // Moves past a line break (CR, LF or CR LF) and counts the line; Keep
  // appends it.
  void LineBreak(bool Keep) {
    const bool crlf = At() == QLatin1Char('\r') && At(1) == QLatin1Char('\n');
    for (int i = crlf ? 2 : 1; i > 0; --i) {
      if (Keep) Take();
      else Skip();
    }
    ++FLine;
    FLineStart = FPos;
  }

  // Blanks (codes 0 to 32) and comments, appended, until neither follows:
  // a line comment to its line's end, a block comment as "/*" and "*/"
  // without its body (an unclosed one runs to the end).
  void BlanksAndComments() {
    while (!AtEnd()) {
      const QChar c = At();
      if (c.unicode() <= 32) {
        if (IsLineBreak(c)) LineBreak(true);
        else Take();
      } else if (c == QLatin1Char('-') && At(1) == QLatin1Char('-')) {
        while (!AtEnd() && !IsLineBreak(At())) Take();
      } else if (c == QLatin1Char('/') && At(1) == QLatin1Char('*')) {
        Append("/*");
        Skip(2);
        while (!AtEnd() && !(At() == QLatin1Char('*') && At(1) == QLatin1Char('/'))) {
          if (IsLineBreak(At())) LineBreak(false);
          else Skip();
        }
        if (!AtEnd()) {
          Append("*/");
          Skip(2);
        }
      } else {
        return;
      }
    }
  }

  // A quoted text or bracketed name copied up to and including its closing
  // character; a doubled quote inside a quoted text does not end it.
  void Quoted(QChar Close, bool Doubling) {
    Take();
    while (!AtEnd()) {
      const QChar c = At();
      Take();
      if (c != Close) continue;
      if (!Doubling || At() != Close) return;
      Take();
    }
  }

  // The name after a marker's ":" (the position on its first character).
  QString ParamName() {
    QString name;
    if (At() == QLatin1Char('"')) {
      Skip();
      while (!AtEnd()) {
        if (At() == QLatin1Char('"')) {
          Skip();
          if (At() != QLatin1Char('"')) break;
        }
        name += At();
        Skip();
      }
    } else if (At() == QLatin1Char('[')) {
      Skip();
      while (!AtEnd() && At() != QLatin1Char(']')) {
        name += At();
        Skip();
      }
      if (!AtEnd()) Skip();
    } else {
      while (!AtEnd() && IsParamNameChar(At())) {
        name += At();
        Skip();
      }
    }
    return name;
  }

  QString& Text() { return FText; }
  TSQLScanPosition Position() const { return {FPos, FLine, FPos - FLineStart + 1}; }

 private:
  const QString& FScript;
  QString FText;
  int FPos;
  int FLine;
  int FLineStart;
};

}  // namespace

TScannedStatement TKELVORParams::ScanSQLParams(const QString& Script, TSQLScanPosition& Position, bool CreateParams) {
  if (CreateParams) Clear();
  TScannedStatement result;
  result.StartLine = Position.Line;
  result.StartColumn = Position.Column;
  TScriptScanner scanner(Script, Position);
  auto marker = [&](const QString& Name) {
    if (CreateParams) static_cast<TKELVORParam*>(Add())->SetName(Name);
    scanner.Append(QLatin1Char('?'));
  };
  while (!scanner.AtEnd()) {
    scanner.BlanksAndComments();
    if (scanner.AtEnd()) break;
    const QChar c = scanner.At();
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      scanner.Quoted(c, true);
    } else if (c == QLatin1Char('[')) {
      scanner.Quoted(QLatin1Char(']'), false);
    } else if (c == QLatin1Char(':') && scanner.At(1) == QLatin1Char(':')) {
      scanner.Append(c);
      scanner.Skip(2);
    } else if (c == QLatin1Char(':')) {
      scanner.Skip();
      marker(scanner.ParamName());
    } else if (c == QLatin1Char('?')) {
      scanner.Skip();
      marker(QString());
    } else if (c == QLatin1Char(';')) {
      scanner.Skip();
      scanner.BlanksAndComments();
      break;
    } else {
      scanner.Take();
    }
  }
  Position = scanner.Position();
  result.Text = std::move(scanner.Text());
  return result;
}

}  // namespace kelvor::components
