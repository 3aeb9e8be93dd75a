// The booking list's statement with its quick finder's search as a condition.
#include "app/data/bookingsearch.h"

#include <QLocale>
#include <algorithm>

#include "platform/data/core/ansitext.h"

namespace quib {

namespace {

const QString kSelect = QStringLiteral(
    "SELECT b.*, CAST(b.Notiz AS Char(500)) AS Memo,  r.Bezeichnung, r.RessourceID, r.Kategorie, u.Name\n"
    "FROM buchungen b JOIN ressourcen r ON b.RessourceID=r.RessourceID JOIN benutzer u ON "
    "b.BenutzerID=u.BenutzerID\n");
const QString kOrder = QStringLiteral("ORDER BY b.Start DESC");

// The parameter that carries the lowered search text.
const QString kNeedle = QStringLiteral("Suchtext");

// Where the lowered search text begins in Column's text lowered by the
// engine (from 1; 0: nowhere).
QString Position(const QString& Column) { return QStringLiteral("POSITION(:%1 IN LOWER(%2))").arg(kNeedle, Column); }

// A list column of the resources or users: its field in the list, the
// expression that makes it there, the table with its key and column.
struct TSearchColumn {
  const char* Field;
  const char* Expression;
  const char* Table;
  const char* Key;
  const char* Column;
};

constexpr TSearchColumn kColumns[] = {
    {"Bezeichnung", "r.Bezeichnung", "Ressourcen", "RessourceID", "Bezeichnung"},
    {"Kategorie", "r.Kategorie", "Ressourcen", "RessourceID", "Kategorie"},
    {"Name", "u.Name", "Benutzer", "BenutzerID", "Name"},
};

// A text column of the bookings themselves: its field in the list and the
// expression that makes it there ("Memo" is the note's start the list shows,
// "Notiz" the whole note).
struct TBookingColumn {
  const char* Field;
  const char* Expression;
};

constexpr TBookingColumn kBookingColumns[] = {
    {"Titel", "b.Titel"},           {"Memo", "CAST(b.Notiz AS Char(500))"},
    {"Notiz", "b.Notiz"},           {"Status", "b.Status"},
    {"SerienID", "b.SerienID"},     {"GastEMail", "b.GastEMail"},
    {"Recurrency", "b.Recurrency"}, {"Plannerkey", "b.Plannerkey"},
};

template <class TColumn, size_t N>
const TColumn* Named(const TColumn (&Columns)[N], const QString& FieldName) {
  for (const TColumn& column : Columns)
    if (FieldName.compare(QLatin1String(column.Field), Qt::CaseInsensitive) == 0) return &column;
  return nullptr;
}

// The bookings of the matching resources or users are read by number while
// those are at most a tenth of their table (at least one): each further
// screen of the list then reads their index again, which costs less than
// passing over the other bookings. For more, the list's own reading tests
// each booking's joined row: few rows pass over many to a screen then.
bool ByNumber(qsizetype Matching, qsizetype Total) {
  constexpr qsizetype kMaxNumbers = 200;
  return Matching <= std::min(kMaxNumbers, std::max<qsizetype>(1, Total / 10));
}

}  // namespace

bool TBookingListSearch::Apply(const QString& FieldName, const QString& Text) {
  if (Text.isEmpty()) {
    SetStatement(QString());
    return true;
  }
  // The quick finder lowers both texts with the program's locale; the
  // engine lowers stored text by the same rules, character for character.
  // A lowered text the tables cannot hold is left to the record filter.
  const QString needle = QLocale().toLower(Text);
  const TSearchColumn* column = Named(kColumns, FieldName);
  const TBookingColumn* own = Named(kBookingColumns, FieldName);
  if ((column == nullptr && own == nullptr) || !kelvor::platform::UnstorableCharacters(needle).isEmpty() ||
      needle.contains(QChar(0))) {
    SetStatement(QString());
    return false;
  }
  if (own != nullptr) {
    SetStatement(Position(QLatin1String(own->Expression)) + QStringLiteral(" > 0"));
    SetValue(kNeedle, needle);
    return true;
  }
  // The joined row's own test keeps the result exact whatever the list of
  // numbers holds. No match lists 0, which no table gives out as a number.
  const QString key = QLatin1String(column->Key);
  qsizetype total = 0;
  QList<int> numbers = MatchingNumbers(QLatin1String(column->Table), key, QLatin1String(column->Column), needle, total);
  QString condition = Position(QLatin1String(column->Expression)) + QStringLiteral(" > 0");
  if (ByNumber(numbers.size(), total)) {
    if (numbers.isEmpty()) numbers << 0;
    QStringList markers;
    for (qsizetype i = 0; i < numbers.size(); ++i) markers << QStringLiteral(":Nr%1").arg(i + 1);
    condition = QStringLiteral("b.%1 IN (%2) AND %3").arg(key, markers.join(QStringLiteral(", ")), condition);
  } else {
    numbers.clear();
  }
  SetStatement(condition);
  SetValue(kNeedle, needle);
  for (qsizetype i = 0; i < numbers.size(); ++i) SetValue(QStringLiteral("Nr%1").arg(i + 1), numbers[i]);
  return true;
}

void TBookingListSearch::SetValue(const QString& Name, const kelvor::platform::TVariant& Value) {
  kelvor::components::TKELVORParam* param = FList.ParamByName(Name);
  if (!param->IsNull() && param->Value() == Value) return;
  // The list shows the values it was opened with until it opens again.
  FList.Close();
  param->SetValue(Value);
}

void TBookingListSearch::SetStatement(const QString& Condition) {
  const QString text =
      kSelect + (Condition.isEmpty() ? QString() : QStringLiteral("WHERE ") + Condition + u'\n') + kOrder;
  // A new text closes the list and gives its statement back.
  if (text == FStatement) return;
  FList.SetSQLText(text);
  FStatement = text;
}

QList<int> TBookingListSearch::MatchingNumbers(const QString& Table, const QString& Key, const QString& Column,
                                               const QString& Needle, qsizetype& Total) {
  Total = Numbers(QStringLiteral("SELECT COUNT(*) FROM %1").arg(Table), Needle).value(0);
  return Numbers(QStringLiteral("SELECT %1 FROM %2 WHERE %3 > 0").arg(Key, Table, Position(Column)), Needle);
}

QList<int> TBookingListSearch::Numbers(const QString& Statement, const QString& Needle) {
  FLookup.SetSQLText(Statement);
  if (FLookup.Params().Count() > 0) FLookup.ParamByName(kNeedle)->SetAsString(Needle);
  QList<int> numbers;
  FLookup.Open();
  try {
    for (FLookup.First(); !FLookup.Eof(); FLookup.Next()) numbers << FLookup.Fields()[0]->AsInteger();
  } catch (...) {
    FLookup.Close();
    throw;
  }
  FLookup.Close();
  return numbers;
}

}  // namespace quib
