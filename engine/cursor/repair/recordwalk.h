// The walk of a verify or repair through every physical record of the data
// file: record IDs that are 0 or met before, deleted records (chained into
// the free list again, or recovered), the record hash, the record's key in
// every index, auto-increment values, each BLOB field's first block and
// chain, and the record's full-text words. Faults in one record are logged
// and the walk goes on with the next.
#pragma once

#include <cstdint>
#include <vector>

#include "cursor/repair/blobchaincheck.h"
#include "cursor/repair/numberset.h"
#include "cursor/repair/repairhost.h"
#include "cursor/repair/repairreport.h"
#include "cursor/repair/repairstate.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

class TRecordWalk {
 public:
  TRecordWalk(TRepairHost& Host, TRepairReport& Report, const TRepairOptions& Options, TRepairCounts& Counts);

  void Run();

 private:
  // The checks of one record (a copy in Record); answers whether the copy
  // changed, and Rechain when a deleted record goes back on the free chain.
  // A compressed BLOB field none of whose values unpacks holds plain values:
  // its level is reported (and set to 0 when repairing).
  void CheckCompressionLevels();
  bool CheckRecord(int32_t Number, std::vector<uint8_t>& Record, bool& Rechain);
  bool CheckRecordID(int32_t Number, uint8_t* Record);
  void CheckKeys(int32_t Number, const uint8_t* Record);
  bool CheckBlobFields(int32_t Number, uint8_t* Record);
  // The stored record Number takes Record's bytes (and goes on the free
  // chain again with Rechain).
  void WriteBack(int32_t Number, const std::vector<uint8_t>& Record, bool Rechain);
  bool Repairing() const { return !FOptions.VerifyOnly; }

  TRepairHost& FHost;
  TRepairReport& FReport;
  const TRepairOptions& FOptions;
  TRepairCounts& FCounts;
  static std::vector<const TFieldDefinition*> BlobFieldsOf(TDataFile& Data);

  TTableAccess& FAccess;
  // Before FChains, which reads the BLOB fields of every record.
  std::vector<const TFieldDefinition*> FBlobFields;
  TBlobChainCheck FChains;
  TNumberSet FRecordIDs;
  std::vector<const TFieldDefinition*> FAutoIncFields;
  // Verifying: compressed fields found to hold plain values (not checked
  // value by value).
  TNumberSet FPlainValues;
};

}  // namespace kelvor
