// What a cursor's filters need of the cursor they belong to: the table's
// records, fields, locale and settings, the indexes and the tree of the
// active one, the read lock, and the engine's errors with the cursor's names.
// The cursor implements it; the filter code below the cursor's facade sees
// nothing else of it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "cursor/btree/cursorview.h"
#include "cursor/storage/pinned.h"
#include "foundation/base/md5.h"
#include "foundation/engine/errors.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/indexfile.h"
#include "foundation/text/locales.h"

namespace kelvor {

class TTableLookups;

// What parsing a filter text needs of a cursor: its fields by name, its
// locale and names, and the engine's errors. A remote cursor parses its
// filter texts over this alone; a local cursor's filters need all of
// TFilterHost.
class TFilterTextHost {
 public:
  virtual uint32_t FilterLocaleID() = 0;
  // The table's definition of a field by name (case ignored, pseudo-fields
  // included); nullptr when there is none.
  virtual const TFieldDefinition* FilterFieldByName(std::string_view Name) = 0;
  virtual AnsiString FilterTableName() = 0;
  virtual AnsiString FilterDatabaseName() = 0;
  // Raises Code with the cursor's table and database names and Message.
  [[noreturn]] virtual void FilterRaise(uint16_t Code, std::string_view Message = {}) = 0;

 protected:
  ~TFilterTextHost() = default;
};

class TFilterHost : public TFilterTextHost {
 public:
  // ---- Records ----------------------------------------------------------------------------
  // Physical record slots in use (live and deleted) and live records.
  virtual int32_t FilterRecordsUsed() = 0;
  virtual int32_t FilterLiveRecords() = 0;
  virtual uint16_t FilterRecordSize() = 0;
  // Pins record Number (read ahead forward); false when the table changed
  // under the cursor (the caller tries again).
  [[nodiscard]] virtual bool FilterFetchRecord(int32_t Number, TPinnedRecord& Record) = 0;
  // Pins record Number, trying again while the table changes under the
  // cursor; a record that never settles is a damaged file.
  void FilterPinRecord(int32_t Number, TPinnedRecord& Record) {
    constexpr int kMaxAttempts = 64;
    int attempt = 0;
    while (!FilterFetchRecord(Number, Record)) {
      if (++attempt >= kMaxAttempts) FilterRaise(KELVOR_FILECORRUPT);
    }
  }
  // Lets writers in: gives the table read lock back when the cursor holds
  // it (the operation's own lock under strict change detection is taken
  // again at once, the reads going on under it).
  virtual void FilterReadUnlock() = 0;
  // Gives the table read lock back and takes it again at once, so writers
  // waiting for it get in between; true when the table changed meanwhile
  // (its cached blocks are gone; the cursor refreshes at its next read).
  virtual bool FilterYieldReadLock() = 0;
  // The table read lock is held for more than the operation under way (by
  // a caller around it), so passes must not give it back.
  virtual bool FilterHoldsReadLock() = 0;
  // Reports how far a record-by-record pass is (0 to 100) to the cursor's
  // abort-progress callback, which may stop it (EFilterPassAborted).
  virtual void FilterPassProgress(uint16_t PercentDone) = 0;

  // ---- Fields and values ------------------------------------------------------------------
  virtual const TLocaleCharMap& FilterCharMap() = 0;
  // The table's definition of a field by number (pseudo-fields included);
  // nullptr when there is none.
  virtual const TFieldDefinition* FilterFieldByNumber(uint16_t FieldNum) = 0;
  // Whether the table's rows store their record hash; when they do not, the
  // pseudo-field's bytes are no hash and FilterRecordHash computes it.
  virtual bool FilterRecordHashesStored() = 0;
  virtual TMD5Digest FilterRecordHash(const uint8_t* Record) = 0;
  // The whole value of a BLOB field of Record (not null).
  virtual void FilterReadBlob(const TFieldDefinition& Field, const uint8_t* Record, std::vector<uint8_t>& Value) = 0;
  // What the functions of a filter ask of the cursor: the words of a search
  // text in a value, and how often, by the table's full-text rules; the last
  // auto-increment value.
  virtual bool FilterTextSearch(uint16_t FieldNum, std::string_view FieldName, std::string_view SearchText,
                                std::string_view Value) = 0;
  virtual int32_t FilterTextOccurs(uint16_t FieldNum, std::string_view FieldName, std::string_view SearchText,
                                   std::string_view Value) = 0;
  virtual int32_t FilterLastAutoIncID() = 0;
  // The field is a key field of the full-text index.
  virtual bool FilterFieldIsTextIndexed(uint16_t FieldNum) = 0;
  // The words of a search text by the table's full-text rules, stop words
  // left out (a word ending in '*' stands for every word it begins); false
  // when a prefix word also begins a stop word, which the full-text index
  // does not keep.
  virtual bool FilterSearchWords(std::string_view FieldName, std::string_view SearchText,
                                 std::vector<AnsiString>& Words) = 0;

  // ---- Indexes ------------------------------------------------------------------------------
  // The active index's tree, key definition and comparison (its Tree), the
  // cursor's position, range and filter state.
  virtual TCursorView& FilterView() = 0;
  virtual uint8_t FilterIndexPos() = 0;
  // Makes a slot active without moving the cursor.
  virtual void FilterSwitchIndex(uint8_t Slot) = 0;
  virtual int32_t FilterIndexCount() = 0;
  virtual const TIndexDefinition& FilterIndexDefinition(uint8_t Slot) = 0;
  // The key of Record for the active index.
  virtual void FilterRecordKey(const uint8_t* Record, uint8_t* Key) = 0;
  // What the table keeps of lookups of whole keys between statements (see
  // TTableLookups); nullptr while the cursor is closed.
  virtual TTableLookups* FilterTableLookups() = 0;

  // ---- Engine ------------------------------------------------------------------------------
  virtual uint8_t FilterIndexThreshold() = 0;
  virtual uint16_t FilterMaxReadLockCount() = 0;

 protected:
  ~TFilterHost() = default;
};

// Keeps the host's active index for a scope: whichever index the scope
// switches to, the one active at its start is active again at its end.
class TActiveIndexKept {
 public:
  explicit TActiveIndexKept(TFilterHost& Host) : FHost(Host), FSaved(Host.FilterIndexPos()) {}
  ~TActiveIndexKept() {
    try {
      FHost.FilterSwitchIndex(FSaved);
    } catch (...) {
      // Loading a definition that loaded before does not fail; the first error wins.
    }
  }
  TActiveIndexKept(const TActiveIndexKept&) = delete;
  TActiveIndexKept& operator=(const TActiveIndexKept&) = delete;

 private:
  TFilterHost& FHost;
  uint8_t FSaved;
};

}  // namespace kelvor
