// UNION, INTERSECT and EXCEPT: each partner's result merged into the
// query's result table. A temporary "Merge" index on the row hash finds the
// rows a partner row matches: unique for the plain forms, so that building it
// drops the rows that repeat one before them, not unique for their ALL forms. INTERSECT marks the matched rows in the hidden last column and
// drops the unmarked ones after the partner.
#include <cstring>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/blobs/blobbuffer.h"
#include "cursor/facade/datacursor.h"
#include "expressions/fieldconvert.h"
#include "foundation/base/fieldtypes.h"
#include "sql/execute/resultrows.h"

namespace kelvor {

namespace {

constexpr const char* kMergeIndexName = "Merge";

std::vector<const TResultField*> VisibleColumns(const TDataQuery& Query) {
  std::vector<const TResultField*> columns;
  for (const auto& column : Query.Parsed.ResultFields) {
    if (!column->IsHidden) columns.push_back(column.get());
  }
  return columns;
}

bool IsIntersect(TMergeType Type) { return Type == mtIntersect || Type == mtIntersectAll; }

}  // namespace

void TResultRows::CopyPartnerRow(const TDataQuery& Partner, TDataCursor& PartnerResult, uint8_t* PartnerRow) {
  const auto mine = VisibleColumns(FQuery);
  const auto theirs = VisibleColumns(Partner);
  uint8_t* row = FRow.data();
  FResult.InitRecord(row);
  std::vector<uint8_t> blob;
  for (size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
    const TFieldDefinition& to = FResult.GetFieldDefinition(mine[i]->ResultNum);
    const TFieldDefinition& from = PartnerResult.GetFieldDefinition(theirs[i]->ResultNum);
    if (PartnerRow[from.Offset] == 0) {
      FResult.PutField(to.FieldNum, row, nullptr);
      continue;
    }
    if (from.DataType == fldBlob || to.DataType == fldBlob) {
      if (from.DataType != to.DataType) {
        FQuery.ExecuteError("Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation");
      }
      int32_t size = 0;
      PartnerResult.OpenBlob(from.FieldNum, PartnerRow, bmRead, size, {.SystemBlob = true});
      blob.assign(static_cast<size_t>(size), 0);
      int32_t read = 0;
      if (size > 0) PartnerResult.GetBlob(from.FieldNum, PartnerRow, 0, blob.data(), size, read, false);
      PartnerResult.FreeBlob(from.FieldNum, PartnerRow, {.SystemBlob = true});
      StoreBlobText(to.FieldNum, row, blob.data(), read);
      continue;
    }
    bool blank = false;
    std::memset(FValue.data(), 0, FValue.size());
    PartnerResult.GetField(from.FieldNum, PartnerRow, FValue.data(), blank);
    if (from.DataType != to.DataType || from.DataSize != to.DataSize) {
      if (!ConvertFieldValue(from.DataType, from.DataSize, from.DataDecimals, to.DataType, to.DataSize,
                             to.DataDecimals, FValue.data())) {
        FQuery.ExecuteError("Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation");
      }
    }
    FResult.PutField(to.FieldNum, row, FValue.data());
  }
}

void TResultRows::MergePartner(const TDataQuery& Partner) {
  TDataCursor& partnerResult = *Partner.ResultTable();
  const uint16_t mark = FResult.FieldCount();
  std::vector<uint8_t> partnerRow(partnerResult.RecordSize());
  uint8_t* row = FRow.data();
  uint8_t* found = FSecond.data();
  partnerResult.SetIndexPos(kNoIndexSlot);
  partnerResult.SetToBegin();
  while (partnerResult.GetNextRecord(partnerRow.data()) == 0) {
    CopyPartnerRow(Partner, partnerResult, partnerRow.data());
    if (Partner.Parsed.MergeType == mtUnionAll) {
      AppendRow(row, true, true);
      continue;
    }
    const TMD5Digest hash = FResult.CalcRecordHash(row);
    PutRecordHash(row, hash);
    const bool matched = FResult.Find(false, row, 1, false, 0, nullptr);
    switch (Partner.Parsed.MergeType) {
      case mtUnion:
        if (!matched) AppendRow(row, false, true);
        else FResult.ReleaseRecordBlobs(row, false);
        break;
      case mtIntersect:
      case mtIntersectAll: {
        FResult.ReleaseRecordBlobs(row, false);
        bool more = matched && FResult.GetCurrentRecord(found, false) == 0;
        while (more && MD5DigestEqual(GetRecordHash(found), hash)) {
          bool blank = false;
          FResult.GetField(mark, found, nullptr, blank);
          if (blank) {
            FResult.GetCurrentRecord(found, true);
            const uint16_t yes = 0xFFFF;
            FResult.PutField(mark, found, &yes);
            FResult.ModifyRecord(found, {.RefreshFilter = false, .SkipKeyChecks = true});
            break;
          }
          // INTERSECT marks the first match only; INTERSECT ALL the first unmarked one.
          if (Partner.Parsed.MergeType == mtIntersect) break;
          more = FResult.GetNextRecord(found) == 0;
        }
        break;
      }
      case mtExcept:
      case mtExceptAll:
        FResult.ReleaseRecordBlobs(row, false);
        if (matched && FResult.GetCurrentRecord(found, false) == 0) FResult.DeleteRecord(found, true);
        break;
      default: break;
    }
  }
}

void TResultRows::FinishIntersect(bool ClearMarks) {
  const uint16_t mark = FResult.FieldCount();
  uint8_t* row = FSecond.data();
  FResult.ForceRefresh();
  FResult.SetIndexPos(0);
  // Backwards: a delete leaves the cursor on the row after the deleted one.
  FResult.SetToEnd();
  while (FResult.GetPriorRecord(row) == 0) {
    bool blank = false;
    FResult.GetField(mark, row, nullptr, blank);
    if (blank) {
      FResult.DeleteRecord(row, true);
    } else if (ClearMarks) {
      FResult.GetCurrentRecord(row, true);
      FResult.PutField(mark, row, nullptr);
      FResult.ModifyRecord(row, {.RefreshFilter = false, .SkipKeyChecks = true});
    }
  }
}

void TResultRows::MergeResults() {
  if (FQuery.MergeQueries.empty()) return;
  // Partner rows get record identifiers of their own, after this query's.
  if (FKeepRecordIDs) {
    FKeepRecordIDs = false;
    FResult.SetSuppressRecordIDs(false);
  }
  FResult.ForceRefresh();
  // The "Merge" index serves one partner after another as long as they ask
  // for the same kind: the rows a unique one admitted never repeat, and the
  // rows partners change or delete keep it current. Building it anew for
  // every partner would cost a build over the whole result each time.
  struct TMergeIndex {
    TDataCursor& Result;
    bool Present = false;
    bool Unique = false;
    void Drop() {
      if (!Present) return;
      Present = false;
      Result.SetIndexPos(0);
      Result.DeleteIndex(kMergeIndexName);
    }
    // On an error the index goes too; the first error is the one raised.
    ~TMergeIndex() {
      try {
        Drop();
      } catch (...) {
      }
    }
  } mergeIndex{FResult};
  const auto& partners = FQuery.MergeQueries;
  for (size_t i = 0; i < partners.size(); ++i) {
    const TDataQuery& partner = *partners[i];
    const bool indexed = partner.Parsed.MergeType != mtUnionAll;
    const bool unique =
        partner.Parsed.MergeType == mtUnion || partner.Parsed.MergeType == mtIntersect || partner.Parsed.MergeType == mtExcept;
    if (mergeIndex.Present && (!indexed || unique != mergeIndex.Unique)) mergeIndex.Drop();
    if (indexed && !mergeIndex.Present) {
      TIndexDefinition merge{};
      merge.IndexName.Set(kMergeIndexName);
      merge.KeyUnique = unique ? 1 : 0;
      merge.KeyCompressionType = kcDuplicates;
      merge.NoKeyStatistics = 1;
      merge.KeyFieldCount = 1;
      merge.KeyFields[0] = kRecordHashFieldNum;
      FResult.AddSecondaryIndex(merge, {.SuppressKeyViolation = true});
      mergeIndex.Present = true;
      mergeIndex.Unique = unique;
    }
    if (indexed) FResult.SetIndexName(kMergeIndexName);
    MergePartner(partner);
    if (IsIntersect(partner.Parsed.MergeType)) {
      FResult.SetIndexPos(0);
      FinishIntersect(i + 1 < partners.size() && IsIntersect(partners[i + 1]->Parsed.MergeType));
    }
  }
  mergeIndex.Drop();
  FResult.SetIndexPos(0);
  if (FQuery.Parsed.TopRows >= 0) KeepFirstRows(FQuery.Parsed.TopRows);
}

}  // namespace kelvor
