// The journaled commit of one or more tables (the steps in journaledcommit.h).
#include "foundation/tables/journaledcommit.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <type_traits>

#include "foundation/base/scopedrelease.h"
#include "foundation/base/smallarray.h"
#include "foundation/engine/dataengine.h"
#include "foundation/os/fewflushes.h"

namespace kelvor {
namespace {

// Old images are read and journalled in pieces of at most this size.
constexpr int64_t kImagePiece = int64_t{1} << 20;

// The file's name in its folder.
AnsiString NameInFolder(const AnsiString& FileName) {
  const size_t slash = FileName.find_last_of('/');
  return slash == AnsiString::npos ? FileName : FileName.substr(slash + 1);
}

// Journals the bytes [Position, Position + Length) of File as the disk holds
// them, as far as they lie inside its old size (read straight into the
// journal's bytes). Every byte inside the old size is there to be read: a
// read that comes back short raises, as an image cut short would put back
// part of a block after a failed commit.
void JournalRange(TJournalWriter& Journal, TBufferedFile& File, uint16_t Ordinal, int64_t OldSize,
                  int64_t Position, int64_t Length) {
  const int64_t end = std::min(Position + Length, OldSize);
  for (int64_t at = Position; at < end; at += kImagePiece) {
    const int32_t wanted = static_cast<int32_t>(std::min(kImagePiece, end - at));
    const int32_t got =
        Journal.AddImageRead(Ordinal, at, static_cast<uint32_t>(wanted),
                             [&](void* Into, int32_t Count) { return File.ReadStored(at, Into, Count); });
    if (got < wanted) File.RaiseTableError(KELVOR_READERR);
  }
}

}  // namespace

void TJournaledCommit::Add(TJournaledTable& Table, const TTableFlushOptions& Options) {
  TPart part;
  part.Table = &Table;
  part.ForceDataHeader = Options.ForceDataHeader;
  part.ForceIndexHeader = Options.ForceIndexHeader;
  part.ForceBlobHeader = Options.ForceBlobHeader;
  part.AdjustBuffers = Options.AdjustBuffers;
  FParts.push_back(std::move(part));
}

bool TJournaledCommit::Plan(TPart& Part) {
  const TJournalSite site = Part.Table->JournalSite();
  assert(site.Data != nullptr);
  Part.Data = site.Data;
  Part.Index = site.Index;
  Part.Blob = site.Blob;
  TDataFile& data = *Part.Data;

  TFilePlan& dataPlan = Part.Files[0];
  dataPlan.File = &data;
  dataPlan.Queue = data.QueuedBuffers();
  dataPlan.Definitions = data.FieldsAreDirty();
  bool anything = Part.ForceDataHeader || data.HeaderIsDirty() || dataPlan.Definitions || !dataPlan.Queue.empty();
  if (Part.Blob != nullptr) {
    TFilePlan& plan = Part.Files[1];
    plan.File = Part.Blob;
    plan.Queue = Part.Blob->QueuedBuffers();
    plan.Header = Part.ForceBlobHeader || Part.Blob->HeaderIsDirty() || !plan.Queue.empty();
    anything |= plan.Header;
  }
  if (Part.Index != nullptr) {
    TFilePlan& plan = Part.Files[2];
    plan.File = Part.Index;
    plan.Queue = Part.Index->QueuedBuffers();
    plan.Definitions = Part.Index->IndexesAreDirty();
    plan.Header = Part.ForceIndexHeader || Part.Index->HeaderIsDirty() || !plan.Queue.empty();
    plan.Journaled = !site.IndexCopyHeld;
    anything |= plan.Header || plan.Definitions;
  }
  if (!anything) return false;
  // A writer without a journal died part-way: what it left may not fit
  // together, so nothing is written before a repair.
  if (data.FlushMarked()) data.RaiseTableError(KELVOR_HEADERCORRUPT);
  // A commit of this process that could not put the table back left its
  // journal: the table goes back to its last commit first (the changes in
  // the caches are this process's own, planned from that state).
  if (data.JournalMarked()) Part.Table->ResolveJournal();
  dataPlan.Header = true;

  Part.DataState = data.SaveCommitState();
  Part.DataState.JournalMarked = false;
  if (Part.Index != nullptr) Part.IndexState = Part.Index->SaveCommitState();
  if (Part.Blob != nullptr) Part.BlobState = Part.Blob->SaveCommitState();
  Part.Journal.Name = site.TableName;
  for (TFilePlan& plan : Part.Files) {
    if (plan.File == nullptr || !plan.Journaled) continue;
    plan.OldSize = plan.File->GetSize();
    Part.Journal.Files.push_back({NameInFolder(plan.File->FileName()), plan.OldSize});
  }
  Part.Journal.MarkedHeader = data.PrepareCommitHeader();
  return true;
}

void TJournaledCommit::WriteJournal(TJournalWriter& Journal) {
  std::vector<TJournalTable> tables;
  uint16_t ordinal = 0;
  for (TPart& part : FParts) {
    tables.push_back(part.Journal);
    for (TFilePlan& plan : part.Files)
      if (plan.File != nullptr && plan.Journaled) plan.Ordinal = ordinal++;
  }
  Journal.Begin(tables);
  for (TPart& part : FParts) {
    for (TFilePlan& plan : part.Files) {
      if (plan.File == nullptr || !plan.Journaled) continue;
      TBufferedFile& file = *plan.File;
      const int64_t headerSize = file.HeaderSize();
      // The data header alone (a restore writes it last), then the rest of
      // the header and the definitions behind it where they are written.
      if (plan.Header) JournalRange(Journal, file, plan.Ordinal, plan.OldSize, 0, kJournalHeaderImageSize);
      if (plan.Definitions)
        JournalRange(Journal, file, plan.Ordinal, plan.OldSize, kJournalHeaderImageSize,
                     headerSize - kJournalHeaderImageSize);
      // Blocks appended since the last commit have no old image (the old size
      // cuts them off): only the others are sorted into runs. A fill appends
      // nearly all it writes.
      std::vector<int32_t> numbers;
      for (const TCacheBuffer* buffer : plan.Queue)
        if (file.BlockPosition(buffer->Number()) < plan.OldSize) numbers.push_back(buffer->Number());
      std::sort(numbers.begin(), numbers.end());
      const int64_t blockSize = file.IOBlockSize();
      for (size_t first = 0; first < numbers.size();) {
        size_t last = first;
        while (last + 1 < numbers.size() && numbers[last + 1] == numbers[last] + 1) ++last;
        const int64_t position = file.BlockPosition(numbers[first]);
        JournalRange(Journal, file, plan.Ordinal, plan.OldSize, position,
                     static_cast<int64_t>(last - first + 1) * blockSize);
        first = last + 1;
      }
    }
  }
  Journal.Finish(true);
}

void TJournaledCommit::WriteTables() {
  // The marks first: from here on a reader of any of the tables knows.
  for (TPart& part : FParts) part.Data->WriteCommitHeader(true);
  // Within a table what is pointed to goes first (BLOB blocks, records, index
  // pages), though the journal makes the order matter no more for a kill.
  for (TPart& part : FParts) {
    if (TFilePlan& blob = part.Files[1]; blob.File != nullptr) {
      blob.File->FlushBuffers();
      if (blob.Header) blob.File->WriteHeader(true);
    }
    part.Data->FlushBuffers();
    if (part.Files[0].Definitions) part.Table->WriteFieldDefinitions(false);
    if (TFilePlan& index = part.Files[2]; index.File != nullptr) {
      index.File->FlushBuffers();
      if (index.Header) index.File->WriteHeader(true);
      if (index.Definitions) part.Table->WriteIndexDefinitions(false);
    }
  }
  // The files' flushes depend on nothing but the journal's, done before: they
  // go to the disk together.
  TSmallArray<TEngineFile*, kFewFlushes> written(FParts.size() * std::extent_v<decltype(TPart::Files)>);
  for (TPart& part : FParts)
    for (TFilePlan& plan : part.Files)
      if (plan.File != nullptr && (plan.Header || plan.Definitions || !plan.Queue.empty()))
        written.Add(plan.File);
  TEngineFile::FlushTogether(written.Data(), written.Count());
}

bool TJournaledCommit::PutBack(TJournalWriter& Journal) noexcept {
  try {
    TJournalContent content;
    if (content.Load(Journal.Handle()) == TJournalLoad::Loaded) {
      RestoreFromJournal(
          content,
          [this](size_t Table, size_t File) -> TEngineFile* {
            size_t seen = 0;
            for (TFilePlan& plan : FParts[Table].Files) {
              if (plan.File == nullptr || !plan.Journaled) continue;
              if (seen++ == File) return plan.File;
            }
            return nullptr;
          },
          true, true);
      Journal.Commit(FDurable);
      return true;
    }
  } catch (...) {
  }
  // The journal and the marks stay for the next process (or the next commit
  // of this one) to put the tables back.
  Journal.Abandon();
  return false;
}

void TJournaledCommit::RestoreMemory() noexcept {
  for (TPart& part : FParts) {
    part.Data->RestoreCommitState(part.DataState);
    if (part.Index != nullptr) part.Index->RestoreCommitState(part.IndexState);
    if (part.Blob != nullptr) part.Blob->RestoreCommitState(part.BlobState);
    for (TFilePlan& plan : part.Files)
      if (plan.File != nullptr) plan.File->Requeue(plan.Queue);
  }
}

void TJournaledCommit::Run() {
  std::vector<TPart> all = std::move(FParts);
  FParts.clear();
  for (TPart& part : all)
    if (Plan(part)) FParts.push_back(part);
  if (!FParts.empty()) {
    TJournaledTable& first = *FParts.front().Table;
    const TJournalSite site = first.JournalSite();
    TJournalWriter journal(first.LockEngine(), site.Folder, first.LockErrorContext(), site.Kept);
    {
      TUndoOnError discard([&] {
        journal.Discard();
        RestoreMemory();
      });
      WriteJournal(journal);
      discard.Done();
    }
    TUndoOnError putBack([&] {
      const bool wholeAgain = PutBack(journal);
      RestoreMemory();
      if (!wholeAgain)
        for (TPart& part : FParts) part.Data->SetJournalMarked();
    });
    WriteTables();
    // A commit of several tables always puts its commit point on disk before
    // any mark goes and before anyone else may write the tables: a power cut
    // that kept a later header of one table but lost the journal's void mark
    // would have the journal put back the others alone.
    journal.Commit(FDurable || FParts.size() > 1);
    putBack.Done();
    // The commit has taken effect. A mark that cannot be taken away now stays
    // in memory too, and the next commit of the table takes it away.
    for (TPart& part : FParts) {
      try {
        part.Data->WriteCommitHeader(false);
      } catch (...) {
      }
    }
  }
  for (TPart& part : all) {
    if (!part.AdjustBuffers) continue;
    const TJournalSite site = part.Table->JournalSite();
    for (TBufferedFile* file : {static_cast<TBufferedFile*>(site.Data), static_cast<TBufferedFile*>(site.Blob),
                                static_cast<TBufferedFile*>(site.Index)})
      if (file != nullptr) file->AdjustBuffers();
  }
}

}  // namespace kelvor
