// The conversion of one old table (versions 0 to 5) into new files of the
// current version under another table name of the same database: the data
// file with its header, field definitions and records, the index file with
// its definitions (the trees stay empty for the caller to build) and the
// BLOB file. The old files are only read; the new ones are complete when
// WriteFiles returns, so the caller can swap them in whole.
//
// Everything the old files give is checked before it is used: counts and
// sizes against the file sizes and the current format's limits, field
// values against the record, BLOB references and chains, and the full-text
// page chain; a table that does not hold is refused with the error of the
// file at fault, nothing written in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cursor/base/reportcallbacks.h"
#include "cursor/upgrade/definitions.h"
#include "cursor/upgrade/oldformats.h"
#include "cursor/upgrade/rawfiles.h"
#include "foundation/base/codepage.h"
#include "foundation/database/datadirectory.h"

namespace kelvor {

class TOldBlobFile;

class TTableUpgrade {
 public:
  TTableUpgrade(TDataDirectory& Database, const AnsiString& TableName, const AnsiString& ProperName,
                const TReportCallbacks& Callbacks);
  ~TTableUpgrade();
  TTableUpgrade(const TTableUpgrade&) = delete;
  TTableUpgrade& operator=(const TTableUpgrade&) = delete;

  // Opens the old data file exclusively and reads its header. A table of
  // the current or a later version is logged as such and gives false. An
  // old table is logged as started; an enciphered one is refused.
  bool Begin();
  // Writes the new files as the files of StagedName, then closes the old
  // ones.
  void WriteFiles(const AnsiString& StagedName);
  // Logs the end of the upgrade.
  void LogCompleted();

 private:
  void ReadFieldDefinitions();
  void WriteDataFile(const AnsiString& StagedName);
  void WriteIndexFile(const AnsiString& StagedName);
  void WriteBlobFile(const AnsiString& StagedName);
  void Log(const AnsiString& Text) const { FCallbacks.DoLog(Text); }
  // Stepped progress: reported when Done of Total reaches the next step.
  void Step(const AnsiString& Text, int64_t Done, int64_t Total, int32_t& Last) const;
  AnsiString UpgradedTo() const;
  [[noreturn]] void Raise(uint16_t Code) const;

  TDataDirectory& FDatabase;
  TDataEngine& FEngine;
  AnsiString FTableName;
  AnsiString FProperName;
  const TReportCallbacks& FCallbacks;
  TErrorContext FContext;
  TOldTableFile FDataFile;
  TOldDataHeader FOld{};
  uint8_t FVersion = 0;
  std::vector<TOldField> FOldFields;
  std::vector<TFieldDefinition> FFields;
  int32_t FRecordLength = 0;
  int32_t FBlobFieldCount = 0;
  std::unique_ptr<TOldTableFile> FBlobFile;
  // The old BLOB file, checked, with the chains the records claimed.
  std::unique_ptr<TOldBlobFile> FBlobs;
};

}  // namespace kelvor
