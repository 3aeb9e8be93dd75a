// The journal of a staged table (layout in stagingjournal.h).
#include "foundation/files/stagingjournal.h"

#include <cassert>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/base/crc32.h"
#include "foundation/engine/errorrecord.h"
#include "foundation/files/journalbytes.h"

namespace kelvor {
namespace {

constexpr char kStagingMarker[4] = {'K', 'S', 'J', '1'};
constexpr size_t kStagingNameAt = 6;
constexpr size_t kStagingCheckSize = 4;

uint32_t StagingCrc(std::string_view Bytes) { return Crc32(0, Bytes.data(), Bytes.size()); }

std::string EncodeStaging(const AnsiString& StagedName) {
  std::string bytes(kStagingMarker, sizeof kStagingMarker);
  journalbytes::PutLE(bytes, static_cast<uint32_t>(StagedName.size()), 2);
  bytes += StagedName;
  journalbytes::PutLE(bytes, StagingCrc(bytes), 4);
  return bytes;
}

// False for a journal cut short or damaged.
bool DecodeStaging(std::string_view Bytes, AnsiString& StagedName) {
  if (Bytes.size() < kStagingNameAt + kStagingCheckSize ||
      std::memcmp(Bytes.data(), kStagingMarker, sizeof kStagingMarker) != 0)
    return false;
  const size_t length = journalbytes::GetLE(Bytes, 4, 2);
  if (length == 0 || kStagingNameAt + length + kStagingCheckSize != Bytes.size()) return false;
  const size_t end = kStagingNameAt + length;
  if (journalbytes::GetLE(Bytes, end, 4) != StagingCrc(Bytes.substr(0, end))) return false;
  StagedName.assign(Bytes.substr(kStagingNameAt, length));
  return true;
}

}  // namespace

int32_t TStagingJournal::Hold(const AnsiString& JournalName, const AnsiString& StagedName) {
  assert(!Held() && !StagedName.empty() && StagedName.size() <= UINT16_MAX);
  FJournal.Reset(CreateNewFileHandle(JournalName));
  if (!FJournal.IsOpen()) return -NoteOSError();
  FJournalName = JournalName;
  FStagedName = StagedName;
  const std::string bytes = EncodeStaging(StagedName);
  // Whole and on disk before the staged table's first file is made.
  if (!journalbytes::WriteWhole(FJournal.Handle(), bytes)) {
    const int32_t error = -static_cast<int32_t>(NoteWriteFailure());
    Dismiss();
    return error;
  }
  return 0;
}

bool TStagingJournal::TakeOver(const AnsiString& JournalName) {
  assert(!Held());
  if (!FileIsPresent(JournalName)) return false;
  // A live run holds its journal exclusively: the open fails then.
  TFile journal(OpenFileHandle(JournalName, {.Exclusive = true}));
  if (!journal.IsOpen()) return false;
  std::string bytes;
  if (!journalbytes::ReadAll(journal.Handle(), bytes)) return false;
  AnsiString staged;
  if (!DecodeStaging(bytes, staged)) {
    // Cut short while it was written: no staged file was made.
    RemoveHeldFile(journal.Handle(), JournalName);
    return false;
  }
  FJournal = std::move(journal);
  FJournalName = JournalName;
  FStagedName = staged;
  return true;
}

void TStagingJournal::Dismiss() {
  if (!Held()) return;
  RemoveHeldFile(FJournal.Handle(), FJournalName);
  FJournal.Close();
}

}  // namespace kelvor
