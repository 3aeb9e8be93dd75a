// The item objects of the query model: one object per select-list column,
// ORDER BY and GROUP BY entry, INSERT or SET column and value, column and
// index clause of CREATE and ALTER, and JOIN ... ON clause. Each belongs to
// one query and owns the expression trees it holds; links to source tables
// are observers (the query owns its source tables).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "expressions/exptoken.h"
#include "foundation/base/codepage.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/indexfile.h"
#include "sql/model/querytypes.h"

namespace kelvor {

class TDataQuery;
class TSourceTable;

// The common part of every item: the query it belongs to.
class TQueryItem {
 public:
  explicit TQueryItem(TDataQuery& Owner) : FDataQuery(&Owner) {}
  TQueryItem(const TQueryItem&) = delete;
  TQueryItem& operator=(const TQueryItem&) = delete;
  TDataQuery& DataQuery() const { return *FDataQuery; }

 private:
  TDataQuery* FDataQuery;
};

// One column of a select list: a plain column, a computed column, an
// aggregate, or an expression over aggregates; or a hidden column that holds
// an aggregate used inside such an expression.
class TResultField : public TQueryItem {
 public:
  using TQueryItem::TQueryItem;

  // The source column name. Setting "*" while the result name is still empty
  // names the result "*" too.
  const AnsiString& FieldName() const { return FFieldName; }
  void SetFieldName(const AnsiString& Value);

  TSourceTable* SourceTable = nullptr;
  uint16_t FieldNum = 0;  // source column number
  AnsiString AliasName;   // table qualifier, later the bound table's alias
  uint8_t DataType = 0;   // source type
  uint8_t SubType = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  AnsiString ResultName;
  bool AutoResultName = true;  // no AS name was given
  uint16_t ResultNum = 0;      // 1-based position in the result
  uint8_t ResultDataType = 0;
  uint8_t ResultSubType = 0;
  uint16_t ResultDataSize = 0;
  uint8_t ResultDataDecimals = 0;
  bool IsExpression = false;
  TResultCalculation CalculationType = rcNone;
  uint16_t CountNum = 0;  // hidden count column of AVG and STDDEV
  uint16_t SumNum = 0;    // hidden sum column of STDDEV
  bool CountAll = false;  // COUNT(*)
  AnsiString ListSeparator;
  bool IsHidden = false;
  bool IsAggregateExpression = false;
  AnsiString ExpressionLiteral;
  TExpTokenPtr ExpressionTokens;
  AnsiString ResultExpressionLiteral;
  TExpTokenPtr ResultExpressionTokens;

 private:
  AnsiString FFieldName;
};

// One ORDER BY entry: a column name or a 1-based select-list position.
class TOrderByField : public TQueryItem {
 public:
  using TQueryItem::TQueryItem;
  AnsiString FieldName;
  AnsiString AliasName;
  uint16_t FieldNum = 0;  // select-list position when given as a number
  bool Descending = false;
  AnsiString ExpressionLiteral;
  TExpTokenPtr ExpressionTokens;
};

// One GROUP BY entry: a column name or a 1-based select-list position.
class TGroupByField : public TQueryItem {
 public:
  using TQueryItem::TQueryItem;
  AnsiString FieldName;
  AnsiString AliasName;
  uint16_t FieldNum = 0;
  AnsiString ExpressionLiteral;
  TExpTokenPtr ExpressionTokens;
};

// One target column of INSERT or UPDATE ("*": every column in table order).
class TUpdateField : public TQueryItem {
 public:
  using TQueryItem::TQueryItem;
  TSourceTable* SourceTable = nullptr;
  AnsiString FieldName;
  uint16_t FieldNum = 0;
  AnsiString AliasName;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  AnsiString ExpressionLiteral;
  TExpTokenPtr ExpressionTokens;
};

// One value of INSERT ... VALUES or of an UPDATE assignment.
class TUpdateValue : public TQueryItem {
 public:
  using TQueryItem::TQueryItem;
  AnsiString ExpressionLiteral;
  TExpTokenPtr ExpressionTokens;
};

// One column clause of CREATE TABLE or ALTER TABLE (ADD, REDEFINE, DROP).
class TCreateField : public TQueryItem {
 public:
  using TQueryItem::TQueryItem;
  AnsiString FieldName;
  AnsiString NewFieldName;  // REDEFINE: the column's new name
  uint16_t FieldNum = 0;
  uint8_t DataType = 0;  // 0: no type given (REDEFINE)
  uint8_t SubType = 0;
  uint16_t Length = 0;  // characters of a string, bytes of bytes and varbytes
  uint8_t Decimals = 0; // scale of a BCD
  AnsiString Description;
  bool DescriptionSet = false;
  bool Required = false;
  bool RequiredSet = false;
  uint8_t CharCase = fcNoChange;  // TFieldCharCase
  bool CharCaseSet = false;
  uint8_t Compression = 0;
  bool CompressionSet = false;
  AnsiString MinimumValue;
  bool MinimumValueSet = false;
  AnsiString MaximumValue;
  bool MaximumValueSet = false;
  AnsiString DefaultValue;
  bool DefaultValueSet = false;
  bool AddField = false;
  bool RedefineField = false;
  bool DropField = false;
  uint16_t AtPos = 0;  // ADD or REDEFINE ... AT n; 0 when not given
  AnsiString ExpressionLiteral;
  TExpTokenPtr ExpressionTokens;
  AnsiString NewExpressionLiteral;
  TExpTokenPtr NewExpressionTokens;
  bool OnlyIfExists = false;
  bool OnlyIfNotExists = false;
};

// One column of an index clause.
class TCreateIndexField : public TQueryItem {
 public:
  using TQueryItem::TQueryItem;
  AnsiString FieldName;
  bool Descending = false;
  AnsiString ExpressionLiteral;
  TExpTokenPtr ExpressionTokens;
};

// One index clause: PRIMARY KEY or UNIQUE of CREATE TABLE, CREATE INDEX, the
// primary-key changes of ALTER TABLE, and the TEXT INDEX column list.
class TCreateIndex : public TQueryItem {
 public:
  using TQueryItem::TQueryItem;
  AnsiString IndexName;
  std::vector<std::unique_ptr<TCreateIndexField>> FieldsList;
  // Written as PRIMARY KEY (a column's or the table's); the definition
  // statements make such an index the primary one whatever its place.
  bool Primary = false;
  bool Unique = false;
  bool CaseInsensitive = false;
  uint8_t CompressionLevel = kcNone;  // key compression kcNone .. kcBoth
  bool NoKeyStats = false;
  bool AddIndex = false;
  bool RedefineIndex = false;
  bool DropIndex = false;
  bool TextIndex = false;
  int32_t Line = 0;  // position in the statement text, for messages
  int32_t Column = 0;
};

// One JOIN ... ON clause of a FROM list.
class TJoinExpression : public TQueryItem {
 public:
  using TQueryItem::TQueryItem;
  TJoinType JoinType = jtNone;
  TSourceTable* TargetTable = nullptr;  // the joined table
  TExpTokenPtr JoinTokens;              // the ON condition
};

}  // namespace kelvor
