// The dataset's searches and filters on engine tables, checked against a
// brute-force model of the same rows: Locate and Lookup (several fields,
// case-insensitive, partial keys, NULL values, through an index or the
// engine's filter search), the filter text with its options and the record
// filter event (alone, together, and inside a cursor range), the base's
// FindFirst ... FindPrior over a filter while Filtered is off, and which
// filters the engine answers from its indexes.
//
// The random data use the table's locale collation (German, and the byte
// order of locale 0); KELVOR_SEARCH_SEED and KELVOR_SEARCH_ROUNDS choose a
// longer run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>

#include "components/dataset/datasettexts.h"
#include "datasettest.h"
#include "foundation/engine/errors.h"
#include "foundation/text/collation.h"
#include "foundation/text/textlib.h"
#include "platform/data/core/texts.h"
#include "platform/data/tests/memdataset.h"

namespace kelvor::components::testing {
namespace datasetsearch_test {
namespace {

using platform::TFilterOption;
using platform::TFilterOptions;
using platform::TLocateOption;
using platform::TLocateOptions;
using platform::TVariant;

int64_t EnvNumber(const char* Name, int64_t Default) {
  const char* value = std::getenv(Name);
  return value != nullptr && std::atoll(value) > 0 ? std::atoll(value) : Default;
}

// The message an action raises ("" when it raises none).
QString MessageOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const std::exception& E) {
    return platform::ExceptionMessage(E);
  }
  return {};
}

// One row of "Leute" as the model keeps it (texts in Windows-1252).
struct TPerson {
  int Nr;
  std::string Name;
  std::optional<std::string> Ort;
  int Zahl;
};

// Characters whose case and accents the collations treat differently.
constexpr char kAlphabet[] = {'a', 'A', 'b', 'B', '\xE4', '\xC4', 'o', '\xD6'};

std::string RandomText(std::mt19937& Random, int MaxLength) {
  std::string text(static_cast<size_t>(std::uniform_int_distribution<int>(1, MaxLength)(Random)), ' ');
  for (char& c : text)
    c = kAlphabet[std::uniform_int_distribution<size_t>(0, std::size(kAlphabet) - 1)(Random)];
  return text;
}

std::string Quoted(const std::string& Text) { return "'" + Text + "'"; }

class TDataSetSearchTest : public TDataSetTest {
 protected:
  // "Leute" with Rows random rows: a case-sensitive index on Name, a
  // case-insensitive one on Ort, a descending compound one on Zahl and Name.
  void CreateLeute(std::mt19937& Random, int Rows, const std::string& Locale) {
    Run("CREATE TABLE Leute (Nr INTEGER NOT NULL, Name VARCHAR(8), Ort VARCHAR(6), Zahl INTEGER, Bild BLOB, "
        "PRIMARY KEY (Nr)" +
        Locale + ")");
    Run("CREATE INDEX ByName ON Leute (Name)");
    Run("CREATE NOCASE INDEX ByOrt ON Leute (Ort)");
    Run("CREATE INDEX ByZahlName ON Leute (Zahl DESC, Name)");
    FPeople.clear();
    for (int nr = 1; nr <= Rows; ++nr) {
      TPerson person{nr, RandomText(Random, 4), std::nullopt,
                     std::uniform_int_distribution<int>(0, 40)(Random)};
      if (Random() % 5 != 0) person.Ort = RandomText(Random, 3);
      Run("INSERT INTO Leute (Nr, Name, Ort, Zahl) VALUES (" + std::to_string(nr) + ", " +
          Quoted(person.Name) + ", " + (person.Ort ? Quoted(*person.Ort) : "NULL") + ", " +
          std::to_string(person.Zahl) + ")");
      FPeople.push_back(person);
    }
  }

  int CurrentNr(platform::TDataSet& DataSet) { return DataSet.FieldByName("Nr")->AsInteger(); }
  const TPerson& Person(int Nr) { return FPeople[static_cast<size_t>(Nr - 1)]; }

  std::vector<TPerson> FPeople;
  uint32_t FLocale = 0;
};

// ---- Locate and Lookup ------------------------------------------------------------------------------

// A Locate request and the model's answer to it.
struct TLocateCase {
  std::vector<std::string> Fields;
  std::vector<std::optional<std::string>> Texts;  // for Name and Ort
  std::vector<int> Numbers;                       // for Zahl and Nr, by position
  TLocateOptions Options;
  std::string Text() const {
    std::string text;
    for (size_t i = 0; i < Fields.size(); ++i)
      text += Fields[i] + "=" + (Texts[i] ? "'" + *Texts[i] + "'" : std::to_string(Numbers[i])) + " ";
    return text + (Options.Contains(TLocateOption::loCaseInsensitive) ? "ci " : "") +
           (Options.Contains(TLocateOption::loPartialKey) ? "partial" : "");
  }
};

class TLocateModelTest : public TDataSetSearchTest, public ::testing::WithParamInterface<int> {
 protected:
  bool Matches(const TPerson& P, const TLocateCase& C) const {
    const bool ci = C.Options.Contains(TLocateOption::loCaseInsensitive);
    for (size_t i = 0; i < C.Fields.size(); ++i) {
      const std::string& field = C.Fields[i];
      if (field == "Nr" || field == "Zahl") {
        if ((field == "Nr" ? P.Nr : P.Zahl) != C.Numbers[i]) return false;
        continue;
      }
      const std::optional<std::string>& stored = field == "Name" ? std::optional<std::string>(P.Name) : P.Ort;
      const std::optional<std::string>& wanted = C.Texts[i];
      if (!wanted.has_value() || wanted->empty()) {
        if (stored.has_value()) return false;
        continue;
      }
      if (!stored.has_value()) return false;
      const bool partial = C.Options.Contains(TLocateOption::loPartialKey) && i + 1 == C.Fields.size();
      if (LocaleCompare(FLocale, *stored, *wanted, ci, partial ? wanted->size() : 0) != 0) return false;
    }
    return true;
  }

  // A request over random fields with values taken from a row (case changed
  // now and then, cut short for a partial key) or made up.
  TLocateCase RandomCase(std::mt19937& Random) {
    static const std::vector<std::vector<std::string>> kFieldSets = {
        {"Name"},         {"Ort"},         {"Zahl"}, {"Zahl", "Name"},
        {"Name", "Zahl"}, {"Ort", "Name"}, {"Nr"},   {"Ort", "Zahl"}};
    TLocateCase c;
    c.Fields = kFieldSets[Random() % kFieldSets.size()];
    if (Random() % 2 == 0) c.Options.Include(TLocateOption::loCaseInsensitive);
    if (Random() % 2 == 0) c.Options.Include(TLocateOption::loPartialKey);
    const TPerson& from = FPeople[Random() % FPeople.size()];
    const bool madeUp = Random() % 4 == 0;
    for (size_t i = 0; i < c.Fields.size(); ++i) {
      const std::string& field = c.Fields[i];
      if (field == "Nr" || field == "Zahl") {
        c.Texts.emplace_back();
        c.Numbers.push_back(madeUp ? static_cast<int>(Random() % 60) : field == "Nr" ? from.Nr : from.Zahl);
        continue;
      }
      c.Numbers.push_back(0);
      std::optional<std::string> text = field == "Name" ? std::optional<std::string>(from.Name) : from.Ort;
      if (madeUp) text = RandomText(Random, 3);
      if (text.has_value()) {
        if (Random() % 3 == 0)
          for (char& ch : *text)
            ch = static_cast<char>(Random() % 2 == 0 ? LocaleUpperChar(1031, static_cast<unsigned char>(ch))
                                                     : LocaleLowerChar(1031, static_cast<unsigned char>(ch)));
        if (c.Options.Contains(TLocateOption::loPartialKey) && i + 1 == c.Fields.size() && text->size() > 1)
          text->resize(1 + Random() % (text->size() - 1));
      }
      c.Texts.push_back(text);
    }
    return c;
  }

  static TVariant ValuesOf(const TLocateCase& C) {
    std::vector<TVariant> values;
    for (size_t i = 0; i < C.Fields.size(); ++i) {
      if (C.Fields[i] == "Nr" || C.Fields[i] == "Zahl")
        values.emplace_back(C.Numbers[i]);
      else
        values.push_back(C.Texts[i] ? TVariant(platform::FromAnsi(*C.Texts[i])) : TVariant::Null());
    }
    return values.size() == 1 ? values[0] : TVariant(values);
  }
};

TEST_P(TLocateModelTest, LocateAndLookupAgreeWithTheModel) {
  const uint32_t seed = static_cast<uint32_t>(EnvNumber("KELVOR_SEARCH_SEED", 5201));
  const int64_t rounds = EnvNumber("KELVOR_SEARCH_ROUNDS", 150);
  std::mt19937 random(seed);
  FLocale = static_cast<uint32_t>(GetParam());
  CreateLeute(random, 120, FLocale != 0 ? " LOCALE CODE " + std::to_string(FLocale) : "");
  TTableDataSet& leute = NewDataSet("Leute");
  leute.Open();
  ASSERT_EQ(static_cast<uint32_t>(leute.Handle()->LocaleID()), FLocale);
  int hits = 0;
  for (int64_t round = 0; round < rounds && !HasFailure(); ++round) {
    // Now and then a filter hides some rows: the search sees only the rest.
    const bool filtered = round % 5 == 4;
    leute.SetFilterText(QStringLiteral("Zahl >= 10"));
    leute.SetFiltered(filtered);
    const TLocateCase c = RandomCase(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ": " + c.Text() +
                 (filtered ? " filtered" : ""));
    std::set<int> expected;
    for (const TPerson& p : FPeople)
      if (Matches(p, c) && (!filtered || p.Zahl >= 10)) expected.insert(p.Nr);

    leute.First();
    leute.MoveBy(static_cast<int>(random() % 20));
    const int before = leute.IsEmpty() ? 0 : CurrentNr(leute);
    QString fields;
    for (const std::string& f : c.Fields) fields += (fields.isEmpty() ? "" : ";") + QString::fromStdString(f);
    const bool found = leute.Locate(fields, ValuesOf(c), c.Options);
    EXPECT_EQ(found, !expected.empty());
    if (found) {
      ++hits;
      EXPECT_TRUE(expected.count(CurrentNr(leute))) << CurrentNr(leute);
      // The buffers around the found record are whole: a step each way comes back.
      if (leute.MoveBy(1) == 1) leute.MoveBy(-1);
      EXPECT_TRUE(expected.count(CurrentNr(leute)));
    } else {
      EXPECT_EQ(CurrentNr(leute), before);
    }
    // Lookup without options: exact keys only; the record stays.
    if (!c.Options.Contains(TLocateOption::loCaseInsensitive) &&
        !c.Options.Contains(TLocateOption::loPartialKey)) {
      const int here = CurrentNr(leute);
      const TVariant nr = leute.Lookup(fields, ValuesOf(c), QStringLiteral("Nr"));
      if (expected.empty())
        EXPECT_TRUE(nr.IsNull());
      else
        EXPECT_TRUE(!nr.IsNull() && expected.count(nr.AsInteger()));
      EXPECT_EQ(CurrentNr(leute), here);
    }
  }
  EXPECT_GT(hits, rounds / 4);
}

INSTANTIATE_TEST_SUITE_P(Locales, TLocateModelTest, ::testing::Values(0, 1031));

// Under a collation the keys of one prefix need not lie together in an
// index ("ba" sorts between "B" and "Bb"): a partial key must still find them.
TEST_F(TDataSetSearchTest, PartialKeyUnderALocaleFindsEveryPrefix) {
  Run("CREATE TABLE Namen (Nr INTEGER NOT NULL, Name VARCHAR(8), PRIMARY KEY (Nr) LOCALE CODE 1031)");
  Run("CREATE INDEX ByName ON Namen (Name)");
  Run("INSERT INTO Namen (Nr, Name) VALUES (1, 'ba')");
  Run("INSERT INTO Namen (Nr, Name) VALUES (2, 'Bb')");
  Run("INSERT INTO Namen (Nr, Name) VALUES (3, 'c')");
  TTableDataSet& namen = NewDataSet("Namen");
  namen.IndexName = "ByName";
  namen.Open();
  const struct {
    const char* Key;
    TLocateOptions Options;
    int Nr;  // 0: none
  } cases[] = {
      {"B", TLocateOptions{TLocateOption::loPartialKey}, 2},
      {"b", TLocateOptions{TLocateOption::loPartialKey}, 1},
      {"B", TLocateOptions{TLocateOption::loPartialKey, TLocateOption::loCaseInsensitive}, 1},
      {"Bb", TLocateOptions{}, 2},
      {"bA", TLocateOptions{TLocateOption::loPartialKey}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    namen.Last();
    EXPECT_EQ(namen.Locate(QStringLiteral("Name"), TVariant(QString::fromUtf8(c.Key)), c.Options), c.Nr != 0);
    EXPECT_EQ(CurrentNr(namen), c.Nr != 0 ? c.Nr : 3);
  }
}

TEST_F(TDataSetSearchTest, LocateRefusesWhatItCannotSearch) {
  std::mt19937 random(1);
  CreateLeute(random, 5, "");
  TTableDataSet& leute = NewDataSet("Leute");
  leute.Open();
  QString many = QStringLiteral("Nr");
  for (int i = 0; i < 128; ++i) many += QStringLiteral(";Nr");
  const struct {
    QString Fields;
    TVariant Values;
    QString Message;
  } cases[] = {
      {QString(), TVariant(1), QString::fromUtf8(SNoFieldsForLocate)},
      {many, TVariant(1), QString::fromUtf8(STooManyLocateFields)},
      {QStringLiteral("Bild"), TVariant(1),
       QStringLiteral("Blob field 'Bild' not allowed in locate or lookup")},
      {QStringLiteral("Nr;Zahl"), TVariant::ArrayOf({TVariant(1)}), QString::fromUtf8(SFieldIndexOutOfRange)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message.toStdString());
    EXPECT_EQ(MessageOf([&] { leute.Locate(c.Fields, c.Values, {}); }), c.Message);
    EXPECT_EQ(MessageOf([&] { leute.Lookup(c.Fields, c.Values, QStringLiteral("Nr")); }), c.Message);
  }
  // An unknown name is the base's own error; the dataset is still usable.
  EXPECT_FALSE(MessageOf([&] { leute.Locate(QStringLiteral("Gibts"), TVariant(1), {}); }).isEmpty());
  EXPECT_TRUE(leute.Locate(QStringLiteral("Nr"), TVariant(4), {}));
  EXPECT_EQ(CurrentNr(leute), 4);
  EXPECT_EQ(leute.State(), platform::TDataSetState::dsBrowse);
}

// Lookup computes the found record's calculated fields, and serves the
// lookup fields of another dataset; a calculated field cannot be searched.
TEST_F(TDataSetSearchTest, LookupGivesFoundValuesWithCalculatedFields) {
  CreateKunden(6);
  TTableDataSet& kunden = NewDataSet();
  CreatePersistentFields(kunden);
  platform::TIntegerField* doppelt = AddCalculatedInteger(kunden, QStringLiteral("Doppelt"));
  kunden.OnCalcFields = [](platform::TDataSet& DataSet) {
    DataSet.FieldByName("Doppelt")->SetAsInteger(2 * DataSet.FieldByName("Nr")->AsInteger());
  };
  kunden.Open();
  kunden.MoveBy(4);
  EXPECT_EQ(kunden.Lookup(QStringLiteral("Code"), TVariant(1003), QStringLiteral("Name;Doppelt")),
            TVariant::ArrayOf({TVariant(QStringLiteral("Kunde 003")), TVariant(6)}));
  EXPECT_TRUE(kunden.Lookup(QStringLiteral("Code"), TVariant(999), QStringLiteral("Name")).IsNull());
  EXPECT_EQ(CurrentNr(kunden), 5);
  EXPECT_EQ(doppelt->AsInteger(), 10);
  EXPECT_EQ(MessageOf([&] { kunden.Locate(QStringLiteral("Doppelt"), TVariant(6), {}); }),
            QStringLiteral("Das Feld 'Doppelt' wurde nicht gefunden"));

  // Bookings name their customer through a lookup field on the engine dataset.
  platform::testing::TMemDataSet buchungen;
  buchungen.AddColumn(QStringLiteral("KundeNr"), platform::TFieldType::ftInteger);
  for (int nr : {4, 2, 9}) buchungen.AddRecord({TVariant(nr)});
  CreatePersistentFields(buchungen);
  platform::TStringField* kunde =
      AddLookupText(buchungen, QStringLiteral("Kunde"), 40, kunden, QStringLiteral("KundeNr"),
                    QStringLiteral("Nr"), QStringLiteral("Name"));
  buchungen.Open();
  QStringList names;
  for (buchungen.First(); !buchungen.Eof(); buchungen.Next()) names << kunde->AsString();
  EXPECT_EQ(names, (QStringList{QStringLiteral("Kunde 004"), QStringLiteral("Kunde 002"), QString()}));
  EXPECT_EQ(CurrentNr(kunden), 5);
}

// Lookup answers the same question again from what it found last only while
// the table has not changed: every change, by another dataset, by SQL, in a
// transaction and after its rollback, and by another workstation once this
// one has read it, gives the new answer; the dataset's position and state
// stay as a search leaves them.
TEST_F(TDataSetSearchTest, RepeatedLookupFollowsEveryChangeOfTheTable) {
  CreateKunden(6);
  TTableDataSet& kunden = OpenKunden();
  kunden.MoveBy(3);
  const auto name = [&] { return kunden.Lookup(QStringLiteral("Nr"), TVariant(2), QStringLiteral("Name")); };
  EXPECT_EQ(name(), TVariant(QStringLiteral("Kunde 002")));
  EXPECT_EQ(name(), TVariant(QStringLiteral("Kunde 002")));
  EXPECT_EQ(CurrentNr(kunden), 4);

  TTableDataSet& editor = OpenKunden();
  ASSERT_TRUE(GoToNr(editor, 2));
  editor.Edit();
  editor.FieldByName("Name")->SetAsString(QStringLiteral("Erste"));
  editor.Post();
  EXPECT_EQ(name(), TVariant(QStringLiteral("Erste")));

  Run("UPDATE Kunden SET Name = 'Zweite' WHERE Nr = 2");
  EXPECT_EQ(name(), TVariant(QStringLiteral("Zweite")));

  Database().StartTransaction(false, {});
  Run("UPDATE Kunden SET Name = 'Dritte' WHERE Nr = 2");
  EXPECT_EQ(name(), TVariant(QStringLiteral("Dritte")));
  Database().RollbackTransaction(false);
  EXPECT_EQ(name(), TVariant(QStringLiteral("Zweite")));

  // Editing the lookup dataset itself: the lookup posts the edit first.
  kunden.Edit();
  kunden.FieldByName("Name")->SetAsString(QStringLiteral("Nummer vier"));
  EXPECT_EQ(kunden.Lookup(QStringLiteral("Nr"), TVariant(4), QStringLiteral("Name")),
            TVariant(QStringLiteral("Nummer vier")));
  EXPECT_EQ(kunden.State(), platform::TDataSetState::dsBrowse);

  TTableDataSet& other = NewDataSet("Kunden", &SecondDatabase());
  other.Open();
  ASSERT_TRUE(GoToNr(other, 2));
  other.Edit();
  other.FieldByName("Name")->SetAsString(QStringLiteral("Von dort"));
  other.Post();
  kunden.Refresh();
  EXPECT_EQ(name(), TVariant(QStringLiteral("Von dort")));
  Run("DELETE FROM Kunden WHERE Nr = 2");
  EXPECT_TRUE(name().IsNull());
  EXPECT_EQ(CurrentNr(kunden), 4);
}

// ---- Filters ------------------------------------------------------------------------------------------

// A filter text and the model's answer for a row.
struct TFilterCase {
  std::string Text;
  std::function<bool(const TPerson&, bool CaseInsensitive, bool Partial)> Passes;
};

class TFilterModelTest : public TDataSetSearchTest, public ::testing::WithParamInterface<int> {
 protected:
  // Name or Zahl against a constant; Name = 'x*' is a prefix unless partial
  // compares are off.
  TFilterCase RandomAtom(std::mt19937& Random) {
    static const char* const kOperators[] = {"=", "<>", "<", ">="};
    const std::string op = kOperators[Random() % std::size(kOperators)];
    const uint32_t locale = FLocale;
    const auto compare = [op](int Order) {
      return op == "=" ? Order == 0 : op == "<>" ? Order != 0 : op == "<" ? Order < 0 : Order >= 0;
    };
    if (Random() % 3 == 0) {
      const int value = static_cast<int>(Random() % 41);
      return {"Zahl " + op + " " + std::to_string(value), [compare, value](const TPerson& P, bool, bool) {
                return compare(P.Zahl < value ? -1 : P.Zahl > value);
              }};
    }
    const std::string value = RandomText(Random, 2);
    if (op == "=" && Random() % 2 == 0)
      return {"Name = " + Quoted(value + "*"),
              [locale, value](const TPerson& P, bool CaseInsensitive, bool Partial) {
                return Partial ? LocaleCompare(locale, P.Name, value, CaseInsensitive, value.size()) == 0
                               : LocaleCompare(locale, P.Name, value + "*", CaseInsensitive) == 0;
              }};
    // The case option is equality's: an ordering compares with case.
    const bool equality = op == "=" || op == "<>";
    return {"Name " + op + " " + Quoted(value),
            [locale, value, compare, equality](const TPerson& P, bool CaseInsensitive, bool) {
              return compare(LocaleCompare(locale, P.Name, value, CaseInsensitive && equality));
            }};
  }
  TFilterCase RandomFilter(std::mt19937& Random) {
    TFilterCase first = RandomAtom(Random);
    switch (Random() % 4) {
      case 0: return first;
      case 1: {
        TFilterCase second = RandomAtom(Random);
        return {first.Text + " AND " + second.Text, [first, second](const TPerson& P, bool C, bool Pa) {
                  return first.Passes(P, C, Pa) && second.Passes(P, C, Pa);
                }};
      }
      case 2: {
        TFilterCase second = RandomAtom(Random);
        return {first.Text + " OR " + second.Text, [first, second](const TPerson& P, bool C, bool Pa) {
                  return first.Passes(P, C, Pa) || second.Passes(P, C, Pa);
                }};
      }
      default: {
        TFilterCase second = RandomAtom(Random), third = RandomAtom(Random);
        return {"(" + first.Text + " OR " + second.Text + ") AND " + third.Text,
                [first, second, third](const TPerson& P, bool C, bool Pa) {
                  return (first.Passes(P, C, Pa) || second.Passes(P, C, Pa)) && third.Passes(P, C, Pa);
                }};
      }
    }
  }
};

TEST_P(TFilterModelTest, FiltersAndFindsAgreeWithTheModel) {
  const uint32_t seed = static_cast<uint32_t>(EnvNumber("KELVOR_SEARCH_SEED", 5202));
  const int64_t rounds = EnvNumber("KELVOR_SEARCH_ROUNDS", 150) / 3;
  std::mt19937 random(seed);
  FLocale = static_cast<uint32_t>(GetParam());
  CreateLeute(random, 120, FLocale != 0 ? " LOCALE CODE " + std::to_string(FLocale) : "");
  TTableDataSet& leute = NewDataSet("Leute");
  leute.Open();
  for (int64_t round = 0; round < rounds && !HasFailure(); ++round) {
    const TFilterCase c = RandomFilter(random);
    TFilterOptions options;
    const bool caseInsensitive = random() % 2 == 0, partial = random() % 3 != 0;
    if (caseInsensitive) options.Include(TFilterOption::foCaseInsensitive);
    if (!partial) options.Include(TFilterOption::foNoPartialCompare);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ": " + c.Text +
                 (caseInsensitive ? " ci" : "") + (partial ? "" : " no partial"));
    std::vector<int> expected;
    for (const TPerson& p : FPeople)
      if (c.Passes(p, caseInsensitive, partial)) expected.push_back(p.Nr);

    // Filtered off: the search alone honours the filter, in both directions,
    // and the dataset around the found record stays unfiltered.
    leute.SetFiltered(false);
    leute.SetFilterOptions(options);
    leute.SetFilterText(platform::FromAnsi(c.Text));
    std::vector<int> found;
    for (bool hit = leute.FindFirst(); hit && found.size() < 6; hit = leute.FindNext())
      found.push_back(CurrentNr(leute));
    EXPECT_EQ(found,
              std::vector<int>(expected.begin(), expected.begin() + std::min<size_t>(expected.size(), 6)));
    if (!expected.empty() && expected.front() < static_cast<int>(FPeople.size())) {
      ASSERT_TRUE(leute.FindFirst());
      leute.Next();
      EXPECT_EQ(CurrentNr(leute), expected.front() + 1);
    }
    found.clear();
    for (bool hit = leute.FindLast(); hit && found.size() < 6; hit = leute.FindPrior())
      found.push_back(CurrentNr(leute));
    EXPECT_EQ(found,
              std::vector<int>(expected.rbegin(), expected.rbegin() + std::min<size_t>(expected.size(), 6)));

    // Filtered on: the dataset shows exactly the rows that pass.
    leute.SetFiltered(true);
    EXPECT_EQ(NumbersForward(leute), expected);
    EXPECT_EQ(leute.FilterRecordCount(), static_cast<int>(expected.size()));
    if (!expected.empty()) {
      // FindNext past the last row of a filtered dataset finds nothing and stays.
      leute.Last();
      EXPECT_FALSE(leute.FindNext());
      EXPECT_EQ(CurrentNr(leute), expected.back());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, TFilterModelTest, ::testing::Values(0, 1031));

TEST_F(TDataSetSearchTest, FilterTextTakesEffectWhereAndWhenTheDataSetIsFiltered) {
  CreateKunden(12);
  TTableDataSet& kunden = NewDataSet();
  // Set while closed: applied at open.
  kunden.SetFilterText(QStringLiteral("Ort = 'Ulm'"));
  kunden.SetFiltered(true);
  kunden.Open();
  EXPECT_EQ(NumbersForward(kunden), (std::vector<int>{1, 3, 5, 7, 9, 11}));
  // A new text moves to the first row that passes it.
  kunden.Last();
  kunden.SetFilterText(QStringLiteral("Nr > 8"));
  EXPECT_EQ(CurrentNr(kunden), 9);
  EXPECT_EQ(kunden.FilterRecordCount(), 4);
  // A faulty text is refused: the text and the rows shown stay.
  EXPECT_FALSE(MessageOf([&] { kunden.SetFilterText(QStringLiteral("Nr >")); }).isEmpty());
  EXPECT_EQ(kunden.Filter(), QStringLiteral("Nr > 8"));
  EXPECT_EQ(NumbersForward(kunden), (std::vector<int>{9, 10, 11, 12}));
  // Case-insensitive compares and a literal "*".
  kunden.SetFilterText(QStringLiteral("Name = 'KUNDE 00*'"));
  EXPECT_EQ(kunden.FilterRecordCount(), 0);
  kunden.SetFilterOptions(TFilterOptions{TFilterOption::foCaseInsensitive});
  EXPECT_EQ(kunden.FilterRecordCount(), 9);
  kunden.SetFilterOptions(
      TFilterOptions{TFilterOption::foCaseInsensitive, TFilterOption::foNoPartialCompare});
  EXPECT_EQ(kunden.FilterRecordCount(), 0);
  // Off: every row; on with a faulty text: refused and left off.
  kunden.SetFiltered(false);
  EXPECT_EQ(kunden.RecordCount(), 12);
  kunden.SetFilterText(QStringLiteral("Nr >"));  // kept unchecked while off
  EXPECT_FALSE(MessageOf([&] { kunden.SetFiltered(true); }).isEmpty());
  EXPECT_FALSE(kunden.Filtered());
  EXPECT_EQ(NumbersForward(kunden).size(), 12u);
  // Reopened with an empty text: nothing filters.
  kunden.SetFilterText(QString());
  kunden.SetFiltered(true);
  EXPECT_EQ(NumbersForward(kunden).size(), 12u);
}

TEST_F(TDataSetSearchTest, RecordFilterEventDecidesRowByRow) {
  CreateKunden(20);
  TTableDataSet& kunden = OpenKunden();
  int shown = 0;
  platform::TExceptionHandler previous =
      platform::SetApplicationExceptionHandler([&](const std::exception&) { ++shown; });
  struct TRestore {
    platform::TExceptionHandler Handler;
    ~TRestore() { platform::SetApplicationExceptionHandler(std::move(Handler)); }
  } restore{std::move(previous)};
  // Reads fields of the record asked about; a fault keeps the answer given
  // before it (6 refused, 9 accepted).
  kunden.SetOnFilterRecord([](platform::TDataSet& DataSet, bool& Accept) {
    EXPECT_EQ(DataSet.State(), platform::TDataSetState::dsFilter);
    const int nr = DataSet.FieldByName("Nr")->AsInteger();
    EXPECT_EQ(DataSet.FieldByName("Name")->AsString(), KundenName(nr));
    Accept = nr % 3 == 0;
    if (nr == 6) {
      Accept = false;
      throw std::runtime_error("refused");
    }
    if (nr == 9) {
      Accept = true;
      throw std::runtime_error("accepted");
    }
  });
  EXPECT_EQ(NumbersForward(kunden).size(), 20u);  // not filtered yet
  EXPECT_EQ(shown, 0);
  kunden.SetFiltered(true);
  EXPECT_EQ(NumbersForward(kunden), (std::vector<int>{3, 9, 12, 15, 18}));
  EXPECT_GE(shown, 2);
  // Together with a text: both must pass.
  kunden.SetFilterText(QStringLiteral("Nr > 10"));
  EXPECT_EQ(NumbersForward(kunden), (std::vector<int>{12, 15, 18}));
  // A new handler replaces the old; none leaves the text alone.
  kunden.SetOnFilterRecord([](platform::TDataSet& DataSet, bool& Accept) {
    Accept = DataSet.FieldByName("Nr")->AsInteger() % 2 == 0;
  });
  EXPECT_EQ(NumbersForward(kunden), (std::vector<int>{12, 14, 16, 18, 20}));
  kunden.SetOnFilterRecord(nullptr);
  EXPECT_EQ(NumbersForward(kunden).size(), 10u);
  // Filtered off: the handler serves the search only.
  kunden.SetOnFilterRecord([](platform::TDataSet& DataSet, bool& Accept) {
    Accept = DataSet.FieldByName("Nr")->AsInteger() % 7 == 0;
  });
  kunden.SetFiltered(false);
  EXPECT_TRUE(kunden.FindFirst());
  EXPECT_EQ(CurrentNr(kunden), 14);
  EXPECT_FALSE(kunden.FindNext());
  EXPECT_FALSE(kunden.Found());
  EXPECT_EQ(CurrentNr(kunden), 14);
  kunden.Next();
  EXPECT_EQ(CurrentNr(kunden), 15);
}

TEST_F(TDataSetSearchTest, FilterWithinACursorRange) {
  CreateKunden(30);
  TTableDataSet& kunden = OpenKunden();
  // Nr 5 to 20 through the cursor's range on the primary index.
  TDataCursor& cursor = *kunden.Handle();
  std::vector<uint8_t> low(cursor.RecordSize()), high(cursor.RecordSize());
  cursor.ClearRecord(low.data());
  cursor.ClearRecord(high.data());
  const int32_t from = 5, to = 20;
  cursor.PutField(1, low.data(), &from);
  cursor.PutField(1, high.data(), &to);
  cursor.SetRange(false, low.data(), 1, high.data(), 1);
  kunden.First();
  EXPECT_EQ(kunden.RecordCount(), 16);
  // Searches and filters see only the range.
  kunden.SetFilterText(QStringLiteral("Ort = 'Ulm' OR Nr < 3"));
  EXPECT_TRUE(kunden.FindFirst());
  EXPECT_EQ(CurrentNr(kunden), 5);
  EXPECT_TRUE(kunden.FindLast());
  EXPECT_EQ(CurrentNr(kunden), 19);
  EXPECT_TRUE(kunden.Locate(QStringLiteral("Name"), TVariant(QStringLiteral("Kunde 012")), {}));
  EXPECT_FALSE(kunden.Locate(QStringLiteral("Name"), TVariant(QStringLiteral("Kunde 021")), {}));
  EXPECT_FALSE(kunden.Locate(QStringLiteral("Code"), TVariant(1002), {}));
  kunden.SetFiltered(true);
  EXPECT_EQ(NumbersForward(kunden), (std::vector<int>{5, 7, 9, 11, 13, 15, 17, 19}));
  EXPECT_FALSE(kunden.Locate(QStringLiteral("Nr"), TVariant(12), {}));
  // The range goes; the filter stays.
  cursor.ResetRange();
  kunden.First();
  EXPECT_EQ(NumbersForward(kunden).size(), 16u);
}

TEST_F(TDataSetSearchTest, FiltersOnIndexedFieldsAreAnsweredFromTheIndex) {
  CreateKunden(40);
  TTableDataSet& kunden = OpenKunden();
  EXPECT_EQ(kunden.FilterOptimizeLevel(), TFilterOptimizeLevel::foNone);
  const struct {
    const char* Text;
    TFilterOptimizeLevel Level;
    int Count;
  } cases[] = {
      {"Name = 'Kunde 007'", TFilterOptimizeLevel::foFull, 1},
      {"Code >= 1010 AND Code < 1020", TFilterOptimizeLevel::foFull, 10},
      {"Nr > 30 OR Code = 1001", TFilterOptimizeLevel::foFull, 11},
      {"Ort = 'Ulm'", TFilterOptimizeLevel::foNone, 20},
      {"Code < 1020 AND Ort = 'Ulm'", TFilterOptimizeLevel::foPartial, 10},
  };
  kunden.SetFiltered(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    kunden.SetFilterText(QString::fromUtf8(c.Text));
    EXPECT_EQ(kunden.FilterOptimizeLevel(), c.Level);
    EXPECT_EQ(kunden.FilterRecordCount(), c.Count);
  }
  // A record filter event is asked row by row: the whole is partial then.
  kunden.SetFilterText(QStringLiteral("Name = 'Kunde 007'"));
  kunden.SetOnFilterRecord([](platform::TDataSet&, bool& Accept) { Accept = true; });
  EXPECT_EQ(kunden.FilterOptimizeLevel(), TFilterOptimizeLevel::foPartial);
  EXPECT_EQ(kunden.FilterRecordCount(), 1);
  EXPECT_GE(kunden.FilterExecutionTime(), 0.0);
}

// A detail dataset gives a new record its master's values first.
class TDetailDataSet : public TTableDataSet {
 public:
  using TTableDataSet::TTableDataSet;
  QString MasterOrt;

 protected:
  void InitMasterFieldValues() override { FieldByName("Ort")->SetAsString(MasterOrt); }
};

TEST_F(TDataSetSearchTest, NewRecordTakesMasterValuesBeforeOnNewRecord) {
  CreateKunden(2);
  TDetailDataSet detail(Database(), "Kunden");
  detail.MasterOrt = QStringLiteral("Bonn");
  QString seen;
  detail.OnNewRecord = [&](platform::TDataSet& DataSet) { seen = DataSet.FieldByName("Ort")->AsString(); };
  detail.Open();
  detail.Append();
  EXPECT_EQ(seen, QStringLiteral("Bonn"));
  detail.Cancel();
}

}  // namespace
}  // namespace datasetsearch_test
}  // namespace kelvor::components::testing
