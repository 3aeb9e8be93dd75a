// The WHERE push-down kept from one run to the next (see keptpushdown.h).
#include "sql/optimizer/keptpushdown.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "cursor/facade/datacursor.h"
#include "expressions/expnodeblock.h"
#include "expressions/pendingnodes.h"
#include "foundation/base/fieldtypes.h"
#include "sql/joins/joinfilters.h"

namespace kelvor {

namespace {

// Types whose values all have one size and take part in a range alike.
bool FixedSizeType(uint8_t DataType) {
  switch (DataType) {
    case fldDate:
    case fldSmallInt:
    case fldInteger:
    case fldFloat:
    case fldBcd:
    case fldTime:
    case fldTimestamp:
    case fldWord:
    case fldLargeInt: return true;
    default: return false;
  }
}

TKeptWhereFilters::TParameterShape ShapeOf(const TExpToken& Parameter) {
  return {Parameter.DataType, Parameter.SubType, Parameter.DataDecimals, Parameter.IsNull, Parameter.DataSize()};
}

// The shapes of the markers now; false when one is not of a fixed-size type.
bool ParameterShapes(const TDataQuery& Query, std::vector<TKeptWhereFilters::TParameterShape>& Shapes) {
  const std::vector<TExpToken*>& parameters = Query.QueryStatement().ConstantParameters();
  Shapes.clear();
  Shapes.reserve(parameters.size());
  for (const TExpToken* parameter : parameters) {
    if (!FixedSizeType(parameter->DataType)) return false;
    Shapes.push_back(ShapeOf(*parameter));
  }
  return true;
}

// Whether the markers now have the shapes kept (checked on every run: no
// list is built for it).
bool ParameterShapesKept(const TDataQuery& Query, const std::vector<TKeptWhereFilters::TParameterShape>& Kept) {
  const std::vector<TExpToken*>& parameters = Query.QueryStatement().ConstantParameters();
  if (parameters.size() != Kept.size()) return false;
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (!FixedSizeType(parameters[i]->DataType) || ShapeOf(*parameters[i]) != Kept[i]) return false;
  }
  return true;
}

bool QueryQualifies(const TDataQuery& Query) {
  return Query.Parsed.WhereExpressionTokens != nullptr && Query.Parsed.SourceTables.size() == 1 &&
         !Query.Parsed.JoinedResult && Query.SubQueries.empty() && Query.MergeQueries.empty() &&
         !Query.Prepared.LiveResult && !Query.Prepared.InPlaceResult && !Query.Parsed.IdentityOnly &&
         Query.Prepared.ExtraTables.empty();
}

// The filters on the query's source table kept, when they are all the
// push-down's own, each as it left them (FiltersOff: switched off).
void KeepFilters(TDataQuery& Query, bool FiltersOff) {
  TKeptWhereFilters& kept = Query.Run.KeptWhere;
  TSourceTable& table = *Query.MasterSourceTable();
  const TCursorFilters& filters = table.DataCursor()->Filters();
  for (int32_t i = 0; i < filters.Count(); ++i) {
    const TFilter& filter = filters.At(i);
    if (filter.IsCallbackFilter() || filter.IsActive() == FiltersOff || filter.UseExistingBitmaps()) return;
    kept.Filters.push_back({filter.Handle(), filter.FilterTokens()});
  }
  kept.Table = &table;
  kept.TotalWhereCost = Query.Run.TotalWhereCost;
  kept.WhereCostSet = Query.Run.WhereCostSet;
  kept.Valid = true;
}

// Whether this run reads the single kept filter's records from its key
// range at the first row, the filter left off (RangeRead: RangeReadable).
bool PendRange(TKeptWhereFilters& Kept, bool RangeRead) {
  Kept.RangePending = RangeRead && !Kept.RangeRefused && Kept.Filters.size() == 1;
  return Kept.RangePending;
}

}  // namespace

int32_t LinkParameters(const TExpToken& Original, TExpToken& Copy, const std::vector<TExpToken*>& Parameters) {
  int32_t links = 0;
  std::vector<std::pair<const TExpToken*, TExpToken*>> pending{{&Original, &Copy}};
  while (!pending.empty()) {
    auto [original, copy] = pending.back();
    pending.pop_back();
    if (std::find(Parameters.begin(), Parameters.end(), original) != Parameters.end()) {
      if (copy->TokenType != etCONST) return -1;
      copy->ParamExpToken = const_cast<TExpToken*>(original);
      ++links;
      continue;
    }
    if (original->LeftExpToken() != nullptr) pending.emplace_back(original->LeftExpToken(), copy->LeftExpToken());
    if (original->RightExpToken() != nullptr) pending.emplace_back(original->RightExpToken(), copy->RightExpToken());
    for (int32_t i = 0; i < original->ArgumentCount(); ++i) {
      if (original->ArgumentAt(i) != nullptr) pending.emplace_back(original->ArgumentAt(i), copy->ArgumentAt(i));
    }
  }
  return links;
}

TExpTokenPtr LinkedFilterCopy(const TExpToken& Original, const std::vector<TExpToken*>& Parameters,
                              int32_t& Links) {
  // A node as CursorFilterCopy makes it: a column loses its table's alias
  // and data source (the filter's cursor reads it by number). The copy's
  // nodes share one block.
  TExpNodeMaker nodes(CountNodes(Original));
  const auto copyNode = [&nodes](const TExpToken& Source) {
    TExpTokenPtr copy = nodes.Make();
    copy->Copy(Source);
    if (Source.TokenType == etFIELD) {
      copy->DataSource = nullptr;
      copy->SourceAlias.clear();
    }
    copy->SetArgumentCount(Source.ArgumentCount());
    return copy;
  };
  struct TPending {
    const TExpToken* Source;
    TExpToken* Copy;
    bool Linkable;  // not below a linked marker (LinkParameters walks no further there)
  };
  int32_t links = 0;
  TExpTokenPtr root = copyNode(Original);
  TPendingNodes<TPending> pending({&Original, root.get(), true});
  while (!pending.Empty()) {
    const TPending at = pending.Pop();
    bool linkable = at.Linkable;
    if (linkable && std::find(Parameters.begin(), Parameters.end(), at.Source) != Parameters.end()) {
      if (at.Copy->TokenType != etCONST) {
        links = -1;
        break;
      }
      at.Copy->ParamExpToken = const_cast<TExpToken*>(at.Source);
      ++links;
      linkable = false;
    }
    if (const TExpToken* left = at.Source->LeftExpToken()) {
      at.Copy->SetLeftExpToken(copyNode(*left));
      pending.Push({left, at.Copy->LeftExpToken(), linkable});
    }
    if (const TExpToken* right = at.Source->RightExpToken()) {
      at.Copy->SetRightExpToken(copyNode(*right));
      pending.Push({right, at.Copy->RightExpToken(), linkable});
    }
    for (int32_t i = 0; i < at.Source->ArgumentCount(); ++i) {
      if (const TExpToken* argument = at.Source->ArgumentAt(i)) {
        at.Copy->SetArgumentAt(i, copyNode(*argument));
        pending.Push({argument, at.Copy->ArgumentAt(i), linkable});
      }
    }
  }
  if (links < 0) {
    // A marker's node that is no constant: the links LinkParameters leaves
    // behind before it gives up depend on its walk, so it makes them.
    root = CursorFilterCopy(Original);
    links = LinkParameters(Original, *root, Parameters);
  }
  Links = links;
  return root;
}

int32_t CountParameterLinks(const TExpToken& Tree) {
  int32_t links = 0;
  std::vector<const TExpToken*> pending{&Tree};
  while (!pending.empty()) {
    const TExpToken& node = *pending.back();
    pending.pop_back();
    if (node.TokenType == etCONST && node.ParamExpToken != nullptr) ++links;
    if (node.LeftExpToken() != nullptr) pending.push_back(node.LeftExpToken());
    if (node.RightExpToken() != nullptr) pending.push_back(node.RightExpToken());
    for (int32_t i = 0; i < node.ArgumentCount(); ++i) {
      if (node.ArgumentAt(i) != nullptr) pending.push_back(node.ArgumentAt(i));
    }
  }
  return links;
}

bool RangeReadable(const TDataQuery& Query, bool PlainRows) {
  return PlainRows && !Query.GeneratePlan() && QueryQualifies(Query);
}

void KeepPushDown(TDataQuery& Query, bool Reusable, bool FiltersOff) {
  TKeptWhereFilters& kept = Query.Run.KeptWhere;
  // A query's first keep finds them as made (its first run, the only one of
  // a statement prepared for every run): no new ones built and moved in.
  if (kept.Used) kept = {};
  kept.Used = true;
  if (Reusable && QueryQualifies(Query) && ParameterShapes(Query, kept.Parameters)) KeepFilters(Query, FiltersOff);
  if (!FiltersOff || (kept.Valid && PendRange(kept, true))) return;
  // A RangeReadable query has one source table: the push-down's filters
  // are the ones it left off there.
  TDataCursor& cursor = *Query.MasterSourceTable()->DataCursor();
  std::vector<TFilterHandle> off;
  for (int32_t i = 0; i < cursor.Filters().Count(); ++i) {
    if (!cursor.Filters().At(i).IsActive()) off.push_back(cursor.Filters().At(i).Handle());
  }
  for (const TFilterHandle handle : off) cursor.ActivateFilter(handle);
}

bool KeptPushDownUsable(TDataQuery& Query) {
  const TKeptWhereFilters& kept = Query.Run.KeptWhere;
  if (!kept.Valid || Query.GeneratePlan() || !QueryQualifies(Query)) return false;
  if (kept.Table != Query.MasterSourceTable() || !kept.Table->IsOpen()) return false;
  if (!ParameterShapesKept(Query, kept.Parameters)) return false;
  const TCursorFilters& filters = kept.Table->DataCursor()->Filters();
  if (filters.Count() != static_cast<int32_t>(kept.Filters.size())) return false;
  for (int32_t i = 0; i < filters.Count(); ++i) {
    const TFilter& filter = filters.At(i);
    const TKeptWhereFilters::TFilterRef& ref = kept.Filters[static_cast<size_t>(i)];
    if (filter.Handle() != ref.Handle || filter.FilterTokens() != ref.Tree) return false;
  }
  return true;
}

void SuspendKeptFilters(TDataQuery& Query) {
  const TKeptWhereFilters& kept = Query.Run.KeptWhere;
  assert(kept.Valid);
  // A filter read from its key range stays off between runs: then there is
  // nothing to switch off, and the run places the cursor itself.
  TDataCursor& cursor = *kept.Table->DataCursor();
  if (cursor.Filters().AnyActive()) cursor.DeactivateFilter(0);
}

void ReinstallKeptFilters(TDataQuery& Query, bool RangeRead) {
  TKeptWhereFilters& kept = Query.Run.KeptWhere;
  assert(kept.Valid);
  TDataCursor& cursor = *kept.Table->DataCursor();
  // Kept only when the run completes the installation: a failure part way
  // pushes down afresh next time.
  kept.Valid = false;
  PendRange(kept, RangeRead);
  const auto locale = static_cast<uint32_t>(Query.Parsed.LocaleID);
  for (const TKeptWhereFilters::TFilterRef& ref : kept.Filters) {
    // Switched off, the filter takes its new constants without building
    // its records; switching it on builds them once and places the cursor,
    // as a range read leaves it where the suspension placed it.
    cursor.ResetFilter(ref.Handle, &Query, nullptr, locale, false);
    if (!kept.RangePending) cursor.ActivateFilter(ref.Handle);
  }
  Query.Run.TotalWhereCost = kept.TotalWhereCost;
  Query.Run.WhereCostSet = kept.WhereCostSet;
  kept.Valid = true;
}

const TRangeRows* ReadKeptRange(TDataQuery& Query) {
  TKeptWhereFilters& kept = Query.Run.KeptWhere;
  if (!kept.Valid || !kept.RangePending) return nullptr;
  TDataCursor& cursor = *kept.Table->DataCursor();
  const TFilterHandle handle = kept.Filters.front().Handle;
  const TFilter* filter = FindCursorFilter(cursor, handle);
  assert(filter != nullptr && filter->FilterTokens() == kept.Filters.front().Tree);
  if (cursor.ReadRangeRows(*filter->FilterTokens(), handle, kept.Range)) return &kept.Range;
  // A range too large, or a constant that takes no part in it (NULL), falls
  // back for this run; a tree no range answers, for good.
  kept.RangePending = false;
  if (!kept.Range.MayServe(*filter->FilterTokens())) kept.RangeRefused = true;
  cursor.ActivateFilter(handle);
  return nullptr;
}

bool CountKeptRange(TDataQuery& Query, int32_t& Count) {
  TKeptWhereFilters& kept = Query.Run.KeptWhere;
  if (!kept.Valid || !kept.RangePending) return false;
  TDataCursor& cursor = *kept.Table->DataCursor();
  const TFilterHandle handle = kept.Filters.front().Handle;
  if (cursor.CountRangeRecords(handle, Count, &kept.Chain)) return true;
  kept.RangePending = false;
  cursor.ActivateFilter(handle);
  return false;
}

}  // namespace kelvor
