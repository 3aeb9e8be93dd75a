// The records that lookups of whole keys of one unique index found, kept
// with their stored bytes for the lookups after them: a join that reads
// its inner table by key for each outer row mostly asks for keys it asked
// for before, in this run or an earlier one. A kept record serves only
// while neither the index file's nor the data file's cached blocks changed
// since it was read (TBufferedFile::CacheStamp: any change of a block, by
// this process or noticed from another, moves the file's stamp; stamps are
// unique in the process and never come back, so equal stamps also mean the
// same files, still open), and their definitions and locale stayed. Stale
// records are dropped all at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/files/bufferedfile.h"

namespace kelvor {

class TKeyedRecords {
 public:
  // The files, slot, sizes, definitions and locale a set of kept records
  // belongs to (the keys' bytes follow from the last three).
  struct TSource {
    const TBufferedFile* Index = nullptr;
    const TBufferedFile* Data = nullptr;
    uint8_t Slot = 0;
    size_t KeySize = 0;
    size_t StoredSize = 0;
    uint32_t Definitions = 0;  // the index file's definitions stamp
    uint32_t Fields = 0;       // the data file's fields version
    int32_t LocaleID = 0;
  };

  // The stored bytes (Source.StoredSize of them) of the live record whose
  // whole key is Key, with its number; nullptr when none is kept for the
  // files as they are now.
  const uint8_t* Find(const TSource& Source, const uint8_t* Key, int32_t& Number) const;
  // Keeps the record read for Key (the files' stamps read now, after the
  // read); the kept records of other files or stamps are dropped first.
  // Nothing past a few hundred kilobytes is kept.
  void Keep(const TSource& Source, const uint8_t* Key, int32_t Number, const uint8_t* Record);
  // Records are kept for the files as they are now, their definitions and
  // locale those of Source (what a reader checks before it takes over
  // another's records; its own are read under definitions it checked).
  bool Holds(const TSource& Source) const {
    return !FNumbers.empty() && Current(Source) && FSource.Definitions == Source.Definitions &&
           FSource.Fields == Source.Fields && FSource.LocaleID == Source.LocaleID;
  }
  bool Empty() const { return FNumbers.empty(); }
  // What the records kept (or those kept last) belong to.
  const TSource& Source() const { return FSource; }

 private:
  bool Current(const TSource& Source) const {
    return FSource.Index == Source.Index && FSource.Data == Source.Data && FSource.Slot == Source.Slot &&
           FSource.KeySize == Source.KeySize && FSource.StoredSize == Source.StoredSize && FIndexStamp != 0 &&
           Source.Index->CacheStamp() == FIndexStamp && Source.Data->CacheStamp() == FDataStamp;
  }

  // The place of Key's record among the kept ones (as a slot value: place
  // + 1), or the free slot its search ended on (0).
  uint32_t& SlotOf(const uint8_t* Key, size_t KeySize);
  const uint32_t& SlotOf(const uint8_t* Key, size_t KeySize) const {
    return const_cast<TKeyedRecords*>(this)->SlotOf(Key, KeySize);
  }
  void Grow();

  static constexpr size_t kMaxBytes = size_t{256} << 10;
  static constexpr size_t kMaxRecords = 4096;

  TSource FSource;
  uint64_t FIndexStamp = 0;  // 0: nothing kept
  uint64_t FDataStamp = 0;
  // Open addressing over the keys' hashes: each slot 0 (free) or the place
  // of a record + 1; at most half the slots are taken.
  std::vector<uint32_t> FSlots;
  std::vector<uint8_t> FKeys;  // KeySize bytes a record
  std::vector<int32_t> FNumbers;
  std::vector<uint8_t> FBytes;
};

}  // namespace kelvor
