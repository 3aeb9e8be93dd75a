// Several processes change one table at once through the cursor: four
// helper programs insert, update and delete their own records (alone or a
// few in one transaction) and log what they committed, while one more
// process is killed with SIGKILL, again and again, at moments it holds an
// edit's record lock or is inside a transaction (the rounds take turns). Afterwards nothing stays
// locked, every committed change is in the table exactly once, nothing
// uncommitted is, and every index verifies.
// KELVOR_RECORDS_PROCESS_OPS scales the work of each process.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cursortables.h"
#include "foundation/engine/errors.h"
#include "foundation/tests/process_helper.h"

namespace kelvor {
namespace recordprocess_test {
namespace {

using testing::TableParams;
using testing::TCursorTest;
using testing::THelper;

enum : uint16_t { fOwner = 1, fSeq, fValue, fName };
constexpr int kWorkers = 4;
constexpr int32_t kVictimOwner = kWorkers + 1;

// Owner -> Seq -> Value.
using TModel = std::map<int32_t, std::map<int32_t, int32_t>>;

// Applies one log line ("I seq value", "U seq value", "D seq"; lower case the same).
void Apply(TModel& Model, int32_t Owner, const std::string& Line) {
  std::istringstream in(Line);
  char kind = 0;
  int32_t seq = 0;
  int32_t value = 0;
  in >> kind >> seq >> value;
  switch (kind) {
    case 'I': case 'i': case 'U': case 'u':
      Model[Owner][seq] = value;
      break;
    case 'D': case 'd':
      Model[Owner].erase(seq);
      break;
    default:
      ADD_FAILURE() << "log line " << Line;
  }
}

class RecordProcessTest : public TCursorTest {};

TEST_F(RecordProcessTest, ConcurrentWritersAndAKilledOneLeaveEveryCommittedChangeOnce) {
  const char* scale = std::getenv("KELVOR_RECORDS_PROCESS_OPS");
  const int ops = scale != nullptr ? std::atoi(scale) : 200;
  CreateTable("Last", TableParams({{"Owner", fldInteger}, {"Seq", fldInteger}, {"Value", fldInteger},
                                   {"Name", fldString, 20}},
                                  {{"OwnerSeq", {fOwner, fSeq}}, {"Name", {fName}, {}, false}}));
  std::vector<std::unique_ptr<THelper>> workers;
  for (int owner = 1; owner <= kWorkers; ++owner) {
    workers.push_back(std::make_unique<THelper>(
        "records_helper", std::vector<std::string>{FFolder, "Last", "work", std::to_string(owner), std::to_string(ops),
                                                   std::to_string(owner * 7), FFolder + "/log" + std::to_string(owner)}));
    ASSERT_TRUE(workers.back()->Started());
  }

  TModel model;
  std::mt19937 random(11);
  int kills[2] = {};  // at an edit, inside a transaction
  for (int round = 0; round < 4; ++round) {
    // Each round kills at the how-many-th hold of its kind; a victim that
    // ends first has committed everything it logged.
    const bool atTransaction = round % 2 == 1;
    int holdsLeft = static_cast<int>(random() % 4);
    THelper victim("records_helper", {FFolder, "Last", "victim", std::to_string(kVictimOwner), std::to_string(ops),
                                      std::to_string(100 + round)});
    ASSERT_TRUE(victim.Started());
    std::vector<std::string> pending;
    for (;;) {
      const std::optional<std::string> line = victim.ReadLine(std::chrono::seconds(300));
      ASSERT_TRUE(line.has_value()) << "victim went quiet";
      if (line->rfind("hold ", 0) == 0) {
        if ((*line == "hold transaction") == atTransaction && holdsLeft-- == 0) {
          victim.Kill();
          ++kills[atTransaction ? 1 : 0];
          break;
        }
        victim.Send("go");
      } else if (*line == "end") {
        EXPECT_EQ(victim.Wait(), 0);
        break;
      } else if (*line == "C") {
        for (const std::string& change : pending) Apply(model, kVictimOwner, change);
        pending.clear();
      } else if (!line->empty() && std::islower(static_cast<unsigned char>((*line)[0]))) {
        pending.push_back(*line);
      } else {
        ASSERT_NE(line->rfind("error", 0), 0u) << *line;
        Apply(model, kVictimOwner, *line);
      }
    }
  }
  EXPECT_GT(kills[0], 0);
  EXPECT_GT(kills[1], 0);
  for (int owner = 1; owner <= kWorkers; ++owner) {
    THelper& worker = *workers[static_cast<size_t>(owner - 1)];
    const std::string last = worker.ReadLine(std::chrono::seconds(600)).value_or("");
    EXPECT_EQ(last, "end") << "worker " << owner;
    EXPECT_EQ(worker.Wait(), 0);
    std::ifstream log(FFolder + "/log" + std::to_string(owner));
    for (std::string line; std::getline(log, line);) Apply(model, owner, line);
  }

  // Nothing stays locked: the whole table can be had at once.
  FSession->SetLockRetries(0);
  TLockRetriesScope noRetries(Engine());
  auto cursor = Open("Last");
  EXPECT_NO_THROW(cursor->LockTable());
  EXPECT_NO_THROW(cursor->UnlockTable());
  EXPECT_NO_THROW(cursor->WriteLockTable());
  cursor->WriteUnlockTable();

  // Every committed change exactly once, nothing else.
  size_t expected = 0;
  for (const auto& [owner, records] : model) expected += records.size();
  EXPECT_EQ(cursor->TotalRecordCount(), static_cast<int32_t>(expected));
  for (uint8_t slot = 0; slot <= 2; ++slot) {
    cursor->SetIndexPos(slot);
    EXPECT_TRUE(cursor->VerifyIndexPage(cursor->ActiveRootPage(), nullptr, static_cast<int64_t>(expected)))
        << "slot " << int(slot);
  }
  cursor->SetIndexPos(1);
  cursor->SetToBegin();
  TModel found;
  std::vector<uint8_t> record(cursor->RecordSize());
  while (cursor->GetNextRecord(record.data()) == 0) {
    int32_t values[3] = {};
    for (uint16_t field = fOwner; field <= fValue; ++field) {
      bool blank = true;
      cursor->GetField(field, record.data(), &values[field - 1], blank);
    }
    EXPECT_EQ(found[values[0]].count(values[1]), 0u) << "owner " << values[0] << " seq " << values[1] << " twice";
    found[values[0]][values[1]] = values[2];
  }
  for (auto& [owner, records] : model)
    if (records.empty()) found.try_emplace(owner);
  EXPECT_EQ(found, model);
}

}  // namespace
}  // namespace recordprocess_test
}  // namespace kelvor
