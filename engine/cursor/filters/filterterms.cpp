// Index terms of filters.
#include "cursor/filters/filterterms.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "cursor/fulltext/textkey.h"
#include "expressions/expverify.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/tables/fieldsizes.h"

namespace kelvor {

namespace {

bool IsOrderComparison(TExpOperator Operator) {
  return Operator == eoEQ || Operator == eoNE || Operator == eoLT || Operator == eoGT || Operator == eoLE ||
         Operator == eoGE;
}

// The column a term tests: a column, or UPPER / LOWER of one when the node
// ignores case.
TExpToken* TestedColumn(TExpToken* Value, bool CaseInsensitive, bool& UpperLower) {
  UpperLower = false;
  if (Value == nullptr) return nullptr;
  if (Value->TokenType == etFIELD) return Value;
  if (CaseInsensitive && TExpressionVerifier::IsUpperLowerOfField(*Value)) {
    UpperLower = true;
    return Value->ArgumentAt(0);
  }
  return nullptr;
}

// The constant has a value the column's keys can hold exactly.
bool UsableConstant(const TExpToken* Constant, const TExpToken& Column) {
  if (Constant == nullptr || Constant->TokenType != etCONST || Constant->IsNull || Constant->InvalidValue) return false;
  if (Constant->DataType != Column.DataType) return false;
  if (Column.DataType == fldString) return Constant->StringValue().size() + 1 <= static_cast<size_t>(Column.DataSize());
  return Column.DataType != fldBlob && Constant->DataSize() <= Column.DataSize();
}

// The constant is a NULL (not a value that failed to convert).
bool NullConstant(const TExpToken* Constant) {
  return Constant != nullptr && Constant->TokenType == etCONST && Constant->IsNull && !Constant->InvalidValue;
}

}  // namespace

bool FindIndexTerm(TExpToken& Node, uint32_t LocaleID, TIndexTerm& Term) {
  Term = TIndexTerm{};
  bool upperLower = false;
  if ((Node.TokenType == etBINARY || Node.TokenType == etCOMPARE) && IsOrderComparison(Node.TokenOperator)) {
    Term.Kind = TTermKind::Comparison;
    Term.Operator = Node.TokenOperator;
    Term.Column = TestedColumn(Node.LeftExpToken(), Node.CaseInsensitive, upperLower);
    Term.Constants.push_back(Node.RightExpToken());
    const bool text = Term.Column != nullptr && Term.Column->DataType == fldString;
    if (Node.TokenType == etCOMPARE) {
      // A prefix is text's only; on other types the case flag means nothing
      // (Locate's comparisons are all of this kind).
      Term.PartialLength = Node.PartialLength;
      if (!text && Term.PartialLength != 0) return false;
    } else if (text && Node.CaseInsensitive && !upperLower) {
      return false;
    }
    Term.CaseInsensitive = upperLower || (Node.TokenType == etCOMPARE && Node.CaseInsensitive && text);
  } else if (Node.TokenType == etEXTBINARY &&
             (Node.TokenOperator == eoIN || Node.TokenOperator == eoNOTIN || Node.TokenOperator == eoBETWEEN ||
              Node.TokenOperator == eoNOTBETWEEN)) {
    const bool between = Node.TokenOperator == eoBETWEEN || Node.TokenOperator == eoNOTBETWEEN;
    if (between && Node.ArgumentCount() != 3) return false;
    if (!between && Node.ArgumentCount() < 2) return false;
    Term.Kind = Node.TokenOperator == eoIN      ? TTermKind::In
                : Node.TokenOperator == eoNOTIN ? TTermKind::NotIn
                : Node.TokenOperator == eoBETWEEN ? TTermKind::Between
                                                  : TTermKind::NotBetween;
    Term.Column = TestedColumn(Node.ArgumentAt(0), Node.CaseInsensitive, upperLower);
    for (int32_t i = 1; i < Node.ArgumentCount(); ++i) Term.Constants.push_back(Node.ArgumentAt(i));
    Term.CaseInsensitive = upperLower;
    if (Term.Column != nullptr && Term.Column->DataType == fldString && Node.CaseInsensitive && !upperLower)
      return false;
  } else {
    return false;
  }
  if (Term.Column == nullptr || Term.Column->FieldNumber == 0) return false;
  if (upperLower && Term.Column->DataType != fldString) return false;
  // Keys ignoring case hold upper-cased text, and booleans any non-zero
  // word: their key order answers equality only.
  const bool equalityOnly = Term.CaseInsensitive || Term.Column->DataType == fldBoolean;
  const bool equality = Term.Kind == TTermKind::In || Term.Kind == TTermKind::NotIn ||
                        (Term.Kind == TTermKind::Comparison && (Term.Operator == eoEQ || Term.Operator == eoNE));
  if (equalityOnly && !equality) return false;
  // Under a locale's collation texts with one prefix need not lie together
  // (case and accents count after the letters), and equality ignoring case is
  // the collation's, which upper-cased keys do not follow (the phone book's
  // sharp s equals "ss"): prefixes and case-insensitive terms in byte order only.
  if ((Term.PartialLength > 0 || Term.CaseInsensitive) && LocaleID != 0) return false;
  // A comparison with NULL holds by the column's null flag alone (equal:
  // both NULL; unequal: not both NULL; an ordering of a value other than
  // text: never, or for <= and >= when both are NULL), whatever the NULL's
  // type and the case flag: the null keys or the non-null ones answer it.
  Term.NullValue = Term.Kind == TTermKind::Comparison && NullConstant(Term.Constants[0]) && Term.PartialLength == 0;
  if (Term.NullValue) return Term.Operator == eoEQ || Term.Operator == eoNE || Term.Column->DataType != fldString;
  return std::all_of(Term.Constants.begin(), Term.Constants.end(),
                     [&](const TExpToken* C) { return UsableConstant(C, *Term.Column); });
}

bool FindTextSearchTerm(TExpToken& Node, TFilterHost& Host, TTextSearchTerm& Term) {
  Term = TTextSearchTerm{};
  if (Node.TokenType != etBINARY || Node.TokenOperator != eoEQ || Node.LeftExpToken() == nullptr) return false;
  const TExpToken* truth = Node.RightExpToken();
  if (truth == nullptr || truth->TokenType != etCONST || truth->DataType != fldBoolean || truth->IsNull ||
      truth->ValueAs<uint16_t>() == 0)
    return false;
  TExpToken& call = *Node.LeftExpToken();
  if (!TExpressionVerifier::IsTextSearchFunction(call) || call.ArgumentCount() != 2) return false;
  const TExpToken* search = call.ArgumentAt(0);
  TExpToken* column = call.ArgumentAt(1);
  if (search == nullptr || search->TokenType != etCONST || search->DataType != fldString || search->IsNull ||
      column == nullptr || column->TokenType != etFIELD || column->FieldNumber == 0)
    return false;
  if (Host.FilterLocaleID() != 0 || !Host.FilterFieldIsTextIndexed(column->FieldNumber)) return false;
  if (!Host.FilterSearchWords(column->FieldName, search->StringValue(), Term.Words)) return false;
  // With every word a stop word the search holds for every record.
  if (Term.Words.empty()) return false;
  Term.Column = column;
  return true;
}

namespace {

// The range of one search word's keys in slot 31.
TKeyBound WordBound(const TTextSearchTerm& Term, const AnsiString& Word, uint32_t LocaleID) {
  const bool prefix = Word.back() == '*';
  const std::string_view text = prefix ? std::string_view(Word).substr(0, Word.size() - 1) : std::string_view(Word);
  TKeyBound bound;
  MakeTextKey(Term.Column->FieldNumber, text, 0, static_cast<int32_t>(LocaleID), bound.Key.data());
  bound.Length = prefix ? kTextKeyWordOffset + static_cast<int32_t>(std::min<size_t>(text.size(), kTextKeyWordBytes))
                        : kTextKeyRecordIDOffset;
  return bound;
}

}  // namespace

void ScanTextSearchTerm(const TTextSearchTerm& Term, TKeyRangeScan& Scan, uint32_t LocaleID, TDataBitmap& Bitmap) {
  TDataBitmap word;
  word.SetBitCount(Bitmap.BitCount());
  for (size_t i = 0; i < Term.Words.size(); ++i) {
    const TKeyBound bound = WordBound(Term, Term.Words[i], LocaleID);
    Scan.Scan(bound, bound, i == 0 ? Bitmap : word);
    if (i > 0) Bitmap.AndBits(word);
  }
}

int32_t CountTextSearchTerm(const TTextSearchTerm& Term, TKeyRangeScan& Scan, uint32_t LocaleID) {
  int32_t fewest = INT32_MAX;
  for (const AnsiString& word : Term.Words) {
    const TKeyBound bound = WordBound(Term, word, LocaleID);
    fewest = std::min(fewest, Scan.Count(bound, bound));
  }
  return fewest;
}

void ConstantToKeySegment(const TExpToken& Constant, const TKeyDefinition& Key, int32_t FieldIndex,
                          uint8_t* Segment) {
  const TFieldDefinition& field = *Key.KeyFieldDefinitions[static_cast<size_t>(FieldIndex)];
  // A number the constant holds whole in its own bytes (a key number a join
  // looks up for each outer row): the key is made from them as they are.
  // The copy below would hand the same bytes over, zeros after them.
  const int32_t numberSize =
      field.DataType == fldBcd || field.DataType == fldBlob ? 0 : FixedTypeSize(field.DataType);
  if (numberSize > 0 && field.DataSize == numberSize && Constant.DataSize() >= numberSize &&
      Constant.ValueBufferSize() >= numberSize) {
    Segment[0] = 1;
    FieldValueToKey(field, Constant.Value(), Segment, static_cast<uint32_t>(Key.LocaleID),
                    Key.KeyCaseInsensitive);
    return;
  }
  // The field's value, on the stack when it is small (a join reads a key
  // range for each outer row with it).
  const size_t size = std::max<size_t>(field.DataSize, 8);
  std::array<uint8_t, 64> small;
  std::vector<uint8_t> large;
  if (size > small.size()) large.resize(size);
  uint8_t* value = size > small.size() ? large.data() : small.data();
  std::memset(value, 0, size);
  if (field.DataType == fldString) {
    const std::string_view text = Constant.StringValue();
    std::memcpy(value, text.data(), std::min<size_t>(text.size(), field.DataSize - 1u));
  } else {
    std::memcpy(value, Constant.Value(),
                std::min<size_t>({size, static_cast<size_t>(Constant.DataSize()),
                                  static_cast<size_t>(Constant.ValueBufferSize())}));
  }
  Segment[0] = 1;
  FieldValueToKey(field, value, Segment, static_cast<uint32_t>(Key.LocaleID), Key.KeyCaseInsensitive);
}

namespace {

// The key segment of a constant for the first key field.
TKeyBuffer SegmentKey(const TExpToken& Constant, const TKeyDefinition& Key) {
  // Only the segment counts (a bound compares over it at most).
  TKeyBuffer key;
  std::memset(key.data(), 0, static_cast<size_t>(Key.SegmentSizes[0]));
  ConstantToKeySegment(Constant, Key, 0, key.data());
  return key;
}

// Values from Low to High in the column's value order (nullptr: open), over
// Length bytes of the first segment, restricted to non-null keys.
struct TValueRange {
  const TKeyBuffer* Low = nullptr;
  bool LowIncluded = true;
  const TKeyBuffer* High = nullptr;
  bool HighIncluded = true;
};

class TTermScanner {
 public:
  TTermScanner(TKeyRangeScan& Scan, const TKeyDefinition& Key, int32_t Length)
      : FScan(Scan), FKey(Key), FLength(Length) {
    FNonNull.Key[0] = 1;
    FNonNull.Length = 1;
  }

  // The key bounds of a value range: a descending field turns the value
  // order round.
  void Bounds(const TValueRange& Range, TKeyBound& Low, TKeyBound& High) const {
    const bool descending = FKey.KeyDescendingFields[0];
    const TKeyBuffer* first = descending ? Range.High : Range.Low;
    const bool firstIncluded = descending ? Range.HighIncluded : Range.LowIncluded;
    const TKeyBuffer* last = descending ? Range.Low : Range.High;
    const bool lastIncluded = descending ? Range.LowIncluded : Range.HighIncluded;
    Low = first != nullptr ? TKeyBound{*first, FLength, firstIncluded} : FNonNull;
    High = last != nullptr ? TKeyBound{*last, FLength, lastIncluded} : FNonNull;
  }
  void Scan(const TValueRange& Range, TDataBitmap& Bitmap) {
    TKeyBound low;
    TKeyBound high;
    Bounds(Range, low, high);
    FScan.Scan(low, high, Bitmap);
  }
  // Bitmap |= the range (the first range of a cleared set is scanned into it).
  void Add(const TValueRange& Range, TDataBitmap& Bitmap) {
    if (FFirst) {
      FFirst = false;
      Scan(Range, Bitmap);
      return;
    }
    FScratch.SetBitCount(Bitmap.BitCount());
    Scan(Range, FScratch);
    Bitmap.OrBits(FScratch);
  }
  int32_t Count(const TValueRange& Range) {
    TKeyBound low;
    TKeyBound high;
    Bounds(Range, low, high);
    return FScan.Count(low, high);
  }
  void AddNullKeys(TDataBitmap& Bitmap) {
    if (FFirst) {
      FFirst = false;
      FScan.Scan(NullKeys(), NullKeys(), Bitmap);
      return;
    }
    FScratch.SetBitCount(Bitmap.BitCount());
    FScan.Scan(NullKeys(), NullKeys(), FScratch);
    Bitmap.OrBits(FScratch);
  }
  int32_t CountNullKeys() { return FScan.Count(NullKeys(), NullKeys()); }

 private:
  // The keys whose first field is NULL (not-null byte 0).
  static TKeyBound NullKeys() {
    TKeyBound nulls;
    nulls.Length = 1;
    return nulls;
  }

  TKeyRangeScan& FScan;
  const TKeyDefinition& FKey;
  int32_t FLength;
  TKeyBound FNonNull;
  TDataBitmap FScratch;
  bool FFirst = true;  // the set added to is still cleared
};

int32_t CompareLength(const TIndexTerm& Term, const TKeyDefinition& Key) {
  const int32_t segment = Key.SegmentSizes[0];
  return Term.PartialLength > 0 ? std::min(Term.PartialLength + 1, segment) : segment;
}

// The value ranges of a comparison.
std::vector<TValueRange> ComparisonRanges(TExpOperator Operator, const TKeyBuffer& Value) {
  switch (Operator) {
    case eoEQ: return {{&Value, true, &Value, true}};
    case eoNE: return {{nullptr, true, &Value, false}, {&Value, false, nullptr, true}};
    case eoLT: return {{nullptr, true, &Value, false}};
    case eoLE: return {{nullptr, true, &Value, true}};
    case eoGT: return {{&Value, false, nullptr, true}};
    case eoGE: return {{&Value, true, nullptr, true}};
    default: return {};
  }
}

}  // namespace

void ScanIndexTerm(const TIndexTerm& Term, bool NullMatches, TKeyRangeScan& Scan, const TKeyDefinition& Key,
                   TDataBitmap& Bitmap) {
  TTermScanner scanner(Scan, Key, CompareLength(Term, Key));
  if (Term.NullValue) {
    // Of the non-null keys only an unequal comparison takes any: all of them.
    Bitmap.ClearBits();
    if (Term.Operator == eoNE) scanner.Add({}, Bitmap);
    if (NullMatches) scanner.AddNullKeys(Bitmap);
    return;
  }
  // The keys of a list are made one at a time: a key buffer is large, a list long.
  const bool list = Term.Kind == TTermKind::In || Term.Kind == TTermKind::NotIn;
  // A comparison or a BETWEEN has one or two constants: their keys stay on
  // the stack (a join's filter scans the index again for each outer row).
  std::array<TKeyBuffer, 2> values;
  if (!list) {
    assert(Term.Constants.size() <= values.size());
    for (size_t i = 0; i < std::min(Term.Constants.size(), values.size()); ++i)
      values[i] = SegmentKey(*Term.Constants[i], Key);
  }
  const auto addEach = [&](TDataBitmap& Listed) {
    TKeyBuffer value;
    for (const TExpToken* constant : Term.Constants) {
      value = SegmentKey(*constant, Key);
      scanner.Add({&value, true, &value, true}, Listed);
    }
  };
  Bitmap.ClearBits();
  switch (Term.Kind) {
    case TTermKind::Comparison:
      for (const TValueRange& range : ComparisonRanges(Term.Operator, values[0])) scanner.Add(range, Bitmap);
      break;
    case TTermKind::In: addEach(Bitmap); break;
    case TTermKind::NotIn: {
      TDataBitmap listed;
      listed.SetBitCount(Bitmap.BitCount());
      addEach(listed);
      scanner.Scan({}, Bitmap);
      listed.NotBits();
      Bitmap.AndBits(listed);
      break;
    }
    case TTermKind::Between:
      scanner.Add({&values[0], true, &values[1], true}, Bitmap);
      break;
    case TTermKind::NotBetween:
      scanner.Add({nullptr, true, &values[0], false}, Bitmap);
      scanner.Add({&values[1], false, nullptr, true}, Bitmap);
      break;
  }
  if (NullMatches) scanner.AddNullKeys(Bitmap);
}

int32_t CountIndexTerm(const TIndexTerm& Term, TExpOperator Operator, const TExpToken& Constant,
                       TKeyRangeScan& Scan, const TKeyDefinition& Key) {
  TTermScanner scanner(Scan, Key, CompareLength(Term, Key));
  if (Term.NullValue) {
    if (Operator == eoNE) return scanner.Count({});
    return Operator == eoGT || Operator == eoLT ? 0 : scanner.CountNullKeys();
  }
  const TKeyBuffer value = SegmentKey(Constant, Key);
  int64_t count = 0;
  for (const TValueRange& range : ComparisonRanges(Operator, value)) count += scanner.Count(range);
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

}  // namespace kelvor
