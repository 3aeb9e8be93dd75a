// The active index: choosing it, its keys, and the B-tree operations that
// need more than one of the tree's parts.
#include <cassert>
#include <utility>

#include "cursor/btree/treeverify.h"
#include "cursor/facade/localcursor.h"
#include "cursor/keys/keybuilder.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"
#include "foundation/text/textlib.h"

namespace kelvor {

void TLocalCursor::LoadKeyDefinition() {
  // Whatever made the active key load again (another index, a changed
  // definition) may have changed the other slots too.
  DropUpkeepKeys();
  if (FIndexPos >= kIndexSlotCount || FDataTable == nullptr) {
    FKey.Clear(FIndexPos);
    return;
  }
  LoadSlotKey(FIndexPos, FKey);
}

void TLocalCursor::LoadSlotKey(uint8_t Slot, TKeyDefinition& Key) {
  Key.Load(
      Slot, std::as_const(FDataTable->IndexFile()).GetIndexDefinition(Slot), FLocaleID,
      [this](uint16_t FieldNum) { return GetPhysicalFieldDefinition(FieldNum); },
      [this] { FAccess.RaiseIndexCorrupt(); });
}

void TLocalCursor::SwitchIndexPos(uint8_t Value) {
  if (Value == FIndexPos) return;
  FIndexPos = Value;
  // A slot whose definition did not load is not the active one: switching
  // to it again loads it again (and raises again) instead of keeping a key
  // that was never built.
  TUndoOnError unchosen([this] {
    FIndexPos = kNoIndexChosen;
    FKey.Clear(kNoIndexChosen);
  });
  LoadKeyDefinition();
  unchosen.Done();
  // Physical order walks the bitmap of the records to visit.
  if (Value == kNoIndexSlot) FFilter.InEffect = true;
}

void TLocalCursor::SetIndexPos(uint8_t Value) {
  if (Value == FIndexPos) return;
  if (Value >= kIndexSlotCount && Value != kNoIndexSlot) FAccess.RaiseIndexCorrupt();
  TReadScope read(*this);
  ClearRange();
  SwitchIndexPos(Value);
  UpdateFiltersInEffect();
  RebuildRangeAndFiltersForView();
  RepositionCurrentRecord();
}

void TLocalCursor::SetIndexName(const AnsiString& Value) {
  if (FDataTable == nullptr) return;
  if (!IsPhysicalNavigation() && CompareTextAnsi(Value, FKey.IndexName) == 0) return;
  const TIndexFile& file = FDataTable->IndexFile();
  for (int32_t slot = 0; slot <= file.IndexCount(); ++slot) {
    if (CompareTextAnsi(file.GetIndexDefinition(static_cast<uint8_t>(slot)).IndexName.View(), Value) == 0) {
      SetIndexPos(static_cast<uint8_t>(slot));
      return;
    }
  }
  FDataDirectory.DataEngine().RaiseError(KELVOR_INVALIDINDEXNAME,
                                         TErrorContext(ErrorContext()).WithIndex(Value));
}

int32_t TLocalCursor::IndexCount() const {
  return FDataTable != nullptr ? FDataTable->IndexFile().IndexCount() : 0;
}

void TLocalCursor::SetIndexCount(int32_t Value) {
  if (FDataTable != nullptr) FDataTable->IndexFile().SetIndexCount(static_cast<uint8_t>(Value));
}

bool TLocalCursor::AutoPrimaryIndex() const {
  return FDataTable != nullptr && FDataTable->IndexFile().AutoPrimaryIndex();
}

bool TLocalCursor::IndexIsUnique(uint8_t Slot) const {
  return FDataTable != nullptr &&
         std::as_const(FDataTable->IndexFile()).GetIndexDefinition(Slot).KeyUnique != 0;
}

void TLocalCursor::GetKeyValues(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) const {
  BuildRecordKey(FKey, RecordBuffer, PhysicalRecordSize(), KeyBuffer);
}

const uint8_t* TLocalCursor::CurrentKey() const {
  const TPage* page = FPosition.CurrentPage.get();
  if (page == nullptr || FPosition.CurKeyCounter < 1 || FPosition.CurKeyCounter > page->NumberOfKeys()) return nullptr;
  return page->GetKey(FPosition.CurKeyCounter);
}

bool TLocalCursor::VerifyIndexPage(int32_t PageNumber, const uint8_t* FirstKey, int64_t ExpectedCount) {
  TTreeVerifier verifier(FTree);
  return verifier.VerifyIndexPage(PageNumber, FirstKey, ExpectedCount);
}

void TLocalCursor::RaiseKeyViolation(const TKeyDefinition& Key) const {
  const AnsiString name = Key.IndexName.empty() ? AnsiString("Primary") : Key.IndexName;
  FDataDirectory.DataEngine().RaiseError(KELVOR_KEYVIOL, TErrorContext(ErrorContext()).WithIndex(name));
}

void TLocalCursor::ChangeIndexKey(const uint8_t* OldKey, const uint8_t* NewKey, int32_t RecordNumber) {
  AssertMayChangeTree();
  ReplaceTreeKey(FMoves.Search(), FRemover, FInserter, OldKey, NewKey, RecordNumber);
}

bool TLocalCursor::FindFilterKey(const uint8_t* Key, int32_t& Position) const {
  return FFilter.Keys.Find(
      Key, [this](const uint8_t* Entry, const uint8_t* Sought) { return FComparer.CompareKeys(Entry, Sought); },
      Position);
}

void TLocalCursor::CreateDefaultIndexes() {
  TIndexFile& file = FDataTable->IndexFile();
  TIndexDefinition primary{};
  MakeAutoPrimaryIndex(primary);
  file.SetIndexDefinition(kPrimaryIndexSlot, primary);
  TIndexDefinition text{};
  MakeEmptyTextIndex(text);
  file.SetIndexDefinition(kTextIndexSlot, text);
  // The primary index on the record IDs, rebuilt from the live records.
  BuildIndexKeys();
  FDataTable->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
  SynchLastUpdateStamps();
}

}  // namespace kelvor
