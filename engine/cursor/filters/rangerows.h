// The records of one index key range, read straight from the index. When a
// single key range answers a filter tree whole (an equality on a column an
// index leads with, or an AND chain a compound range answers in every term,
// see compoundrange.h), its records are found by walking the keys from the
// range's first to its last, without a bit set over the whole table: a
// join reads its inner table this way once per outer row, at a cost that
// follows the rows it reads.
//
// The records are read under one read lock and kept with their bytes, in
// the cursor's own order (its active index's, or physical), so that a
// reader walks them exactly as the cursor would show them with the tree as
// its filter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cursor/filters/compoundrange.h"
#include "cursor/filters/filterfields.h"
#include "cursor/filters/filterhost.h"
#include "cursor/filters/keyedrecords.h"
#include "cursor/filters/keyrangescan.h"
#include "cursor/filters/tablelookups.h"
#include "expressions/exptoken.h"

namespace kelvor {

class TRangeRows {
 public:
  // The rows of the last Read, in the cursor's order.
  size_t Count() const { return FNumbers.size(); }
  int32_t RecordNumber(size_t Index) const { return FNumbers[Index]; }
  // The stored bytes of a row (StoredSize of them).
  const uint8_t* Record(size_t Index) const {
    return FKept != nullptr ? FKept : FBytes.data() + Index * FStoredSize;
  }
  size_t StoredSize() const { return FStoredSize; }
  // A range answers Tree's shape: a read that failed failed for its
  // constants' values (NULL, too many records), not for good.
  bool MayServe(const TExpToken& Tree) const { return FChoice.Tree == &Tree && FChoice.Answers; }
  // The rows of the last Read freed when they take more than a few
  // kilobytes (smaller ones serve the next read); the choice of range for
  // the tree stays.
  void ReleaseRows() noexcept {
    if (FBytes.capacity() <= kKeptRowBytes) return;
    std::vector<int32_t>().swap(FNumbers);
    std::vector<uint8_t>().swap(FBytes);
  }

  // Between KeepChecks(true) and KeepChecks(false) (or the next
  // KeepChecks(true)) every Read goes through one cursor that stays open,
  // its indexes and fields unchanged (a definition changes only under
  // exclusive access): the chosen range's index and the key fields its
  // constants fill are looked up and checked at the first Read alone, the
  // constants' values at each. A join's reads of its target in one run.
  // So long, a lookup of one key of a unique index may be answered from a
  // copy of the leaf an earlier one ended on (see TRememberedLeaf; the
  // copy is kept from run to run: its stamp names the file and the state
  // of its blocks), or from the records such lookups read before (see
  // TKeyedRecords, kept likewise). Where these hold nothing for the table as
  // it is now, the first such lookup takes what the table keeps (see
  // TTableLookups: what another statement's reads found).
  void KeepChecks(bool Keep) noexcept {
    FKeepChecks = Keep;
    FParked = false;
    FLookupsAsked = false;
    DropChecks();
  }
  // Ends reads under kept checks as KeepChecks(false) does, but holds what
  // they found for ResumeChecks (a join's reads of its target between one
  // run and the next).
  void ParkChecks() noexcept {
    FParked = FKeepChecks && FChecked.Definition != nullptr;
    FKeepChecks = false;
  }
  // Starts reads under kept checks as KeepChecks(true) does. Checks parked
  // since serve again only when the next Read finds the same cursor, the
  // same open files of its table in the same state of their cached blocks
  // (their cache stamps never come back, see TBufferedFile::CacheStamp) and
  // the same index and field definitions: a table opened again, a block
  // changed or read anew, or definitions changed since, and they are looked
  // up again.
  void ResumeChecks() noexcept {
    if (!FParked) {
      KeepChecks(true);
      return;
    }
    FKeepChecks = true;
    FLookupsAsked = false;
  }
  // Hands the lookups of whole keys read under kept checks to the table
  // (To, its TTableLookups) for the next reader, another statement's join
  // or this one's made anew; the rows of the last Read are dropped with them.
  void GiveLookups(TTableLookups& To) noexcept {
    FNumbers.clear();
    FKept = nullptr;
    To.Give(FLookups);
  }

  // Reads the rows of Tree (its constants as they are now) through Host, the
  // cursor's filter host, inside the caller's read scope (which gives back
  // a read lock the reads take); the active index is the same afterwards. False, with nothing kept, when no single key range
  // answers Tree whole, or the range holds more than MaxBytes of records
  // (the caller's bit set path serves a large range as well).
  // Weighed: what the weighing of Tree's filter found for its AND chain
  // (see TFilter::WeighedChain), taken in place of a search when the range
  // for Tree is chosen; nullptr when there is none.
  bool Read(TExpToken& Tree, TFilterHost& Host, TFilterFieldSource& Fields, size_t StoredSize,
            size_t MaxBytes, TKeptChainRange* Weighed = nullptr);

 private:
  struct TBounds {
    TKeyBound Low;
    TKeyBound High;
  };
  // Which range answers Tree whole: found once for a tree (the index and
  // its terms follow from the tree's shape), its terms checked again for
  // each read (a constant's value may be NULL or not fit the column).
  struct TChoice {
    const TExpToken* Tree = nullptr;
    bool Answers = false;
    bool Single = false;  // one equality (else a compound range's chain)
    TCompoundRange Range;
    TIndexDefinition Definition{};  // the range's slot's index when it was chosen
  };
  // The choice for Tree (the active index may be left switched); Weighed as
  // for Read.
  void Choose(TExpToken& Tree, TFilterHost& Host, TFilterFieldSource& Fields,
              TKeptChainRange* Weighed = nullptr);
  // The definition in the chosen range's slot; nullptr when the slot no
  // longer holds the key the range was chosen on (an index dropped or built
  // since may have put another there).
  const TIndexDefinition* ChosenDefinition(TFilterHost& Host) const;
  // The chosen range's constants still take part with their values
  // (Definition: its slot's).
  bool TermsUsable(TFilterHost& Host, const TIndexDefinition& Definition);
  // The field of the key field at Position of Definition, the range's slot's
  // (nullptr: none).
  const TFieldDefinition* KeyField(TFilterHost& Host, const TIndexDefinition& Definition, size_t Position);
  // The tree of the chosen range's index for a walk beside the cursor
  // (Definition: its slot's).
  TTreeContext WalkTree(TFilterHost& Host, const TIndexDefinition& Definition);
  // The chosen range's bounds over Key, its index's key definition.
  void MakeBounds(const TKeyDefinition& Key);
  // The high bound MakeBounds made (a single equality's is its low bound).
  const TKeyBound& HighBound() const { return FChoice.Single ? FBounds->Low : FBounds->High; }
  // The bounds name one whole key of Key's index, a unique one: the range
  // holds one entry at most.
  bool OneKey(const TKeyDefinition& Key) const;
  // The record numbers of the keys between the bounds in Tree, the range's
  // index, in key order; false past Limit of them.
  bool CollectNumbers(TTreeContext& Tree, const TLocaleCharMap& CharMap, size_t Limit);
  // The bounds name one whole key of Tree's unique index, the checks kept:
  // its live record read, or taken from those kept (FLookups); always true.
  bool ReadOneKey(TTreeContext& Tree, TFilterHost& Host);
  // A read of one key that FOneKey describes answered from the records kept
  // (FLookups); false when none is kept for it (nothing read then).
  bool ReadKeptKey(TFilterHost& Host);
  // FLookups holds no records for Source: the table's kept ones for it taken
  // in their place, once under the checks kept.
  void TakeLookups(TFilterHost& Host, const TKeyedRecords::TSource& Source);
  // The rows put in Order (positions of the rows as they are).
  void Reorder(const std::vector<size_t>& Order);

  static constexpr size_t kKeptRowBytes = size_t{16} << 10;

  std::vector<int32_t> FNumbers;
  std::vector<uint8_t> FBytes;
  size_t FStoredSize = 0;
  TChoice FChoice;
  std::unique_ptr<TBounds> FBounds;  // kept between reads: a key buffer is 4 KB
  // The walk of the range's index leaves the cursor's active index and its
  // descent path (its position) as they are: it descends on a path of its
  // own, over the active index's key definition when the range is on that
  // index, else over the range's slot's. That one is loaded again whenever
  // what it was loaded from differs at a read (the definitions may change
  // between reads): the slot's index definition, the table's locale, and
  // each key field's definition (the same one, of the same type and size).
  struct TWalk {
    TKeyDefinition Key;
    TKeyComparer Comparer{Key};
    TDescentPath Path;
    bool Loaded = false;
    TIndexDefinition Definition{};
    int32_t LocaleID = 0;
    std::array<uint8_t, kMaxKeyFields> FieldTypes{};
    std::array<uint16_t, kMaxKeyFields> FieldSizes{};
  };
  // Walk's key is the one Load would make of these.
  static bool LoadedFrom(const TWalk& Walk, uint8_t Slot, const TIndexDefinition& Definition, int32_t LocaleID,
                         TFilterHost& Host);
  std::unique_ptr<TWalk> FWalk;
  // What the first Read since KeepChecks(true) found, for the later ones.
  struct TChecked {
    // The chosen range's slot's, checked; the rest holds while it is set.
    const TIndexDefinition* Definition = nullptr;
    // The fields of the first FieldCount key fields (those the constants
    // fill), as looked up.
    std::array<const TFieldDefinition*, kMaxKeyFields> Fields;
    size_t FieldCount = 0;
    bool WalkLoaded = false;  // FWalk's key was checked against the slot's definition
  };
  // What the checks were found under (see ResumeChecks).
  struct TCheckedUnder {
    const TFilterHost* Host = nullptr;
    const void* Index = nullptr;
    const void* Data = nullptr;
    uint64_t IndexStamp = 0;
    uint64_t DataStamp = 0;
    uint32_t Definitions = 0;
    uint32_t Fields = 0;
    bool operator==(const TCheckedUnder&) const = default;
  };
  static TCheckedUnder CheckedUnder(TFilterHost& Host);
  void DropChecks() noexcept {
    FChecked.Definition = nullptr;
    FChecked.WalkLoaded = false;
    FOneKey.Tree = nullptr;
  }
  bool FKeepChecks = false;
  bool FParked = false;  // FChecked holds parked checks, found under FCheckedUnder
  TChecked FChecked;
  TCheckedUnder FCheckedUnder;
  // While the checks are kept: the leaf of the last descent and the records
  // of whole keys read before.
  TKeyLookups FLookups;
  bool FLookupsAsked = false;  // the table was asked for its kept ones
  // The row of the last Read when a kept record answered it: its bytes in
  // FLookups (no copy; nothing is kept there before the next Read), else nullptr.
  const uint8_t* FKept = nullptr;
  // A single equality on the one field of a unique index read under the
  // checks kept: what its last read looked up, so that the next one, its
  // constant checked again, goes straight to the kept records by its key.
  // Set by ReadOneKey; valid for Tree while the checks stay kept and the
  // cursor's active index is ActiveSlot (the key is the walk's or the
  // active index's, both unchanged then).
  struct TOneKeyRead {
    const TExpToken* Tree = nullptr;  // nullptr: none
    const TKeyDefinition* Key = nullptr;
    const TFieldDefinition* Field = nullptr;  // the key field the constant fills
    TKeyedRecords::TSource Source;
    uint8_t ActiveSlot = 0;
  };
  TOneKeyRead FOneKey;
};

}  // namespace kelvor
