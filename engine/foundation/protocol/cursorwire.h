// The layouts of the cursor requests and of the cursor information their
// replies end with, written down once: a remote cursor packs a request with
// the same function the server reads it with, and the server packs the
// cursor information the remote cursor reads back.
//
// Every cursor request begins with the cursor's handle (int32), which the
// server resolves first: the layouts here are what follows it. Bookmarks
// travel in the active index's bookmark size, which both sides know from the
// cursor; a reader is given a buffer of that size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/protocol/wirestream.h"

namespace kelvor {

// Where the server's cursor stands after a request and what its table counts
// now; it ends the reply of every request that moves or changes records.
//   record number           int32   within the active index, range and filters
//   physical record number  int32
//   record count            int32   the cursor's
//   physical records used   int32   the table's
//   last auto-increment     int32
//   last updated            double  date-time
//   total record count      int32   the table's
//   bookmark                the active index's bookmark size
//   BOF                     1 byte
//   EOF                     1 byte
struct TWireCursorInfo {
  // The values it takes in a reply (a reader that steps over it counts them).
  static constexpr int kValues = 10;

  int32_t RecordNumber = 0;
  int32_t PhysicalRecordNumber = 0;
  int32_t RecordCount = 0;
  int32_t PhysicalRecordsUsed = 0;
  int32_t LastAutoIncID = 0;
  double LastUpdated = 0;
  int32_t TotalRecordCount = 0;
  bool IsBOF = false;
  bool IsEOF = false;

  void Pack(TParamWriter& Writer, std::span<const uint8_t> Bookmark) const;
  // The bookmark goes into Bookmark; a shorter one leaves the rest as it is.
  static TWireCursorInfo Read(TParamReader& Reader, std::span<uint8_t> Bookmark);
};

// The position the client's cursor stands at, sent by the requests that
// depend on it (the server's cursor returns to it before it works):
//   bookmark  the active index's bookmark size
//   BOF       1 byte
//   EOF       1 byte
struct TWirePosition {
  bool IsBOF = false;
  bool IsEOF = false;

  void Pack(TParamWriter& Writer, std::span<const uint8_t> Bookmark) const;
  static TWirePosition Read(TParamReader& Reader, std::span<uint8_t> Bookmark);
};

// Opening a cursor on a table of its database:
//   table name  text
//   exclusive   1 byte
//   read-only   1 byte
struct TWireOpenCursor {
  AnsiString TableName{};
  bool Exclusive = false;
  bool ReadOnly = false;

  void Pack(TParamWriter& Writer) const;
  static TWireOpenCursor Read(TParamReader& Reader);
};

// Moving a cursor to a bookmark:
//   bookmark                  the active index's bookmark size
//   near set                  1 byte: the nearest record when it is gone
//   suppress change detection 1 byte
struct TWireSetToBookmark {
  bool NearSet = false;
  bool SuppressChangeDetection = false;

  void Pack(TParamWriter& Writer, std::span<const uint8_t> Bookmark) const;
  static TWireSetToBookmark Read(TParamReader& Reader, std::span<uint8_t> Bookmark);
};

// Reading a block of records; which values come depends on the request code:
//   offset          int32        absolute and bookmark blocks
//   bookmark        exactly the bookmark size   bookmark blocks
//   reset position  1 byte       bookmark blocks
//   count           int32        the records asked for
struct TWireReadBlock {
  int32_t Offset = 0;
  bool ResetPosition = false;
  int32_t Count = 0;

  void Pack(TParamWriter& Writer, uint16_t Code, std::span<const uint8_t> Bookmark) const;
  static TWireReadBlock Read(TParamReader& Reader, uint16_t Code, std::span<uint8_t> Bookmark);
};

// The BLOB values a client sends with a record it appends or modifies (after
// the record's flags):
//   count             int32
//   per value         handle int32 (the record's BLOB field holds its
//                     negative), engine-allocated 1 byte, size int32, and
//                     when the size is not 0 the bytes as one more value
struct TWireBlobValue {
  // An entry is at least its handle, flag and size with their lengths.
  static constexpr int32_t kMinimumEntryBytes = 21;

  int32_t Handle = 0;
  std::vector<uint8_t> Bytes{};

  static void PackCount(TParamWriter& Writer, int32_t Count);
  static void PackEntry(TParamWriter& Writer, int32_t Handle, bool EngineAllocated, std::span<const uint8_t> Bytes);
  // The list; the engine-allocated flag is dropped (the value is the
  // record's either way). A negative size, or bytes of another size than
  // stated, is KELVOR_REMOTEINVREQUEST.
  static std::vector<TWireBlobValue> ReadList(TParamReader& Reader);
};

}  // namespace kelvor
