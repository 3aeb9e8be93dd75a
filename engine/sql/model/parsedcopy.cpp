// The copy of a parsed query: its statement-level values, its source tables,
// its item lists and every tree, node by node.
#include "sql/model/parsedcopy.h"

#include <algorithm>
#include <cassert>
#include <memory>

#include "expressions/expnodeblock.h"
#include "expressions/pendingnodes.h"
#include "sql/model/dataquery.h"

namespace kelvor {

// A new field of these must be copied below too (and checked in
// IsCopyableParse when the parse can set it to something not copyable).
static_assert(sizeof(TParsedQuery) == 808, "a field was added: copy it in CopyParsedQuery");
// These checks compare sizes only: a field that fits into existing padding, such as a bool set
// beside other bools, leaves the size as it was, so it has to be remembered without their help.
static_assert(sizeof(TResultField) == 272, "a field was added: copy it in CopyResultField");
static_assert(sizeof(TOrderByField) == 120, "a field was added: copy it in CopyParsedQuery");
static_assert(sizeof(TGroupByField) == 120, "a field was added: copy it in CopyParsedQuery");
static_assert(sizeof(TUpdateField) == 136, "a field was added: copy it in CopyParsedQuery");
static_assert(sizeof(TUpdateValue) == 48, "a field was added: copy it in CopyParsedQuery");
static_assert(sizeof(TJoinExpression) == 32, "a field was added: copy it in CopyParsedQuery");
static_assert(sizeof(TSourceTable) == 184, "a field was added: copy it in CopySourceTable");

// Each node is paired with its place in Nodes before the sort by address, so the place survives
// the reordering. Nodes {C, A} with A at the lower address become {(A,1), (C,0)}, and Find(C)
// still gives 0. A node listed twice sorts with its lower place first, and Find returns that one.
TFollowedNodes::TFollowedNodes(const std::vector<TExpToken*>& Nodes) {
  FNodes.reserve(Nodes.size());
  for (size_t index = 0; index < Nodes.size(); ++index)
    FNodes.emplace_back(Nodes[index], static_cast<uint32_t>(index));
  std::sort(FNodes.begin(), FNodes.end());
}

int32_t TFollowedNodes::Find(const TExpToken* Node) const {
  // The search lands on the first entry not below Node, which for an unlisted node is its next
  // greater neighbour or the end. Hence both tests before the place is used.
  const auto at = std::lower_bound(FNodes.begin(), FNodes.end(), Node,
                                   [](const auto& Entry, const TExpToken* Key) { return Entry.first < Key; });
  return at != FNodes.end() && at->first == Node ? static_cast<int32_t>(at->second) : -1;
}

namespace {

// Every node of every tree the parse of a query builds.
template <class TVisit>
void ForEachParsedTree(const TDataQuery& Query, TVisit&& Visit) {
  // Visit is called with nullptr for a clause or item that has no tree, so it must accept that. A
  // tree copied in CopyParsedQuery has to be listed here as well, or it would be copied without
  // having been checked. Hidden result columns and column definitions are left out because
  // IsCopyableParse refuses a query that has them before it looks at trees.
  const TParsedQuery& parsed = Query.Parsed;
  for (const auto& table : parsed.SourceTables) Visit(table->JoinScanTokens.get());
  for (const auto& join : parsed.JoinExpressions) Visit(join->JoinTokens.get());
  for (const auto& field : parsed.ResultFields) {
    Visit(field->ExpressionTokens.get());
    Visit(field->ResultExpressionTokens.get());
  }
  for (const auto& field : parsed.OrderByFields) Visit(field->ExpressionTokens.get());
  for (const auto& field : parsed.GroupByFields) Visit(field->ExpressionTokens.get());
  Visit(parsed.WhereExpressionTokens.get());
  Visit(parsed.HavingExpressionTokens.get());
  for (const auto& field : parsed.UpdateFields) Visit(field->ExpressionTokens.get());
  for (const auto& value : parsed.UpdateValues) Visit(value->ExpressionTokens.get());
}

// A tree whose nodes link to nothing a copy could not follow: no data
// source, join link or function definition, and no owner but Query.
bool TreeIsCopyable(const TExpToken* Tree, const TDataQuery& Query) {
  if (Tree == nullptr) return true;
  // An explicit list of pending nodes replaces recursion, so a long chain of ANDs costs list
  // entries and not call stack. The order of the visits does not matter: one bad node refuses the
  // tree.
  TPendingNodes<const TExpToken*> pending(Tree);
  while (!pending.Empty()) {
    const TExpToken& node = *pending.Pop();
    // SourceObject may be Query itself because CopyNode redirects that one link to the new query.
    // The other links have no such translation, so a node that has any of them set makes the tree
    // uncopyable.
    if (node.DataSource != nullptr || node.ParamExpToken != nullptr || node.FunctionDefinition != nullptr ||
        (node.SourceObject != nullptr && node.SourceObject != &Query)) {
      return false;
    }
    if (node.LeftExpToken() != nullptr) pending.Push(node.LeftExpToken());
    if (node.RightExpToken() != nullptr) pending.Push(node.RightExpToken());
    for (int32_t i = 0; i < node.ArgumentCount(); ++i) {
      if (node.ArgumentAt(i) != nullptr) pending.Push(node.ArgumentAt(i));
    }
  }
  return true;
}

// Copies trees of one query into another, node by node with positions; a
// node owned by the source query is owned by the target in the copy.
class TParsedTreeCopy {
 public:
  // The object keeps references, so both queries, Followed and Copies must outlive it. Copies must
  // already have one slot per followed node, since CopyNode writes into it by position. One object
  // serves all trees of a query, so they draw on the same block and the same node count.
  TParsedTreeCopy(const TDataQuery& From, TDataQuery& To, const TFollowedNodes& Followed,
                  std::vector<TExpToken*>& Copies, size_t BlockNodes)
      : FFrom(From), FTo(To), FFollowed(Followed), FCopies(Copies), FNodes(BlockNodes) {}

  size_t NodesMade() const { return FNodes.Made(); }

  // A pending pair is a source node and its copy, which is made but has no children yet. For a = 1
  // AND b = 2 the AND is copied first; popping its pair copies both comparisons and queues them,
  // and popping those copies their operands. The list runs empty when every copied node has had
  // its children attached.
  TExpTokenPtr Copy(const TExpTokenPtr& Tree) {
    if (!Tree) return nullptr;
    TExpTokenPtr root = CopyNode(*Tree);
    TPendingNodes<std::pair<const TExpToken*, TExpToken*>> pending({Tree.get(), root.get()});
    while (!pending.Empty()) {
      const auto [source, copy] = pending.Pop();
      if (const TExpToken* left = source->LeftExpToken()) {
        // The setter takes the new node over, so its address is read back from the parent for the
        // pending pair.
        copy->SetLeftExpToken(CopyNode(*left));
        pending.Push({left, copy->LeftExpToken()});
      }
      if (const TExpToken* right = source->RightExpToken()) {
        copy->SetRightExpToken(CopyNode(*right));
        pending.Push({right, copy->RightExpToken()});
      }
      // An empty argument slot is skipped and stays at its index in the copy, so later arguments
      // do not move up.
      for (int32_t i = 0; i < source->ArgumentCount(); ++i) {
        if (const TExpToken* argument = source->ArgumentAt(i)) {
          copy->SetArgumentAt(i, CopyNode(*argument));
          pending.Push({argument, copy->ArgumentAt(i)});
        }
      }
    }
    return root;
  }

 private:
  TExpTokenPtr CopyNode(const TExpToken& Source) {
    // Makes a single node without attaching children; Copy does that afterwards.
    TExpTokenPtr copy = FNodes.Make();
    copy->Copy(Source);
    copy->Line = Source.Line;
    copy->Column = Source.Column;
    // In a tree that TreeIsCopyable accepted, the owner is either the source query or none, so
    // this one test covers what needs redirecting.
    if (Source.SourceObject == &FFrom) copy->SourceObject = &FTo;
    // The slots must exist before Copy fills them by index.
    if (Source.ArgumentCount() > 0) copy->SetArgumentCount(Source.ArgumentCount());
    // The parse makes a ? marker a constant node.
    if (FFollowed.Count() > 0 && Source.TokenType == etCONST) {
      // The slot receives a plain pointer; the node stays owned by its tree, so it is valid only
      // as long as that tree keeps it. Nodes that are not constants are not looked up, so
      // following one would leave its slot at nullptr.
      if (const int32_t at = FFollowed.Find(&Source); at >= 0) FCopies[static_cast<size_t>(at)] = copy.get();
    }
    return copy;
  }

  const TDataQuery& FFrom;
  TDataQuery& FTo;
  const TFollowedNodes& FFollowed;
  std::vector<TExpToken*>& FCopies;
  TExpNodeMaker FNodes;
};

// Each item of From, as a new item of Owner made by CopyItem, appended to To.
template <class TItem, class TCopyItem>
void CopyItems(const std::vector<std::unique_ptr<TItem>>& From, std::vector<std::unique_ptr<TItem>>& To,
               TDataQuery& Owner, TCopyItem&& CopyItem) {
  // Items are appended, so the room asked for includes those already there.
  To.reserve(To.size() + From.size());
  for (const auto& item : From) {
    // The new item belongs to the target query from its construction and joins the list only once
    // it is filled. Order is kept, so in a list that started empty an item has the same index as
    // its source, which the join targets rely on.
    auto copy = std::make_unique<TItem>(Owner);
    CopyItem(*item, *copy);
    To.push_back(std::move(copy));
  }
}

// What the column entries of ORDER BY, GROUP BY and INSERT or UPDATE share.
template <class TItem>
void CopyColumnItem(const TItem& From, TItem& To, TParsedTreeCopy& Trees) {
  // What only one kind of item has, such as Descending or the data type of an update column, is
  // left to the caller.
  To.FieldName = From.FieldName;
  To.AliasName = From.AliasName;
  To.FieldNum = From.FieldNum;
  To.ExpressionLiteral = From.ExpressionLiteral;
  To.ExpressionTokens = Trees.Copy(From.ExpressionTokens);
}

void CopySourceTable(const TSourceTable& From, TSourceTable& To) {
  // JoinScanTokens is copied by the caller, which has the tree copier. The table's joins and open
  // state are not carried over: IsCopyableParse accepts only closed tables without joins.
  To.CopyNames(From);
  To.Exclusive = From.Exclusive;
  To.JoinOrder = From.JoinOrder;
  To.OutputOrder = From.OutputOrder;
  To.BeginOfTable = From.BeginOfTable;
  To.EndOfTable = From.EndOfTable;
  To.Line = From.Line;
  To.Column = From.Column;
}

void CopyResultField(const TResultField& From, TResultField& To, TParsedTreeCopy& Trees) {
  To.FieldNum = From.FieldNum;
  To.AliasName = From.AliasName;
  To.DataType = From.DataType;
  To.SubType = From.SubType;
  To.DataSize = From.DataSize;
  To.DataDecimals = From.DataDecimals;
  // For a "*" column with no result name yet, this call also sets ResultName to "*". The next
  // assignment then puts back exactly what the source has, even an empty name; in the opposite
  // order an empty name would end up as "*".
  To.SetFieldName(From.FieldName());
  To.ResultName = From.ResultName;  // after the field name, which may name the result
  To.AutoResultName = From.AutoResultName;
  To.ResultNum = From.ResultNum;
  To.ResultDataType = From.ResultDataType;
  To.ResultSubType = From.ResultSubType;
  To.ResultDataSize = From.ResultDataSize;
  To.ResultDataDecimals = From.ResultDataDecimals;
  To.IsExpression = From.IsExpression;
  To.CalculationType = From.CalculationType;
  To.CountNum = From.CountNum;
  To.SumNum = From.SumNum;
  To.CountAll = From.CountAll;
  To.ListSeparator = From.ListSeparator;
  To.IsHidden = From.IsHidden;
  To.IsAggregateExpression = From.IsAggregateExpression;
  To.ExpressionLiteral = From.ExpressionLiteral;
  To.ExpressionTokens = Trees.Copy(From.ExpressionTokens);
  To.ResultExpressionLiteral = From.ResultExpressionLiteral;
  To.ResultExpressionTokens = Trees.Copy(From.ResultExpressionTokens);
}

// The values of the statement, its clauses' flags and its options: all but
// the item lists and trees.
void CopyParsedValues(const TParsedQuery& From, TParsedQuery& To) {
  To.QueryType = From.QueryType;
  To.StatementText = From.StatementText;
  To.SubSelectType = From.SubSelectType;
  To.MergeType = From.MergeType;
  To.UsingParentheses = From.UsingParentheses;
  To.SelectAllColumns = From.SelectAllColumns;
  To.IdentityOnly = From.IdentityOnly;
  To.DistinctResult = From.DistinctResult;
  To.HasAggregateCalcs = From.HasAggregateCalcs;
  To.HasAvgs = From.HasAvgs;
  To.HasStdDevs = From.HasStdDevs;
  To.HasRunSums = From.HasRunSums;
  To.HasExpressions = From.HasExpressions;
  To.JoinedResult = From.JoinedResult;
  To.NoJoinOptimizations = From.NoJoinOptimizations;
  To.JoinOptimizeCosts = From.JoinOptimizeCosts;
  To.OrderedResult = From.OrderedResult;
  To.AutoOrderedResult = From.AutoOrderedResult;
  To.OrderByCaseInsensitive = From.OrderByCaseInsensitive;
  To.GroupedResult = From.GroupedResult;
  To.TopRows = From.TopRows;
  To.ResultTableName = From.ResultTableName;
  To.NewResultTableName = From.NewResultTableName;
  To.ResultIndexName = From.ResultIndexName;
  To.OnlyIfExists = From.OnlyIfExists;
  To.OnlyIfNotExists = From.OnlyIfNotExists;
  To.ForceIndexRebuild = From.ForceIndexRebuild;
  To.StructureAltered = From.StructureAltered;
  To.ResultExclusive = From.ResultExclusive;
  To.ResultFile = From.ResultFile;
  To.Delimiter = From.Delimiter;
  To.Headers = From.Headers;
  To.Fields = From.Fields;
  To.DateFormat = From.DateFormat;
  To.TimeFormat = From.TimeFormat;
  To.DecSeparator = From.DecSeparator;
  To.Encrypted = From.Encrypted;
  // For a parse that IsCopyableParse accepted there is no password to carry over here.
  To.EncryptionPassword = From.EncryptionPassword;
  To.LocaleID = From.LocaleID;
  To.IndexPageSize = From.IndexPageSize;
  To.BlobBlockSize = From.BlobBlockSize;
  To.Description = From.Description;
  To.UserMajorVersion = From.UserMajorVersion;
  To.UserMinorVersion = From.UserMinorVersion;
  To.LastAutoInc = From.LastAutoInc;
  To.NoBackups = From.NoBackups;
  To.EncryptedSet = From.EncryptedSet;
  To.LocaleIDSet = From.LocaleIDSet;
  To.IndexPageSizeSet = From.IndexPageSizeSet;
  To.BlobBlockSizeSet = From.BlobBlockSizeSet;
  To.DescriptionSet = From.DescriptionSet;
  To.UserMajorVersionSet = From.UserMajorVersionSet;
  To.UserMinorVersionSet = From.UserMinorVersionSet;
  To.StopWords = From.StopWords;
  To.StopWordsSet = From.StopWordsSet;
  To.SpaceChars = From.SpaceChars;
  To.SpaceCharsSet = From.SpaceCharsSet;
  To.IncludeChars = From.IncludeChars;
  To.IncludeCharsSet = From.IncludeCharsSet;
  To.CommitInterval = From.CommitInterval;
  To.CommitFlush = From.CommitFlush;
  To.CommitIntervalSet = From.CommitIntervalSet;
  // The optional is copied as a whole, so a statement that named no tables stays distinct from one
  // with a list.
  To.TransactionTables = From.TransactionTables;
}

// The position of Table among the query's source tables.
size_t SourceTableIndex(const TParsedQuery& Parsed, const TSourceTable* Table) {
  // Tables are compared by address and not by name, so one table named twice in FROM gives two
  // different positions. A table that is not in the list, nullptr included, gives the list's size,
  // which callers must test before using it as an index.
  for (size_t index = 0; index < Parsed.SourceTables.size(); ++index) {
    if (Parsed.SourceTables[index].get() == Table) return index;
  }
  return Parsed.SourceTables.size();
}

}  // namespace

bool IsCopyableParse(const TDataQuery& Query) {
  const TParsedQuery& parsed = Query.Parsed;
  // The checks run from cheap to costly: flags and list sizes first, the walk over all trees last.
  // Anything CopyParsedQuery does not carry over must be refused in this function.
  if (parsed.QueryType != qtSelect && parsed.QueryType != qtInsert && parsed.QueryType != qtUpdate &&
      parsed.QueryType != qtDelete) {
    return false;
  }
  if (Query.ParentQuery() != nullptr || !Query.SubQueries.empty() || !Query.MergeQueries.empty())
    return false;
  // Hidden aggregate columns are linked from the trees' aggregate nodes.
  if (!parsed.HiddenResultFields.empty()) return false;
  // A password stays with its statement only.
  if (parsed.EncryptedSet || !parsed.EncryptionPassword.empty()) return false;
  // CopyParsedQuery does not copy these definitions.
  if (!parsed.CreateFields.empty() || !parsed.CreateIndexes.empty() || parsed.CreateTextIndex) return false;
  for (const auto& table : parsed.SourceTables) {
    // An open table or one with joins holds state that CopySourceTable leaves behind.
    if (table->IsOpen() || !table->Joins.empty()) return false;
  }
  for (const auto& join : parsed.JoinExpressions) {
    // CopyParsedQuery uses the position of the join's target as an index without testing it again,
    // so a target outside this query's own list must be refused here.
    if (SourceTableIndex(parsed, join->TargetTable) == parsed.SourceTables.size()) return false;
  }
  for (const auto& field : parsed.ResultFields) {
    // The link would lead to a table of the source query, and CopyResultField does not translate
    // it.
    if (field->SourceTable != nullptr) return false;
    // A LIST separator is evaluated by the parse: the copy would not evaluate it again.
    if (field->CalculationType == rcList && field->ExpressionTokens &&
        field->ExpressionTokens->ArgumentCount() > 1)
      return false;
  }
  for (const auto& field : parsed.UpdateFields) {
    if (field->SourceTable != nullptr) return false;
  }
  // The visit itself cannot stop early, but once a tree has failed, the && keeps the remaining
  // ones from being walked.
  bool copyable = true;
  ForEachParsedTree(Query,
                    [&](const TExpToken* Tree) { copyable = copyable && TreeIsCopyable(Tree, Query); });
  return copyable;
}

size_t CopyParsedQuery(const TDataQuery& From, TDataQuery& To, const TFollowedNodes& Followed,
                       std::vector<TExpToken*>& Copies, size_t BlockNodes) {
  assert(To.Parsed.SourceTables.empty() && To.Parsed.ResultFields.empty());
  // Must come before any tree is copied, because CopyNode writes by position. Earlier contents are
  // dropped, and a slot that no copied node fills stays nullptr.
  Copies.assign(Followed.Count(), nullptr);
  TParsedTreeCopy trees(From, To, Followed, Copies, BlockNodes);
  const TParsedQuery& from = From.Parsed;
  TParsedQuery& to = To.Parsed;
  CopyParsedValues(from, to);

  // Source tables come before the join expressions, which look up their targets in the new list.
  CopyItems(from.SourceTables, to.SourceTables, To, [&](const TSourceTable& Table, TSourceTable& Copy) {
    CopySourceTable(Table, Copy);
    Copy.JoinScanTokens = trees.Copy(Table.JoinScanTokens);
  });
  CopyItems(from.JoinExpressions, to.JoinExpressions, To,
            [&](const TJoinExpression& Join, TJoinExpression& Copy) {
              Copy.JoinType = Join.JoinType;
              // The target is translated by position: a join to the second table of From has index
              // 1 and gets the new query's table at index 1.
              Copy.TargetTable = to.SourceTables[SourceTableIndex(from, Join.TargetTable)].get();
              Copy.JoinTokens = trees.Copy(Join.JoinTokens);
            });
  // As the parse does: room for a usual select list at once.
  if (!from.ResultFields.empty()) to.ResultFields.reserve(16);
  // SourceTable is not set in the copies, as IsCopyableParse accepts only fields where it is still
  // nullptr.
  CopyItems(from.ResultFields, to.ResultFields, To,
            [&](const TResultField& Field, TResultField& Copy) { CopyResultField(Field, Copy, trees); });
  CopyItems(from.OrderByFields, to.OrderByFields, To, [&](const TOrderByField& Field, TOrderByField& Copy) {
    CopyColumnItem(Field, Copy, trees);
    Copy.Descending = Field.Descending;
  });
  CopyItems(from.GroupByFields, to.GroupByFields, To,
            [&](const TGroupByField& Field, TGroupByField& Copy) { CopyColumnItem(Field, Copy, trees); });
  // A missing WHERE or HAVING stays nullptr, since copying an empty tree gives an empty one.
  to.WhereExpressionTokens = trees.Copy(from.WhereExpressionTokens);
  to.HavingExpressionTokens = trees.Copy(from.HavingExpressionTokens);
  CopyItems(from.UpdateFields, to.UpdateFields, To, [&](const TUpdateField& Field, TUpdateField& Copy) {
    CopyColumnItem(Field, Copy, trees);
    Copy.DataType = Field.DataType;
    Copy.SubType = Field.SubType;
    Copy.DataSize = Field.DataSize;
    Copy.DataDecimals = Field.DataDecimals;
  });
  CopyItems(from.UpdateValues, to.UpdateValues, To, [&](const TUpdateValue& Value, TUpdateValue& Copy) {
    Copy.ExpressionLiteral = Value.ExpressionLiteral;
    Copy.ExpressionTokens = trees.Copy(Value.ExpressionTokens);
  });
  // The count covers the trees of all clauses together, whether their nodes came from the block or
  // from the heap.
  return trees.NodesMade();
}

}  // namespace kelvor
