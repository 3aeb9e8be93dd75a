// The layouts of the cursor replies that carry a table's definitions or its
// records, written down once: the server packs each with the function the
// remote cursor reads it with.
//
// The record replies hold the cursor information (cursorwire.h) in their
// middle. A reader hands it to the caller's routine where it stands (the
// remote cursor takes its position over from it before the records are
// read); records go into buffers of the cursor's record size. Fixed records
// (headers, definitions) travel in their own sizes and are read back exactly
// (KELVOR_UNCOMPRESS otherwise).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "foundation/engine/errors.h"
#include "foundation/protocol/cursorwire.h"
#include "foundation/protocol/wirestream.h"
#include "foundation/tables/blobfile.h"
#include "foundation/tables/datafile.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {

// Reads the cursor information of a reply from where Reader stands.
using TReadCursorInfo = std::function<void(TParamReader& Reader)>;

// The reply to the request for a closed table's data header (the request
// is the cursor's handle and the table's name):
//   data header  TDataHeader, 512 bytes
//   password     text, always empty
struct TWireDataHeader {
  static void Pack(TParamWriter& Writer, const TDataHeader& Header);
  // The header is read exactly; a password an older server sends is dropped.
  static TDataHeader Read(TParamReader& Reader);
};

// The table's definitions, at the head of the reply to an open (and of a
// statement's live result) when no other cursor of the client has the table
// open:
//   read-only          1 byte: nothing may be changed through the cursor
//                      (the table's or the user's rights)
//   marked read-only   1 byte
//   data header        TDataHeader, 512 bytes
//   password           text, always empty; to peers from wireversion::TablePassword
//   fields             one TFieldDefinition (768 bytes) per field of the
//                      data header's field count
//   index header       TIndexHeader, 512 bytes
//   index definitions  one TIndexDefinition (768 bytes) per slot from 0 to
//                      the index count, at most to the slot before the
//                      full-text index's
//   full-text index    TIndexDefinition of slot kTextIndexSlot
//   BLOB header        TBlobHeader, 512 bytes
struct TWireTableInfo {
  bool ReadOnly = false;
  bool MarkedReadOnly = false;
  TDataHeader DataHeader{};
  std::vector<TFieldDefinition> Fields{};
  TIndexHeader IndexHeader{};
  // Slots 0 to IndexSlots(IndexHeader) - 1.
  std::vector<TIndexDefinition> Indexes{};
  TIndexDefinition TextIndex{};
  TBlobHeader BlobHeader{};

  // The index slots the layout carries for a header's index count.
  static int32_t IndexSlots(const TIndexHeader& Header);

  void Pack(TParamWriter& Writer, int64_t PeerVersion) const;
  // Read in two steps, so that the reader can check the fields against the
  // data header before it takes anything more: the flags, the data header
  // and the fields; a field count above KELVOR_MAX_FIELDS is
  // KELVOR_HEADERCORRUPT with Corrupt's context, refused before anything is
  // made for it.
  static TWireTableInfo ReadHead(TParamReader& Reader, int64_t PeerVersion, const TErrorContext& Corrupt);
  // Then the index header, the index definitions and the BLOB header.
  void ReadTail(TParamReader& Reader);
};

// The reply to adding a filter:
//   handle          int32
//   optimize level  1 byte, expression filters only
// and to dropping, activating or deactivating one (after the position and
// the filter's handle, int32):
//   execution time  double, seconds: activation only, to peers from
//                   wireversion::FilterExecutionTime
//   cursor info
struct TWireFilterReply {
  struct TAdded {
    int32_t Handle = 0;
    // The filter's optimize level: 0 none (a callback filter's), 1 partial,
    // 2 full; a reply with another is refused (KELVOR_UNCOMPRESS).
    uint8_t OptimizeLevel = 0;
    static constexpr uint8_t kHighestLevel = 2;
  };
  static void PackAdded(TParamWriter& Writer, uint16_t Code, int32_t Handle, uint8_t OptimizeLevel);
  static TAdded ReadAdded(TParamReader& Reader, uint16_t Code);
  static void PackChanged(TParamWriter& Writer, uint16_t Code, int64_t ClientVersion, double ExecutionTime,
                          const TWireCursorInfo& Info, std::span<const uint8_t> Bookmark);
  // The execution time, when it was sent.
  static std::optional<double> ReadChanged(TParamReader& Reader, uint16_t Code, int64_t ServerVersion,
                            const TReadCursorInfo& ReadInfo);
};

// A record read: one of the reply to reading records one at a time (get
// next, get prior; the reply holds up to the count asked for and ends after
// the first group whose result is not 0), and the reply to reading the
// current record and to cloning it:
//   result       uint16: 0, or the error the read ended with
//   cursor info  where the cursor stands after the read
//   record       the record size
// A clone's reply goes on, when its result is 0, with each BLOB field's
// value in field order (TWireClonedBlob).
struct TWireRecordGroup {
  static void Pack(TParamWriter& Writer, uint16_t Result, const TWireCursorInfo& Info,
                   std::span<const uint8_t> Bookmark, std::span<const uint8_t> Record);
  // The result; the record is read exactly into Record.
  static uint16_t Read(TParamReader& Reader, const TReadCursorInfo& ReadInfo, std::span<uint8_t> Record);
};

// A BLOB value of a cloned record:
//   size   int32
//   bytes  when the size is not 0, as one more value
struct TWireClonedBlob {
  static void Pack(TParamWriter& Writer, std::span<const uint8_t> Bytes);
  // A negative size, or bytes of another size than stated, is KELVOR_UNCOMPRESS.
  static std::vector<uint8_t> Read(TParamReader& Reader);
};

// Reading the current record (after the position):
//   record   the record size (the server reads into it)
//   lock     1 byte: the record is locked as it is read
struct TWireCurrentRecord {
  bool LockIt = false;

  void Pack(TParamWriter& Writer, std::span<const uint8_t> Record) const;
  static TWireCurrentRecord Read(TParamReader& Reader, std::span<uint8_t> Record);
};

// The reply to reading a block of records (first, next, prior, last,
// absolute, from a bookmark):
//   result       uint16
//   cursor info
//   count        int32: the records delivered
//   records      count records of the record size, as one value
//   bookmarks    count bookmarks of the bookmark size, as one value
struct TWireRecordBlock {
  uint16_t Result = 0;
  int32_t Count = 0;

  static void Pack(TParamWriter& Writer, uint16_t Result, const TWireCursorInfo& Info,
                   std::span<const uint8_t> Bookmark, int32_t Count, std::span<const uint8_t> Records,
                   std::span<const uint8_t> Bookmarks);
  // Records and Bookmarks have room for MaxCount records of RecordSize and
  // bookmarks of BookmarkSize bytes. A count outside 0 to MaxCount, or
  // records or bookmarks of another size than the count's, is
  // KELVOR_UNCOMPRESS.
  static TWireRecordBlock Read(TParamReader& Reader, const TReadCursorInfo& ReadInfo, int32_t MaxCount,
                               uint8_t* Records, size_t RecordSize, uint8_t* Bookmarks, size_t BookmarkSize);
};

// The reply to a search (find, locate) and to moving to a bookmark:
//   found        1 byte
//   cursor info
//   record       the record size, when the search asked for it
struct TWireSearchResult {
  // Record: the record found, or empty when none was asked for.
  static void Pack(TParamWriter& Writer, bool Found, const TWireCursorInfo& Info, std::span<const uint8_t> Bookmark,
                   std::span<const uint8_t> Record);
  // Whether the search found its record. Record: the record size when the
  // search asked for it, else empty; it is read exactly.
  static bool Read(TParamReader& Reader, const TReadCursorInfo& ReadInfo, std::span<uint8_t> Record);
};

}  // namespace kelvor
