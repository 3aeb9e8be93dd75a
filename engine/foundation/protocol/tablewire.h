// The layouts of the cursor requests on whole tables, searches, ranges,
// record changes, indexes, filters and transfers, written down once: a
// remote cursor packs each with the function the server reads it with.
//
// Like every cursor request these begin with the cursor's handle; those that
// depend on where the client stands carry its position next (cursorwire.h).
// The layouts here are what follows. Keys travel in the active index's key
// size and records in the cursor's record size, exactly: a reader is given a
// buffer of that size and refuses another length with KELVOR_UNCOMPRESS.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/protocol/wirestream.h"
#include "foundation/tables/datafile.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {

// Finding a key (after the position):
//   key            the key size
//   field count    int32
//   soft seek      1 byte
//   partial length uint16
//   return record  1 byte: the reply carries the record found
struct TWireFind {
  int32_t FieldCount = 0;
  bool SoftSeek = false;
  uint16_t PartialLength = 0;
  bool ReturnRecord = false;

  void Pack(TParamWriter& Writer, std::span<const uint8_t> Key) const;
  static TWireFind Read(TParamReader& Reader, std::span<uint8_t> Key);
};

// Locating field values (after the position):
//   field count       uint16
//   field numbers     128 uint16, the first field-count ones count
//   values            a record of the record size holding them
//   case-insensitive  1 byte
//   last partial      uint16
//   return record     1 byte
struct TWireLocate {
  static constexpr int32_t kFieldSlots = 128;
  static_assert(kFieldSlots == kMaxKeyFields);

  uint16_t FieldCount = 0;
  std::array<uint16_t, kFieldSlots> Fields{};
  bool CaseInsensitive = false;
  uint16_t LastPartialLength = 0;
  bool ReturnRecord = false;

  void Pack(TParamWriter& Writer, std::span<const uint8_t> Values) const;
  static TWireLocate Read(TParamReader& Reader, std::span<uint8_t> Values);
};

// Setting a range (after the position): each bound a key of the key size
// and the count of its fields (0: the bound is open).
//   begin key, begin field count int32, end key, end field count int32
struct TWireRange {
  int32_t BeginFieldCount = 0;
  int32_t EndFieldCount = 0;

  void Pack(TParamWriter& Writer, std::span<const uint8_t> BeginKey, std::span<const uint8_t> EndKey) const;
  static TWireRange Read(TParamReader& Reader, std::span<uint8_t> BeginKey, std::span<uint8_t> EndKey);
};

// Appending, modifying or deleting a record (after the position):
//   record          the record size
//   unlock          1 byte   modify only
//   refresh filter  1 byte
// then, for an append or a modify, the record's BLOB values (TWireBlobValue).
struct TWireRecordChange {
  bool UnlockIt = false;
  bool RefreshFilter = false;

  void Pack(TParamWriter& Writer, uint16_t Code, std::span<const uint8_t> Record) const;
  static TWireRecordChange Read(TParamReader& Reader, uint16_t Code, std::span<uint8_t> Record);
};

// Adding a primary or secondary index (after the position):
//   definition  TIndexDefinition
//   progress    1 byte
//   data lost   1 byte   from wireversion::IndexDataLost
struct TWireAddIndex {
  TIndexDefinition Definition{};
  bool SendProgress = false;
  bool SendDataLost = false;

  void Pack(TParamWriter& Writer, int64_t ServerVersion) const;
  static TWireAddIndex Read(TParamReader& Reader, int64_t ClientVersion);
};

// Adding a filter:
//   tree size       int32    expression filters only
//   tree            the packed expression tree, as one value
//   free tokens     1 byte   expression filters only (means nothing to the server)
//   use existing    1 byte
//   unused          1 byte   to peers before wireversion::FilterFlagDropped
//   calculate costs 1 byte
struct TWireAddFilter {
  std::vector<uint8_t> Tree{};
  bool UseExisting = false;
  bool CalculateCosts = false;

  // Tree: the packed tree of an expression filter (REQUEST_ADDEXPRFILTER).
  static void Pack(TParamWriter& Writer, uint16_t Code, int64_t ServerVersion, std::span<const uint8_t> Tree,
                   bool UseExisting, bool CalculateCosts);
  // A tree size other than the tree's is KELVOR_REMOTEINVREQUEST.
  static TWireAddFilter Read(TParamReader& Reader, uint16_t Code, int64_t ClientVersion);
};

// Saving a table to a stream or loading it from one (after the position):
//   stream size   int32    load only
//   stream        bytes    load only
//   mode          1 byte   from wireversion::StreamModes
//   progress      1 byte
//   send errors   1 byte   load only, from wireversion::StreamModes
struct TWireStreamTransfer {
  std::vector<uint8_t> Stream{};
  uint8_t Mode = 0;
  bool SendProgress = false;
  bool SendErrors = false;

  // Stream: the bytes a load sends.
  void Pack(TParamWriter& Writer, uint16_t Code, int64_t ServerVersion, std::span<const uint8_t> Stream) const;
  // A stream size other than the stream's is KELVOR_REMOTEINVREQUEST.
  static TWireStreamTransfer Read(TParamReader& Reader, uint16_t Code, int64_t ClientVersion);
};

// Importing or exporting a text file (after the position):
//   file name      text
//   delimiter      uint16
//   field count    uint16
//   fields         one TFieldDefinition each
//   date format    text
//   time format    text
//   dec separator  uint16
//   headers        1 byte
//   progress       1 byte
struct TWireTextTransfer {
  AnsiString FileName{};
  uint16_t Delimiter = 0;
  std::vector<TFieldDefinition> Fields{};
  AnsiString DateFormat{};
  AnsiString TimeFormat{};
  uint16_t DecimalSeparator = 0;
  bool Headers = false;
  bool SendProgress = false;

  static void Pack(TParamWriter& Writer, const AnsiString& FileName, uint16_t Delimiter,
                   std::span<const TFieldDefinition> Fields, const AnsiString& DateFormat,
                   const AnsiString& TimeFormat, uint16_t DecimalSeparator, bool Headers, bool SendProgress);
  // The most fields one transfer names: as many as a table can have.
  static constexpr int32_t kMaxFields = KELVOR_MAX_FIELDS - 1;
  // Code is the request (import or export). More than kMaxFields fields are
  // refused, before any is read, with that request's transfer error naming
  // Table, the count and the limit.
  static TWireTextTransfer Read(TParamReader& Reader, uint16_t Code, const TErrorContext& Table);
};

// Repairing a closed table (after its name): five flags of one byte each.
//   verify only, fix BLOB signatures, stepped progress, log, force index rebuild
struct TWireRepair {
  bool VerifyOnly = false;
  bool FixBlobSignatures = false;
  bool SendProgress = false;
  bool SendLog = false;
  bool ForceIndexRebuild = false;

  void Pack(TParamWriter& Writer) const;
  static TWireRepair Read(TParamReader& Reader);
};

// Upgrading a closed table (after its name): stepped progress, log; one
// byte each.
struct TWireUpgrade {
  bool SendProgress = false;
  bool SendLog = false;

  void Pack(TParamWriter& Writer) const;
  static TWireUpgrade Read(TParamReader& Reader);
};

// Optimizing a closed table (after its name):
//   index name        text: the index the records are ordered by
//   suppress backups  1 byte
//   progress          1 byte
struct TWireOptimize {
  AnsiString IndexName{};
  bool SuppressBackups = false;
  bool SendProgress = false;

  void Pack(TParamWriter& Writer) const;
  static TWireOptimize Read(TParamReader& Reader);
};

// Copying a cursor's open table:
//   database name  text
//   table name     text
//   copy indexes   1 byte
//   progress       1 byte
struct TWireCopyTable {
  AnsiString DatabaseName{};
  AnsiString TableName{};
  bool CopyIndexes = false;
  bool SendProgress = false;

  void Pack(TParamWriter& Writer) const;
  static TWireCopyTable Read(TParamReader& Reader);
};

// Flushing a cursor's buffers: five flags of one byte each.
//   force flush, adjust buffers, force data header, force index header,
//   force BLOB header
struct TWireFlush {
  bool ForceFlush = false;
  bool AdjustBuffers = false;
  bool ForceDataHeader = false;
  bool ForceIndexHeader = false;
  bool ForceBlobHeader = false;

  void Pack(TParamWriter& Writer) const;
  static TWireFlush Read(TParamReader& Reader);
};

}  // namespace kelvor
