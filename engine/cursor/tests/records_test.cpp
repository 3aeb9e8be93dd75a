// Record insert, update and delete through the cursor: every index kept
// equal to a model of the table (random operations with fixed seeds, checked
// after each batch and after reopening; KELVOR_RECORDS_SEEDS, _BATCHES and
// _OPS scale the run), unique keys, the record number an insert hands back,
// the position after a change, and the read-only refusal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "recordtables.h"
#include "foundation/engine/errors.h"

namespace kelvor {
namespace records_test {
namespace {

using namespace kelvor::testing;

// Random inserts, updates (key fields or not) and deletes, duplicates among
// them, against a model; the table is compared after every batch and after
// reopening.
TEST_F(RecordsTest, RandomChangesKeepEveryIndexEqualToTheModel) {
  const int seeds = EnvCount("KELVOR_RECORDS_SEEDS", 2);
  const int batches = EnvCount("KELVOR_RECORDS_BATCHES", 4);
  const int perBatch = EnvCount("KELVOR_RECORDS_OPS", 60);
  for (int seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(static_cast<uint32_t>(seed));
    std::map<int32_t, TBytes> model;   // by physical number
    std::map<int32_t, int32_t> byCode;  // code -> number
    int32_t nextNr = 1;
    const auto randomName = [&] {
      static const char* names[] = {"meier", "Meier", "schulz", "Bauer", "abel", "Zorn"};
      return std::string(names[random() % 6]) + std::to_string(random() % 3);
    };
    const auto stored = [&](const TBytes& Record) {
      TBytes copy(FCursor->RecordSize());
      EXPECT_EQ(FCursor->GetCurrentRecord(copy.data(), false), 0);
      // A reused slot keeps its BLOB chain and signature for the next value.
      const size_t memo = FCursor->GetFieldDefinition(fMemo).Offset;
      EXPECT_EQ(Fields(copy.data(), memo + 1), Fields(Record.data(), memo + 1));
      return copy;
    };
    for (int batch = 0; batch < batches; ++batch) {
      for (int op = 0; op < perBatch; ++op) {
        const uint32_t kind = model.empty() ? 0 : random() % 10;
        const int32_t code = static_cast<int32_t>(random() % 200);
        if (kind < 5) {
          TBytes record = Image(nextNr++, randomName(), code, std::string(1, static_cast<char>('a' + random() % 4)));
          if (byCode.count(code) != 0) {
            ASSERT_EQ(ErrorOf([&] { Append(record); }), KELVOR_KEYVIOL);
            continue;
          }
          const int32_t number = Append(record);
          ASSERT_EQ(FCursor->PhysicalRecordNumber(), number);
          model[number] = stored(record);
          byCode[code] = number;
        } else if (kind < 8) {
          const auto victim = std::next(byCode.begin(), static_cast<long>(random() % byCode.size()));
          ASSERT_TRUE(GoToCode(victim->first));
          TBytes record = Current(true);
          const int32_t newCode = (random() % 2 == 0) ? victim->first : code;
          TRecordImage image(*FCursor);
          std::memcpy(image.Data(), record.data(), record.size());
          image.SetInteger(fCode, newCode);
          if (random() % 2 == 0) image.SetString(fName, randomName());
          const int32_t number = victim->second;
          if (newCode != victim->first && byCode.count(newCode) != 0) {
            ASSERT_EQ(ErrorOf([&] { FCursor->ModifyRecord(image.Data()); }), KELVOR_KEYVIOL);
            FCursor->CancelRecord();
            continue;
          }
          FCursor->ModifyRecord(image.Data());
          ASSERT_EQ(FCursor->PhysicalRecordNumber(), number);
          byCode.erase(victim);
          byCode[newCode] = number;
          model[number] = stored(TBytes(image.Data(), image.Data() + record.size()));
        } else {
          const auto victim = std::next(byCode.begin(), static_cast<long>(random() % byCode.size()));
          ASSERT_TRUE(GoToCode(victim->first));
          TBytes record = Current(false);
          FCursor->DeleteRecord(record.data(), true);
          model.erase(victim->second);
          byCode.erase(victim);
        }
      }
      ExpectTableEquals(*FCursor, model);
      if (HasFatalFailure()) return;
    }
    FCursor.reset();
    FCursor = Open("Buchung");
    ExpectTableEquals(*FCursor, model);
    if (HasFatalFailure()) return;
    // The next seed starts from an empty table.
    for (const auto& [code, number] : byCode) {
      ASSERT_TRUE(GoToCode(code));
      TBytes record = Current(false);
      FCursor->DeleteRecord(record.data(), true);
    }
    ExpectTableEquals(*FCursor, {});
  }
}

TEST_F(RecordsTest, InsertHandsBackTheRecordNumberAndStandsOnIt) {
  TBytes first = Image(1, "Abel", 10, "x");
  FCursor->AppendRecord(first.data());
  EXPECT_EQ(recordbytes::LoadInt32(first.data() + 1), 1);
  TBytes second = Image(2, "Bauer", 20, "y");
  FCursor->AppendRecord(second.data());
  EXPECT_EQ(recordbytes::LoadInt32(second.data() + 1), 2);
  EXPECT_EQ(FCursor->PhysicalRecordNumber(), 2);
  TBytes current = Current(false);
  EXPECT_EQ(GetRecordID(current.data()), 2);
  const TMD5Digest stored = GetRecordHash(current.data());
  const TMD5Digest computed = FCursor->CalcRecordHash(current.data());
  EXPECT_EQ(std::memcmp(&stored, &computed, sizeof stored), 0);
  // A freed slot is taken again.
  ASSERT_TRUE(GoToCode(10));
  TBytes gone = Current(false);
  FCursor->DeleteRecord(gone.data(), true);
  TBytes third = Image(3, "Cäsar", 30, "z");
  FCursor->AppendRecord(third.data());
  EXPECT_EQ(recordbytes::LoadInt32(third.data() + 1), 1);
  EXPECT_EQ(GetRecordID(Current(false).data()), 3);
}

// A duplicate in the unique secondary index names that index and leaves the
// table, its indexes and its free slot as they were.
TEST_F(RecordsTest, DuplicateKeyNamesTheIndexAndChangesNothing) {
  Append(Image(1, "Abel", 10, "x"));
  Append(Image(2, "Bauer", 20, "y"));
  const int32_t nextFree = FCursor->NextFreeRecordNumber();
  const int32_t lastID = FCursor->LastRecordID();
  try {
    Append(Image(3, "Cäsar", 20, "z"));
    FAIL() << "no key violation";
  } catch (const EKELVOREngineError& E) {
    EXPECT_EQ(E.ErrorCode(), KELVOR_KEYVIOL);
    EXPECT_EQ(E.ErrorIndexName(), "Code");
  }
  EXPECT_EQ(FCursor->NextFreeRecordNumber(), nextFree);
  EXPECT_EQ(FCursor->IndexPos(), 0);
  EXPECT_LE(FCursor->LastRecordID(), lastID + 1);
  // The unique key over two fields, and an update onto another's key.
  EXPECT_EQ(ErrorOf([&] { Append(Image(1, "Dora", 30, "x")); }), KELVOR_KEYVIOL);
  ASSERT_TRUE(GoToCode(20));
  TBytes record = Current(true);
  TRecordImage image(*FCursor);
  std::memcpy(image.Data(), record.data(), record.size());
  image.SetInteger(fCode, 10);
  EXPECT_EQ(ErrorOf([&] { FCursor->ModifyRecord(image.Data()); }), KELVOR_KEYVIOL);
  FCursor->CancelRecord();
  std::map<int32_t, TBytes> model;
  model[1] = Image(1, "Abel", 10, "x");
  model[2] = Image(2, "Bauer", 20, "y");
  ExpectTableEquals(*FCursor, model);
  // Without the checks a bulk load takes what it is given.
  TBytes bulk = Image(4, "Emil", 40, "w");
  FCursor->AppendRecord(bulk.data(), {.RefreshFilter = false, .SkipKeyChecks = true});
  EXPECT_EQ(FCursor->TotalRecordCount(), 3);
}

// Appends whose keys come in runs (rising, falling, then rising interleaved
// with keys between earlier ones) keep every index equal to the model; a
// duplicate offered right after a run passed its key, at either end or in
// between, is refused and changes nothing.
TEST_F(RecordsTest, KeysInRunsKeepEveryIndexEqualToTheModel) {
  std::map<int32_t, TBytes> model;
  int32_t nr = 1;
  const auto append = [&](int32_t Code) {
    TBytes record = Image(nr++, "Name" + std::to_string(Code), Code, "n");
    model[Append(record)] = record;
  };
  const auto refused = [&](std::initializer_list<int32_t> Codes) {
    const int32_t nextFree = FCursor->NextFreeRecordNumber();
    for (int32_t code : Codes) {
      EXPECT_EQ(ErrorOf([&] { Append(Image(nr++, "Doppelt", code, "d")); }), KELVOR_KEYVIOL) << code;
    }
    EXPECT_EQ(FCursor->NextFreeRecordNumber(), nextFree);
  };
  for (int32_t i = 0; i < 150; ++i) append(2 * i);
  refused({298, 0, 150});
  for (int32_t i = 1; i <= 150; ++i) append(-2 * i);
  refused({-300, 298, -2});
  for (int32_t i = 0; i < 150; ++i) {
    append(1000 + i);
    append(2 * i + 1);
  }
  refused({1149, 299, 1});
  ExpectTableEquals(*FCursor, model);
}

// Inside a transaction a failed append is taken back step by step: a
// duplicate in a later unique index takes back the keys the earlier indexes
// got on the way, and nothing of it reaches the commit.
TEST_F(RecordsTest, DuplicatesInsideATransactionTakeBackTheKeysAddedBeforeThem) {
  FDatabase->StartTransaction(false, {});
  Append(Image(1, "Abel", 10, "x"));
  EXPECT_EQ(ErrorOf([&] { Append(Image(2, "Bauer", 10, "y")); }), KELVOR_KEYVIOL);  // Code
  EXPECT_EQ(ErrorOf([&] { Append(Image(1, "Cäsar", 30, "x")); }), KELVOR_KEYVIOL);  // NotizNr
  Append(Image(2, "Bauer", 20, "y"));
  FDatabase->CommitTransaction({.ForceFlush = true});
  std::map<int32_t, TBytes> model;
  model[1] = Image(1, "Abel", 10, "x");
  model[2] = Image(2, "Bauer", 20, "y");
  ExpectTableEquals(*FCursor, model);
}

// An update that changes no key field leaves the index file alone.
TEST_F(RecordsTest, UpdateWithoutKeyChangeLeavesTheIndexesAlone) {
  Append(Image(1, "Abel", 10, "x"));
  ASSERT_TRUE(GoToCode(10));
  TBytes record = Current(true);
  TIndexHeader before{};
  FCursor->GetIndexHeader(before);
  const int32_t writes = FCursor->DataTable()->IndexFile().Writes();
  TRecordImage image(*FCursor);
  std::memcpy(image.Data(), record.data(), record.size());
  image.SetInteger(fNr, 1);  // Nr is a key field only together with Notiz; same value
  FCursor->ModifyRecord(image.Data());
  TIndexHeader after{};
  FCursor->GetIndexHeader(after);
  EXPECT_EQ(after.UpdateStamp, before.UpdateStamp);
  EXPECT_EQ(FCursor->DataTable()->IndexFile().Writes(), writes);
}

TEST_F(RecordsTest, DeletingTheLastRecordLeavesNoCurrentRecord) {
  Append(Image(1, "Abel", 10, "x"));
  TBytes record = Current(false);
  FCursor->DeleteRecord(record.data(), true);
  EXPECT_TRUE(FCursor->IsBOF());
  EXPECT_TRUE(FCursor->IsEOF());
  EXPECT_EQ(FCursor->TotalRecordCount(), 0);
  // Nothing to edit or delete now.
  EXPECT_EQ(ErrorOf([&] { FCursor->DeleteRecord(record.data(), true); }), KELVOR_NOCURRREC);
  EXPECT_EQ(ErrorOf([&] { FCursor->ModifyRecord(record.data()); }), KELVOR_NOCURRREC);
  EXPECT_EQ(ErrorOf([&] { FCursor->CheckError(KELVOR_NOCURRREC, "x"); }), KELVOR_NOCURRREC);
  FCursor->CheckError(0, "");
}

// On the crack after the last record (a read past the end) and before the
// first one the cursor still stands on that record: it can be changed and
// deleted; only a cursor without any record has none.
TEST_F(RecordsTest, RecordsAtTheCracksCanBeChangedAndDeleted) {
  Append(Image(1, "Abel", 10, "x"));
  Append(Image(2, "Bauer", 20, "y"));
  FCursor->SetIndexPos(2);
  FCursor->SetToBegin();
  TBytes last(FCursor->RecordSize());
  ASSERT_EQ(FCursor->GetNextRecord(last.data()), 0);
  ASSERT_EQ(FCursor->GetNextRecord(last.data()), 0);
  TBytes none(FCursor->RecordSize());
  ASSERT_EQ(FCursor->GetNextRecord(none.data()), KELVOR_EOF);
  ASSERT_TRUE(FCursor->IsEOF());

  TRecordImage image(*FCursor);
  std::memcpy(image.Data(), last.data(), last.size());
  image.SetString(fName, "Brandt");
  FCursor->ModifyRecord(image.Data());
  ASSERT_TRUE(GoToCode(20));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Current(false).data() +
                                                      FCursor->GetFieldDefinition(fName).Offset + 1)),
            "Brandt");

  FCursor->SetToEnd();
  TBytes first(FCursor->RecordSize());
  ASSERT_EQ(FCursor->GetPriorRecord(first.data()), 0);
  ASSERT_EQ(FCursor->GetPriorRecord(first.data()), 0);
  ASSERT_EQ(FCursor->GetPriorRecord(none.data()), KELVOR_BOF);
  FCursor->DeleteRecord(first.data(), true);
  EXPECT_EQ(FCursor->TotalRecordCount(), 1);
  EXPECT_FALSE(GoToCode(10));

  FCursor->SetToBegin();
  ASSERT_EQ(FCursor->GetNextRecord(last.data()), 0);
  ASSERT_EQ(FCursor->GetNextRecord(none.data()), KELVOR_EOF);
  FCursor->DeleteRecord(last.data(), true);
  EXPECT_EQ(FCursor->TotalRecordCount(), 0);
}

TEST_F(RecordsTest, ReadOnlyCursorRefusesChanges) {
  FCursor.reset();
  auto cursor = std::make_unique<TLocalCursor>(*FDatabase);
  cursor->SetTableName("Buchung");
  cursor->SetReadOnly(true);
  cursor->OpenCursor();
  TBytes record(cursor->RecordSize());
  EXPECT_EQ(ErrorOf([&] { cursor->AppendRecord(record.data()); }), KELVOR_OSEACCES);
}

}  // namespace
}  // namespace records_test
}  // namespace kelvor
