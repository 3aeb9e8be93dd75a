// What a table verify or repair needs of the cursor that runs it, beyond the
// table's storage: the report callbacks, the record hash, the keys of the
// index slots, the full-text words and parameters, and emptying a record's
// BLOB values. The cursor supplies it for the length of one run; the cursor
// is open, exclusive and flagged as repairing meanwhile.
#pragma once

#include <cstdint>
#include <optional>

#include "cursor/storage/tableaccess.h"
#include "foundation/base/codepage.h"
#include "foundation/base/md5.h"

namespace kelvor {

class TRepairHost {
 public:
  virtual ~TRepairHost() = default;

  virtual TTableAccess& Access() = 0;
  virtual AnsiString TableName() const = 0;

  // The header repair has mended the definitions or the locale in place:
  // the cursor reads records, keys and words by them from now on.
  virtual void TakeRepairedHeaders() = 0;

  // ---- Reports --------------------------------------------------------------------

  virtual void Log(const AnsiString& Line) = 0;
  virtual void SteppedProgress(const AnsiString& Step, uint16_t PercentDone) = 0;
  // The session's progress step in percent.
  virtual uint16_t ProgressPercent() const = 0;
  // The date and time of now in the system's short date and long time format.
  virtual AnsiString NowText() const = 0;

  // ---- Records ----------------------------------------------------------------------

  virtual TMD5Digest RecordHash(const uint8_t* Record) const = 0;
  // The record's non-BLOB values as "Name = value" pairs, for the log.
  virtual AnsiString RecordValuesText(const uint8_t* Record) const = 0;
  // Whether the value of BLOB field FieldNum that Record names unpacks: false
  // when its stored bytes are no compressed form (KELVOR_UNCOMPRESS); none
  // when it has no stored bytes or fails otherwise (the chain check's).
  virtual std::optional<bool> BlobValueUnpacks(uint16_t FieldNum, const uint8_t* Record) = 0;
  // Empties every BLOB value of stored record Number (its chain is kept
  // with the slot, as a delete does).
  virtual void EmptyRecordBlobs(int32_t Number) = 0;

  // ---- Index slots ------------------------------------------------------------------

  // Secondary indexes; slots 0 to IndexCount are the keyed indexes, slot 31
  // the full-text index.
  virtual int32_t IndexCount() const = 0;
  // Makes Slot the slot the key operations below work on.
  virtual void SelectSlot(uint8_t Slot) = 0;
  virtual bool SlotIsUnique() const = 0;
  virtual void RecordKey(const uint8_t* Record, uint8_t* Key) = 0;
  virtual bool HasKeyForRecord(const uint8_t* Key, int32_t Number) = 0;
  virtual bool HasKey(const uint8_t* Key) = 0;
  virtual void AddKey(const uint8_t* Key, int32_t Number) = 0;
  // The selected slot's whole tree is consistent and, for a keyed index,
  // holds LiveCount keys.
  virtual bool VerifyTree(int64_t LiveCount) = 0;

  // ---- Full-text index ---------------------------------------------------------------

  // Loads the parameters from their pages (raises when they are damaged).
  virtual void ReadTextParams() = 0;
  // The engine's defaults under the table's locale, written when the run ends.
  virtual void UseDefaultTextParams() = 0;
  // The parameters in memory are written again when the run ends (after the
  // index file was emptied).
  virtual void RewriteTextParams() = 0;
  virtual bool TextWordsPresent(const uint8_t* Record, int32_t Number) = 0;
  virtual void AddTextWords(const uint8_t* Record, int32_t Number) = 0;

  // ---- Whole files ---------------------------------------------------------------------

  // Writes the changed blocks and every header, forced to disk.
  virtual void Flush() = 0;
};

}  // namespace kelvor
