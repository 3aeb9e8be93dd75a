// A compact text of what a parsed statement put into the query model, so that
// tests can list statements and their models side by side. Only what differs
// from a new query is written; expressions are written by ExpressionToText.
#pragma once

#include <sstream>
#include <string>

#include "expressions/exptree.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"
#include "sql/model/dataquery.h"

namespace kelvor {

namespace {

// Writes a TDataQuery as one string for comparison in tests. DescribeQuery names the statement
// kind, then goes through the Parsed members in a fixed order and appends the parts that are set,
// passing one stream by reference to the helpers for columns, key lists, indexes and fields. Merge
// partners and sub-queries are written by the same function calling itself, in braces after the
// query's own parts. "Not set" is judged by a flag, an empty container or a comparison with a
// default, so the defaults spelled here have to agree with those of a new query.
const char* CalculationName(TResultCalculation Calculation) {
  // Indexed by the numeric value of the enum, so the ten names must stay in the order of
  // TResultCalculation. A kind inserted there needs its name at the same position here, or the
  // later ones are mislabelled.
  static const char* const kNames[] = {"",    "sum",    "runsum", "min",   "max",
                                       "avg", "stddev", "stddevsum", "count", "list"};
  return kNames[Calculation];
}

const char* JoinName(TJoinType Type) {
  // Indexed by the enum value like the calculation names. The empty first entry answers for the
  // value 0.
  static const char* const kNames[] = {"", "INNER", "LEFT", "RIGHT", "FULL"};
  return kNames[Type];
}

std::string Text(const TExpToken* Tree) { return ExpressionToText(Tree); }

void DescribeColumn(std::ostringstream& Out, const TResultField& Field) {
  if (Field.IsHidden) Out << "hidden ";
  if (Field.CalculationType != rcNone) Out << CalculationName(Field.CalculationType) << ":";
  if (Field.IsExpression) {
    // An expression column shows the literal held in the model and does not go through Text(),
    // unlike the WHERE, HAVING and join conditions.
    Out << (Field.IsAggregateExpression ? "aggexpr(" : "expr(") << Field.ExpressionLiteral << ")";
  } else {
    if (!Field.AliasName.empty()) Out << Field.AliasName << ".";
    Out << Field.FieldName();
  }
  // Written for a list even when the separator is empty, which then shows as sep''.
  if (Field.CalculationType == rcList) Out << " sep'" << Field.ListSeparator << "'";
  if (!Field.AutoResultName) Out << " AS " << Field.ResultName;
}

template <class TItem>
void DescribeEntries(std::ostringstream& Out, const char* Name, const std::vector<std::unique_ptr<TItem>>& Items) {
  if (Items.empty()) return;
  Out << " " << Name << "=[";
  for (size_t i = 0; i < Items.size(); ++i) {
    const TItem& item = *Items[i];
    if (i > 0) Out << ", ";
    // A number other than 0 means the item refers to a result column by position, and the alias
    // and name are then left out.
    if (item.FieldNum != 0) {
      Out << item.FieldNum;
    } else {
      if (!item.AliasName.empty()) Out << item.AliasName << ".";
      Out << item.FieldName;
    }
    // The item type decides at compile time whether there is a direction to write. With a plain
    // if, the body would still have to compile for an item type that has no Descending member.
    if constexpr (requires { item.Descending; }) {
      if (item.Descending) Out << " DESC";
    }
  }
  Out << "]";
}

// The words for the flags come first, each with its own trailing blank, so an index without flags
// or a name starts directly at the parenthesis. A unique index i on a and b descending reads
// "unique i (a,b DESC)".
void DescribeIndex(std::ostringstream& Out, const TCreateIndex& Index) {
  if (Index.Primary) Out << "primary ";
  if (Index.Unique) Out << "unique ";
  if (Index.CaseInsensitive) Out << "nocase ";
  if (Index.AddIndex) Out << "add ";
  if (Index.RedefineIndex) Out << "redefine ";
  if (Index.DropIndex) Out << "drop ";
  if (!Index.IndexName.empty()) Out << Index.IndexName << " ";
  Out << "(";
  for (size_t i = 0; i < Index.FieldsList.size(); ++i) {
    if (i > 0) Out << ",";
    Out << Index.FieldsList[i]->FieldName << (Index.FieldsList[i]->Descending ? " DESC" : "");
  }
  Out << ")";
  // The cast to int makes the level print as a number even if its type is a character-sized one,
  // which a stream would write as a character.
  if (Index.CompressionLevel != 0) Out << " compress" << int(Index.CompressionLevel);
  if (Index.NoKeyStats) Out << " nokeystats";
}

// Adding field a with DataType 1, SubType 2, Length 20 and Required set to true gives "add a 1/2
// len20 notnull".
void DescribeField(std::ostringstream& Out, const TCreateField& Field) {
  if (Field.AddField) Out << "add ";
  if (Field.RedefineField) Out << "redefine ";
  if (Field.DropField) Out << "drop ";
  if (Field.OnlyIfExists) Out << "ifexists ";
  if (Field.OnlyIfNotExists) Out << "ifnotexists ";
  Out << Field.FieldName;
  if (!Field.NewFieldName.empty()) Out << "->" << Field.NewFieldName;
  // Data type 0 stands for no type given. Subtype, length and decimals are then skipped too,
  // whatever they hold.
  if (Field.DataType != 0) {
    Out << " " << int(Field.DataType);
    if (Field.SubType != 0) Out << "/" << int(Field.SubType);
    if (Field.Length != 0) Out << " len" << Field.Length;
    if (Field.Decimals != 0) Out << " dec" << int(Field.Decimals);
  }
  if (Field.AtPos != 0) Out << " at" << Field.AtPos;
  if (Field.DescriptionSet) Out << " desc'" << Field.Description << "'";
  // Two flags make three states: nothing when the statement was silent, otherwise "notnull" or
  // "nullable". The Set flags below work alike, so a default that was given as an empty text shows
  // as default'' and differs from no default.
  if (Field.RequiredSet) Out << (Field.Required ? " notnull" : " nullable");
  if (Field.DefaultValueSet) Out << " default'" << Field.DefaultValue << "'";
  if (Field.MinimumValueSet) Out << " min'" << Field.MinimumValue << "'";
  if (Field.MaximumValueSet) Out << " max'" << Field.MaximumValue << "'";
  if (Field.CharCaseSet) Out << " case" << int(Field.CharCase);
  if (Field.CompressionSet) Out << " compress" << int(Field.Compression);
}

}  // namespace

// A SELECT with the one column a, the one table t under its own name and TopRows 5 gives "SELECT
// cols=[a] from=[t] top5". Every part after the kind brings its own leading blank, so leaving one
// out never leaves a double blank.
inline std::string DescribeQuery(const TDataQuery& Query) {
  std::ostringstream out;
  out << StatementKindName(Query.Parsed.QueryType);
  if (Query.Parsed.UsingParentheses) out << " ()";
  if (Query.Parsed.IdentityOnly) out << " @@IDENTITY";
  if (Query.Parsed.DistinctResult) out << " DISTINCT";
  if (Query.Parsed.SelectAllColumns) out << " all-columns";
  if (!Query.Parsed.ResultFields.empty()) {
    out << " cols=[";
    for (size_t i = 0; i < Query.Parsed.ResultFields.size(); ++i) {
      if (i > 0) out << ", ";
      DescribeColumn(out, *Query.Parsed.ResultFields[i]);
    }
    out << "]";
  }
  // These fields are kept in a list of their own and stand outside the cols brackets. The word
  // "hidden" comes from the field's IsHidden flag, not from its being in this list.
  for (const auto& hidden : Query.Parsed.HiddenResultFields) {
    out << " ";
    DescribeColumn(out, *hidden);
  }
  if (Query.Parsed.OnlyIfExists) out << " IF-EXISTS";
  if (Query.Parsed.OnlyIfNotExists) out << " IF-NOT-EXISTS";
  if (!Query.Parsed.ResultTableName.empty()) out << " table=" << Query.Parsed.ResultTableName;
  if (!Query.Parsed.NewResultTableName.empty()) out << " to=" << Query.Parsed.NewResultTableName;
  if (!Query.Parsed.ResultIndexName.empty()) out << " index=" << Query.Parsed.ResultIndexName;
  if (!Query.Parsed.SourceTables.empty()) {
    out << " from=[";
    for (size_t i = 0; i < Query.Parsed.SourceTables.size(); ++i) {
      const TSourceTable& table = *Query.Parsed.SourceTables[i];
      if (i > 0) out << ", ";
      out << table.TableName();
      // A table without an alias reports its own name as alias, so an alias is shown only where it
      // differs: "Orders o", but plain "Orders".
      if (CompareTextAnsi(table.AliasName(), table.TableName()) != 0) out << " " << table.AliasName();
      if (table.Exclusive) out << " excl";
    }
    out << "]";
  }
  for (const auto& join : Query.Parsed.JoinExpressions) {
    out << " " << JoinName(join->JoinType) << "(" << join->TargetTable->AliasName() << ": "
        << Text(join->JoinTokens.get()) << ")";
  }
  if (Query.Parsed.JoinedResult) out << " joined";
  if (Query.Parsed.WhereExpressionTokens) out << " where(" << Text(Query.Parsed.WhereExpressionTokens.get()) << ")";
  DescribeEntries(out, "group", Query.Parsed.GroupByFields);
  if (Query.Parsed.HavingExpressionTokens) out << " having(" << Text(Query.Parsed.HavingExpressionTokens.get()) << ")";
  // The flag only changes the label. With no ORDER BY entries nothing is written, so the flag
  // alone leaves no trace.
  DescribeEntries(out, Query.Parsed.AutoOrderedResult ? "autoorder" : "order", Query.Parsed.OrderByFields);
  if (Query.Parsed.OrderByCaseInsensitive) out << " nocase";
  // -1 means no limit, so the test is for 0 and above, and a limit of 0 rows is still shown as
  // "top0".
  if (Query.Parsed.TopRows >= 0) out << " top" << Query.Parsed.TopRows;
  if (Query.Parsed.LocaleIDSet) out << " locale" << Query.Parsed.LocaleID;
  if (Query.Parsed.EncryptedSet) out << (Query.Parsed.Encrypted ? " encrypted" : " unencrypted");
  if (Query.Parsed.NoJoinOptimizations) out << " nojoinoptimize";
  if (Query.Parsed.JoinOptimizeCosts) out << " joinoptimizecosts";
  for (const auto& field : Query.Parsed.UpdateFields) {
    out << " set " << (field->AliasName.empty() ? "" : field->AliasName + ".") << field->FieldName;
  }
  // Values follow after all the set columns, so the two lists are matched by position: " set a set
  // b value(1) value(2)".
  for (const auto& value : Query.Parsed.UpdateValues) out << " value(" << Text(value->ExpressionTokens.get()) << ")";
  if (Query.Parsed.CommitIntervalSet) out << " interval" << Query.Parsed.CommitInterval;
  if (Query.Parsed.CommitFlush) out << " flush";
  for (const auto& field : Query.Parsed.CreateFields) {
    out << " field(";
    DescribeField(out, *field);
    out << ")";
  }
  for (const auto& index : Query.Parsed.CreateIndexes) {
    out << " index(";
    DescribeIndex(out, *index);
    out << ")";
  }
  if (Query.Parsed.CreateTextIndex) {
    out << " text";
    DescribeIndex(out, *Query.Parsed.CreateTextIndex);
  }
  if (Query.Parsed.StopWordsSet) {
    out << " stopwords[";
    for (size_t i = 0; i < Query.Parsed.StopWords.size(); ++i) out << (i > 0 ? " " : "") << Query.Parsed.StopWords[i];
    out << "]";
  }
  if (Query.Parsed.SpaceCharsSet) out << " space'" << CharSetToString(Query.Parsed.SpaceChars) << "'";
  if (Query.Parsed.IncludeCharsSet) out << " include'" << CharSetToString(Query.Parsed.IncludeChars) << "'";
  if (Query.Parsed.DescriptionSet) out << " description'" << Query.Parsed.Description << "'";
  if (Query.Parsed.IndexPageSizeSet) out << " pagesize" << Query.Parsed.IndexPageSize;
  if (Query.Parsed.BlobBlockSizeSet) out << " blocksize" << Query.Parsed.BlobBlockSize;
  if (Query.Parsed.UserMajorVersionSet) out << " major" << Query.Parsed.UserMajorVersion;
  if (Query.Parsed.UserMinorVersionSet) out << " minor" << Query.Parsed.UserMinorVersion;
  if (Query.Parsed.LastAutoInc != -1) out << " lastautoinc" << Query.Parsed.LastAutoInc;
  if (Query.Parsed.NoBackups) out << " nobackup";
  if (Query.Parsed.ForceIndexRebuild) out << " forceindexrebuild";
  if (Query.Parsed.ResultExclusive) out << " exclusive";
  if (!Query.Parsed.ResultFile.empty()) out << " file=" << Query.Parsed.ResultFile;
  // Compared with the default a new query has; the date and time formats and the decimal separator
  // below work the same way. If a default changes in the model and not here, every dump gains that
  // part.
  if (Query.Parsed.Delimiter != ',') out << " delimiter'" << Query.Parsed.Delimiter << "'";
  if (Query.Parsed.Headers) out << " headers";
  if (!Query.Parsed.Fields.empty()) {
    out << " columns[";
    for (size_t i = 0; i < Query.Parsed.Fields.size(); ++i) out << (i > 0 ? " " : "") << Query.Parsed.Fields[i];
    out << "]";
  }
  if (Query.Parsed.DateFormat != "yyyy-mm-dd") out << " date'" << Query.Parsed.DateFormat << "'";
  if (Query.Parsed.TimeFormat != "hh:mm:ss.zzz ampm") out << " time'" << Query.Parsed.TimeFormat << "'";
  if (Query.Parsed.DecSeparator != '.') out << " decimal'" << Query.Parsed.DecSeparator << "'";
  // The optional tells two cases apart: no table list at all writes nothing, a list that is
  // present but empty writes " with[]".
  if (Query.Parsed.TransactionTables) {
    out << " with[";
    for (size_t i = 0; i < Query.Parsed.TransactionTables->size(); ++i) out << (i > 0 ? " " : "") << (*Query.Parsed.TransactionTables)[i];
    out << "]";
  }
  // The recursion relies on partners and sub-queries forming a tree that never leads back to this
  // query.
  for (const auto& partner : Query.MergeQueries) {
    out << " " << MergeTypeText(partner->Parsed.MergeType) << " {" << DescribeQuery(*partner) << "}";
  }
  for (const auto& subQuery : Query.SubQueries) out << " sub{" << DescribeQuery(*subQuery) << "}";
  return out.str();
}

}  // namespace kelvor
