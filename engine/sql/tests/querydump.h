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

const char* CalculationName(TResultCalculation Calculation) {
  static const char* const kNames[] = {"",    "sum",    "runsum", "min",   "max",
                                       "avg", "stddev", "stddevsum", "count", "list"};
  return kNames[Calculation];
}

const char* JoinName(TJoinType Type) {
  static const char* const kNames[] = {"", "INNER", "LEFT", "RIGHT", "FULL"};
  return kNames[Type];
}

std::string Text(const TExpToken* Tree) { return ExpressionToText(Tree); }

void DescribeColumn(std::ostringstream& Out, const TResultField& Field) {
  if (Field.IsHidden) Out << "hidden ";
  if (Field.CalculationType != rcNone) Out << CalculationName(Field.CalculationType) << ":";
  if (Field.IsExpression) {
    Out << (Field.IsAggregateExpression ? "aggexpr(" : "expr(") << Field.ExpressionLiteral << ")";
  } else {
    if (!Field.AliasName.empty()) Out << Field.AliasName << ".";
    Out << Field.FieldName();
  }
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
    if (item.FieldNum != 0) {
      Out << item.FieldNum;
    } else {
      if (!item.AliasName.empty()) Out << item.AliasName << ".";
      Out << item.FieldName;
    }
    if constexpr (requires { item.Descending; }) {
      if (item.Descending) Out << " DESC";
    }
  }
  Out << "]";
}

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
  if (Index.CompressionLevel != 0) Out << " compress" << int(Index.CompressionLevel);
  if (Index.NoKeyStats) Out << " nokeystats";
}

void DescribeField(std::ostringstream& Out, const TCreateField& Field) {
  if (Field.AddField) Out << "add ";
  if (Field.RedefineField) Out << "redefine ";
  if (Field.DropField) Out << "drop ";
  if (Field.OnlyIfExists) Out << "ifexists ";
  if (Field.OnlyIfNotExists) Out << "ifnotexists ";
  Out << Field.FieldName;
  if (!Field.NewFieldName.empty()) Out << "->" << Field.NewFieldName;
  if (Field.DataType != 0) {
    Out << " " << int(Field.DataType);
    if (Field.SubType != 0) Out << "/" << int(Field.SubType);
    if (Field.Length != 0) Out << " len" << Field.Length;
    if (Field.Decimals != 0) Out << " dec" << int(Field.Decimals);
  }
  if (Field.AtPos != 0) Out << " at" << Field.AtPos;
  if (Field.DescriptionSet) Out << " desc'" << Field.Description << "'";
  if (Field.RequiredSet) Out << (Field.Required ? " notnull" : " nullable");
  if (Field.DefaultValueSet) Out << " default'" << Field.DefaultValue << "'";
  if (Field.MinimumValueSet) Out << " min'" << Field.MinimumValue << "'";
  if (Field.MaximumValueSet) Out << " max'" << Field.MaximumValue << "'";
  if (Field.CharCaseSet) Out << " case" << int(Field.CharCase);
  if (Field.CompressionSet) Out << " compress" << int(Field.Compression);
}

}  // namespace

inline std::string DescribeQuery(const TDataQuery& Query) {
  std::ostringstream out;
  out << StatementKindName(Query.QueryType);
  if (Query.UsingParentheses) out << " ()";
  if (Query.IdentityOnly) out << " @@IDENTITY";
  if (Query.DistinctResult) out << " DISTINCT";
  if (Query.SelectAllColumns) out << " all-columns";
  if (!Query.ResultFields.empty()) {
    out << " cols=[";
    for (size_t i = 0; i < Query.ResultFields.size(); ++i) {
      if (i > 0) out << ", ";
      DescribeColumn(out, *Query.ResultFields[i]);
    }
    out << "]";
  }
  for (const auto& hidden : Query.HiddenResultFields) {
    out << " ";
    DescribeColumn(out, *hidden);
  }
  if (Query.OnlyIfExists) out << " IF-EXISTS";
  if (Query.OnlyIfNotExists) out << " IF-NOT-EXISTS";
  if (!Query.ResultTableName.empty()) out << " table=" << Query.ResultTableName;
  if (!Query.NewResultTableName.empty()) out << " to=" << Query.NewResultTableName;
  if (!Query.ResultIndexName.empty()) out << " index=" << Query.ResultIndexName;
  if (!Query.SourceTables.empty()) {
    out << " from=[";
    for (size_t i = 0; i < Query.SourceTables.size(); ++i) {
      const TSourceTable& table = *Query.SourceTables[i];
      if (i > 0) out << ", ";
      out << table.TableName();
      if (CompareTextAnsi(table.AliasName(), table.TableName()) != 0) out << " " << table.AliasName();
      if (table.Exclusive) out << " excl";
    }
    out << "]";
  }
  for (const auto& join : Query.JoinExpressions) {
    out << " " << JoinName(join->JoinType) << "(" << join->TargetTable->AliasName() << ": "
        << Text(join->JoinTokens.get()) << ")";
  }
  if (Query.JoinedResult) out << " joined";
  if (Query.WhereExpressionTokens) out << " where(" << Text(Query.WhereExpressionTokens.get()) << ")";
  DescribeEntries(out, "group", Query.GroupByFields);
  if (Query.HavingExpressionTokens) out << " having(" << Text(Query.HavingExpressionTokens.get()) << ")";
  DescribeEntries(out, Query.AutoOrderedResult ? "autoorder" : "order", Query.OrderByFields);
  if (Query.OrderByCaseInsensitive) out << " nocase";
  if (Query.TopRows >= 0) out << " top" << Query.TopRows;
  if (Query.LocaleIDSet) out << " locale" << Query.LocaleID;
  if (Query.EncryptedSet) out << (Query.Encrypted ? " encrypted" : " unencrypted");
  if (Query.NoJoinOptimizations) out << " nojoinoptimize";
  if (Query.JoinOptimizeCosts) out << " joinoptimizecosts";
  for (const auto& field : Query.UpdateFields) {
    out << " set " << (field->AliasName.empty() ? "" : field->AliasName + ".") << field->FieldName;
  }
  for (const auto& value : Query.UpdateValues) out << " value(" << Text(value->ExpressionTokens.get()) << ")";
  if (Query.CommitIntervalSet) out << " interval" << Query.CommitInterval;
  if (Query.CommitFlush) out << " flush";
  for (const auto& field : Query.CreateFields) {
    out << " field(";
    DescribeField(out, *field);
    out << ")";
  }
  for (const auto& index : Query.CreateIndexes) {
    out << " index(";
    DescribeIndex(out, *index);
    out << ")";
  }
  if (Query.CreateTextIndex) {
    out << " text";
    DescribeIndex(out, *Query.CreateTextIndex);
  }
  if (Query.StopWordsSet) {
    out << " stopwords[";
    for (size_t i = 0; i < Query.StopWords.size(); ++i) out << (i > 0 ? " " : "") << Query.StopWords[i];
    out << "]";
  }
  if (Query.SpaceCharsSet) out << " space'" << CharSetToString(Query.SpaceChars) << "'";
  if (Query.IncludeCharsSet) out << " include'" << CharSetToString(Query.IncludeChars) << "'";
  if (Query.DescriptionSet) out << " description'" << Query.Description << "'";
  if (Query.IndexPageSizeSet) out << " pagesize" << Query.IndexPageSize;
  if (Query.BlobBlockSizeSet) out << " blocksize" << Query.BlobBlockSize;
  if (Query.UserMajorVersionSet) out << " major" << Query.UserMajorVersion;
  if (Query.UserMinorVersionSet) out << " minor" << Query.UserMinorVersion;
  if (Query.LastAutoInc != -1) out << " lastautoinc" << Query.LastAutoInc;
  if (Query.NoBackups) out << " nobackup";
  if (Query.ForceIndexRebuild) out << " forceindexrebuild";
  if (Query.ResultExclusive) out << " exclusive";
  if (!Query.ResultFile.empty()) out << " file=" << Query.ResultFile;
  if (Query.Delimiter != ',') out << " delimiter'" << Query.Delimiter << "'";
  if (Query.Headers) out << " headers";
  if (!Query.Fields.empty()) {
    out << " columns[";
    for (size_t i = 0; i < Query.Fields.size(); ++i) out << (i > 0 ? " " : "") << Query.Fields[i];
    out << "]";
  }
  if (Query.DateFormat != "yyyy-mm-dd") out << " date'" << Query.DateFormat << "'";
  if (Query.TimeFormat != "hh:mm:ss.zzz ampm") out << " time'" << Query.TimeFormat << "'";
  if (Query.DecSeparator != '.') out << " decimal'" << Query.DecSeparator << "'";
  if (Query.TransactionTables) {
    out << " with[";
    for (size_t i = 0; i < Query.TransactionTables->size(); ++i) out << (i > 0 ? " " : "") << (*Query.TransactionTables)[i];
    out << "]";
  }
  for (const auto& partner : Query.MergeQueries) {
    out << " " << MergeTypeText(partner->MergeType) << " {" << DescribeQuery(*partner) << "}";
  }
  for (const auto& subQuery : Query.SubQueries) out << " sub{" << DescribeQuery(*subQuery) << "}";
  return out.str();
}

}  // namespace kelvor
