// The table component's key searches and ranges against a brute-force model
// over random rows (German collation with umlauts, sharp s and accents,
// partial keys, descending and case-insensitive indexes), the key edits and
// their errors, the rules of applying and cancelling ranges, and a
// master-detail link of resources and their bookings through scrolling,
// inserts and deletes. Random rows come from KELVOR_TABLEKEY_SEED (52 by
// default); KELVOR_TABLEKEY_ROUNDS runs that many seeds from it (1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tabletest.h"
#include "components/table/table.h"
#include "foundation/text/collation.h"
#include "foundation/text/textlib.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/db/datasource.h"

namespace kelvor::components::testing {
namespace tablekeys_test {
namespace {

using platform::FromAnsi;
using platform::TVariant;

constexpr uint32_t kGerman = 1031;

int EnvOr(const char* Name, int Default) {
  const char* value = std::getenv(Name);
  return value != nullptr && *value != 0 ? std::atoi(value) : Default;
}

struct TWort {
  int Nr;
  std::string Name;  // Windows-1252
  int Wert;
};

// How one index of the model orders rows and compares a row with a key of
// its leading fields (Name or Wert, then Nr).
struct TModelIndex {
  const char* IndexName;
  bool ByName;      // first field Name (else Wert)
  bool Descending;  // the first field descending
  bool NoCase;      // names compared in the locale's upper case

  static int CompareNames(std::string A, std::string B, bool Upper) {
    if (Upper) {
      LocaleUpperCase(kGerman, A);
      LocaleUpperCase(kGerman, B);
    }
    return CollateAnsi(kGerman, TCollationMode::CaseSensitive, A, B);
  }
  int CompareFirst(const TWort& Row, const TWort& Key) const {
    const int order = ByName ? CompareNames(Row.Name, Key.Name, NoCase)
                             : (Row.Wert < Key.Wert ? -1 : Row.Wert > Key.Wert ? 1 : 0);
    return Descending ? -order : order;
  }
  // Row against Key over Fields leading fields (1 or 2), in index order.
  int Compare(const TWort& Row, const TWort& Key, int Fields) const {
    const int first = CompareFirst(Row, Key);
    if (first != 0 || Fields == 1) return first;
    return Row.Nr < Key.Nr ? -1 : Row.Nr > Key.Nr ? 1 : 0;
  }
  std::vector<TWort> Sorted(std::vector<TWort> Rows) const {
    std::stable_sort(Rows.begin(), Rows.end(), [this](const TWort& A, const TWort& B) { return Compare(A, B, 2) < 0; });
    return Rows;
  }
  // The first row at or after Key in index order; nullopt past the last.
  static std::optional<TWort> FirstAtOrAfter(const TModelIndex& Index, const std::vector<TWort>& Sorted,
                                             const TWort& Key, int Fields) {
    for (const TWort& row : Sorted)
      if (Index.Compare(row, Key, Fields) >= 0) return row;
    return std::nullopt;
  }
};

const TModelIndex kIndexes[] = {
    {"ByName", true, false, false},
    {"ByNameNoCase", true, false, true},
    {"ByNameDesc", true, true, false},
    {"ByWertDesc", false, true, false},
};

// Syllables with umlauts, sharp s, accents and both letter cases.
const char* const kSyllables[] = {"m\xFC", "Mu", "ller", "\xDF", "ss", "\xC4", "a", "\xD6", "o",
                                  "Z",     "z",  "\xE9", "e",    "Be", "be", "\xDC", "u"};

std::string RandomName(std::mt19937& Random) {
  std::string name;
  const int parts = 1 + static_cast<int>(Random() % 3);
  for (int i = 0; i < parts; ++i) name += kSyllables[Random() % std::size(kSyllables)];
  return name;
}

// The name with the letter case of one character turned.
std::string TurnCase(std::string Name, std::mt19937& Random) {
  const size_t at = Random() % Name.size();
  auto c = static_cast<unsigned char>(Name[at]);
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = static_cast<unsigned char>(c - 0x20);
  else if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = static_cast<unsigned char>(c + 0x20);
  Name[at] = static_cast<char>(c);
  return Name;
}

class TableKeysTest : public TTableTest {
 protected:
  std::vector<TWort> MakeWort(uint32_t Seed, int Count) {
    Sql("CREATE TABLE Wort (Nr INTEGER NOT NULL, Name VARCHAR(12), Wert INTEGER, PRIMARY KEY (Nr) "
        "LOCALE CODE 1031)");
    Sql("CREATE INDEX ByName ON Wort (Name, Nr)");
    Sql("CREATE NOCASE INDEX ByNameNoCase ON Wort (Name, Nr)");
    Sql("CREATE INDEX ByNameDesc ON Wort (Name DESC, Nr)");
    Sql("CREATE INDEX ByWertDesc ON Wort (Wert DESC, Nr)");
    std::mt19937 random(Seed);
    std::vector<TWort> rows;
    for (int i = 0; i < Count; ++i) {
      TWort row{i * 3 + static_cast<int>(random() % 3), RandomName(random), static_cast<int>(random() % 25)};
      Sql("INSERT INTO Wort (Nr, Name, Wert) VALUES (" + std::to_string(row.Nr) + ", '" + row.Name + "', " +
          std::to_string(row.Wert) + ")");
      rows.push_back(row);
    }
    return rows;
  }

  static int CurrentNr(TKELVORTable& Table) { return Table.FieldByName(QStringLiteral("Nr"))->AsInteger(); }
  static TVariant FirstValue(const TModelIndex& Index, const TWort& Key) {
    return Index.ByName ? TVariant(FromAnsi(Key.Name)) : TVariant(Key.Wert);
  }
};

TEST_F(TableKeysTest, EverySearchKindAgreesWithTheModel) {
  const int rounds = EnvOr("KELVOR_TABLEKEY_ROUNDS", 1);
  const auto firstSeed = static_cast<uint32_t>(EnvOr("KELVOR_TABLEKEY_SEED", 52));
  for (int round = 0; round < rounds; ++round) {
    const uint32_t seed = firstSeed + static_cast<uint32_t>(round);
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (round > 0) {
      for (auto& table : FTables) table->Close();
      Sql("DROP TABLE Wort");
    }
    const std::vector<TWort> rows = MakeWort(seed, 120);
    std::mt19937 random(seed * 7919U);
    TKELVORTable& wort = NewTable(QStringLiteral("Wort"));
    wort.Open();
    for (const TModelIndex& index : kIndexes) {
      SCOPED_TRACE(index.IndexName);
      wort.SetIndexName(QString::fromLatin1(index.IndexName));
      const std::vector<TWort> sorted = index.Sorted(rows);
      std::vector<int> expectedOrder;
      for (const TWort& row : sorted) expectedOrder.push_back(row.Nr);
      ASSERT_EQ(Numbers(wort, QStringLiteral("Nr")), expectedOrder) << "the index order is the model's";

      for (int query = 0; query < 60; ++query) {
        // An existing row's key (its name with a turned letter case now and
        // then), or a new one.
        TWort key = rows[random() % rows.size()];
        if (random() % 3 == 0) key.Name = RandomName(random);
        else if (random() % 2 == 0) key.Name = TurnCase(key.Name, random);
        if (random() % 3 == 0) key.Wert = static_cast<int>(random() % 27) - 1;
        if (random() % 4 == 0) key.Nr += 1;
        const int fields = 1 + static_cast<int>(random() % 2);
        std::vector<TVariant> values{FirstValue(index, key)};
        if (fields == 2) values.emplace_back(key.Nr);
        const std::optional<TWort> at = TModelIndex::FirstAtOrAfter(index, sorted, key, fields);
        const bool exists = at.has_value() && index.Compare(*at, key, fields) == 0;
        SCOPED_TRACE("key " + key.Name + " / " + std::to_string(key.Wert) + " / " + std::to_string(key.Nr) +
                     ", fields " + std::to_string(fields));

        switch (query % 3) {
          case 0: {  // FindKey: an exact hit, else no move
            wort.First();
            wort.MoveBy(static_cast<int>(random() % rows.size()));
            const int before = CurrentNr(wort);
            EXPECT_EQ(wort.FindKey(values), exists);
            EXPECT_EQ(CurrentNr(wort), exists ? at->Nr : before);
            break;
          }
          case 1:  // FindNearest: at or after, else the last record
            wort.FindNearest(values);
            EXPECT_EQ(CurrentNr(wort), at.has_value() ? at->Nr : sorted.back().Nr);
            break;
          default: {  // the key edited field by field, GotoKey
            wort.SetKey();
            wort.FieldByName(QString::fromLatin1(index.ByName ? "Name" : "Wert"))->SetValue(values[0]);
            if (fields == 2) wort.FieldByName(QStringLiteral("Nr"))->SetAsInteger(key.Nr);
            wort.SetKeyFieldCount(fields);
            wort.Post();
            EXPECT_EQ(wort.GotoKey(), exists);
            if (exists) {
              EXPECT_EQ(CurrentNr(wort), at->Nr);
            }
            break;
          }
        }
      }

      for (int query = 0; query < 8; ++query) {
        // A range over the first field between two keys.
        TWort low = rows[random() % rows.size()];
        TWort high = rows[random() % rows.size()];
        if (index.CompareFirst(high, low) < 0) std::swap(low, high);
        wort.SetRange({FirstValue(index, low)}, {FirstValue(index, high)});
        std::vector<int> inRange;
        for (const TWort& row : sorted)
          if (index.CompareFirst(row, low) >= 0 && index.CompareFirst(row, high) <= 0) inRange.push_back(row.Nr);
        EXPECT_TRUE(wort.Ranged());
        EXPECT_EQ(Numbers(wort, QStringLiteral("Nr")), inRange);
        EXPECT_EQ(wort.RecordCount(), static_cast<int>(inRange.size()));
      }
      wort.CancelRange();
      EXPECT_FALSE(wort.Ranged());
    }
  }
}

TEST_F(TableKeysTest, KeyEditsAndTheirErrors) {
  MakeWort(1, 10);
  TKELVORTable& wort = NewTable(QStringLiteral("Wort"));
  wort.SetIndexName(QStringLiteral("ByName"));
  wort.Open();
  EXPECT_EQ(ErrorOf([&] { wort.KeyFieldCount(); }), QStringLiteral("Table is not in edit or insert mode"));
  EXPECT_EQ(ErrorOf([&] { wort.FindKey({TVariant(QStringLiteral("a")), TVariant(1), TVariant(2)}); }),
            QStringLiteral("Field index out of range"));

  // A cancelled key edit brings the key back as it was.
  wort.SetKey();
  wort.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Zz"));
  wort.Post();
  wort.EditKey();
  EXPECT_EQ(wort.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Zz"));
  wort.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Aa"));
  wort.Cancel();
  wort.EditKey();
  EXPECT_EQ(wort.FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Zz"));
  EXPECT_FALSE(ErrorOf([&] { wort.FieldByName(QStringLiteral("Wert"))->SetAsInteger(1); }).isEmpty())
      << "a key holds index fields only";
  wort.Cancel();

}

TEST_F(TableKeysTest, RangesMoveOnlyWhenTheyChange) {
  Sql("CREATE TABLE Platz (Ort VARCHAR(10), Nr INTEGER, PRIMARY KEY (Ort, Nr))");
  for (int i = 1; i <= 12; ++i)
    Sql("INSERT INTO Platz (Ort, Nr) VALUES ('" + std::string(i <= 4 ? "Bonn" : i <= 8 ? "Essen" : "Ulm") + "', " +
        std::to_string(i) + ")");
  TKELVORTable& platz = NewTable(QStringLiteral("Platz"));
  platz.Open();
  // Over the first of two index fields only.
  platz.SetRangeStart();
  platz.FieldByName(QStringLiteral("Ort"))->SetAsString(QStringLiteral("Essen"));
  platz.SetKeyFieldCount(1);
  platz.Post();
  platz.SetRangeEnd();
  platz.FieldByName(QStringLiteral("Ort"))->SetAsString(QStringLiteral("Essen"));
  platz.SetKeyFieldCount(1);
  platz.Post();
  platz.ApplyRange();
  EXPECT_EQ(Numbers(platz, QStringLiteral("Nr")), (std::vector<int>{5, 6, 7, 8}));
  platz.First();
  platz.Next();
  platz.ApplyRange();
  EXPECT_EQ(platz.FieldByName(QStringLiteral("Nr"))->AsInteger(), 6) << "the same range again does not move";

  // An open end: from Essen 7 on.
  platz.SetRange({TVariant(QStringLiteral("Essen")), TVariant(7)}, {});
  EXPECT_EQ(Numbers(platz, QStringLiteral("Nr")), (std::vector<int>{7, 8, 9, 10, 11, 12}));

  platz.CancelRange();
  platz.Last();
  platz.CancelRange();
  EXPECT_EQ(platz.FieldByName(QStringLiteral("Nr"))->AsInteger(), 12) << "no range: no move";
  EXPECT_EQ(platz.RecordCount(), 12);
}

// Resource 1: bookings 10, 11, 12; resource 2: none; resource 3: 30, 31.
class MasterDetailTest : public TMasterDetailTest {
 protected:
  void SetUp() override {
    TMasterDetailTest::SetUp();
    SetUpMasterDetail(3, {10, 11, 12, 30, 31});
  }
};

TEST_F(MasterDetailTest, DetailFollowsTheMasterThroughScrolling) {
  EXPECT_EQ(Bookings(), (std::vector<int>{10, 11, 12}));
  FRessourcen->Next();
  EXPECT_TRUE(FBuchungen->IsEmpty());
  FRessourcen->Next();
  EXPECT_EQ(FBuchungen->FieldByName(QStringLiteral("BNr"))->AsInteger(), 31) << "moved to its first record";
  EXPECT_EQ(Bookings(), (std::vector<int>{30, 31}));
  FRessourcen->First();
  EXPECT_EQ(Bookings(), (std::vector<int>{10, 11, 12}));

  std::vector<platform::TField*> masterFields, detailFields;
  FBuchungen->GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1U);
  EXPECT_EQ(masterFields[0]->FieldName(), QStringLiteral("RNr"));
  ASSERT_EQ(detailFields.size(), 2U);
  EXPECT_EQ(detailFields[0]->FieldName(), QStringLiteral("Ressource"));

  // Without master the whole table shows again.
  FBuchungen->SetMasterSource(nullptr);
  EXPECT_EQ(Bookings(), (std::vector<int>{10, 11, 12, 30, 31}));
}

TEST_F(MasterDetailTest, DetailFollowsInsertsAndDeletes) {
  // A new resource has no bookings; a booking added under it takes its number.
  FRessourcen->Append();
  FRessourcen->FieldByName(QStringLiteral("RNr"))->SetAsInteger(4);
  FRessourcen->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Raum 4"));
  FRessourcen->Post();
  EXPECT_TRUE(FBuchungen->IsEmpty());
  FBuchungen->Append();
  EXPECT_EQ(FBuchungen->FieldByName(QStringLiteral("Ressource"))->AsInteger(), 4);
  FBuchungen->FieldByName(QStringLiteral("BNr"))->SetAsInteger(40);
  FBuchungen->FieldByName(QStringLiteral("Von"))->SetAsInteger(1);
  FBuchungen->Post();
  EXPECT_EQ(Bookings(), (std::vector<int>{40}));
  EXPECT_EQ(Rows("SELECT Ressource FROM Buchungen WHERE BNr = 40")[0][0], "4");

  // Deleting the shown resource shows the next one's bookings.
  FRessourcen->First();
  ASSERT_EQ(FRessourcen->FieldByName(QStringLiteral("RNr"))->AsInteger(), 1);
  FRessourcen->Delete();
  EXPECT_EQ(FRessourcen->FieldByName(QStringLiteral("RNr"))->AsInteger(), 2);
  EXPECT_TRUE(FBuchungen->IsEmpty());
  FRessourcen->Next();
  EXPECT_EQ(Bookings(), (std::vector<int>{30, 31}));
  // A booking deleted in the detail leaves the others of its resource.
  FBuchungen->First();
  FBuchungen->Delete();
  EXPECT_EQ(Bookings().size(), 1U);
}

// Rows another session stores show at the next key search of the master and
// at the detail's range of the next master the master scrolls to, without a
// refresh of either table.
TEST_F(MasterDetailTest, KeySearchesAndTheMasterScrollReadWhatAnotherSessionStored) {
  EXPECT_EQ(Bookings(), (std::vector<int>{10, 11, 12}));
  auto session = MakeSession(QStringLiteral("Schreiber"));
  auto other = MakeDatabase(*session, QStringLiteral("Anderswo"));
  other->Open();
  RunStatement(*other->Handle(), "INSERT INTO Ressourcen (RNr, Name) VALUES (4, 'Raum 4')");
  RunStatement(*other->Handle(), "INSERT INTO Buchungen (BNr, Ressource, Von) VALUES (32, 3, 68)");
  RunStatement(*other->Handle(), "INSERT INTO Buchungen (BNr, Ressource, Von) VALUES (21, 2, 79)");
  EXPECT_TRUE(FRessourcen->FindKey({TVariant(4)}));
  FRessourcen->FindNearest({TVariant(2)});
  EXPECT_EQ(Bookings(), (std::vector<int>{21}));
  FRessourcen->Next();
  EXPECT_EQ(Bookings(), (std::vector<int>{30, 31, 32}));
}

TEST_F(MasterDetailTest, CircularLinksAreRefused) {
  platform::TDataSource detailSource(nullptr);
  detailSource.SetDataSet(FBuchungen);
  EXPECT_EQ(ErrorOf([&] { FRessourcen->SetMasterSource(&detailSource); }),
            QStringLiteral("Circular data links are not allowed"));
  EXPECT_EQ(FRessourcen->MasterSource(), nullptr);
  detailSource.SetDataSet(nullptr);
}

}  // namespace
}  // namespace tablekeys_test
}  // namespace kelvor::components::testing
