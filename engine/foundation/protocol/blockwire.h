// The layouts of the requests that change or refresh blocks of records, and
// of their replies, written down once: the remote cursor packs a request
// with the function the server reads it with, and reads the reply with the
// one the server packs it with.
//
// Like every cursor request these begin with the cursor's handle; the
// layouts here are what follows it. Records travel in the cursor's record
// size and bookmarks in the active index's bookmark size, exactly.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/protocol/cursorwire.h"
#include "foundation/protocol/replywire.h"
#include "foundation/protocol/wirestream.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

// Refreshing or deleting a block of records:
//   count       int32
//   records     count records, as one value
//   bookmarks   count bookmarks, as one value
// and the replies:
//   refresh     cursor info, the records, the bookmarks
//   delete      cursor info, the count deleted (int32), the records with
//               each one's status
struct TWireRecordsBlock {
  static void Pack(TParamWriter& Writer, int32_t Count, std::span<const uint8_t> Records,
                   std::span<const uint8_t> Bookmarks);
  // The count; the records and bookmarks into Records and Bookmarks. A count
  // outside 0 to MaxCount is KELVOR_REMOTEINVREQUEST; records or bookmarks
  // the bytes left cannot hold (checked before room is made for them), or of
  // another size than the count's, are KELVOR_UNCOMPRESS.
  static int32_t Read(TParamReader& Reader, int32_t MaxCount, size_t RecordSize, size_t BookmarkSize,
                      std::vector<uint8_t>& Records, std::vector<uint8_t>& Bookmarks);

  // Deleted: the delete's count (not sent for a refresh).
  static void PackReply(TParamWriter& Writer, uint16_t Code, const TWireCursorInfo& Info,
                        std::span<const uint8_t> Bookmark, int32_t Deleted, std::span<const uint8_t> Records,
                        std::span<const uint8_t> Bookmarks);
  // The delete's count (0 for a refresh); the records and bookmarks are read
  // exactly into theirs (the bookmarks only for a refresh).
  static int32_t ReadReply(TParamReader& Reader, uint16_t Code, const TReadCursorInfo& ReadInfo,
                           std::span<uint8_t> Records, std::span<uint8_t> Bookmarks);
};

// Adding or updating records from one record and field values:
//   record      the record size
//   bookmark    the bookmark size
//   values      one per logical field in order, as far as the caller gave
//               them (the request ends with the last):
//     BLOB field   9 bytes: not-null 1 byte, size int32, 4 bytes zero;
//                  then the value's bytes as one more value
//     other field  1 + the field's size: not-null 1 byte, the value (zero
//                  when null)
// and the reply:
//   cursor info, the count changed (int32), the record, its bookmark
struct TWireChangeBlock {
  static void PackHead(TParamWriter& Writer, std::span<const uint8_t> Record, std::span<const uint8_t> Bookmark);
  static void ReadHead(TParamReader& Reader, std::span<uint8_t> Record, std::span<uint8_t> Bookmark);
  // Data: a BLOB's whole value, or the field's size of bytes.
  static void PackValue(TParamWriter& Writer, const TFieldDefinition& Field, bool IsNull,
                        std::span<const uint8_t> Data);
  // A BLOB's bytes of another size than its entry states is
  // KELVOR_REMOTEINVREQUEST; an entry of another size, KELVOR_UNCOMPRESS.
  static void ReadValue(TParamReader& Reader, const TFieldDefinition& Field, bool& IsNull,
                        std::vector<uint8_t>& Data);

  static void PackReply(TParamWriter& Writer, const TWireCursorInfo& Info, std::span<const uint8_t> InfoBookmark,
                        int32_t Count, std::span<const uint8_t> Record, std::span<const uint8_t> Bookmark);
  // The count changed; the record and bookmark are read exactly.
  static int32_t ReadReply(TParamReader& Reader, const TReadCursorInfo& ReadInfo, std::span<uint8_t> Record,
                           std::span<uint8_t> Bookmark);
};

}  // namespace kelvor
