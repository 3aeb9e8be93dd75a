// What one attempt at a record change has done to the table so far, step by
// step, so that a failure can take it back: index keys added, replaced or
// removed, the record slot taken, written over or freed, the record count
// moved, and the full-text words. The cursor notes each step once it has
// succeeded and, when the change fails before its write is complete, undoes
// them in reverse order (TDataCursor's record changes).
//
// The steps are plain data; applying them needs the cursor.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cursor/base/keybuffer.h"

namespace kelvor {

struct TKeyStep {
  enum TKind : uint8_t { ksAdded, ksChanged, ksRemoved };
  TKind Kind;
  uint8_t Slot;
  int32_t RecordNumber;
  // The key added or removed (the old key of a change) and the new key of a
  // change, as KeySize bytes in the steps' key store.
  size_t KeyOffset;
  size_t NewKeyOffset;
  uint16_t KeySize;
};

struct TRecordStep {
  enum TKind : uint8_t { rsNone, rsTaken, rsWritten, rsFreed };
  TKind Kind = rsNone;
  int32_t RecordNumber = 0;
  // The slot's bytes before the change (taken, written over or freed).
  std::vector<uint8_t> Before;
};

struct TTextStep {
  enum TKind : uint8_t { tsNone, tsAdded, tsUpdated, tsRemoved };
  TKind Kind = tsNone;
  std::vector<uint8_t> NewRecord;
  std::vector<uint8_t> OldRecord;
};

// One object serves every change of a cursor: Clear keeps the memory.
class TChangeSteps {
 public:
  void Clear() {
    FKeys.clear();
    FKeyBytes.clear();
    FRecord.Kind = TRecordStep::rsNone;
    FRecord.RecordNumber = 0;
    FText.Kind = TTextStep::tsNone;
    FCountDelta = 0;
  }

  void KeyAdded(uint8_t Slot, const uint8_t* Key, uint16_t KeySize, int32_t RecordNumber) {
    Push(TKeyStep::ksAdded, Slot, RecordNumber, Key, nullptr, KeySize);
  }
  void KeyChanged(uint8_t Slot, const uint8_t* OldKey, const uint8_t* NewKey, uint16_t KeySize,
                  int32_t RecordNumber) {
    Push(TKeyStep::ksChanged, Slot, RecordNumber, OldKey, NewKey, KeySize);
  }
  void KeyRemoved(uint8_t Slot, const uint8_t* Key, uint16_t KeySize, int32_t RecordNumber) {
    Push(TKeyStep::ksRemoved, Slot, RecordNumber, Key, nullptr, KeySize);
  }
  void RecordTaken(int32_t Number, const uint8_t* Before, size_t Size) {
    NoteRecord(TRecordStep::rsTaken, Number, Before, Size);
  }
  void RecordWritten(int32_t Number, const uint8_t* Before, size_t Size) {
    NoteRecord(TRecordStep::rsWritten, Number, Before, Size);
  }
  void RecordFreed(int32_t Number, const uint8_t* Before, size_t Size) {
    NoteRecord(TRecordStep::rsFreed, Number, Before, Size);
  }
  void CountMoved(int32_t Delta) { FCountDelta += Delta; }
  void TextWords(TTextStep::TKind Kind, const uint8_t* NewRecord, const uint8_t* OldRecord, size_t Size) {
    FText.Kind = Kind;
    if (NewRecord != nullptr) FText.NewRecord.assign(NewRecord, NewRecord + Size);
    if (OldRecord != nullptr) FText.OldRecord.assign(OldRecord, OldRecord + Size);
  }

  bool Empty() const {
    return FKeys.empty() && FRecord.Kind == TRecordStep::rsNone && FText.Kind == TTextStep::tsNone &&
           FCountDelta == 0;
  }
  const std::vector<TKeyStep>& Keys() const { return FKeys; }
  // A key of a step into Key (zeros after its size).
  void KeyOf(const TKeyStep& Step, bool NewKey, TKeyBuffer& Key) const {
    Key.fill(0);
    const size_t offset = NewKey ? Step.NewKeyOffset : Step.KeyOffset;
    std::copy_n(FKeyBytes.begin() + static_cast<std::ptrdiff_t>(offset), Step.KeySize, Key.begin());
  }
  const TRecordStep& Record() const { return FRecord; }
  const TTextStep& Text() const { return FText; }
  int32_t CountDelta() const { return FCountDelta; }

 private:
  void Push(TKeyStep::TKind Kind, uint8_t Slot, int32_t RecordNumber, const uint8_t* Key, const uint8_t* NewKey,
            uint16_t KeySize) {
    TKeyStep step{Kind, Slot, RecordNumber, Store(Key, KeySize), 0, KeySize};
    if (NewKey != nullptr) step.NewKeyOffset = Store(NewKey, KeySize);
    FKeys.push_back(step);
  }
  size_t Store(const uint8_t* Key, uint16_t KeySize) {
    const size_t offset = FKeyBytes.size();
    FKeyBytes.insert(FKeyBytes.end(), Key, Key + KeySize);
    return offset;
  }
  void NoteRecord(TRecordStep::TKind Kind, int32_t Number, const uint8_t* Before, size_t Size) {
    FRecord.Kind = Kind;
    FRecord.RecordNumber = Number;
    FRecord.Before.assign(Before, Before + Size);
  }

  std::vector<TKeyStep> FKeys;
  std::vector<uint8_t> FKeyBytes;
  TRecordStep FRecord;
  TTextStep FText;
  int32_t FCountDelta = 0;
};

}  // namespace kelvor
