// The order of canned results: rows that arrive in the ORDER BY order,
// against it and shuffled, with ties, NULLs, several columns and German
// texts, each compared with the same SELECT under a TOP that keeps every
// row (there each row goes into the order as it comes); and the record
// hashes of the rows a caller gets, edits and saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "foundation/base/md5.h"
#include "foundation/database/datasession.h"
#include "selectrows.h"

namespace resultorder_test {
namespace {

using namespace kelvor;
using namespace kelvor::testing;

using TRows = std::vector<TRow>;

// Texts whose German order differs from their byte order (umlauts, sharp s,
// letter case).
const char* const kWords[] = {"\xC4pfel", "apfel", "Bar", "b\xE4r", "Zebra", "\xD6l", "Ofen", "Stra\xDF" "e",
                              "Strasse", "zebra", "Apfel", "\xFC" "ber"};

class TResultOrderTest : public TSelectTest {
 protected:
  void SetUp() override {
    TSelectTest::SetUp();
    // Read in id order: a ascends with ties, d descends with ties, r is
    // shuffled, n has NULLs, s German words.
    TRows rows;
    for (int32_t id = 1; id <= 400; ++id) {
      rows.push_back({std::to_string(id), std::to_string(id / 3), std::to_string(1000 - id / 2),
                      std::to_string(id * 37 % 101), id % 13 == 0 ? "NULL" : std::to_string(id % 7),
                      kWords[id % std::size(kWords)]});
    }
    MakeTable("t", {{"id", false, true}, {"a"}, {"d"}, {"r"}, {"n"}, {"s", true}}, rows);
    MakeTable("k", {{"n", false, true}, {"name", true}},
              {{"0", "null"}, {"1", "eins"}, {"2", "zwei"}, {"3", "drei"}, {"4", "vier"}, {"5", "f\xFCnf"},
               {"6", "sechs"}});
  }

  // The rows of Text, checked against the same SELECT keeping every row
  // under TOP, and walking the result backwards.
  TRows Ordered(const std::string& Text, const std::string& Locale = {}) {
    const TRows rows = Select(Text + Locale);
    EXPECT_EQ(Select(Text + " TOP 100000" + Locale), rows);
    Select(Text + Locale);
    // Run again, the prepared statement orders its rows alike.
    EXPECT_EQ(Run(), rows);
    TRows backward;
    std::vector<uint8_t> record(Result->RecordSize());
    Result->SetToEnd();
    while (Result->GetPriorRecord(record.data()) == 0) {
      TRow row;
      for (uint16_t i = 1; i <= Result->FieldCount(); ++i)
        row.push_back(FieldText(*Result, Result->GetFieldDefinition(i), record.data()));
      backward.push_back(std::move(row));
    }
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, rows);
    int32_t pages = 0, space = 0, leaves = 0, leafSpace = 0, keys = 0;
    static_cast<TLocalCursor*>(Result)->GetIndexSpaceStats(0, pages, space, leaves, leafSpace, keys);
    EXPECT_EQ(keys, static_cast<int32_t>(rows.size()));
    return rows;
  }
};

TEST_F(TResultOrderTest, OrdersMatchRowsKeptOneByOne) {
  const char* const texts[] = {
      "SELECT id, a FROM t ORDER BY a",           // in order, ties
      "SELECT id, a FROM t ORDER BY a DESC",      // against it, ties
      "SELECT id FROM t ORDER BY id DESC",        // strictly against it
      "SELECT id, d FROM t ORDER BY d",           // against it
      "SELECT id, d FROM t ORDER BY d DESC",      // in order
      "SELECT id, r FROM t ORDER BY r",           // shuffled
      "SELECT id, r, n FROM t ORDER BY n DESC, r",  // NULLs, two columns each way
      "SELECT n, s, id FROM t ORDER BY n, s DESC",
      "SELECT id, n FROM t WHERE id > 350 ORDER BY n",
      "SELECT t.id, k.name, t.r FROM t JOIN k ON t.n = k.n ORDER BY name DESC, r",
      "SELECT id, r FROM t WHERE id < 0 ORDER BY r",  // no row
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Ordered(text);
  }
  // The order itself, for two of them.
  const TRows byIdDescending = Ordered("SELECT id FROM t WHERE id > 396 ORDER BY id DESC");
  EXPECT_EQ(byIdDescending, (TRows{{"400"}, {"399"}, {"398"}, {"397"}}));
  const TRows ties = Ordered("SELECT a, id FROM t WHERE id < 7 ORDER BY a DESC");
  EXPECT_EQ(ties, (TRows{{"2", "6"}, {"1", "3"}, {"1", "4"}, {"1", "5"}, {"0", "1"}, {"0", "2"}}));
}

// Results of many index pages, larger than the key memory a result keeps
// from run to run.
TEST_F(TResultOrderTest, LargeResultsOrderAsRowsKeptOneByOne) {
  TRows rows;
  for (int32_t id = 1; id <= 3000; ++id) {
    rows.push_back({std::to_string(id), std::to_string(id * 7919 % 997),
                    id % 11 == 0 ? "NULL" : std::to_string(id % 5),
                    std::string(static_cast<size_t>(id % 17), 'x')});
  }
  MakeTable("big", {{"id", false, true}, {"a"}, {"n"}, {"s", true}}, rows);
  for (const char* text :
       {"SELECT id, a FROM big ORDER BY a", "SELECT a, n, id FROM big ORDER BY n DESC, a DESC",
        "SELECT s, n, id FROM big WHERE id > 100 ORDER BY s, n DESC"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Ordered(text).size(), std::string(text).find("WHERE") == std::string::npos ? 3000u : 2900u);
  }
}

TEST_F(TResultOrderTest, GermanTextsOrderUnderTheQueryLocale) {
  for (const char* text : {"SELECT s, id FROM t ORDER BY s", "SELECT s, id FROM t ORDER BY s DESC, id DESC",
                           "SELECT DISTINCT s FROM t ORDER BY s"}) {
    SCOPED_TRACE(text);
    const TRows german = Ordered(text, " LOCALE CODE 1031");
    const TRows bytes = Ordered(text);
    ASSERT_EQ(german.size(), bytes.size());
    EXPECT_NE(german, bytes);
  }
  std::vector<std::string> words;
  for (const TRow& row : Select("SELECT DISTINCT s FROM t ORDER BY s LOCALE CODE 1031")) words.push_back(row[0]);
  ASSERT_EQ(words.size(), std::size(kWords));
  // Umlauts go with their plain letters, not after z.
  const auto place = [&](const char* Word) { return std::find(words.begin(), words.end(), Word) - words.begin(); };
  EXPECT_LT(place("\xFC" "ber"), place("zebra"));
  EXPECT_LT(place("\xC4pfel"), place("Bar"));
  EXPECT_LT(place("\xD6l"), place("Stra\xDF" "e"));
}

// An index orders the table's texts under the table's locale: TOP takes its
// rows from the index only where that is the query's.
TEST_F(TResultOrderTest, TopOverATextIndexOfAnotherLocaleTakesTheFirstRowsOfTheQueryLocale) {
  Change("CREATE INDEX t_s ON t (s)");
  for (const char* locale : {"", " LOCALE CODE 1031"}) {
    SCOPED_TRACE(locale);
    const TRows all = Select(std::string("SELECT s FROM t ORDER BY s") + locale);
    EXPECT_EQ(Select(std::string("SELECT s FROM t ORDER BY s TOP 100") + locale),
              TRows(all.begin(), all.begin() + 100));
  }
}

// TOP over the ORDER BY order gives the first rows of the full order;
// DISTINCT, GROUP BY and the merges still order their rows.
TEST_F(TResultOrderTest, TopDistinctGroupsAndMergesKeepTheOrder) {
  for (const char* order : {"r", "r DESC", "n DESC, id", "a DESC"}) {
    SCOPED_TRACE(order);
    const TRows all = Select(std::string("SELECT id, r, n, a FROM t ORDER BY ") + order);
    for (int32_t top : {0, 1, 7, 150}) {
      EXPECT_EQ(Select(std::string("SELECT id, r, n, a FROM t ORDER BY ") + order + " TOP " + std::to_string(top)),
                TRows(all.begin(), all.begin() + top));
    }
  }
  EXPECT_EQ(Select("SELECT DISTINCT n FROM t WHERE id < 30 ORDER BY n DESC TOP 3"), (TRows{{"6"}, {"5"}, {"4"}}));
  EXPECT_EQ(Select("SELECT DISTINCT n FROM t WHERE id < 30 ORDER BY n"),
            (TRows{{"NULL"}, {"0"}, {"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}}));
  EXPECT_EQ(Select("SELECT n, COUNT(*) FROM t WHERE id <= 14 GROUP BY n ORDER BY 2 DESC, n DESC"),
            (TRows{{"5", "2"}, {"4", "2"}, {"3", "2"}, {"2", "2"}, {"1", "2"}, {"0", "2"}, {"6", "1"}, {"NULL", "1"}}));
  EXPECT_EQ(Select("SELECT n FROM k WHERE n > 4 UNION SELECT n FROM t WHERE id < 4"),
            (TRows{{"5"}, {"6"}, {"1"}, {"2"}, {"3"}}));
}

// Every row of a canned result carries the hash of its values: the one a
// caller's copy is compared with, the one a saved copy keeps and a verify
// checks. Merge partners and sub-selects give the same rows as before.
TEST_F(TResultOrderTest, RowsCarryTheirHashes) {
  // The MD5 of the bytes after the header, BLOB references and (where any
  // field is left out) hidden columns as zeros.
  const auto expectHashes = [](TDataCursor& Cursor) {
    std::vector<uint8_t> record(Cursor.RecordSize());
    bool blobs = false;
    for (uint16_t i = 1; i <= Cursor.FieldCount(); ++i) blobs = blobs || Cursor.GetFieldDefinition(i).DataType == fldBlob;
    int32_t count = 0;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) {
      std::vector<uint8_t> work = record;
      for (uint16_t i = 1; i <= Cursor.FieldCount(); ++i) {
        const TFieldDefinition& field = Cursor.GetFieldDefinition(i);
        if (field.DataType == fldBlob || (field.Hidden != 0 && (blobs || Cursor.ResultSet())))
          std::memset(work.data() + field.Offset, 0, field.DataSize + 1u);
      }
      TMD5Digest expected;
      MD5Buffer(work.data() + KELVOR_RECORD_HEADER_SIZE, work.size() - KELVOR_RECORD_HEADER_SIZE, expected);
      EXPECT_TRUE(MD5DigestEqual(Cursor.RecordHash(record.data()), expected)) << count;
      ++count;
    }
    return count;
  };
  for (const char* text : {"SELECT id, s, r FROM t ORDER BY r DESC", "SELECT id, s FROM t WHERE id < 20",
                           "SELECT t.id, k.name FROM t JOIN k ON t.n = k.n ORDER BY name",
                           "SELECT DISTINCT s FROM t ORDER BY s", "SELECT n, AVG(r) FROM t GROUP BY n",
                           "SELECT n, LIST(s), AVG(r) FROM t WHERE id < 30 GROUP BY n",
                           "SELECT n FROM t WHERE id < 9 UNION ALL SELECT n FROM k",
                           "SELECT n FROM k WHERE n IN (SELECT n FROM t WHERE id < 5) EXCEPT SELECT n FROM k WHERE n = 1"}) {
    SCOPED_TRACE(text);
    const TRows rows = Select(text);
    EXPECT_EQ(expectHashes(*Result), static_cast<int32_t>(rows.size()));
  }
  EXPECT_EQ(Select("SELECT n FROM k WHERE n IN (SELECT n FROM t WHERE id < 5) EXCEPT SELECT n FROM k WHERE n = 1"),
            (TRows{{"2"}, {"3"}, {"4"}}));

  // An edit under the optimistic protocol finds the row unchanged and
  // stores the new values' hash.
  FSession->SetLockProtocol(lpOptimistic);
  const TRows before = Select("SELECT id, s FROM t WHERE id <= 3 ORDER BY id DESC");
  std::vector<uint8_t> record(Result->RecordSize());
  Result->SetToBegin();
  ASSERT_EQ(Result->GetNextRecord(record.data()), 0);
  ASSERT_EQ(Result->GetCurrentRecord(record.data(), true), 0);
  const char changed[21] = "neu";
  Result->PutField(2, record.data(), changed);
  Result->ModifyRecord(record.data(), {});
  EXPECT_EQ(CursorRows(*Result), (TRows{{"3", "neu"}, before[1], before[2]}));
  EXPECT_EQ(expectHashes(*Result), 3);

  // A saved result keeps the hashes, and they hold for the copy.
  Select("SELECT id, s, r FROM t WHERE id > 390 ORDER BY r");
  Statement().SaveResultToTable("", "Saved");
  TLocalCursor saved(*FDatabase);
  saved.SetTableName("Saved");
  saved.OpenCursor();
  EXPECT_EQ(expectHashes(saved), 10);
  // The copy stores them: its own reads and a verify find them there.
  std::vector<uint8_t> copied(saved.RecordSize());
  saved.SetToBegin();
  while (saved.GetNextRecord(copied.data()) == 0) {
    EXPECT_TRUE(MD5DigestEqual(GetRecordHash(copied.data()), saved.CalcRecordHash(copied.data())));
  }
  saved.CloseCursor();
  saved.SetExclusive(true);
  EXPECT_TRUE(saved.RepairTable({.VerifyOnly = true}));
}

// A canned result leaves its rows' hashes to be computed when read: every
// way of reading one gives the hash the row's values have (the one an
// eager append stores), the same before and after an edit and after an
// index on the hash makes the rows store theirs.
TEST_F(TResultOrderTest, DeferredHashesReadAsStored) {
  using TRead = TMD5Digest (*)(TDataCursor&, uint8_t*);
  struct TReader {
    const char* Name;
    TRead Read;
  };
  const TReader readers[] = {
      {"the cursor's hash", [](TDataCursor& Cursor, uint8_t* Record) { return Cursor.RecordHash(Record); }},
      {"the pseudo-field",
       [](TDataCursor& Cursor, uint8_t* Record) {
         TMD5Digest hash{};
         bool blank = true;
         Cursor.GetField(kRecordHashFieldNum, Record, &hash, blank);
         EXPECT_FALSE(blank);
         return hash;
       }},
      // A Locate on the hash filters on the pseudo-field: it finds the row
      // whose computed hash was sought.
      {"a Locate on the hash",
       [](TDataCursor& Cursor, uint8_t* Record) {
         std::vector<uint8_t> sought(Record, Record + Cursor.RecordSize());
         PutRecordHash(sought.data(), Cursor.CalcRecordHash(Record));
         std::vector<uint8_t> found(Cursor.RecordSize());
         const TDataCursor::TKeyFields fields{kRecordHashFieldNum};
         EXPECT_TRUE(Cursor.Locate(1, fields, sought.data(), false, 0, found.data()));
         EXPECT_EQ(std::memcmp(found.data() + KELVOR_RECORD_HEADER_SIZE, Record + KELVOR_RECORD_HEADER_SIZE,
                               Cursor.RecordSize() - KELVOR_RECORD_HEADER_SIZE),
                   0);
         return Cursor.CalcRecordHash(found.data());
       }},
  };
  const auto check = [&](TDataCursor& Cursor) {
    std::vector<std::vector<uint8_t>> records;
    std::vector<uint8_t> record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) records.push_back(record);
    for (const TReader& reader : readers) {
      for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_TRUE(
            MD5DigestEqual(reader.Read(Cursor, records[i].data()), Cursor.CalcRecordHash(records[i].data())))
            << reader.Name << " row " << i;
      }
    }
    return records.size();
  };

  Select("SELECT id, s, r FROM t WHERE id < 30 ORDER BY r DESC");
  ASSERT_TRUE(Result->RowHashesDeferred());
  EXPECT_EQ(check(*Result), 29u);
  // The row values differ, so their hashes do.
  std::vector<uint8_t> first(Result->RecordSize()), second(Result->RecordSize());
  Result->SetToBegin();
  ASSERT_EQ(Result->GetNextRecord(first.data()), 0);
  ASSERT_EQ(Result->GetNextRecord(second.data()), 0);
  EXPECT_FALSE(MD5DigestEqual(Result->RecordHash(first.data()), Result->RecordHash(second.data())));

  // An edited row reads with its new values' hash.
  Result->SetToBegin();
  ASSERT_EQ(Result->GetNextRecord(first.data()), 0);
  ASSERT_EQ(Result->GetCurrentRecord(first.data(), true), 0);
  const TMD5Digest old = Result->RecordHash(first.data());
  const char changed[21] = "neu";
  Result->PutField(2, first.data(), changed);
  Result->ModifyRecord(first.data(), {});
  ASSERT_EQ(Result->GetCurrentRecord(first.data(), false), 0);
  EXPECT_FALSE(MD5DigestEqual(Result->RecordHash(first.data()), old));
  EXPECT_EQ(check(*Result), 29u);

  // An index on the hash has the stored rows take their hashes first.
  TIndexDefinition index{};
  index.IndexName.Set("ByHash");
  index.KeyFields[0] = kRecordHashFieldNum;
  Result->AddSecondaryIndex(index, {});
  EXPECT_FALSE(Result->RowHashesDeferred());
  Result->SetIndexName("ByHash");
  std::vector<uint8_t> record(Result->RecordSize());
  TMD5Digest last{};
  int32_t count = 0;
  Result->SetToBegin();
  while (Result->GetNextRecord(record.data()) == 0) {
    const TMD5Digest stored = GetRecordHash(record.data());
    EXPECT_TRUE(MD5DigestEqual(stored, Result->CalcRecordHash(record.data()))) << count;
    if (count++ > 0) {
      EXPECT_LT(std::memcmp(&last, &stored, sizeof stored), 0) << count;
    }
    last = stored;
  }
  EXPECT_EQ(count, 29);
  EXPECT_EQ(check(*Result), 29u);
}

}  // namespace
}  // namespace resultorder_test
