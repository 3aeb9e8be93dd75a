// Join filter trees (see joinfilters.h).
#include "sql/joins/joinfilters.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "cursor/base/fieldvalues.h"
#include "cursor/facade/datacursor.h"
#include "expressions/exptree.h"
#include "expressions/expverify.h"
#include "expressions/filterfold.h"
#include "foundation/base/fieldtypes.h"

namespace kelvor {

namespace {

TEvaluationContext RowContext(TDataQuery& Query, TExpFieldSource& Fields) {
  TEvaluationContext context;
  context.Data = &Query;
  context.FieldSource = &Fields;
  context.LocaleID = static_cast<uint32_t>(Query.Parsed.LocaleID);
  return context;
}

// Which tables a subtree reads: the target, and any other.
struct TReads {
  bool Target = false;
  bool Other = false;
};

void CollectReads(const TDataQuery& Query, const TSourceTable& Target, const TExpToken& Node, TReads& Reads) {
  if (Node.TokenType == etFIELD) {
    (Query.ColumnSourceTable(Node) == &Target ? Reads.Target : Reads.Other) = true;
    return;
  }
  if (Node.LeftExpToken() != nullptr) CollectReads(Query, Target, *Node.LeftExpToken(), Reads);
  if (Node.RightExpToken() != nullptr) CollectReads(Query, Target, *Node.RightExpToken(), Reads);
  for (int32_t i = 0; i < Node.ArgumentCount(); ++i) {
    if (const TExpToken* argument = Node.ArgumentAt(i); argument != nullptr)
      CollectReads(Query, Target, *argument, Reads);
  }
}

TReads ReadsOf(const TDataQuery& Query, const TSourceTable& Target, const TExpToken& Node) {
  TReads reads;
  CollectReads(Query, Target, Node, reads);
  return reads;
}

// Both sides of the comparison are the same UPPER or LOWER of one column.
bool ComparesCaseless(const TExpToken& Node) {
  const TExpToken* left = Node.LeftExpToken();
  const TExpToken* right = Node.RightExpToken();
  return IsComparisonNode(Node) && left != nullptr && right != nullptr &&
         TExpressionVerifier::IsUpperLowerOfField(*left) && TExpressionVerifier::IsUpperLowerOfField(*right) &&
         left->TokenOperator == right->TokenOperator;
}

class TFilterBuilder {
 public:
  TFilterBuilder(TDataQuery& Query, const TSourceTable& Target, TExpFieldSource& Fields, bool Planning)
      : FQuery(Query), FTarget(Target), FContext(RowContext(Query, Fields)), FPlanning(Planning) {}

  TExpTokenPtr Build(TExpToken& Node) {
    const TReads reads = ReadsOf(FQuery, FTarget, Node);
    if (!reads.Target) return reads.Other ? Parameter(Node) : CopyExpression(&Node);
    if (Node.TokenType == etFIELD) {
      TExpTokenPtr column = CopyExpression(&Node);
      // The filter reads the column from the target's records by its number.
      column->DataSource = nullptr;
      column->SourceAlias.clear();
      return column;
    }
    if (IsComparisonNode(Node) && Node.LeftExpToken() != nullptr && Node.RightExpToken() != nullptr &&
        !ReadsOf(FQuery, FTarget, *Node.LeftExpToken()).Target) {
      // The target's side goes to the left.
      auto node = std::make_unique<TExpToken>();
      node->Copy(Node);
      node->Line = Node.Line;
      node->Column = Node.Column;
      node->SetLeftExpToken(Build(*Node.RightExpToken()));
      node->SetRightExpToken(Build(*Node.LeftExpToken()));
      MirrorCompareOperator(*node);
      if (ComparesCaseless(Node)) node->CaseInsensitive = true;
      return node;
    }
    auto node = std::make_unique<TExpToken>();
    node->Copy(Node);
    node->Line = Node.Line;
    node->Column = Node.Column;
    if (Node.LeftExpToken() != nullptr) node->SetLeftExpToken(Build(*Node.LeftExpToken()));
    if (Node.RightExpToken() != nullptr) node->SetRightExpToken(Build(*Node.RightExpToken()));
    for (int32_t i = 0; i < Node.ArgumentCount(); ++i) {
      if (TExpToken* argument = Node.ArgumentAt(i); argument != nullptr) node->SetArgumentAt(i, Build(*argument));
    }
    if (ComparesCaseless(Node)) node->CaseInsensitive = true;
    return node;
  }

 private:
  // A constant standing for Node's value in the current rows.
  TExpTokenPtr Parameter(TExpToken& Node) {
    TExpTokenPtr constant;
    if (FPlanning) {
      constant = TExpToken::Make(etCONST, eoNOTDEFINED);
      constant->DataType = Node.DataType;
      constant->SubType = Node.SubType;
      constant->DataDecimals = Node.DataDecimals;
      constant->SetDataSize(Node.DataSize());
      if (constant->DataSize() > 0) std::memset(constant->Value(), 0, static_cast<size_t>(constant->DataSize()));
    } else {
      constant = EvaluateToConstant(Node, Node, FContext);
    }
    constant->TokenType = etCONST;
    constant->TokenLiteral = ExpressionToText(&Node);
    constant->ParamExpToken = &Node;
    return constant;
  }

  TDataQuery& FQuery;
  const TSourceTable& FTarget;
  TEvaluationContext FContext;
  bool FPlanning;
};

// Whether Node holds Source's value already, as RefreshValue would write it.
bool HoldsValue(const TExpToken& Node, const TExpToken& Source) {
  if (Node.IsNull != Source.IsNull || Node.InvalidValue != Source.InvalidValue || Node.DataType != Source.DataType ||
      Node.SubType != Source.SubType || Node.DataDecimals != Source.DataDecimals ||
      Node.DataSize() != Source.DataSize())
    return false;
  const int32_t size = Source.DataSize();
  return size <= 0 || (size <= Source.ValueBufferSize() && size <= Node.ValueBufferSize() &&
                       std::memcmp(Node.Value(), Source.Value(), static_cast<size_t>(size)) == 0);
}

// Node takes Source's value (as CopyValue), written into its own buffer:
// Source's DataSize bytes, not its whole buffer, the bytes Node's former
// value held beyond them cleared. A join filter's constant takes a value
// for every outer row.
void RefreshValue(TExpToken& Node, const TExpToken& Source) {
  const int32_t taken = std::min(Source.DataSize(), Source.ValueBufferSize());
  const int32_t held = std::min(Node.DataSize(), Node.ValueBufferSize());
  Node.SetDataSize(Source.DataSize());
  uint8_t* value = Node.Value();
  if (taken > 0) std::memcpy(value, Source.Value(), static_cast<size_t>(taken));
  // The bytes of the new size that Source's buffer does not hold read as zeros.
  const int32_t cleared = std::min(std::max(held, Source.DataSize()), Node.ValueBufferSize());
  if (cleared > taken) std::memset(value + taken, 0, static_cast<size_t>(cleared - taken));
  Node.IsNull = Source.IsNull;
  Node.InvalidValue = Source.InvalidValue;
  Node.DataType = Source.DataType;
  Node.SubType = Source.SubType;
  Node.DataDecimals = Source.DataDecimals;
}

// Whether Node, holding a value of Source's column, takes Field (a value of
// that column) without conversion as bytes of a fixed size: both not NULL,
// the column's type of a fixed size, and every size the same (what
// LoadFieldValue and RefreshValue would write).
bool TakesFixedValue(const TExpToken& Node, const TExpToken& Source, const TFieldValueRef& Field) {
  const uint8_t type = Source.DataType;
  return !Field.IsNull && Field.Data != nullptr && !Node.IsNull && !Node.InvalidValue &&
         Node.DataType == type && type != fldString && type != fldBlob && type != fldBytes &&
         type != fldVarBytes && Node.SubType == Source.SubType && Node.DataDecimals == Source.DataDecimals &&
         Field.Size > 0 && Node.DataSize() == Field.Size && Source.DataSize() == Field.Size &&
         Field.Size <= Node.ValueBufferSize();
}

// A type whose values a record holds in bytes of a fixed size, taken over
// as they are (see TakesFixedValue).
bool FixedSizeType(uint8_t Type) {
  return Type != fldString && Type != fldBlob && Type != fldBytes && Type != fldVarBytes;
}

// Size bytes at A and B are the same. Mostly a key number of four or eight
// bytes.
bool SameBytes(const uint8_t* A, const uint8_t* B, size_t Size) {
  if (Size == 4) return std::memcmp(A, B, 4) == 0;
  if (Size == 8) return std::memcmp(A, B, 8) == 0;
  return std::memcmp(A, B, Size) == 0;
}

// True when the parameter constant took another value (or one converted
// from another type: not compared). NoRecord: the context without a record.
bool RefreshParameter(TExpToken& Node, const TEvaluationContext& Context, const TEvaluationContext& NoRecord) {
  // Evaluated as EvaluateToConstant does; a value of the constant's own
  // type (or a text) is taken over as it is, without a new token for
  // every outer row, and only another type goes through the conversion.
  TExpToken& source = *Node.ParamExpToken;
  if (source.TokenType == etFIELD) {
    // A column of an outer row (the usual join): read as the evaluator
    // reads one, without setting an evaluation up for each outer row.
    const TFieldValueRef field = NoRecord.FieldSource->FieldValue(NoRecord.Data, source);
    if (TakesFixedValue(Node, source, field)) {
      // A value of the constant's own fixed size (a key number): compared
      // and taken over from the row as it stands.
      const auto size = static_cast<size_t>(field.Size);
      if (std::memcmp(Node.Value(), field.Data, size) == 0) return false;
      std::memcpy(Node.Value(), field.Data, size);
      return true;
    }
    source.InvalidValue = false;
    source.IsNull = false;
    LoadFieldValue(source, field);
  } else {
    EvaluateExpression(source, NoRecord);
  }
  if (source.DataType == fldString || source.DataType == Node.DataType) {
    if (HoldsValue(Node, source)) return false;
    RefreshValue(Node, source);
    return true;
  }
  TExpTokenPtr value = EvaluateToConstant(Node, source, Context);
  Node.CopyValue(*value);
  return true;
}

// The parameter constants of a tree, left operand, right operand, then
// arguments (a parameter's own subtree is not walked).
void CollectParameters(TExpToken& Node, std::vector<TJoinParameter>& Parameters) {
  if (Node.TokenType == etCONST && Node.ParamExpToken != nullptr) {
    Parameters.push_back({.Constant = &Node});
    return;
  }
  if (Node.LeftExpToken() != nullptr) CollectParameters(*Node.LeftExpToken(), Parameters);
  if (Node.RightExpToken() != nullptr) CollectParameters(*Node.RightExpToken(), Parameters);
  for (int32_t i = 0; i < Node.ArgumentCount(); ++i) {
    if (TExpToken* argument = Node.ArgumentAt(i); argument != nullptr) CollectParameters(*argument, Parameters);
  }
}

}  // namespace

TExpTokenPtr BuildNextJoinFilter(TDataQuery& Query, const TSourceTable& Target, TExpToken& Node,
                                 TExpFieldSource& Fields, bool Planning) {
  TExpTokenPtr tree = TFilterBuilder(Query, Target, Fields, Planning).Build(Node);
  tree->UpperExpToken = nullptr;
  return tree;
}

TExpTokenPtr CursorFilterCopy(const TExpToken& Tree) {
  TExpTokenPtr copy = CopyExpression(&Tree);
  std::vector<TExpToken*> pending{copy.get()};
  while (!pending.empty()) {
    TExpToken& node = *pending.back();
    pending.pop_back();
    if (node.TokenType == etFIELD) {
      node.DataSource = nullptr;
      node.SourceAlias.clear();
    }
    if (node.LeftExpToken() != nullptr) pending.push_back(node.LeftExpToken());
    if (node.RightExpToken() != nullptr) pending.push_back(node.RightExpToken());
    for (int32_t i = 0; i < node.ArgumentCount(); ++i) {
      if (TExpToken* argument = node.ArgumentAt(i); argument != nullptr) pending.push_back(argument);
    }
  }
  return copy;
}

void CollectJoinParameters(TExpToken& Tree, std::vector<TJoinParameter>& Parameters) {
  const size_t from = Parameters.size();
  CollectParameters(Tree, Parameters);
  for (TJoinParameter& parameter : std::span(Parameters).subspan(from)) {
    const TExpToken* constant = parameter.Constant;
    // Where TSourceRowFields::FieldValue reads the column, when it reads
    // it from the row's bytes as they are (not a BLOB) and RefreshParameter
    // takes them over without conversion (a fixed size).
    const TExpToken& source = *constant->ParamExpToken;
    auto* table = static_cast<TSourceTable*>(source.DataSource);
    if (source.TokenType != etFIELD || table == nullptr || !table->IsOpen() ||
        table->CurRecordBuffer() == nullptr)
      continue;
    const TFieldDefinition* field = table->DataCursor()->GetPhysicalFieldDefinition(source.FieldNumber);
    if (field == nullptr || field->DataSize == 0 ||
        field->Offset + 1 + field->DataSize > table->RecordSize() || !FixedSizeType(field->DataType))
      continue;
    parameter.Table = table;
    parameter.Offset = field->Offset;
    parameter.Size = field->DataSize;
  }
}

namespace {

// Takes the bytes of a fixed-size column value into the parameter constant
// (of that type and size already); true when they differ from its value.
bool TakeFixedBytes(TExpToken& Node, const uint8_t* Value, size_t Size) {
  if (SameBytes(Node.Value(), Value, Size)) return false;
  CopyFieldBytes(Node.Value(), Value, Size);
  return true;
}

// The parameters from the first that the bytes of the column's row do not
// serve as they are: out of line, so that the usual refresh sets no
// evaluation up.
[[gnu::noinline]] bool RefreshSlowly(TDataQuery& Query, std::span<TJoinParameter> Parameters,
                                     TExpFieldSource& Fields) {
  bool changed = false;
  std::optional<TEvaluationContext> context;
  for (TJoinParameter& parameter : Parameters) {
    parameter.Fixed = false;
    if (parameter.Table != nullptr) {
      // What RefreshParameter does with the column's value when it takes it
      // over as it is (TakesFixedValue), its bytes read in place.
      const uint8_t* row = parameter.Table->CurRecordBuffer();
      TExpToken& node = *parameter.Constant;
      const TExpToken& source = *node.ParamExpToken;
      if (row != nullptr && row[parameter.Offset] != 0 &&
          TakesFixedValue(node, source, {row + parameter.Offset + 1, parameter.Size, false})) {
        changed |= TakeFixedBytes(node, row + parameter.Offset + 1, static_cast<size_t>(parameter.Size));
        parameter.Fixed = true;
        continue;
      }
    }
    if (!context) context = RowContext(Query, Fields);
    TEvaluationContext noRecord = *context;
    noRecord.Data = nullptr;
    changed |= RefreshParameter(*parameter.Constant, *context, noRecord);
  }
  return changed;
}

}  // namespace

bool RefreshJoinParameters(TDataQuery& Query, std::span<TJoinParameter> Parameters, TExpFieldSource& Fields) {
  // Mostly every parameter took a key column's bytes last time, and a
  // not-NULL value of the column is taken the same way again.
  bool changed = false;
  for (size_t i = 0; i < Parameters.size(); ++i) {
    const TJoinParameter& parameter = Parameters[i];
    const uint8_t* row = parameter.Fixed ? parameter.Table->CurRecordBuffer() : nullptr;
    if (row == nullptr || row[parameter.Offset] == 0) {
      const bool rest = RefreshSlowly(Query, Parameters.subspan(i), Fields);
      return rest || changed;
    }
    changed |=
        TakeFixedBytes(*parameter.Constant, row + parameter.Offset + 1, static_cast<size_t>(parameter.Size));
  }
  return changed;
}

const TFilter* FindCursorFilter(const TDataCursor& Cursor, TFilterHandle Handle) {
  const TCursorFilters& filters = Cursor.Filters();
  for (int32_t i = 0; i < filters.Count(); ++i) {
    if (filters.At(i).Handle() == Handle) return &filters.At(i);
  }
  return nullptr;
}

TOptimizeLevel JoinFilterLevel(TDataQuery& Query, TJoin& Join, TExpToken& Node, TExpFieldSource& Fields) {
  TExpTokenPtr tree = BuildNextJoinFilter(Query, *Join.TargetTable, Node, Fields, true);
  TDataCursor& cursor = *Join.TargetTable->DataCursor();
  // As adding the filter would: a rewritten tree is judged again.
  const TOptimizeLevel level = cursor.GetExpressionOptimizeLevel(*tree, Query.Parsed.JoinOptimizeCosts);
  if (!cursor.RewriteExpression(*tree, Query.Parsed.JoinOptimizeCosts)) return level;
  return cursor.GetExpressionOptimizeLevel(*tree, Query.Parsed.JoinOptimizeCosts);
}

}  // namespace kelvor
