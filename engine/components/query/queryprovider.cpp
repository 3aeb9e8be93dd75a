// The query's transfers over its open result, its answers to the form
// library's provider interface, and the provider's statement whose result
// comes back as a new query.
#include <memory>
#include <vector>

#include <QStringList>

#include "components/query/query.h"
#include "platform/data/core/stream.h"
#include "platform/data/db/defs.h"

namespace kelvor::components {

namespace {

// One token of an SQL text: a word (letters, digits, "_", "."), a name in
// double quotes or brackets (without them), or one other character. String
// literals and comments are skipped.
struct TSQLToken {
  enum TKind { tkWord, tkName, tkOther } Kind = tkOther;
  QString Text;
  bool Is(const char* Keyword) const {
    return Kind == tkWord && Text.compare(QLatin1String(Keyword), Qt::CaseInsensitive) == 0;
  }
};

std::vector<TSQLToken> Tokens(const QString& Text) {
  std::vector<TSQLToken> tokens;
  qsizetype pos = 0;
  auto skipTo = [&](const QString& End, qsizetype From) {
    const qsizetype end = Text.indexOf(End, From);
    return end < 0 ? Text.size() : end + End.size();
  };
  while (pos < Text.size()) {
    const QChar c = Text[pos];
    if (c.isSpace()) {
      ++pos;
    } else if (c == u'\'') {
      pos = skipTo(QStringLiteral("'"), pos + 1);
    } else if (Text.mid(pos, 2) == QLatin1String("--")) {
      pos = skipTo(QStringLiteral("\n"), pos + 2);
    } else if (Text.mid(pos, 2) == QLatin1String("/*")) {
      pos = skipTo(QStringLiteral("*/"), pos + 2);
    } else if (c == u'"' || c == u'[') {
      const qsizetype end = skipTo(c == u'"' ? QStringLiteral("\"") : QStringLiteral("]"), pos + 1);
      tokens.push_back({TSQLToken::tkName, Text.mid(pos + 1, end - pos - 2)});
      pos = end;
    } else if (c.isLetterOrNumber() || c == u'_') {
      qsizetype end = pos;
      while (end < Text.size() && (Text[end].isLetterOrNumber() || Text[end] == u'_' || Text[end] == u'.')) ++end;
      tokens.push_back({TSQLToken::tkWord, Text.mid(pos, end - pos)});
      pos = end;
    } else {
      tokens.push_back({TSQLToken::tkOther, QString(c)});
      ++pos;
    }
  }
  return tokens;
}

// A name, not a number.
bool IsName(const TSQLToken& Token) {
  return Token.Kind == TSQLToken::tkName || (Token.Kind == TSQLToken::tkWord && !Token.Text[0].isDigit());
}

// A column as a field name: without the table before a ".".
QString FieldNameOf(const TSQLToken& Token) {
  if (Token.Kind == TSQLToken::tkName) return Token.Text;
  return Token.Text.mid(Token.Text.lastIndexOf(u'.') + 1);
}

}  // namespace

// ---- Transfers ----------------------------------------------------------------------------------

void TKELVORQuery::ImportTable(const QString& FileToImport, QChar Delimiter, bool ReadHeaders,
                               const platform::TStrings* FieldsToImport, const QString& DateFormat,
                               const QString& TimeFormat, QChar DecSeparator) {
  CheckActive();
  ImportFromFile(*Handle(), FileToImport, Delimiter, ReadHeaders, FieldsToImport, DateFormat, TimeFormat,
                 DecSeparator);
}

void TKELVORQuery::ExportTable(const QString& FileName, QChar Delimiter, bool WriteHeaders,
                               const platform::TStrings* FieldsToExport, const QString& DateFormat,
                               const QString& TimeFormat, QChar DecSeparator) {
  CheckActive();
  ExportToFile(*Handle(), FileName, Delimiter, WriteHeaders, FieldsToExport, DateFormat, TimeFormat, DecSeparator);
}

void TKELVORQuery::LoadFromStream(platform::TStream& SourceStream) {
  CheckActive();
  LoadFromStreamCursor(*Handle(), SourceStream);
}

void TKELVORQuery::SaveToStream(platform::TStream& DestStream) {
  CheckActive();
  SaveToStreamCursor(*Handle(), DestStream);
}

// ---- Provider support ---------------------------------------------------------------------------

const platform::TParams& TKELVORQuery::PSGetParams() {
  FPSParams->Assign(*FParams);
  return *FPSParams;
}

void TKELVORQuery::PSSetParams(const platform::TParams& Params) {
  if (Params.Count() > 0) FParams->AssignValues(Params);
  Close();
}

QString TKELVORQuery::PSGetTableName() const {
  const std::vector<TSQLToken> tokens = Tokens(FSQL->Text());
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (!tokens[i].Is("FROM") && !tokens[i].Is("INTO") && !tokens[i].Is("UPDATE")) continue;
    if (IsName(tokens[i + 1]) && !tokens[i + 1].Is("SELECT")) return tokens[i + 1].Text;
  }
  return {};
}

bool TKELVORQuery::PSGetDefaultOrder(platform::TIndexDefs& Result) {
  Result.Clear();
  // The last ORDER BY of the text orders the result the query leaves open.
  const std::vector<TSQLToken> tokens = Tokens(FSQL->Text());
  size_t pos = tokens.size();
  for (size_t i = 0; i + 1 < tokens.size(); ++i)
    if (tokens[i].Is("ORDER") && tokens[i + 1].Is("BY")) pos = i + 2;
  QStringList fields, descending;
  while (pos < tokens.size() && IsName(tokens[pos])) {
    const QString field = FieldNameOf(tokens[pos++]);
    // A function call orders by an expression, which no index definition holds.
    if (pos < tokens.size() && tokens[pos].Text == QLatin1String("(")) return false;
    if (pos < tokens.size() && (tokens[pos].Is("ASC") || tokens[pos].Is("DESC"))) {
      if (tokens[pos].Is("DESC")) descending << field;
      ++pos;
    }
    fields << field;
    if (pos >= tokens.size() || tokens[pos].Text != QLatin1String(",")) break;
    ++pos;
  }
  if (fields.isEmpty()) return false;
  platform::TIndexDef* order = Result.AddIndexDef();
  order->SetFields(fields.join(u';'));
  order->SetDescFields(descending.join(u';'));
  return true;
}

void TKELVORQuery::PSSetCommandText(const QString& CommandText) {
  if (!CommandText.isEmpty()) SetSQLText(CommandText);
}

// ---- The provider's statement with a result -------------------------------------------------------

int32_t TKELVORDBDataSet::PSExecuteStatement(const QString& SQL, const platform::TParams* Params,
                                             std::unique_ptr<platform::TDataSet>& ResultSet) {
  auto query = std::make_unique<TKELVORQuery>(nullptr);
  const int32_t rows = ExecuteForProvider(SQL, Params, query.get());
  ResultSet = std::move(query);
  return rows;
}

}  // namespace kelvor::components
