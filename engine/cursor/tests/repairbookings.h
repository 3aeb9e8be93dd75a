// The table the verify and repair tests damage, and the insert their helper
// program (repair_helper) makes: bookings with a number, a text-indexed name,
// a unique code, an auto-increment counter and a memo.
#pragma once

#include <cstdint>
#include <string>

#include "tablewriter.h"

namespace kelvor::testing {

enum : uint16_t { bNr = 1, bName, bCode, bCounter, bMemo };
// Slot 0 the automatic primary index on the record ID, 1 the unique Code,
// 2 the non-unique Name; slot 31 the full-text index over Name.
inline constexpr uint8_t kCodeSlot = 1;
inline constexpr uint8_t kNameSlot = 2;

// Appends a booking through the cursor's insert (the memo only when not empty).
inline void AddBooking(TLocalCursor& Cursor, int32_t Nr, const std::string& Name, int32_t Code,
                       const std::string& Memo) {
  TRecordImage image(Cursor);
  image.SetInteger(bNr, Nr).SetString(bName, Name).SetInteger(bCode, Code);
  if (!Memo.empty()) {
    int32_t size = 0;
    Cursor.OpenBlob(bMemo, image.Data(), bmReadWrite, size, {.UsePhysicalFields = true});
    Cursor.PutBlob(bMemo, image.Data(), 0, Memo.data(), static_cast<int32_t>(Memo.size()), true);
  }
  Cursor.AppendRecord(image.Data());
  Cursor.FreeAllBlobs(true);
}

}  // namespace kelvor::testing
