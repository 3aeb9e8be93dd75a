// The remote cursor's answers that need no request: its indexes from the
// definitions the server sent, the settings no request carries, and the
// local cursor's ways (deferred keys, the cache of cached updates, filters
// evaluated or weighed here, rows straight from an index range) that a
// remote cursor has none of or cannot take.
#include <utility>

#include "cursor/facade/remote/remotecursor.h"
#include "cursor/filters/filteroptimizer.h"
#include "cursor/filters/rangerows.h"
#include "cursor/keys/indexmatch.h"
#include "foundation/database/datatable.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/tables/indexfile.h"

namespace kelvor {

// ---- Indexes ------------------------------------------------------------------------------------

int32_t TRemoteCursor::IndexCount() const {
  return DataTable() != nullptr ? DataTable()->IndexFile().IndexCount() : 0;
}

bool TRemoteCursor::AutoPrimaryIndex() const {
  return DataTable() != nullptr && DataTable()->IndexFile().AutoPrimaryIndex();
}

const TIndexDefinition& TRemoteCursor::GetIndexDefinition(uint8_t CurIndexPos) const {
  if (DataTable() == nullptr || CurIndexPos >= kIndexSlotCount)
    DataDirectory().DataEngine().RaiseError(KELVOR_INDEXCORRUPT, ErrorContext());
  return std::as_const(DataTable()->IndexFile()).GetIndexDefinition(CurIndexPos);
}

bool TRemoteCursor::IndexAvailableForFields(int32_t NumberOfFields, const TKeyFields& Fields,
                                            bool IsCaseInsensitive, bool MatchDescending,
                                            uint8_t& AvailableIndexPos) const {
  return FindIndexForFields(DataTable(), NumberOfFields, Fields, IsCaseInsensitive, MatchDescending,
                            AvailableIndexPos);
}

bool TRemoteCursor::CompareIndexDefinitions(const TIndexDefinition& First, const TIndexDefinition& Second,
                                            bool PartialFieldsMatch, bool DescendingFieldsMatch) const {
  return IndexDefinitionsMatch(DataTable(), First, Second, PartialFieldsMatch, DescendingFieldsMatch);
}

void TRemoteCursor::DeferPrimaryKeys() { Unavailable(); }

// ---- Filters and range rows: the server's ------------------------------------------------------

bool TRemoteCursor::RecordPassesFilter(TFilterHandle /*FilterHandle*/, const uint8_t* /*RecordBuffer*/) {
  Unavailable();
}

const TCursorFilters& TRemoteCursor::Filters() const { Unavailable(); }

TOptimizeLevel TRemoteCursor::GetExpressionOptimizeLevel(TExpToken& /*NextToken*/, bool /*CalculateCosts*/,
                                                         TFilterKeyCounts* /*Counts*/) {
  Unavailable();
}

bool TRemoteCursor::RewriteExpression(TExpToken& /*NextToken*/, bool /*UseCosts*/) { Unavailable(); }

void TRemoteCursor::CopyRangeRow(const TRangeRows& /*Rows*/, size_t /*Index*/,
                                 uint8_t* /*RecordBuffer*/) const {
  Unavailable();
}

TOptimizeLevel TRemoteCursor::FilterOptimizeLevel() const {
  auto filter = FFiltersActive.begin();
  if (filter == FFiltersActive.end()) return olNone;
  TOptimizeLevel level = filter->second.Level;
  while (++filter != FFiltersActive.end()) level = EvaluateAndOptimizeLevels(level, filter->second.Level);
  return level;
}

void TRemoteCursor::ParkRangeRows(TRangeRows& Rows) noexcept {
  Rows.ReleaseRows();
  Rows.ParkChecks();
}

}  // namespace kelvor
