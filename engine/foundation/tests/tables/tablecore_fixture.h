// A shared table for the tests of its buffer, change-detection and
// transaction logic: its "data" and BLOB files are both BLOB-file kinds (a
// block file with a stamped header), its locks are real lock-file and
// data-file locks in a folder. Used by the tests and by their helper process.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/engine/dataengine.h"
#include "foundation/tables/blobfile.h"
#include "foundation/tables/lockfile.h"
#include "foundation/tables/tablecore.h"

namespace kelvor::testing {

// One object plays both roles: the table core asks it for buffers and table state, and both block
// files and the lock classes call back into it for settings. All members are public, so a test can
// reach the files, the locks and the flags directly.
class TCoreTable final : public TTableCore, public TBlobFileTable {
 public:
  TCoreTable(TDataEngine& Engine, const std::string& Folder)
      : FEngine(Engine), FData(Engine, *this), FBlob(Engine, *this), FDirectoryLocks(Engine, nullptr, Folder, false, "DB") {
    // The name is appended as is, so Folder must end with a separator: "tmp/" gives "tmp/t.dat",
    // while "tmp" would give "tmpt.dat".
    FData.SetFileName(Folder + "t.dat");
    FBlob.SetFileName(Folder + "t.blb");
    FDirectoryLocks.Open([](std::vector<AnsiString>& List) { List = {"T"}; });
    // The address of the returned entry is kept, and DataTableLocks() hands it out from here on.
    FEntry = &FDirectoryLocks.AddDataTable("T");
  }
  ~TCoreTable() override {
    FData.CloseFile();
    FBlob.CloseFile();
  }

  // Starts both files from nothing. Either this or Open() must run before ByteLocks() returns
  // anything but null.
  void Create() {
    for (TBlobFile* file : {&FData, &FBlob}) {
      file->CreateFile();
      file->WriteHeader(true);
      file->InitializeBuffers();
    }
    // The byte locks are bound to the data file alone; the BLOB file gets no lock object of its
    // own.
    FFileLocks = std::make_unique<TDataFileLocks>(FData, TLockLayout(FEngine));
  }
  void Open() {
    FData.OpenFile();
    FBlob.OpenFile();
    FFileLocks = std::make_unique<TDataFileLocks>(FData, TLockLayout(FEngine));
  }

  // Puts Text into block Number of File (appending when it is the next one).
  void PutText(TBlobFile& File, int32_t Number, const std::string& Text) {
    THeldBlock<TBlock> block;
    // With 3 blocks in use, Number 4 appends, and any other number, 6 included, goes to GetBlock
    // as an existing block.
    const bool got = Number == File.IOBlocksUsed() + 1 ? File.NewBlock(nullptr, block)
                                                       : File.GetBlock(nullptr, Number, false, block);
    // Without a cursor the cache is never dropped on the way.
    if (!got) throw std::logic_error("block " + std::to_string(Number) + " not got");
    block->PutBlockData(0, static_cast<int32_t>(Text.size()), Text.data());
    block.Release();
  }
  std::string GetText(TBlobFile& File, int32_t Number) {
    THeldBlock<TBlock> block;
    // Unlike PutText, a failed fetch is an ordinary result here, returned as marker text that a
    // test can compare against.
    if (!File.GetBlock(nullptr, Number, false, block)) return "(changed)";
    // The string is sized first because GetBlockData copies straight into its storage.
    std::string text(block->Length(), '\0');
    block->GetBlockData(0, block->Length(), text.data());
    block.Release();
    return text;
  }

  // ---- TTableCore ----
  TBufferedFile* DataCache() override { return FData.IsOpen() ? &FData : nullptr; }
  TBufferedFile* IndexCache() override { return nullptr; }
  TBufferedFile* BlobCache() override { return FBlob.IsOpen() ? &FBlob : nullptr; }
  bool WriteFieldDefinitions(bool) override { return false; }
  bool WriteIndexDefinitions(bool) override { return false; }
  void ReadIndexDefinitions() override {}
  bool TableReadOnly() const override { return FReadOnly; }
  bool TableExclusive() const override { return false; }
  bool RestrictedTransaction() const override { return FRestricted; }
  bool SessionForceBufferFlush() const override { return false; }

  // ---- TTableLockSite ----
  TDataEngine& LockEngine() const override { return FEngine; }
  // Both bases ask this question. The qualified call picks the core's answer; an unqualified one
  // would call this override again without end.
  bool InTransaction() const override { return TTableCore::InTransaction(); }
  TDataFileLocks* ByteLocks() override { return FFileLocks.get(); }
  TDataTableLocks* DataTableLocks() const override { return FEntry; }
  uint8_t LockRetries() const override { return 0; }
  uint16_t LockWait() const override { return 1; }
  bool StrictChangeDetection() const override { return false; }
  TErrorContext LockErrorContext() const override { return TErrorContext().WithTable("T").WithDatabase("DB"); }

  // ---- TBlobFileTable ----
  AnsiString ProperTableName() const override { return "T"; }
  AnsiString ProperDataDirectoryName() const override { return "DB"; }
  bool WrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo(bool Value) override { FWrittenTo = Value; }
  bool ForceBufferFlush() const override { return false; }
  int32_t BlobBlockSize() const override { return 512; }
  bool Encrypted() const override { return false; }
  TCipherState& PasswordCipher() override { return FNoCipher; }
  TRepairLog* RepairLog(TDataCursor*) override { return nullptr; }

  TDataEngine& FEngine;
  TBlobFile FData;
  TBlobFile FBlob;
  TDataDirectoryLocks FDirectoryLocks;
  TDataTableLocks* FEntry = nullptr;
  // Declared after FData, so it is destroyed first and its reference to that file never dangles.
  std::unique_ptr<TDataFileLocks> FFileLocks;
  TCipherState FNoCipher;
  // This flag and FRestricted are read afresh on each query, so a test may flip them between
  // calls.
  bool FReadOnly = false;
  bool FRestricted = false;
  bool FWrittenTo = false;
};

}  // namespace kelvor::testing
