// Journaled renames of several files (journal layout in filemoves.h).
#include "foundation/files/filemoves.h"

#include <cassert>
#include <cstring>
#include <string_view>

#include "foundation/base/crc32.h"
#include "foundation/engine/errorrecord.h"
#include "foundation/engine/errors.h"
#include "foundation/files/fileregistry.h"
#include "foundation/files/journalbytes.h"
#include "foundation/os/os.h"
#include "foundation/text/textlib.h"

namespace kelvor {
namespace {

using journalbytes::GetLE;
using journalbytes::PutLE;
using journalbytes::ReadAll;

constexpr char kMovesMarker[4] = {'K', 'M', 'V', '1'};
constexpr size_t kHeaderSize = 12;
constexpr size_t kCheckSize = 4;

using TMoves = std::vector<std::pair<AnsiString, AnsiString>>;

uint32_t MovesCrc(std::string_view Bytes) { return Crc32(0, Bytes.data(), Bytes.size()); }

std::string EncodeJournal(const TMoves& Moves) {
  std::string bytes(kMovesMarker, sizeof kMovesMarker);
  PutLE(bytes, 0, 4);  // the size, filled in below
  PutLE(bytes, static_cast<uint32_t>(Moves.size()), 4);
  for (const auto& [source, target] : Moves) {
    for (const AnsiString* name : {&source, &target}) {
      PutLE(bytes, static_cast<uint32_t>(name->size()), 2);
      bytes += *name;
    }
  }
  const uint32_t size = static_cast<uint32_t>(bytes.size() + kCheckSize);
  for (size_t i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  PutLE(bytes, MovesCrc(bytes), 4);
  return bytes;
}

// False for a journal cut short or damaged.
bool DecodeJournal(std::string_view Bytes, TMoves& Moves) {
  if (Bytes.size() < kHeaderSize + kCheckSize ||
      std::memcmp(Bytes.data(), kMovesMarker, sizeof kMovesMarker) != 0)
    return false;
  if (GetLE(Bytes, 4, 4) != Bytes.size()) return false;
  const size_t end = Bytes.size() - kCheckSize;
  if (GetLE(Bytes, end, 4) != MovesCrc(Bytes.substr(0, end))) return false;
  const uint32_t count = GetLE(Bytes, 8, 4);
  size_t offset = kHeaderSize;
  auto name = [&](AnsiString& Name) {
    if (offset + 2 > end) return false;
    const size_t length = GetLE(Bytes, offset, 2);
    offset += 2;
    if (offset + length > end) return false;
    Name.assign(Bytes.substr(offset, length));
    offset += length;
    return true;
  };
  for (uint32_t i = 0; i < count; ++i) {
    AnsiString source, target;
    if (!name(source) || !name(target)) return false;
    Moves.emplace_back(std::move(source), std::move(target));
  }
  return offset == end;
}

// Closes the journal and deletes it; one already gone (another process
// finished it meanwhile) is no failure.
void DropJournal(TFile& Journal, const AnsiString& JournalName) {
  Journal.Close();
  RemoveFile(JournalName);
}

}  // namespace

TFileMoves::~TFileMoves() = default;

void TFileMoves::Add(const AnsiString& Source, const AnsiString& Target) {
#ifndef NDEBUG
  for (const auto& move : FMoves) assert(CompareTextAnsi(move.second, Source) != 0);
#endif
  FMoves.emplace_back(Source, Target);
}

int32_t TFileMoves::Hold(const AnsiString& JournalName) {
  assert(!FJournal.IsOpen());
  if (FInMemory) return 0;
  FJournalName = JournalName;
  FJournal.Reset(CreateNewFileHandle(JournalName));
  if (!FJournal.IsOpen()) return -NoteOSError();
  const std::string bytes = EncodeJournal(FMoves);
  // Written whole and forced to disk before the first step; a failure reads
  // as every other write's (a full disk, a count short).
  if (!journalbytes::WriteWhole(FJournal.Handle(), bytes)) {
    const int32_t error = -static_cast<int32_t>(NoteWriteFailure());
    Dismiss();
    return error;
  }
  return 0;
}

void TFileMoves::Dismiss() {
  if (FInMemory || FJournalName.empty()) return;
  DropJournal(FJournal, FJournalName);
  FJournalName.clear();
}

int32_t TFileMoves::Run(const AnsiString& JournalName) {
  FPending = false;
  if (const int32_t error = Hold(JournalName); error < 0) return error;
  size_t made = 0;
  int32_t error = 0;
  for (; made < FMoves.size(); ++made) {
    const auto& [source, target] = FMoves[made];
    error = target.empty() ? FRegistry.DeleteFile(source, FInMemory) : FRegistry.RenameFile(source, FInMemory, target);
    if (error < 0) break;
  }
  // Reversed last first, so that every state on the way is one the journal
  // can finish from. A deletion cannot be reversed: the journal then stays.
  while (error < 0 && made > 0) {
    const auto& [source, target] = FMoves[made - 1];
    if (target.empty() || FRegistry.RenameFile(target, FInMemory, source) < 0) {
      FPending = !FInMemory;
      FJournal.Close();
      FJournalName.clear();
      return error;
    }
    --made;
  }
  Dismiss();
  return error;
}

int32_t FinishFileMoves(TFileRegistry& Registry, const AnsiString& JournalName) {
  if (!FileIsPresent(JournalName)) return 0;
  TFile journal(OpenFileHandle(JournalName, {.Exclusive = true}));
  if (!journal.IsOpen()) {
    const int32_t code = NoteOSError();
    // Gone meanwhile: another process finished it.
    return code == KELVOR_OSENOENT ? 0 : -code;
  }
  std::string bytes;
  if (!ReadAll(journal.Handle(), bytes)) return -NoteOSError();
  TMoves moves;
  if (!DecodeJournal(bytes, moves)) {
    // Cut short while it was written: no rename had been made.
    DropJournal(journal, JournalName);
    return 0;
  }
  size_t next = moves.size();
  while (next > 0 && Registry.FileExists(moves[next - 1].first, false, false)) --next;
  // `next` renames were made: the first one whose source is gone, from the
  // end, is the last one made, and every one before it was made too.
  for (; next < moves.size(); ++next) {
    const auto& [source, target] = moves[next];
    const int32_t result =
        target.empty() ? Registry.DeleteFile(source, false) : Registry.RenameFile(source, false, target);
    if (result < 0) return result;
  }
  DropJournal(journal, JournalName);
  return 0;
}

bool FileMovesPending(const AnsiString& JournalName) { return FileIsPresent(JournalName); }

}  // namespace kelvor
