// Navigation against a model of the table: the next and prior records, record
// numbers, logical record numbers and bookmarks in every index order and in
// physical order, on random tables (fixed seeds); and the step after another
// session or process inserted and deleted records (also the current one and
// its neighbours) between two steps, also inside key ranges and under a filter;
// reads and writes on the crack before the first record (after the last)
// after another cursor, session or process changed the records at that edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cursortables.h"
#include "foundation/engine/errors.h"
#include "foundation/tests/process_helper.h"

namespace kelvor {
namespace navigation_test {
namespace {

using testing::DeleteRecord;
using testing::InsertRecord;
using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;

enum : uint16_t { fNr = 1, fText, fGroup };
// Slots: 0 the automatic primary index on the record ID, 1 Nr (unique),
// 2 Text (non-unique, case-insensitive), 3 Group descending then Text.
constexpr uint8_t kSlots[] = {0, 1, 2, 3, kNoIndexSlot};

using TBytes = std::vector<uint8_t>;

// The live records of the table by physical number, with their images.
class TTableModel {
 public:
  void Add(int32_t Number, const TBytes& Image) { FRecords[Number] = Image; }
  void Remove(int32_t Number) { FRecords.erase(Number); }
  bool Empty() const { return FRecords.empty(); }
  size_t Size() const { return FRecords.size(); }
  // Any live record, chosen by Pick.
  int32_t Nth(size_t Pick) const { return std::next(FRecords.begin(), static_cast<long>(Pick % FRecords.size()))->first; }
  // Entries in the cursor's order: keys as the index compares them
  // (descending fields reversed), physical order by record number.
  static auto Before(const TLocalCursor& Cursor) {
    return [&Cursor](const std::pair<TBytes, int32_t>& A, const std::pair<TBytes, int32_t>& B) {
      if (Cursor.IsPhysicalNavigation()) return A.second < B.second;
      return Cursor.CompareKeyBuffers(A.first.data(), B.first.data(), Cursor.KeySize()) < 0;
    };
  }
  // The records in the order of Cursor's active slot, with their keys
  // (physical order: their numbers) as bookmarks.
  // Keep (when given) chooses the records by their images.
  std::vector<std::pair<TBytes, int32_t>> Ordered(const TLocalCursor& Cursor,
                                                  const std::function<bool(const TBytes&)>& Keep = {}) const {
    std::vector<std::pair<TBytes, int32_t>> order;
    for (const auto& [number, image] : FRecords) {
      if (Keep && !Keep(image)) continue;
      TBytes key(Cursor.BookmarkSize());
      if (Cursor.IsPhysicalNavigation())
        std::memcpy(key.data(), &number, 4);
      else
        Cursor.GetKeyValues(image.data(), key.data());
      order.emplace_back(key, number);
    }
    std::sort(order.begin(), order.end(), Before(Cursor));
    return order;
  }

 private:
  std::map<int32_t, TBytes> FRecords;
};

class NavigationTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    CreateTable("Liste", TableParams({{"Nr", fldInteger}, {"Text", fldString, 12}, {"Gruppe", fldInteger}},
                                     {{"Nr", {fNr}},
                                      {"Text", {fText}, {}, false, true},
                                      {"GruppeText", {fGroup, fText}, {true, false}, false}},
                                     1024));
    TDataSession& other = StartDataSession(Engine());
    FOtherDatabase = &other.OpenDataDirectory("DB2", FFolder);
    FWriter = Open("Liste", false, FOtherDatabase);
    FCursor = Open("Liste");
    // Every read of the cursor takes the read lock and so sees the writer's changes.
    FSession->SetStrictChangeDetection(true);
  }
  void TearDown() override {
    FCursor.reset();
    FWriter.reset();
    TCursorTest::TearDown();
  }

  // Random records through the other session (Nr unique, a few texts and
  // groups so that keys repeat, some groups NULL).
  void Insert(int Count) {
    FWriter->WriteLockTable();
    for (int i = 0; i < Count; ++i) {
      TRecordImage image(*FWriter);
      image.SetInteger(fNr, FNextNr++).SetString(fText, std::string(1, static_cast<char>('a' + FRandom() % 6)) +
                                                             std::to_string(FRandom() % 4));
      if (FRandom() % 5 == 0)
        image.SetNull(fGroup);
      else
        image.SetInteger(fGroup, static_cast<int32_t>(FRandom() % 4) - 1);
      const int32_t number = InsertRecord(*FWriter, image);
      FModel.Add(number, TBytes(image.Data(), image.Data() + FWriter->PhysicalRecordSize()));
    }
    FWriter->FlushBuffers();
    FWriter->WriteUnlockTable();
  }
  void Delete(const std::vector<int32_t>& Numbers) {
    FWriter->WriteLockTable();
    for (int32_t number : Numbers) {
      DeleteRecord(*FWriter, number);
      FModel.Remove(number);
    }
    FWriter->FlushBuffers();
    FWriter->WriteUnlockTable();
  }
  TBytes Bookmark() {
    TBytes mark(FCursor->BookmarkSize());
    FCursor->GetBookmark(mark.data());
    return mark;
  }

  // Steps with a second cursor of this session changing the leaf between them.
  void StepsWithinALeaf();

  std::mt19937 FRandom{7};
  int32_t FNextNr = 1;
  TTableModel FModel;
  TDataDirectory* FOtherDatabase = nullptr;
  std::unique_ptr<TLocalCursor> FWriter;
  std::unique_ptr<TLocalCursor> FCursor;
};

TEST_F(NavigationTest, AnEmptyTableHasNoCurrentRecord) {
  for (uint8_t slot : kSlots) {
    FCursor->SetIndexPos(slot);
    FCursor->SetToBegin();
    EXPECT_TRUE(FCursor->IsBOF() && FCursor->IsEOF());
    EXPECT_EQ(FCursor->RecordCount(), 0);
    EXPECT_EQ(FCursor->RecordNumber(), 0);
    EXPECT_EQ(FCursor->PhysicalRecordNumber(), 0);
    TBytes buffer(FCursor->RecordSize(), 0xEE);
    EXPECT_EQ(FCursor->GetNextRecord(buffer.data()), KELVOR_EOF);
    EXPECT_EQ(buffer, TBytes(FCursor->RecordSize(), 0));
    EXPECT_EQ(FCursor->GetPriorRecord(nullptr), KELVOR_BOF);
    FCursor->SetToEnd();
    EXPECT_TRUE(FCursor->IsBOF() && FCursor->IsEOF());
    EXPECT_EQ(Bookmark(), TBytes(FCursor->BookmarkSize(), 0));
  }
}

TEST_F(NavigationTest, EveryOrderAgreesWithTheModelBothWays) {
  for (int round = 0; round < 3; ++round) {
    Insert(round == 0 ? 90 : 40);
    std::vector<int32_t> gone;
    for (int i = 0; i < 25; ++i) {
      const int32_t number = FModel.Nth(FRandom());
      if (std::find(gone.begin(), gone.end(), number) == gone.end()) gone.push_back(number);
    }
    Delete(gone);
    for (uint8_t slot : kSlots) {
      SCOPED_TRACE("round " + std::to_string(round) + " slot " + std::to_string(slot));
      FCursor->SetIndexPos(slot);
      const auto order = FModel.Ordered(*FCursor);
      const bool physical = slot == kNoIndexSlot;
      // Forward from the beginning: the first call gives the first record.
      FCursor->SetToBegin();
      ASSERT_EQ(FCursor->RecordCount(), static_cast<int32_t>(order.size()));
      EXPECT_EQ(FCursor->BookmarkSize(), physical ? 4 : FCursor->KeySize());
      EXPECT_TRUE(FCursor->IsBOF());
      // It stands on the first record, flagged BOF: named by its number,
      // sequence number and bookmark, with nothing before it.
      EXPECT_FALSE(FCursor->IsEOF());
      EXPECT_EQ(FCursor->PhysicalRecordNumber(), order.front().second);
      EXPECT_EQ(FCursor->RecordNumber(), physical ? 0 : 1);
      EXPECT_EQ(Bookmark(), order.front().first);
      EXPECT_EQ(FCursor->GetPriorRecord(nullptr), KELVOR_BOF);
      FCursor->SetToBegin();
      TBytes buffer(FCursor->RecordSize());
      for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_EQ(FCursor->GetNextRecord(buffer.data()), 0) << i;
        ASSERT_EQ(FCursor->PhysicalRecordNumber(), order[i].second) << i;
        EXPECT_EQ(GetRecordNo(buffer.data()), order[i].second);
        EXPECT_EQ(FCursor->RecordNumber(), physical ? 0 : static_cast<int32_t>(i + 1));
        EXPECT_EQ(Bookmark(), order[i].first);
      }
      // Past the end the cursor stays on the last record with EOF set, and
      // the way back starts with that record.
      EXPECT_EQ(FCursor->GetNextRecord(buffer.data()), KELVOR_EOF);
      EXPECT_TRUE(FCursor->IsEOF());
      EXPECT_EQ(FCursor->PhysicalRecordNumber(), order.back().second);
      for (size_t i = order.size(); i-- > 0;) {
        ASSERT_EQ(FCursor->GetPriorRecord(buffer.data()), 0) << i;
        ASSERT_EQ(FCursor->PhysicalRecordNumber(), order[i].second) << i;
      }
      EXPECT_EQ(FCursor->GetPriorRecord(buffer.data()), KELVOR_BOF);
      EXPECT_TRUE(FCursor->IsBOF());
      FCursor->SetToEnd();
      ASSERT_EQ(FCursor->GetPriorRecord(nullptr), 0);
      EXPECT_EQ(FCursor->PhysicalRecordNumber(), order.back().second);

      // Logical record numbers and bookmarks.
      for (int probe = 0; probe < 12; ++probe) {
        const size_t at = FRandom() % order.size();
        if (!physical) {
          ASSERT_TRUE(FCursor->SetToRecordNumber(static_cast<int32_t>(at + 1)));
          EXPECT_EQ(FCursor->PhysicalRecordNumber(), order[at].second);
        }
        const size_t other = FRandom() % order.size();
        EXPECT_EQ(FCursor->CompareBookmarks(order[at].first.data(), order[other].first.data()),
                  at < other ? -1 : (at > other ? 1 : 0));
        FCursor->SetToBegin();
        ASSERT_TRUE(FCursor->SetToBookmark(order[at].first.data(), false, false));
        EXPECT_EQ(FCursor->PhysicalRecordNumber(), order[at].second);
        EXPECT_FALSE(FCursor->IsBOF() || FCursor->IsEOF());
      }
      if (!physical) {
        EXPECT_FALSE(FCursor->SetToRecordNumber(static_cast<int32_t>(order.size() + 1)));
        EXPECT_TRUE(FCursor->IsEOF());
      }
    }
  }
}

// A cursor alone on its table (nobody else may change it, as a query's
// result) steps through its records with the same answers: every order
// both ways after deletes of its own, the record it lands on current, and
// a range still deciding what it sees.
TEST_F(NavigationTest, AnExclusiveCursorStepsAsTheModelSays) {
  Insert(120);
  FCursor.reset();
  FWriter.reset();
  FCursor = Open("Liste", true);
  TBytes buffer(FCursor->RecordSize());
  FCursor->SetIndexPos(kNoIndexSlot);
  for (int i = 0; i < 30; ++i) {
    const int32_t number = FModel.Nth(FRandom());
    ASSERT_TRUE(FCursor->SetToBookmark(reinterpret_cast<const uint8_t*>(&number), false, false));
    ASSERT_EQ(FCursor->GetCurrentRecord(buffer.data(), false), 0);
    FCursor->DeleteRecord(buffer.data(), true);
    FModel.Remove(number);
  }
  TBytes current(FCursor->RecordSize());
  for (uint8_t slot : kSlots) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    FCursor->SetIndexPos(slot);
    const auto order = FModel.Ordered(*FCursor);
    FCursor->SetToBegin();
    for (size_t i = 0; i < order.size(); ++i) {
      ASSERT_EQ(FCursor->GetNextRecord(buffer.data()), 0) << i;
      ASSERT_EQ(GetRecordNo(buffer.data()), order[i].second) << i;
      ASSERT_EQ(FCursor->GetCurrentRecord(current.data(), false), 0) << i;
      ASSERT_EQ(current, buffer) << i;
    }
    EXPECT_EQ(FCursor->GetNextRecord(buffer.data()), KELVOR_EOF);
    EXPECT_EQ(buffer, TBytes(buffer.size(), 0));
    for (size_t i = order.size(); i-- > 0;) {
      ASSERT_EQ(FCursor->GetPriorRecord(nullptr), 0) << i;
      ASSERT_EQ(FCursor->PhysicalRecordNumber(), order[i].second) << i;
    }
    EXPECT_EQ(FCursor->GetPriorRecord(buffer.data()), KELVOR_BOF);
  }
  // A range on the unique number: only its records, in its order.
  FCursor->SetIndexPos(1);
  const auto order = FModel.Ordered(*FCursor);
  ASSERT_GT(order.size(), 20u);
  FCursor->SetRange(true, order[5].first.data(), 1, order[15].first.data(), 1);
  FCursor->SetToBegin();
  for (size_t i = 5; i <= 15; ++i) {
    ASSERT_EQ(FCursor->GetNextRecord(buffer.data()), 0) << i;
    ASSERT_EQ(GetRecordNo(buffer.data()), order[i].second) << i;
  }
  EXPECT_EQ(FCursor->GetNextRecord(buffer.data()), KELVOR_EOF);
}

// Standing at an end without reading (as a join's inner table does before
// each pass): the next read away from it gives the first (last) visible
// record in every order, wherever the cursor stood, after its filter changed
// and after another session changed the table before the read; on no
// visible record the read meets the end.
TEST_F(NavigationTest, AReadFromAnUnreadEdgeStartsAtThatEnd) {
  Insert(120);
  Delete({FModel.Nth(0), FModel.Nth(3), FModel.Nth(77)});
  const uint16_t nrOffset = FCursor->GetPhysicalFieldDefinition(fNr)->Offset;
  const auto nr = [&](const TBytes& Image) {
    int32_t value = 0;
    std::memcpy(&value, Image.data() + nrOffset + 1, 4);  // after the NULL flag
    return value;
  };
  TBytes buffer(FCursor->RecordSize());
  for (uint8_t slot : kSlots) {
    FCursor->SetIndexPos(slot);
    for (const char* filterText : {"", "Nr > 60", "Nr > 100000"}) {
      for (const bool begin : {true, false}) {
        for (const bool changed : {false, true}) {
          SCOPED_TRACE("slot " + std::to_string(slot) + " filter '" + filterText + "'" + (begin ? " begin" : " end") +
                       (changed ? " changed" : ""));
          // Somewhere inside the table before the filter changes.
          FCursor->SetToBegin();
          for (int i = 0; i < 40; ++i) ASSERT_EQ(FCursor->GetNextRecord(nullptr), 0);
          TFilterHandle handle = 0;
          if (*filterText != 0) {
            handle = FCursor->AddFilter(nullptr, filterText, nullptr, nullptr, {});
            FCursor->ActivateFilter(handle);
          }
          const int32_t above = *filterText == 0 ? 0 : std::atoi(filterText + 5);
          const auto visible = [&] {
            return FModel.Ordered(*FCursor, [&](const TBytes& Image) { return nr(Image) > above; });
          };
          FCursor->SetToEdgeUnread(begin);
          if (changed) {
            // The edge record goes and others come before the read.
            if (const auto order = visible(); !order.empty()) Delete({begin ? order.front().second : order.back().second});
            Insert(3);
          }
          const auto order = visible();
          const uint16_t answer = begin ? FCursor->GetNextRecord(buffer.data()) : FCursor->GetPriorRecord(buffer.data());
          if (order.empty()) {
            EXPECT_EQ(answer, begin ? KELVOR_EOF : KELVOR_BOF);
          } else {
            ASSERT_EQ(answer, 0);
            EXPECT_EQ(GetRecordNo(buffer.data()), begin ? order.front().second : order.back().second);
          }
          if (handle != 0) FCursor->DropFilter(handle);
        }
      }
    }
  }
}

// Physical order without filters asks the records which ones are live; a
// long run of deleted records makes it find them all at once instead: met
// on a step forward, on a step backward, and at the start.
TEST_F(NavigationTest, PhysicalOrderStepsOverRunsOfDeletedRecords) {
  Insert(700);
  FCursor->SetIndexPos(kNoIndexSlot);
  const auto deleteRun = [&](int32_t From, int32_t To) {
    std::vector<int32_t> gone;
    for (const auto& [key, number] : FModel.Ordered(*FCursor))
      if (number >= From && number <= To) gone.push_back(number);
    Delete(gone);
  };
  deleteRun(1, 10);
  deleteRun(320, 330);
  deleteRun(400, 690);
  deleteRun(695, 700);
  TBytes buffer(FCursor->RecordSize());
  for (int pass = 0; pass < 3; ++pass) {
    // Each change by another session makes the cursor find its records anew.
    if (pass == 1) Delete({FModel.Nth(5)});
    if (pass == 2) deleteRun(11, 310);
    const auto order = FModel.Ordered(*FCursor);
    SCOPED_TRACE("pass " + std::to_string(pass));
    if (pass != 1) {
      FCursor->SetToBegin();
      for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_EQ(FCursor->GetNextRecord(buffer.data()), 0) << i;
        ASSERT_EQ(FCursor->PhysicalRecordNumber(), order[i].second) << i;
      }
      EXPECT_EQ(FCursor->GetNextRecord(buffer.data()), KELVOR_EOF);
    } else {
      FCursor->SetToEnd();
      for (size_t i = order.size(); i-- > 0;) {
        ASSERT_EQ(FCursor->GetPriorRecord(buffer.data()), 0) << i;
        ASSERT_EQ(FCursor->PhysicalRecordNumber(), order[i].second) << i;
      }
      EXPECT_EQ(FCursor->GetPriorRecord(buffer.data()), KELVOR_BOF);
    }
    EXPECT_EQ(FCursor->RecordCount(), static_cast<int32_t>(order.size()));
  }
}

// Asking the records which ones are live reads ahead the way the walk goes:
// a walk backward from the end reads the data file in runs, not once a step.
TEST_F(NavigationTest, PhysicalWalkBackwardReadsAheadBackward) {
  Insert(400);
  FCursor->SetIndexPos(kNoIndexSlot);
  const auto order = FModel.Ordered(*FCursor);
  const TBufferedFile& data = FCursor->DataTable()->DataFile();
  const int32_t before = data.CacheMisses();
  TBytes buffer(FCursor->RecordSize());
  FCursor->SetToEnd();
  for (size_t i = order.size(); i-- > 0;) {
    ASSERT_EQ(FCursor->GetPriorRecord(buffer.data()), 0) << i;
    ASSERT_EQ(FCursor->PhysicalRecordNumber(), order[i].second) << i;
  }
  EXPECT_EQ(FCursor->GetPriorRecord(buffer.data()), KELVOR_BOF);
  EXPECT_LT(data.CacheMisses() - before, static_cast<int32_t>(order.size() / 4));
}

TEST_F(NavigationTest, BookmarksOfDeletedRecordsFindTheirNeighbours) {
  Insert(30);
  for (uint8_t slot : kSlots) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    FCursor->SetIndexPos(slot);
    const auto order = FModel.Ordered(*FCursor);
    const size_t at = order.size() / 2;
    Delete({order[at].second});
    // Exactly: not there (in index order the cursor stays where it was,
    // physical order takes the nearest record); nearest: the next one.
    ASSERT_TRUE(FCursor->SetToBookmark(order[0].first.data(), false, false));
    EXPECT_FALSE(FCursor->SetToBookmark(order[at].first.data(), false, false));
    EXPECT_EQ(FCursor->PhysicalRecordNumber(), order[slot == kNoIndexSlot ? at + 1 : 0].second);
    EXPECT_TRUE(FCursor->SetToBookmark(order[at].first.data(), true, false));
    EXPECT_EQ(FCursor->PhysicalRecordNumber(), order[at + 1].second);
    Insert(1);
  }
}

// Steps in one direction while the other session changes the table before
// every step: each step gives the model's next record after the one the
// previous step gave, also when that one, or its neighbours, went away.
TEST_F(NavigationTest, StepsFollowChangesByAnotherSession) {
  struct TRound {
    uint8_t Slot;
    bool Ranged;
  };
  std::vector<TRound> rounds;
  for (uint8_t slot : kSlots) rounds.push_back({slot, false});
  // Ranges: Nr over some of the records a round adds; Gruppe 1 down to 0
  // over its first field alone (descending, so the bounds are filled).
  rounds.push_back({1, true});
  rounds.push_back({3, true});
  for (const TRound& round : rounds) {
    const uint8_t slot = round.Slot;
    for (bool forward : {true, false}) {
      SCOPED_TRACE("slot " + std::to_string(slot) + (round.Ranged ? " in a range" : "") +
                   (forward ? " forward" : " backward"));
      const int32_t low = FNextNr + 5;
      Insert(40);
      FCursor->SetIndexPos(slot);
      std::function<bool(const TBytes&)> keep;
      if (round.Ranged) {
        const uint16_t field = slot == 1 ? fNr : fGroup;
        const int32_t first = slot == 1 ? low : 1;
        const int32_t last = slot == 1 ? low + 20 : 0;
        TRecordImage begin(*FCursor);
        TRecordImage end(*FCursor);
        begin.SetInteger(field, first);
        end.SetInteger(field, last);
        FCursor->SetRange(false, begin.Data(), 1, end.Data(), 1);
        const int32_t offset = FCursor->GetPhysicalFieldDefinition(field)->Offset;
        keep = [=](const TBytes& Image) {
          int32_t value = 0;
          std::memcpy(&value, Image.data() + offset + 1, 4);
          return Image[offset] != 0 && value >= std::min(first, last) && value <= std::max(first, last);
        };
      }
      if (forward)
        FCursor->SetToBegin();
      else
        FCursor->SetToEnd();
      std::pair<TBytes, int32_t> last;
      for (int step = 0;; ++step) {
        ASSERT_LT(step, 400);
        // The model's answer before the changes: the record after the last
        // given one, or after it when that one is about to go away.
        const auto before = TTableModel::Before(*FCursor);
        auto order = FModel.Ordered(*FCursor, keep);
        if (!last.first.empty() && !order.empty()) {
          const auto here = std::lower_bound(order.begin(), order.end(), last, before);
          std::vector<int32_t> gone;
          // The current record, its neighbours or a random one.
          const long index = here - order.begin();
          for (long delta : {0L, 1L, -1L}) {
            if (FRandom() % 3 != 0) continue;
            const long at = index + delta;
            if (at >= 0 && at < static_cast<long>(order.size()) &&
                std::find(gone.begin(), gone.end(), order[at].second) == gone.end())
              gone.push_back(order[at].second);
          }
          if (!gone.empty()) Delete(gone);
          if (FRandom() % 4 == 0) Insert(2);
          order = FModel.Ordered(*FCursor, keep);
        }
        TBytes buffer(FCursor->RecordSize());
        const uint16_t result = forward ? FCursor->GetNextRecord(buffer.data()) : FCursor->GetPriorRecord(buffer.data());
        // Expected: the first key after (before) the last one given.
        std::optional<std::pair<TBytes, int32_t>> expected;
        for (const auto& entry : order) {
          if (forward && (last.first.empty() || before(last, entry))) {
            expected = entry;
            break;
          }
          if (!forward && (last.first.empty() || before(entry, last))) expected = entry;
        }
        if (!expected) {
          ASSERT_EQ(result, forward ? KELVOR_EOF : KELVOR_BOF);
          break;
        }
        ASSERT_EQ(result, 0) << step;
        ASSERT_EQ(FCursor->PhysicalRecordNumber(), expected->second) << step;
        ASSERT_EQ(Bookmark(), expected->first);
        if (slot != kNoIndexSlot) {
          const auto position = std::find(order.begin(), order.end(), *expected) - order.begin();
          EXPECT_EQ(FCursor->RecordNumber(), position + 1);
        }
        last = *expected;
      }
      if (round.Ranged) FCursor->ResetRange();
      // Empty the table for the next round.
      std::vector<int32_t> all;
      for (size_t i = 0; i < FModel.Size(); ++i) all.push_back(FModel.Nth(i));
      Delete(all);
    }
  }
}

// Without strict change detection, steps inside one leaf page take changes
// made between them to that page by another cursor of the same session: the
// cursor's copy of the leaf is never stale. Inside a transaction the pages
// stay changed and unwritten all along, and the reader's own steps give back
// such a page unchanged between the writer's changes.
TEST_F(NavigationTest, StepsWithinALeafSeeItsChangesBetweenThem) {
  FSession->SetStrictChangeDetection(false);
  for (const bool transaction : {false, true}) {
    SCOPED_TRACE(transaction ? "inside a transaction" : "written at once");
    if (transaction) FDatabase->StartTransaction(false, {});
    StepsWithinALeaf();
    if (transaction) FDatabase->RollbackTransaction(false);
  }
}

void NavigationTest::StepsWithinALeaf() {
  std::unique_ptr<TLocalCursor> sameSession = Open("Liste");
  const auto nrOf = [&](const TBytes& Record) {
    int32_t value = 0;
    std::memcpy(&value, Record.data() + FCursor->GetPhysicalFieldDefinition(fNr)->Offset + 1, 4);
    return value;
  };
  std::map<int32_t, int32_t> numbers;  // Nr -> record number
  const auto insert = [&](TLocalCursor& Writer, int32_t Nr) {
    Writer.WriteLockTable();
    TRecordImage image(Writer);
    image.SetInteger(fNr, Nr).SetString(fText, std::to_string(Nr)).SetInteger(fGroup, 1);
    numbers[Nr] = InsertRecord(Writer, image);
    // Inside a transaction only a forced header stamp tells the reader.
    Writer.FlushBuffers({.ForceDataHeader = true});
    Writer.WriteUnlockTable();
  };
  const auto remove = [&](TLocalCursor& Writer, int32_t Nr) {
    Writer.WriteLockTable();
    DeleteRecord(Writer, numbers.at(Nr));
    numbers.erase(Nr);
    // Inside a transaction only a forced header stamp tells the reader.
    Writer.FlushBuffers({.ForceDataHeader = true});
    Writer.WriteUnlockTable();
  };
  TLocalCursor* writer = sameSession.get();
  for (int32_t nr = 10; nr <= 100; nr += 10) insert(*writer, nr);
  FCursor->SetIndexPos(1);
  FCursor->SetToBegin();
  TBytes buffer(FCursor->RecordSize());
  ASSERT_EQ(FCursor->GetNextRecord(buffer.data()), 0);
  ASSERT_EQ(nrOf(buffer), 10);
  ASSERT_EQ(FCursor->GetNextRecord(buffer.data()), 0);
  ASSERT_EQ(nrOf(buffer), 20);
  insert(*writer, 25);  // right after the current key
  ASSERT_EQ(FCursor->GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(nrOf(buffer), 25);
  remove(*writer, 30);  // the next key goes
  ASSERT_EQ(FCursor->GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(nrOf(buffer), 40);
  remove(*writer, 25);  // the key before goes, then one comes back in its place
  insert(*writer, 27);
  ASSERT_EQ(FCursor->GetPriorRecord(buffer.data()), 0);
  EXPECT_EQ(nrOf(buffer), 27);
  remove(*writer, 100);  // the last key
  FCursor->SetToEnd();
  ASSERT_EQ(FCursor->GetPriorRecord(buffer.data()), 0);
  EXPECT_EQ(nrOf(buffer), 90);
  while (!numbers.empty()) remove(*writer, numbers.begin()->first);
  EXPECT_NE(FCursor->GetNextRecord(buffer.data()), 0);
}

// A filtered walk inside one leaf, both ways, without strict change
// detection, while another cursor of this session changes the records around
// it between two steps: a record ahead leaves the filter, another one enters
// it, and the current record goes.
TEST_F(NavigationTest, FilteredStepsWithinALeafSeeChangesBetweenThem) {
  FSession->SetStrictChangeDetection(false);
  std::unique_ptr<TLocalCursor> writer = Open("Liste");
  std::map<int32_t, int32_t> numbers;  // Nr -> record number
  const auto remove = [&](int32_t Nr) {
    writer->WriteLockTable();
    DeleteRecord(*writer, numbers.at(Nr));
    numbers.erase(Nr);
    writer->FlushBuffers();
    writer->WriteUnlockTable();
  };
  const auto put = [&](int32_t Nr, int32_t Group) {
    if (numbers.contains(Nr)) remove(Nr);
    writer->WriteLockTable();
    TRecordImage image(*writer);
    image.SetInteger(fNr, Nr).SetString(fText, std::to_string(Nr)).SetInteger(fGroup, Group);
    numbers[Nr] = InsertRecord(*writer, image);
    writer->FlushBuffers();
    writer->WriteUnlockTable();
  };
  const auto nrOf = [&](const TBytes& Record) {
    int32_t value = 0;
    std::memcpy(&value, Record.data() + FCursor->GetPhysicalFieldDefinition(fNr)->Offset + 1, 4);
    return value;
  };
  FCursor->SetIndexPos(1);  // by Nr: twelve records fill part of one leaf
  const TFilterHandle odd = FCursor->AddFilter(nullptr, "Gruppe = 1", nullptr, nullptr);
  FCursor->ActivateFilter(odd);
  TBytes buffer(FCursor->RecordSize());
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    // Going backward the walk meets the mirror image: 13 - Nr.
    const auto seen = [&](int32_t Nr) { return forward ? Nr : 13 - Nr; };
    while (!numbers.empty()) remove(numbers.begin()->first);
    for (int32_t k = 1; k <= 12; ++k) put(seen(k), k % 2);
    const auto step = [&] {
      const uint16_t result = forward ? FCursor->GetNextRecord(buffer.data()) : FCursor->GetPriorRecord(buffer.data());
      return result == 0 ? nrOf(buffer) : -static_cast<int32_t>(result);
    };
    forward ? FCursor->SetToBegin() : FCursor->SetToEnd();
    EXPECT_EQ(step(), seen(1));
    EXPECT_EQ(step(), seen(3));
    put(seen(5), 0);  // leaves the filter
    EXPECT_EQ(step(), seen(7));
    put(seen(8), 1);  // enters it right after the current record
    EXPECT_EQ(step(), seen(8));
    remove(seen(8));  // the current record goes
    EXPECT_EQ(step(), seen(9));
    EXPECT_EQ(step(), seen(11));
    EXPECT_EQ(step(), -static_cast<int32_t>(forward ? KELVOR_EOF : KELVOR_BOF));
  }
}

// The other side is a separate program: it deletes the record after the
// current one and the current one itself, and adds new ones, between two steps.
TEST_F(NavigationTest, StepsFollowChangesByAnotherProcess) {
  Insert(20);
  FCursor->SetIndexPos(1);  // by Nr
  FCursor->SetToBegin();
  TBytes buffer(FCursor->RecordSize());
  for (int i = 0; i < 5; ++i) ASSERT_EQ(FCursor->GetNextRecord(buffer.data()), 0);
  const auto nrOf = [&](const uint8_t* Record) {
    int32_t value = 0;
    std::memcpy(&value, Record + FCursor->GetPhysicalFieldDefinition(fNr)->Offset + 1, 4);
    return value;
  };
  ASSERT_EQ(nrOf(buffer.data()), 5);
  const auto run = [&](std::vector<std::string> Args) {
    Args.insert(Args.begin(), {FFolder, "Liste"});
    kelvor::testing::THelper helper("cursor_helper", Args);
    EXPECT_TRUE(helper.Started());
    const auto line = helper.ReadLine();
    EXPECT_EQ(helper.Wait(), 0);
    return line.value_or("(nothing)");
  };
  ASSERT_EQ(run({"delete", "5", "6"}), "done");
  ASSERT_EQ(run({"insert", "100", "3"}), "done");
  ASSERT_EQ(FCursor->GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(nrOf(buffer.data()), 7);
  ASSERT_EQ(run({"delete", "7", "4"}), "done");
  ASSERT_EQ(FCursor->GetPriorRecord(buffer.data()), 0);
  EXPECT_EQ(nrOf(buffer.data()), 3);
  EXPECT_EQ(FCursor->RecordNumber(), 3);
  FCursor->SetToEnd();
  ASSERT_EQ(FCursor->GetPriorRecord(buffer.data()), 0);
  EXPECT_EQ(nrOf(buffer.data()), 102);
  EXPECT_EQ(FCursor->RecordCount(), 19);
}

// A write and a forward read at the crack after the last record, after
// another cursor of this session appended a record beyond it: the read
// finds the new record, the write goes over the record read last.
TEST_F(NavigationTest, TheEndCrackAfterAnotherCursorsAppend) {
  const auto nrOf = [&](const TBytes& Record) {
    int32_t value = 0;
    std::memcpy(&value, Record.data() + FCursor->GetPhysicalFieldDefinition(fNr)->Offset + 1, 4);
    return value;
  };
  for (const int mode : {0, 1, 2}) {
    const bool modify = mode > 0;
    SCOPED_TRACE(mode == 0   ? "next read at the crack"
                 : mode == 1 ? "modify at the crack"
                             : "modify with a new key");
    const std::string name = "Rev" + std::to_string(mode);
    CreateTable(name, TableParams({{"Nr", fldInteger}, {"Text", fldString, 12}}, {{"Nr", {fNr}}}, 1024));
    std::unique_ptr<TLocalCursor> reader = Open(name);
    std::unique_ptr<TLocalCursor> writer = Open(name);
    writer->SetIndexPos(1);
    const auto append = [&](int32_t Nr) {
      TRecordImage image(*writer);
      image.SetInteger(fNr, Nr).SetString(fText, std::to_string(Nr));
      TBytes record(image.Data(), image.Data() + writer->RecordSize());
      writer->AppendRecord(record.data(), {.RefreshFilter = true});
    };
    for (int32_t nr = 10; nr <= 50; nr += 10) append(nr);
    reader->SetIndexPos(1);
    reader->SetToEnd();
    TBytes buffer(reader->RecordSize());
    ASSERT_EQ(reader->GetPriorRecord(buffer.data()), 0);
    ASSERT_EQ(nrOf(buffer), 50);
    TBytes last = buffer;
    ASSERT_EQ(reader->GetNextRecord(buffer.data()), KELVOR_EOF);  // the crack after 50, on 50
    append(60);
    if (!modify) {
      // Before the change: the record appended beyond the one the cursor stood on.
      const uint16_t answer = reader->GetNextRecord(buffer.data());
      EXPECT_EQ(answer, 0);
      if (answer == 0) {
        EXPECT_EQ(nrOf(buffer), 60);
      }
    } else {
      // The current record at the crack is 50 (the header says so): a write
      // goes over it.
      TRecordImage image(*reader);
      std::memcpy(image.Data(), last.data(), last.size());
      image.SetString(fText, "changed");
      if (mode == 2) image.SetInteger(fNr, 55);
      TBytes record(image.Data(), image.Data() + reader->RecordSize());
      int32_t error = 0;
      try {
        reader->ModifyRecord(record.data());
      } catch (const EKELVOREngineError& E) {
        error = E.ErrorCode();
      }
      EXPECT_EQ(error, 0);
      // Which records hold what now.
      writer->SetToBegin();
      std::string seen;
      while (writer->GetNextRecord(buffer.data()) == 0) {
        char text[13] = {};
        std::memcpy(text, buffer.data() + writer->GetPhysicalFieldDefinition(fText)->Offset + 1, 12);
        seen += std::to_string(nrOf(buffer)) + ":" + text + " ";
      }
      EXPECT_EQ(seen, mode == 1 ? "10:10 20:20 30:30 40:40 50:changed 60:60 "
                                : "10:10 20:20 30:30 40:40 55:changed 60:60 ");
    }
    writer.reset();
    reader.reset();
  }
}

// Tables Nr 10, 20, ..., 50 for the edge-crack tests, with a reader and a
// writer of the kind asked for: another cursor of this session, a cursor
// of another session, another process (helper runs), or the reader itself
// adding records without refreshing its position.
class EdgeCrackTest : public NavigationTest {
 protected:
  enum class TWriter { SameSession, OtherSession, OtherProcess, Itself };
  struct TWriterCase {
    const char* Name;
    TWriter Writer;
    bool Strict;
  };
  static constexpr TWriterCase kWriters[] = {{"this session, strict", TWriter::SameSession, true},
                                             {"this session", TWriter::SameSession, false},
                                             {"another session", TWriter::OtherSession, true},
                                             {"another process", TWriter::OtherProcess, true}};

  void TearDown() override {
    FReader.reset();
    FEdgeWriter.reset();
    FSession->SetStrictChangeDetection(true);
    NavigationTest::TearDown();
  }

  void MakeTable(const TWriterCase& Writer) {
    FName = "Kante" + std::to_string(++FRound);
    FKind = Writer.Writer;
    CreateTable(FName, TableParams({{"Nr", fldInteger}, {"Text", fldString, 12}}, {{"Nr", {fNr}}}, 1024));
    FReader = Open(FName);
    FEdgeWriter = Open(FName, false, FKind == TWriter::OtherSession ? FOtherDatabase : nullptr);
    FEdgeWriter->SetIndexPos(1);
    for (int32_t nr = 10; nr <= 50; nr += 10) Append(*FEdgeWriter, nr);
    FSession->SetStrictChangeDetection(Writer.Strict);
    FReader->SetIndexPos(1);
  }
  static void Append(TLocalCursor& Cursor, int32_t Nr, bool Refresh = true) {
    TRecordImage image(Cursor);
    image.SetInteger(fNr, Nr).SetString(fText, std::to_string(Nr));
    TBytes record(image.Data(), image.Data() + Cursor.RecordSize());
    Cursor.AppendRecord(record.data(), {.RefreshFilter = Refresh});
  }
  int32_t NrOf(const TBytes& Record) const {
    int32_t value = 0;
    std::memcpy(&value, Record.data() + FReader->GetPhysicalFieldDefinition(fNr)->Offset + 1, 4);
    return value;
  }
  void RunHelper(std::vector<std::string> Args) {
    Args.insert(Args.begin(), {FFolder, FName});
    kelvor::testing::THelper helper("cursor_helper", Args);
    ASSERT_TRUE(helper.Started());
    EXPECT_EQ(helper.ReadLine().value_or("(nothing)"), "done");
    ASSERT_EQ(helper.Wait(), 0);
  }
  void Insert(int32_t Nr) {
    if (FKind == TWriter::OtherProcess)
      RunHelper({"insert", std::to_string(Nr), "1"});
    else if (FKind == TWriter::Itself)
      Append(*FReader, Nr, false);
    else
      Append(*FEdgeWriter, Nr);
  }
  void Delete(int32_t Nr) {
    if (FKind == TWriter::OtherProcess) {
      RunHelper({"delete", std::to_string(Nr)});
      return;
    }
    TBytes record(FEdgeWriter->RecordSize());
    FEdgeWriter->SetToBegin();
    while (FEdgeWriter->GetNextRecord(record.data()) == 0) {
      if (NrOf(record) != Nr) continue;
      FEdgeWriter->DeleteRecord(record.data(), true);
      return;
    }
    FAIL() << "no record " << Nr;
  }
  // The Nr of every record in Nr order, as a new cursor reads them, with a
  // star on the one whose text was changed.
  std::string Contents() {
    std::unique_ptr<TLocalCursor> cursor = Open(FName);
    cursor->SetIndexPos(1);
    TBytes record(cursor->RecordSize());
    std::string seen;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      const char* text = reinterpret_cast<const char*>(record.data() +
                                                       cursor->GetPhysicalFieldDefinition(fText)->Offset + 1);
      seen += std::to_string(NrOf(record)) + (std::strncmp(text, "changed", 8) == 0 ? "* " : " ");
    }
    return seen;
  }

  enum class TStart { Begin, End, ReadToEnd };
  // The reader on the crack before the first record (SetToBegin), after the
  // last (SetToEnd), or after the last with that record current (read
  // forward until EOF).
  void Start(TStart Kind) {
    TBytes buffer(FReader->RecordSize());
    switch (Kind) {
      case TStart::Begin: FReader->SetToBegin(); break;
      case TStart::End: FReader->SetToEnd(); break;
      case TStart::ReadToEnd:
        FReader->SetToBegin();
        while (FReader->GetNextRecord(buffer.data()) == 0) {
        }
        break;
    }
  }

  std::string FName;
  int FRound = 0;
  TWriter FKind = TWriter::SameSession;
  std::unique_ptr<TLocalCursor> FReader;
  std::unique_ptr<TLocalCursor> FEdgeWriter;
};

// A read away from the crack at either end gives the edge record as it is
// after the writer's change, the next read from the crack after the last
// the record beyond the one the reader stands on (the record appended, as
// ever), and the reads after them their neighbours.
TEST_F(EdgeCrackTest, ReadsFromTheCrackSeeTheEdgeAsTheWriterLeftIt) {
  struct TRead {
    bool Forward;
    int32_t Nr;  // 0: BOF or EOF
  };
  struct TChange {
    const char* Name;
    TStart Start;
    std::vector<int32_t> Deleted;
    std::vector<int32_t> Inserted;
    std::vector<TRead> Reads;
  };
  const TChange changes[] = {
      {"begin, a new first", TStart::Begin, {}, {5}, {{true, 5}, {true, 10}}},
      {"begin, the first deleted", TStart::Begin, {10}, {}, {{true, 20}, {true, 30}}},
      {"begin, the first replaced", TStart::Begin, {10}, {5}, {{true, 5}, {true, 20}}},
      {"end, a new last", TStart::End, {}, {60}, {{false, 60}, {false, 50}}},
      {"end, the last deleted", TStart::End, {50}, {}, {{false, 40}, {false, 30}}},
      {"end, the last replaced by two", TStart::End, {50}, {60, 70}, {{false, 70}, {false, 60}, {false, 40}}},
      {"read to the end, a new last, next", TStart::ReadToEnd, {}, {60}, {{true, 60}, {true, 0}}},
      {"read to the end, a new last, prior", TStart::ReadToEnd, {}, {60}, {{false, 60}, {false, 50}}},
      {"read to the end, the last replaced by two, next",
       TStart::ReadToEnd,
       {50},
       {60, 70},
       {{true, 60}, {true, 70}, {true, 0}}},
      // Every record went and one came on the crack's near side: the crack
      // stays at its edge.
      {"begin, all replaced by one before", TStart::Begin, {10, 20, 30, 40, 50}, {5}, {{true, 5}, {true, 0}}},
      {"end, all replaced by one after", TStart::End, {10, 20, 30, 40, 50}, {60}, {{false, 60}, {false, 0}}},
  };
  std::vector<TWriterCase> writers(std::begin(kWriters), std::end(kWriters));
  writers.push_back({"the reader itself", TWriter::Itself, true});
  for (const TWriterCase& writer : writers) {
    for (const TChange& change : changes) {
      if (writer.Writer == TWriter::Itself && !change.Deleted.empty()) continue;
      SCOPED_TRACE(std::string(writer.Name) + ", " + change.Name);
      MakeTable(writer);
      Start(change.Start);
      for (const int32_t nr : change.Deleted) Delete(nr);
      for (const int32_t nr : change.Inserted) Insert(nr);
      TBytes buffer(FReader->RecordSize());
      for (const TRead& read : change.Reads) {
        const uint16_t answer =
            read.Forward ? FReader->GetNextRecord(buffer.data()) : FReader->GetPriorRecord(buffer.data());
        if (read.Nr == 0) {
          EXPECT_EQ(answer, read.Forward ? KELVOR_EOF : KELVOR_BOF);
          continue;
        }
        ASSERT_EQ(answer, 0);
        EXPECT_EQ(NrOf(buffer), read.Nr);
      }
    }
  }
}

// A write at the crack goes over the record the reader stands on, whatever
// the writer put beyond it; the reads after it go on from the crack.
TEST_F(EdgeCrackTest, AWriteAtTheCrackGoesOverItsRecord) {
  struct TChange {
    const char* Name;
    TStart Start;
    int32_t Inserted;
    int32_t Current;  // the record the write goes over
    const char* Contents;
  };
  const TChange changes[] = {
      {"begin, a new first", TStart::Begin, 5, 10, "5 10* 20 30 40 50 "},
      {"end, a new last", TStart::End, 60, 50, "10 20 30 40 50* 60 "},
      {"read to the end, a new last", TStart::ReadToEnd, 60, 50, "10 20 30 40 50* 60 "},
  };
  for (const TWriterCase& writer : kWriters) {
    for (const TChange& change : changes) {
      SCOPED_TRACE(std::string(writer.Name) + ", " + change.Name);
      MakeTable(writer);
      Start(change.Start);
      Insert(change.Inserted);
      TRecordImage image(*FReader);
      image.SetInteger(fNr, change.Current).SetString(fText, "changed");
      TBytes record(image.Data(), image.Data() + FReader->RecordSize());
      ASSERT_NO_THROW(FReader->ModifyRecord(record.data()));
      EXPECT_EQ(Contents(), change.Contents);
    }
  }
}

}  // namespace
}  // namespace navigation_test
}  // namespace kelvor
