// The grammar half of TExpressionParser: one recursive descent over eight
// precedence levels, from OR (level 1) down to primaries and the built-in
// functions (level 8), plus the SQL data type names. Trees are owned through
// TExpTokenPtr, so a failed parse leaves no nodes behind.
#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "expressions/exprparser.h"
#include "expressions/exptree.h"
#include "expressions/parserservices.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/text/namelead.h"
#include "foundation/text/stringroutines.h"
#include "foundation/text/textlib.h"
#include "foundation/text/valuetext.h"

namespace kelvor {

namespace {

// How a built-in function's arguments are written.
enum class TFuncForm : uint8_t {
  Sum,          // ( sum )
  SumSumComma,  // ( sum , sum ): the comma is a required token
  SumKwSum,     // ( sum KW or , sum )
  SubString,    // ( sum FROM or , sum [ FOR or , sum ] )
  Replace,      // ( sum WITH or , sum IN or , sum )
  KwSumPrimary, // ( sum KW or , primary )
  Primary,      // ( primary )
  Round,        // ( sum [ TO or , primary ] )
  BlankTrim,    // ( sum ), a one-blank trim character inserted first
  Trim,         // ( LEADING|TRAILING|BOTH primary FROM or , sum )
  Extract,      // ( part FROM or , sum )
  Cast,         // ( full AS or , data type )
  Optional,     // optional ( )
  Rand,         // optional ( [ [ RANGE ] sum ] )
  If,           // ( full THEN or , full ELSE or , full ), extended predicates allowed
  IfNull,       // ( full THEN or , full ELSE or , full )
  NullIf,       // ( full , full )
  Coalesce,     // ( full { , full } )
  Case,
};

// One row drives ParseBuiltInFunction: Form picks the branch that reads the arguments, and the
// other members preset the node. Keyword is read by the SumKwSum and KwSumPrimary forms and must
// not be null there, since it is also turned into error text. The other forms with keywords spell
// them out in their own branch.
struct TBuiltInFunction {
  const char* Name;
  TExpOperator Operator;
  TFuncForm Form;
  const char* Keyword;  // the keyword that may stand for the first ","
  uint8_t ResultType;   // preset result type; 0 = left to the type checker
  int32_t ResultSize;   // preset result size; 0 = none
};

// Several names may share an operator, such as CEIL and CEILING. A new row needs an upper-case
// plain ASCII name of at most 32 characters; both look-ups below are filled from this table, so
// the name needs no second registration.
constexpr TBuiltInFunction kBuiltInFunctions[] = {
    {"LOWER", eoLOWER, TFuncForm::Sum, nullptr, fldString, 0},
    {"LCASE", eoLOWER, TFuncForm::Sum, nullptr, fldString, 0},
    {"UPPER", eoUPPER, TFuncForm::Sum, nullptr, fldString, 0},
    {"UCASE", eoUPPER, TFuncForm::Sum, nullptr, fldString, 0},
    {"LEFT", eoLEFT, TFuncForm::SumKwSum, "FOR", fldString, 0},
    {"RIGHT", eoRIGHT, TFuncForm::SumKwSum, "FOR", fldString, 0},
    {"REPEAT", eoREPEAT, TFuncForm::SumKwSum, "FOR", fldString, 0},
    {"CONCAT", eoCONCAT, TFuncForm::SumKwSum, "WITH", fldString, 0},
    {"LENGTH", eoLENGTH, TFuncForm::Sum, nullptr, fldInteger, 4},
    {"SUBSTRING", eoSUBSTRING, TFuncForm::SubString, nullptr, fldString, 0},
    {"REPLACE", eoREPLACE, TFuncForm::Replace, nullptr, fldString, 0},
    {"POS", eoPOS, TFuncForm::SumKwSum, "IN", fldInteger, 4},
    {"POSITION", eoPOS, TFuncForm::SumKwSum, "IN", fldInteger, 4},
    {"OCCURS", eoOCCURS, TFuncForm::SumKwSum, "IN", fldInteger, 4},
    {"CAST", eoCAST, TFuncForm::Cast, nullptr, 0, 0},
    {"TRIM", eoTRIMBOTH, TFuncForm::Trim, nullptr, fldString, 0},
    {"LTRIM", eoTRIMLEADING, TFuncForm::BlankTrim, nullptr, fldString, 0},
    {"RTRIM", eoTRIMTRAILING, TFuncForm::BlankTrim, nullptr, fldString, 0},
    {"ALLTRIM", eoTRIMBOTH, TFuncForm::BlankTrim, nullptr, fldString, 0},
    {"EXTRACT", eoEXTRACTYEAR, TFuncForm::Extract, nullptr, fldInteger, 4},
    {"YEARSFROMMSECS", eoMSECSYEARS, TFuncForm::Sum, nullptr, fldInteger, 4},
    {"DAYSFROMMSECS", eoMSECSDAYS, TFuncForm::Sum, nullptr, fldInteger, 4},
    {"HOURSFROMMSECS", eoMSECSHOURS, TFuncForm::Sum, nullptr, fldInteger, 4},
    {"MINSFROMMSECS", eoMSECSMINS, TFuncForm::Sum, nullptr, fldInteger, 4},
    {"SECSFROMMSECS", eoMSECSSECS, TFuncForm::Sum, nullptr, fldInteger, 4},
    {"MSECSFROMMSECS", eoMSECSMSECS, TFuncForm::Sum, nullptr, fldInteger, 4},
    {"ABS", eoABS, TFuncForm::Sum, nullptr, 0, 0},
    {"ROUND", eoROUND, TFuncForm::Round, nullptr, 0, 0},
    {"TRUNCATE", eoTRUNCATE, TFuncForm::Round, nullptr, 0, 0},
    {"TRUNC", eoTRUNCATE, TFuncForm::Round, nullptr, 0, 0},
    {"MOD", eoMOD, TFuncForm::SumSumComma, nullptr, 0, 0},
    {"ATAN2", eoATAN2, TFuncForm::SumSumComma, nullptr, fldFloat, 8},
    {"ACOS", eoACOS, TFuncForm::Sum, nullptr, fldFloat, 8},
    {"ASIN", eoASIN, TFuncForm::Sum, nullptr, fldFloat, 8},
    {"ATAN", eoATAN, TFuncForm::Sum, nullptr, fldFloat, 8},
    {"COS", eoCOS, TFuncForm::Sum, nullptr, fldFloat, 8},
    {"COT", eoCOT, TFuncForm::Sum, nullptr, fldFloat, 8},
    {"DEGREES", eoDEGREES, TFuncForm::Sum, nullptr, fldFloat, 8},
    {"EXP", eoEXP, TFuncForm::Sum, nullptr, fldFloat, 8},
    {"LOG", eoLOG, TFuncForm::Sum, nullptr, fldFloat, 8},
    {"LOG10", eoLOG10, TFuncForm::Sum, nullptr, fldFloat, 8},
    {"RADIANS", eoRADIANS, TFuncForm::Sum, nullptr, fldFloat, 8},
    {"SIN", eoSIN, TFuncForm::Sum, nullptr, fldFloat, 8},
    {"SQRT", eoSQRT, TFuncForm::Sum, nullptr, fldFloat, 8},
    {"TAN", eoTAN, TFuncForm::Sum, nullptr, fldFloat, 8},
    {"CEILING", eoCEILING, TFuncForm::Sum, nullptr, fldLargeInt, 8},
    {"CEIL", eoCEILING, TFuncForm::Sum, nullptr, fldLargeInt, 8},
    {"FLOOR", eoFLOOR, TFuncForm::Sum, nullptr, fldLargeInt, 8},
    {"SIGN", eoSIGN, TFuncForm::Sum, nullptr, fldInteger, 4},
    {"PI", eoPI, TFuncForm::Optional, nullptr, fldFloat, 8},
    {"POWER", eoPOWER, TFuncForm::SumKwSum, "TO", fldFloat, 8},
    {"RAND", eoRAND, TFuncForm::Rand, nullptr, fldFloat, 8},
    {"IF", eoIF, TFuncForm::If, nullptr, 0, 0},
    {"IFNULL", eoIFNULL, TFuncForm::IfNull, nullptr, 0, 0},
    {"NULLIF", eoNULLIF, TFuncForm::NullIf, nullptr, 0, 0},
    {"COALESCE", eoCOALESCE, TFuncForm::Coalesce, nullptr, 0, 0},
    {"CASE", eoCASE, TFuncForm::Case, nullptr, 0, 0},
    {"TEXTSEARCH", eoTEXTSEARCH, TFuncForm::KwSumPrimary, "IN", fldBoolean, 2},
    // A 32-bit count, as the type checker types it and the evaluator writes it.
    {"TEXTOCCURS", eoTEXTOCCURS, TFuncForm::KwSumPrimary, "IN", fldInteger, 4},
    {"LASTAUTOINC", eoLASTAUTOINC, TFuncForm::Primary, nullptr, fldInteger, 4},
    {"IDENT_CURRENT", eoIDENTCURRENT, TFuncForm::Primary, nullptr, fldInteger, 4},
    {"CURRENT_DATE", eoCURDATE, TFuncForm::Optional, nullptr, fldDate, 4},
    {"CURRENT_TIME", eoCURTIME, TFuncForm::Optional, nullptr, fldTime, 4},
    {"CURRENT_TIMESTAMP", eoCURTIMESTAMP, TFuncForm::Optional, nullptr, fldTimestamp, 8},
    {"CURRENT_GUID", eoCURGUID, TFuncForm::Optional, nullptr, fldString, 39},
};

// The built-in function of a plain ASCII name, found without case, or
// nullptr: every identifier of an expression asks, and most name none, so a
// look-up by name instead of a walk over the table.
const TBuiltInFunction* FindBuiltInFunction(std::string_view Name) {
  // Built once, on the first call. The keys are views of the table's string literals, which last
  // as long as the program, so the map holds no text of its own.
  static const std::unordered_map<std::string_view, const TBuiltInFunction*> byName = [] {
    std::unordered_map<std::string_view, const TBuiltInFunction*> names;
    for (const TBuiltInFunction& function : kBuiltInFunctions) {
      assert(IsPlainAsciiName(function.Name) && "function names are plain ASCII");
      assert(std::none_of(function.Name, function.Name + std::strlen(function.Name),
                          [](char C) { return C >= 'a' && C <= 'z'; }) && "function names are upper case");
      names.emplace(function.Name, &function);  // the table's first of a name
    }
    return names;
  }();
  // The longest name in the table, CURRENT_TIMESTAMP, has 17 characters, so a longer name than
  // this limit cannot match. The check also keeps the transform below within its fixed array.
  constexpr size_t kLongestName = 32;
  if (Name.size() > kLongestName) return nullptr;
  std::array<char, kLongestName> upper;
  // Folds ASCII letters by hand, without a locale: 'a' is 97 and becomes 65, 'A'. The caller has
  // already established that the name is plain ASCII; other names are compared through the
  // tokenizer's own symbol check instead.
  std::transform(Name.begin(), Name.end(), upper.begin(),
                 [](char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C; });
  // Only the first Name.size() characters of the array have been written, so the view must stop
  // there.
  const auto found = byName.find(std::string_view(upper.data(), Name.size()));
  return found != byName.end() ? found->second : nullptr;
}

// Whether Name, when made of ASCII letters, digits and underscores only,
// is a word the grammar reads before custom functions and columns: an
// aggregate, a built-in function, TRUE, FALSE or NULL (case ignored). Most
// identifiers name columns: one look-up instead of a test of each meaning.
// Other names (accented letters) are words as far as this tells.
bool MayBeGrammarWord(std::string_view Name) {
  constexpr size_t kLongestWord = 32;
  // The bit of an upper-case name character: letters, digits, underscore.
  constexpr auto bit = [](unsigned char C) -> uint64_t {
    // Letters take bits 0 to 25, digits bits 26 to 35 and the underscore bit 36, so a set of
    // possible characters fits in one 64-bit number. 'C' is bit 2 and '5' is bit 31.
    if (C >= 'A' && C <= 'Z') return uint64_t{1} << (C - 'A');
    if (C >= '0' && C <= '9') return uint64_t{1} << (26 + C - '0');
    return uint64_t{1} << 36;
  };
  // A length and two characters are tested before the set is asked. CAST and CASE set bit 2 (C) in
  // Firsts[4] and bits 19 (T) and 4 (E) in Lasts[4]. A column CODE therefore passes both masks and
  // the set decides, while a four-letter name whose last letter ends no word of that length stops
  // at the masks.
  struct TWords {
    std::unordered_set<std::string_view> Names;
    // Per length, the first and the last characters of the words that long:
    // most column names share neither with a word and need no hash.
    std::array<uint64_t, kLongestWord + 1> Firsts{};
    std::array<uint64_t, kLongestWord + 1> Lasts{};
  };
  static const TWords words = [&] {
    TWords result;
    for (const TBuiltInFunction& function : kBuiltInFunctions) result.Names.emplace(function.Name);
    // The set stores views, so the aggregate names must stay in memory for the rest of the
    // program, as the literals of the other two sources do.
    for (const auto& aggregate : AggregateNames()) result.Names.emplace(aggregate.first);
    // These constants have no table of their own. A further word tested inside the guarded block
    // of ParseIdentifier has to be added here too, or that block is skipped and the word is read
    // as a custom function or a column.
    for (const char* constant : {"TRUE", "FALSE", "NULL"}) result.Names.emplace(constant);
    for (std::string_view name : result.Names) {
      assert(!name.empty() && name.size() <= kLongestWord && IsPlainAsciiName(name) &&
             "words are short plain names");
      assert(std::none_of(name.begin(), name.end(), [](char C) { return C >= 'a' && C <= 'z'; }) &&
             "words are upper case");
      result.Firsts[name.size()] |= bit(static_cast<unsigned char>(name.front()));
      result.Lasts[name.size()] |= bit(static_cast<unsigned char>(name.back()));
    }
    return result;
  }();
  std::array<char, kLongestWord> upper;
  // The whole name is scanned, even past the longest word, because one character outside the plain
  // set must give true wherever it stands. The inner length test keeps long names from writing
  // beyond the array.
  for (size_t i = 0; i < Name.size(); ++i) {
    const auto c = static_cast<unsigned char>(Name[i]);
    if (!IsAsciiNameChar(c)) return true;
    if (i < kLongestWord) upper[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  const size_t size = Name.size();
  // This comes after the scan, so it rules out plain names only. It also guards what follows: an
  // empty name has no first or last character, and a longer one would index past the mask arrays.
  if (size == 0 || size > kLongestWord) return false;
  if ((words.Firsts[size] & bit(static_cast<unsigned char>(upper[0]))) == 0 ||
      (words.Lasts[size] & bit(static_cast<unsigned char>(upper[size - 1]))) == 0) {
    return false;
  }
  return words.Names.contains(std::string_view(upper.data(), size));
}

// A word accepted after EXTRACT( and the operator that then replaces the one preset by the
// function table.
struct TExtractPart {
  const char* Name;
  TExpOperator Operator;
};
constexpr TExtractPart kExtractParts[] = {
    {"YEAR", eoEXTRACTYEAR},     {"MONTH", eoEXTRACTMONTH},         {"WEEK", eoEXTRACTWEEK},
    {"DAY", eoEXTRACTDAY},       {"DAYOFWEEK", eoEXTRACTDAYOFWEEK}, {"DAYOFYEAR", eoEXTRACTDAYOFYEAR},
    {"HOUR", eoEXTRACTHOUR},     {"MINUTE", eoEXTRACTMINUTE},       {"SECOND", eoEXTRACTSECOND},
    {"MSECOND", eoEXTRACTMSECOND},
};

// What may follow a type name in parentheses: nothing, an optional pair of values, or one required
// value, as in VARCHAR(20).
enum class TSizeArgs : uint8_t { None, OptionalTwo, RequiredOne };

// Maps an SQL type name to the engine's type and subtype. Synonyms are separate rows with equal
// contents, such as INT and INTEGER, so the spelling used in the text is not kept in the type.
struct TDataTypeName {
  const char* Name;
  uint8_t Type;
  uint8_t SubType;
  TSizeArgs Sizes;
};
constexpr TDataTypeName kDataTypeNames[] = {
    {"SMALLINT", fldSmallInt, 0, TSizeArgs::None},
    {"WORD", fldWord, 0, TSizeArgs::None},
    {"INTEGER", fldInteger, 0, TSizeArgs::None},
    {"INT", fldInteger, 0, TSizeArgs::None},
    {"LARGEINT", fldLargeInt, 0, TSizeArgs::None},
    {"AUTOINC", fldInteger, fstAutoInc, TSizeArgs::None},
    {"DECIMAL", fldBcd, 0, TSizeArgs::OptionalTwo},
    {"NUMERIC", fldBcd, 0, TSizeArgs::OptionalTwo},
    {"FLOAT", fldFloat, 0, TSizeArgs::OptionalTwo},
    {"MONEY", fldFloat, fstMoney, TSizeArgs::None},
    {"CHARACTER", fldString, fstFixedChar, TSizeArgs::RequiredOne},
    {"CHAR", fldString, fstFixedChar, TSizeArgs::RequiredOne},
    {"VARCHAR", fldString, 0, TSizeArgs::RequiredOne},
    {"WIDECHAR", fldString, fstWideChar, TSizeArgs::RequiredOne},
    {"GUID", fldString, fstGuid, TSizeArgs::None},
    {"BYTES", fldBytes, 0, TSizeArgs::RequiredOne},
    {"BINARY", fldBytes, 0, TSizeArgs::RequiredOne},
    {"VARBYTES", fldVarBytes, 0, TSizeArgs::RequiredOne},
    {"VARBINARY", fldVarBytes, 0, TSizeArgs::RequiredOne},
    {"DATE", fldDate, 0, TSizeArgs::None},
    {"TIME", fldTime, 0, TSizeArgs::None},
    {"TIMESTAMP", fldTimestamp, 0, TSizeArgs::None},
    {"BOOLEAN", fldBoolean, 0, TSizeArgs::None},
    {"BOOL", fldBoolean, 0, TSizeArgs::None},
    {"BIT", fldBoolean, 0, TSizeArgs::None},
    {"BLOB", fldBlob, 0, TSizeArgs::None},
    {"LONGVARBINARY", fldBlob, 0, TSizeArgs::None},
    {"LONGVARCHAR", fldBlob, fstMemo, TSizeArgs::None},
    {"MEMO", fldBlob, fstMemo, TSizeArgs::None},
    {"GRAPHIC", fldBlob, fstGraphic, TSizeArgs::None},
};

// Presets a node as a boolean of 2 bytes. The comparison, logical and predicate nodes built in
// this grammar get their result type here.
void MakeCondition(TExpToken& Node) {
  Node.DataType = fldBoolean;
  Node.SetDataSize(2);
}

// Blanks (codes up to 32) removed from both ends of a name.
AnsiString TrimName(const AnsiString& Name) {
  // A name made of blanks alone gives an empty result: the first loop runs up to the end, the
  // second then has nothing left to do, and the substring has length 0.
  size_t first = 0;
  size_t last = Name.size();
  while (first < last && static_cast<unsigned char>(Name[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(Name[last - 1]) <= 32) --last;
  return Name.substr(first, last - first);
}

// The whole text as a number of type T, without overflow.
template <typename T>
bool ParseWholeNumber(const AnsiString& Text, T& Value) {
  // Succeeds only when the conversion uses up the whole text, so "12a" is refused. A value out of
  // range also gives false, which lets the caller try a wider type: 3000000000 fails as int32 and
  // succeeds as int64.
  const char* last = Text.data() + Text.size();
  const auto [end, ec] = std::from_chars(Text.data(), last, Value);
  return ec == std::errc() && end == last;
}

}  // namespace

// ---- Depth ------------------------------------------------------------------------

// Counts the levels a construct adds to the tree being built (each operator of
// a left-associative chain, each primary) and gives them back when it ends.
class TExpressionParser::TTreeDepth {
 public:
  explicit TTreeDepth(TExpressionParser& Parser) : FParser(Parser) {}
  // Runs on exceptions as well, so a failed parse leaves the parser's counter where it stood
  // before the construct.
  ~TTreeDepth() { FParser.FTreeDepth -= FAdded; }
  TTreeDepth(const TTreeDepth&) = delete;
  TTreeDepth& operator=(const TTreeDepth&) = delete;
  // One level more; refused at the current token beyond the tree depth limit.
  void Deeper() {
    // The test comes before both increments, so a refused level is not counted and the destructor
    // takes back exactly what was added.
    if (FParser.FTreeDepth >= kMaxTreeDepth) FParser.InvalidExpressionError(false);
    ++FParser.FTreeDepth;
    ++FAdded;
  }

 private:
  TExpressionParser& FParser;
  int32_t FAdded = 0;
};

// ---- Nodes ---------------------------------------------------------------------

TExpTokenPtr TExpressionParser::GetNewExpToken() {
  // The literal runs from the token marked by MarkSaveToken to the current one, so the moment of
  // the call matters. Called on the first token it holds that token; called later it holds the
  // whole phrase, as ParsePredicate does for IS NOT NULL. Line and column are those of the mark,
  // so callers must mark first.
  auto token = std::make_unique<TExpToken>();
  token->TokenLiteral = SaveTokenLiteralString();
  token->Line = FCurSaveTokenLine;
  token->Column = CurSaveTokenColumn();
  token->SourceObject = FObjectContext;
  return token;
}

// Fills a node just as GetNewExpToken does. It is used for string, number and boolean literals,
// whose value the caller sets afterwards.
TExpTokenPtr TExpressionParser::GetNewConstant() {
  auto token = std::make_unique<TExpToken>();
  token->TokenLiteral = SaveTokenLiteralString();
  token->Line = FCurSaveTokenLine;
  token->Column = CurSaveTokenColumn();
  token->SourceObject = FObjectContext;
  return token;
}

// Refuses "*" as an operand. The operator levels call this before they take over their left side,
// so "*" and "t.*" can stand alone where they are allowed but cannot be added, compared or joined
// by AND. On the right side the same is achieved by removing pmAllowAllFields.
void TExpressionParser::CheckNotAllFields(const TExpToken* Token) {
  if (Token != nullptr && Token->TokenType == etFIELD && Token->FieldName == "*") InvalidExpressionError(true);
}

// Steps over the keyword or the comma that may stand for it, so LEFT(x FOR 2) and LEFT(x, 2) build
// the same arguments. Words only fills the error message.
void TExpressionParser::SkipSymbolOrComma(std::string_view Keyword, std::string_view Words) {
  if (CheckTokenSymbol(Keyword) || CheckToken(',')) {
    NextToken();
    return;
  }
  ExpectedExpressionError(Words, false);
}

// Makes CURRENT_DATE and CURRENT_DATE() equal. Once "(" has been read, ")" has to follow directly.
void TExpressionParser::SkipOptionalEmptyParentheses() {
  if (SkipToken('(')) ErrorIfNotSkipToken(')');
}

// Entry point for a filter condition. The grammar levels expect their first token to be loaded
// already, hence the NextToken before the descent. The end check refuses leftovers: in "a = 1 = 2"
// level 4 takes one comparison and the second "=" is still waiting here.
TExpTokenPtr TExpressionParser::ParseFilterExpression(std::string_view Text) {
  SetExpression(Text, 1, 1);
  NextToken();
  TExpTokenPtr tree = ParseExpression1(poCursorFilter);
  if (!CheckToken(tkEnd)) ExpectedTokenError(tkEnd);
  return tree;
}

// ---- Levels 1 to 3: OR, AND, NOT ---------------------------------------------------

TExpTokenPtr TExpressionParser::ParseExpression1(TParseOptions ParseOptions) {
  // OR binds loosest: both sides are read at level 2, so "a OR b AND c" becomes a OR (b AND c).
  // The loop wraps the tree so far as the left child of each new node, which makes chains group
  // from the left.
  TExpTokenPtr left = ParseExpression2(ParseOptions);
  TTreeDepth depth(*this);
  while (CheckTokenSymbol("OR")) {
    // A chain grows the tree in a loop, without deeper calls, so the nesting limit in
    // ParseExpression8 does not see it. Counting the operators here bounds the depth of the
    // resulting tree.
    depth.Deeper();
    CheckNotAllFields(left.get());
    MarkSaveToken();
    TExpTokenPtr node = GetNewExpToken();
    node->TokenType = etBINARY;
    node->TokenOperator = eoOR;
    MakeCondition(*node);
    NextToken();
    // The right side is read while the local variable still owns the left tree. If the read
    // raises, both the tree so far and the new node are freed on the way out.
    node->SetRightExpToken(ParseExpression2(ParseOptions.Without(pmAllowAllFields)));
    node->SetLeftExpToken(std::move(left));
    left = std::move(node);
  }
  return left;
}

// Same scheme as level 1, one step tighter: the operands come from level 3, so a NOT belongs to
// its own condition and "NOT a AND b" is (NOT a) AND b.
TExpTokenPtr TExpressionParser::ParseExpression2(TParseOptions ParseOptions) {
  TExpTokenPtr left = ParseExpression3(ParseOptions);
  TTreeDepth depth(*this);
  while (CheckTokenSymbol("AND")) {
    depth.Deeper();
    CheckNotAllFields(left.get());
    MarkSaveToken();
    TExpTokenPtr node = GetNewExpToken();
    node->TokenType = etBINARY;
    node->TokenOperator = eoAND;
    MakeCondition(*node);
    NextToken();
    node->SetRightExpToken(ParseExpression3(ParseOptions.Without(pmAllowAllFields)));
    node->SetLeftExpToken(std::move(left));
    left = std::move(node);
  }
  return left;
}

// A leading NOT covers one whole comparison or predicate, because its operand is read at level 4:
// "NOT a = 1" negates the comparison, not the column. The NOT inside "a NOT LIKE b" follows an
// operand and is handled by ParsePredicate.
TExpTokenPtr TExpressionParser::ParseExpression3(TParseOptions ParseOptions) {
  if (!CheckTokenSymbol("NOT")) return ParseExpression4(ParseOptions);
  MarkSaveToken();
  TExpTokenPtr node = GetNewExpToken();
  node->TokenType = etUNARY;
  node->TokenOperator = eoNOT;
  MakeCondition(*node);
  NextToken();
  // The operand starts at level 4, so a second NOT is read as a column name.
  node->SetLeftExpToken(ParseExpression4(ParseOptions.Without(pmAllowAllFields)));
  return node;
}

// ---- Level 4: one comparison or predicate ----------------------------------------

TExpTokenPtr TExpressionParser::ParseExpression4(TParseOptions ParseOptions) {
  // Takes at most one comparison or predicate after the level-5 operand and does not loop, so
  // comparisons cannot be chained without parentheses. With neither present, the operand goes back
  // unchanged.
  TExpTokenPtr left = ParseExpression5(ParseOptions);
  const TParseOptions operand = ParseOptions.Without(pmAllowAllFields);
  if (CheckToken('=') || CheckToken('<') || CheckToken('>')) {
    CheckNotAllFields(left.get());
    MarkSaveToken();
    TExpTokenPtr node = GetNewExpToken();
    node->TokenType = etBINARY;
    // The first character has to be kept, because NextToken replaces the current token. The two
    // characters of an operator arrive as separate tokens, and both "<>" and "><" mean not equal.
    const char first = Token();
    NextToken();
    if (first == '=') {
      node->TokenOperator = eoEQ;
    } else if (first == '<' && (CheckToken('>') || CheckToken('='))) {
      node->TokenOperator = CheckToken('>') ? eoNE : eoLE;
      // Taken again now that the second character is current, so the literal covers both
      // characters instead of the first alone.
      node->TokenLiteral = SaveTokenLiteralString();
      NextToken();
    } else if (first == '>' && (CheckToken('<') || CheckToken('='))) {
      node->TokenOperator = CheckToken('<') ? eoNE : eoGE;
      node->TokenLiteral = SaveTokenLiteralString();
      NextToken();
    } else {
      // There is no NextToken here: the token after a single "<" or ">" is already the start of
      // the right operand. In all branches the current token is therefore that operand's first one
      // when level 5 is called.
      node->TokenOperator = first == '<' ? eoLT : eoGT;
    }
    MakeCondition(*node);
    node->SetRightExpToken(ParseExpression5(operand));
    node->SetLeftExpToken(std::move(left));
    return node;
  }
  if (CheckTokenSymbol("NOT") || CheckTokenSymbol("BETWEEN") || CheckTokenSymbol("LIKE") ||
      CheckTokenSymbol("IN") || CheckTokenSymbol("IS")) {
    CheckNotAllFields(left.get());
    return ParsePredicate(std::move(left), operand);
  }
  return left;
}

// The predicates after a level-5 operand: [NOT] BETWEEN, [NOT] LIKE, [NOT] IN
// and IS [NOT] NULL. The current token is their first keyword.
TExpTokenPtr TExpressionParser::ParsePredicate(TExpTokenPtr Left, TParseOptions ParseOptions) {
  MarkSaveToken();
  const bool allowed = ParseOptions.Contains(pmAllowExtPredicates);
  if (CheckTokenSymbol("IS")) {
    NextToken();
    // IS NULL needs no operator of its own: it becomes eoEQ against a NULL constant, and IS NOT
    // NULL becomes eoNE against the same constant.
    TExpOperator op = eoEQ;
    if (CheckTokenSymbol("NOT")) {
      NextToken();
      if (!CheckTokenSymbol("NULL")) ExpectedExpressionError("NULL");
      op = eoNE;
    } else if (!CheckTokenSymbol("NULL")) {
      ExpectedExpressionError("NULL or NOT");
    }
    if (!allowed) InvalidExpressionError(true);
    TExpTokenPtr node = GetNewExpToken();  // literal "IS NULL" or "IS NOT NULL" as written
    node->TokenType = etBINARY;
    node->TokenOperator = op;
    MakeCondition(*node);
    // No separate token produced this constant, so it borrows the position of its parent, giving
    // later messages a place in the text to point to.
    auto null = std::make_unique<TExpToken>();
    null->TokenType = etCONST;
    null->IsNull = true;
    null->Line = node->Line;
    null->Column = node->Column;
    null->SourceObject = FObjectContext;
    node->SetLeftExpToken(std::move(Left));
    node->SetRightExpToken(std::move(null));
    NextToken();
    return node;
  }
  // The optional NOT is remembered and merged into the operator, for example eoNOTLIKE, instead of
  // wrapping the predicate in a unary node. After NOT, one of the three keywords has to follow.
  bool negated = false;
  if (CheckTokenSymbol("NOT")) {
    negated = true;
    NextToken();
    if (!CheckTokenSymbol("BETWEEN") && !CheckTokenSymbol("LIKE") && !CheckTokenSymbol("IN")) {
      ExpectedExpressionError("expression");
    }
  }
  if (!allowed) InvalidExpressionError(negated);
  TExpTokenPtr node = GetNewExpToken();  // literal from NOT to the keyword as written
  node->TokenType = etEXTBINARY;
  MakeCondition(*node);
  // The tested operand is argument 0 for these three predicates and what follows the keyword comes
  // after it: "x BETWEEN 1 AND 5" holds x, 1 and 5 in that order.
  node->AddArgument(std::move(Left));
  if (CheckTokenSymbol("BETWEEN")) {
    node->TokenOperator = negated ? eoNOTBETWEEN : eoBETWEEN;
    NextToken();
    // The bounds are read at level 5, which knows nothing of AND. Read at a looser level, the
    // lower bound would swallow the AND that separates it from the upper one.
    node->AddArgument(ParseExpression5(ParseOptions));
    ErrorIfNotSymbol("AND");
    NextToken();
    node->AddArgument(ParseExpression5(ParseOptions));
  } else if (CheckTokenSymbol("LIKE")) {
    node->TokenOperator = negated ? eoNOTLIKE : eoLIKE;
    NextToken();
    node->AddArgument(ParseExpression5(ParseOptions));
    if (CheckTokenSymbol("ESCAPE")) {
      NextToken();
      // The escape text is an optional third argument, so a LIKE node has two or three arguments.
      // It is read as a primary, hence a sum here needs parentheses.
      node->AddArgument(ParseExpression8(ParseOptions));
    }
  } else {  // IN
    NextToken();
    ErrorIfNotSkipToken('(');
    if (CheckTokenSymbol("SELECT")) {
      // A subquery needs both the option and a statement to parse it. A plain filter without a
      // statement is refused here, before ParseSubSelect uses FStatement.
      if (!ParseOptions.Contains(pmAllowSubSelects) || FStatement == nullptr) InvalidExpressionError(false);
      node->TokenOperator = negated ? eoNOTSUBIN : eoSUBIN;
      node->AddArgument(ParseSubSelect());
    } else {
      node->TokenOperator = negated ? eoNOTIN : eoIN;
      // At least one item is required, so "IN ()" is an error. The items follow the tested
      // operand: "x IN (1, 2, 3)" has four arguments.
      node->AddArgument(ParseExpression5(ParseOptions));
      while (SkipToken(',')) node->AddArgument(ParseExpression5(ParseOptions));
    }
    ErrorIfNotSkipToken(')');
  }
  return node;
}

// IN ( SELECT ...: the SQL engine parses the statement from this parser while
// its query is the object context.
TExpTokenPtr TExpressionParser::ParseSubSelect() {
  // The current token is SELECT and the opening parenthesis is already behind it. ParsePredicate
  // expects ")" once this returns, so the subquery parse must stop on that token. The query
  // travels in SourceObject of an etFIELD node, with the text returned by the statement as its
  // literal.
  MarkSaveToken();
  TExpTokenPtr node = GetNewExpToken();
  void* calling = FObjectContext;
  void* query = FStatement->CreateSubQuery(calling);
  // Nodes created from here on take their SourceObject from this member, so names inside the
  // subquery belong to it and not to the calling query. It has to be put back on both ways out:
  // the undo object covers an exception, the assignment after Done covers success.
  FObjectContext = query;
  AnsiString text;
  TUndoOnError undo([&] { FObjectContext = calling; });
  text = FStatement->ParseSubQuery(query, calling, *this);
  undo.Done();
  FObjectContext = calling;
  node->TokenType = etFIELD;
  node->SourceObject = query;
  node->TokenLiteral = text;
  return node;
}

// ---- Levels 5 to 7: sums, products, signs ------------------------------------------

TExpTokenPtr TExpressionParser::ParseExpression5(TParseOptions ParseOptions) {
  // Handles "+", "-" and "||" at one precedence, grouping from the left: "10 - 4 - 3" is (10 - 4)
  // - 3, which is 3. Concatenation shares eoADD with addition, so the operand types decide later
  // which of the two is meant.
  TExpTokenPtr left = ParseExpression6(ParseOptions);
  TTreeDepth depth(*this);
  while (CheckToken('+') || CheckToken('-') || CheckToken('|')) {
    depth.Deeper();
    CheckNotAllFields(left.get());
    MarkSaveToken();
    TExpTokenPtr node = GetNewExpToken();
    node->TokenType = etBINARY;
    node->TokenOperator = CheckToken('-') ? eoSUB : eoADD;
    if (CheckToken('|')) {  // the literal stays the first "|"
      NextToken();
      ErrorIfNotToken('|');
    }
    NextToken();
    // A first guess at the result type, copied while the left operand is still held here; the type
    // checker settles the final one.
    node->DataType = left->DataType;
    node->SetRightExpToken(ParseExpression6(ParseOptions.Without(pmAllowAllFields)));
    node->SetLeftExpToken(std::move(left));
    left = std::move(node);
  }
  return left;
}

// Products bind tighter than sums, since level 5 reads its operands here. MOD after an operand is
// this binary operator; MOD at the start of an operand reaches ParseBuiltInFunction instead and
// gives an etFUNC node with two arguments but the same eoMOD.
TExpTokenPtr TExpressionParser::ParseExpression6(TParseOptions ParseOptions) {
  TExpTokenPtr left = ParseExpression7(ParseOptions);
  TTreeDepth depth(*this);
  while (CheckToken('*') || CheckToken('/') || CheckTokenSymbol("MOD")) {
    depth.Deeper();
    CheckNotAllFields(left.get());
    MarkSaveToken();
    TExpTokenPtr node = GetNewExpToken();
    node->TokenType = etBINARY;
    node->TokenOperator = CheckToken('*') ? eoMUL : CheckToken('/') ? eoDIV : eoMOD;
    NextToken();
    node->DataType = left->DataType;
    node->SetRightExpToken(ParseExpression7(ParseOptions.Without(pmAllowAllFields)));
    node->SetLeftExpToken(std::move(left));
    left = std::move(node);
  }
  return left;
}

// A sign applies to a single primary, so "-a * b" is (-a) * b. One sign is taken per operand: a
// second one would reach ParseExpression8, which has no case for it and raises, unless parentheses
// stand between them.
TExpTokenPtr TExpressionParser::ParseExpression7(TParseOptions ParseOptions) {
  if (!CheckToken('+') && !CheckToken('-')) return ParseExpression8(ParseOptions);
  MarkSaveToken();
  TExpTokenPtr node = GetNewExpToken();
  node->TokenType = etUNARY;
  node->TokenOperator = CheckToken('-') ? eoMINUS : eoPLUS;
  NextToken();
  TExpTokenPtr operand = ParseExpression8(ParseOptions.Without(pmAllowAllFields));
  // Joins the sign and the operand's text, so the node for "-5" carries "-5" as its literal,
  // although the value remains in a child constant of 5.
  node->TokenLiteral += operand->TokenLiteral;
  node->DataType = operand->DataType;
  node->SetLeftExpToken(std::move(operand));
  return node;
}

// ---- Level 8: primaries ----------------------------------------------------------------

TExpTokenPtr TExpressionParser::ParseExpression8(TParseOptions ParseOptions) {
  // Every nested construct passes through here: bound the nesting so that no
  // text can exhaust the stack.
  if (FNestingDepth >= kMaxNestingDepth) InvalidExpressionError(false);
  // Two counters are at work here. This one follows the recursion and protects the call stack; the
  // tree depth counter also includes the operators of chains built in loops. Both are given back
  // when the function returns or raises.
  ++FNestingDepth;
  struct TNestingGuard {
    int32_t& Depth;
    ~TNestingGuard() { --Depth; }
  } guard{FNestingDepth};
  TTreeDepth depth(*this);
  depth.Deeper();
  MarkSaveToken();
  switch (Token()) {
    case tkIdentifier:
      return ParseIdentifier(ParseOptions);
    case tkBracketName:
    case tkQuotedName:
      return ParseColumn(ParseOptions);
    case tkString: {
      TExpTokenPtr node = GetNewConstant();
      node->TokenType = etCONST;
      node->SetStringValue(TokenAsString());
      // The data size includes the terminator: 'abc' has size 4, and a size of 1 means that there
      // is no text in front of it.
      if (node->DataSize() == 1) node->IsNull = true;  // the empty string is NULL
      NextToken();
      return node;
    }
    case tkCharCode: {
      // Drops the token's lead character and converts the rest as a decimal code from 0 to 255. A
      // code of 300, or one too long for an unsigned number, is refused.
      const AnsiString digits = TokenLiteralString().substr(1);
      unsigned code = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || code > 255) {
        ExpectedExpressionError("character constant");
      }
      TExpTokenPtr node = GetNewExpToken();
      node->TokenType = etCONST;
      node->DataType = fldString;
      // One character, its terminator and one further zero byte: code 65 is stored as 65, 0, 0.
      node->SetDataSize(3);
      node->Value()[0] = static_cast<uint8_t>(code);
      node->Value()[1] = 0;
      node->Value()[2] = 0;
      NextToken();
      return node;
    }
    case tkInteger:
    case tkFloat: {
      const AnsiString text = TokenLiteralString();
      TExpTokenPtr node = GetNewConstant();
      node->TokenType = etCONST;
      // The narrowest type that holds the number wins: int32, then int64, then double. 2147483647
      // is an integer, 2147483648 a largeint and 9223372036854775808 a float. The sign is not part
      // of the token, so -2147483648 is a minus over a largeint constant.
      int32_t i32 = 0;
      int64_t i64 = 0;
      if (Token() == tkInteger && ParseWholeNumber(text, i32)) {
        node->SetIntegerValue(i32);
      } else if (Token() == tkInteger && ParseWholeNumber(text, i64)) {
        node->SetLargeIntValue(i64);
      } else {
        double value = 0;
        try {
          value = EngineTextToFloat(text);
        } catch (const std::exception&) {
          ExpectedExpressionError("numeric expression");
        }
        // Text can be well formed and still exceed the range of a double; an infinity is refused
        // here instead of entering the tree as a constant.
        if (!std::isfinite(value)) ExpectedExpressionError("numeric expression");
        node->SetFloatValue(value);
      }
      NextToken();
      return node;
    }
    case '(': {
      NextToken();
      // Starts again at level 1, which is how parentheses override precedence. The inner tree is
      // returned as it is, so the parentheses leave no node behind.
      TExpTokenPtr inner = ParseExpression1(ParseOptions.Without(pmAllowAllFields));
      ErrorIfNotSkipToken(')');
      return inner;
    }
    case '*': {
      if (!ParseOptions.Contains(pmAllowAllFields)) InvalidExpressionError(false);
      TExpTokenPtr node = GetNewExpToken();
      node->TokenType = etFIELD;
      node->FieldName = "*";
      NextToken();
      return node;
    }
    case '?': {
      if (!ParseOptions.Contains(pmAllowParameters)) InvalidExpressionError(false);
      TExpTokenPtr node = GetNewExpToken();
      node->TokenType = etCONST;
      node->IsNull = true;
      // The statement receives the address of this very node. Handing the owning pointer up the
      // tree does not change that address, whereas a copy of the node would be unknown to the
      // statement; ParseCase refuses parameters in its selector for that reason.
      if (FStatement != nullptr) FStatement->AddConstantParameter(node.get());
      NextToken();
      return node;
    }
    default:
      ExpectedExpressionError("expression");
  }
}

TExpTokenPtr TExpressionParser::ParseIdentifier(TParseOptions ParseOptions) {
  // The order of the tests decides what a name means: aggregates and built-in functions, then
  // TRUE, FALSE and NULL, then custom functions, then columns. A custom function therefore cannot
  // replace a built-in one. A column named like a built-in function has to be written in brackets
  // or quotes, which ParseExpression8 sends straight to ParseColumn.
  if (MayBeGrammarWord(std::string_view(FExpression).substr(FTokenPtr, FPtr - FTokenPtr))) {
    if (TExpTokenPtr function = ParseBuiltInFunction(ParseOptions)) return function;
    if (CheckTokenSymbol("TRUE") || CheckTokenSymbol("FALSE")) {
      TExpTokenPtr node = GetNewConstant();
      node->TokenType = etCONST;
      node->SetBooleanValue(CheckTokenSymbol("TRUE"));
      NextToken();
      return node;
    }
    if (CheckTokenSymbol("NULL")) {
      TExpTokenPtr node = GetNewExpToken();
      node->TokenType = etCONST;
      node->IsNull = true;
      NextToken();
      return node;
    }
  }
  if (TExpTokenPtr function = ParseCustomFunction(ParseOptions)) return function;
  return ParseColumn(ParseOptions);
}

// A column: a name, optionally qualified by a table name or alias.
TExpTokenPtr TExpressionParser::ParseColumn(TParseOptions ParseOptions) {
  TExpTokenPtr node = GetNewExpToken();
  node->TokenType = etFIELD;
  // Until a dot shows up, the first name is taken as the column. If one follows, that name becomes
  // the table qualifier and the name after the dot takes its place.
  node->FieldName = TokenName();
  // An identifier holds no folder delimiter and no dot: it is its own bare
  // file name when it qualifies a column.
  const bool identifier = FToken == tkIdentifier;
  NextToken();
  if (!CheckToken('.')) return node;
  if (!ParseOptions.Contains(pmAllowTableQualifier)) InvalidExpressionError(false);
  NextToken();
  if (CheckToken('*')) {
    if (!ParseOptions.Contains(pmAllowAllFields)) InvalidExpressionError(false);
  } else if (!TokenIsSymbol()) {
    ExpectedExpressionError("identifier");
  }
  // The first name has to be moved out before FieldName is overwritten below. Quoted and bracketed
  // qualifiers may be written as table file names, so they are reduced to the bare name first.
  node->SourceAlias = identifier ? std::move(node->FieldName)
                                 : ExtractBareFileName(node->FieldName, GetDataEngine().DataExtension());
  node->FieldName = CheckToken('*') ? AnsiString("*") : TokenName();
  // Saved again because the literal taken at the start held the first name alone; now it covers
  // the qualified name, such as "t.col".
  node->TokenLiteral = SaveTokenLiteralString();
  NextToken();
  return node;
}

AnsiString TExpressionParser::TokenName() const {
  // An identifier's characters hold no quote and no blank: its bytes are the name.
  if (FToken == tkIdentifier) return TokenLiteralString();
  return TrimName(TokenAsString());
}

TExpTokenPtr TExpressionParser::ParseCustomFunction(TParseOptions ParseOptions) {
  // Returns nullptr without reading a token when there is no provider or the provider does not
  // know the name, so ParseIdentifier can go on to read a column from the same token.
  TCustomFunctionSignature signature;
  if (FCustomFunctions == nullptr ||
      !FCustomFunctions->FindCustomFunction(std::string_view(FExpression).substr(FTokenPtr, FPtr - FTokenPtr),
                                            signature)) {
    return nullptr;
  }
  TExpTokenPtr node = GetNewExpToken();
  node->TokenType = etFUNC;
  node->TokenOperator = eoCUSTOMFUNC;
  node->DataType = signature.ResultType;
  node->SubType = signature.ResultSubType;
  node->SetDataSize(DataTypeBufferSize(signature.ResultType, signature.ResultSubType));
  NextToken();
  ErrorIfNotSkipToken('(');
  const TParseOptions argument = ParseOptions.Without(pmAllowAllFields);
  // The signature fixes the number of arguments: a missing one fails at the comma and a surplus
  // one at the closing parenthesis. A function without parameters still needs "()".
  for (int32_t i = 0; i < signature.ParameterCount; ++i) {
    if (i > 0) ErrorIfNotSkipToken(',');
    node->AddArgument(ParseExpression1(argument));
  }
  ErrorIfNotSkipToken(')');
  return node;
}

// A built-in function when the current identifier names one (nullptr otherwise).
TExpTokenPtr TExpressionParser::ParseBuiltInFunction(TParseOptions ParseOptions) {
  // Returns nullptr with the current token untouched when the name is no built-in function. Once a
  // name has matched, there is no way back to a column reading: a missing parenthesis or argument
  // raises.
  const TParseOptions argOptions = ParseOptions.Without(pmAllowAllFields);
  auto sum = [&] { return ParseExpression5(argOptions); };
  auto primary = [&] { return ParseExpression8(argOptions); };
  auto full = [&] { return ParseExpression1(argOptions); };

  // The token's own bytes (as TokenLiteralString gives them, without a copy).
  const std::string_view literal = FPtr > FTokenPtr
                                       ? std::string_view(FExpression).substr(FTokenPtr, FPtr - FTokenPtr)
                                       : std::string_view();
  const TExpOperator aggregate = AggregateOperatorOfName(literal);
  if (aggregate != eoNOTDEFINED) {
    if (!ParseOptions.Contains(pmAllowAggregates)) InvalidExpressionError(false);
    TExpTokenPtr node = GetNewExpToken();
    node->TokenType = etFUNC;
    node->TokenOperator = aggregate;
    NextToken();
    ErrorIfNotSkipToken('(');
    // COUNT is the one aggregate that may take "*". The option reaches just the first operand,
    // since the levels below remove it for what follows an operator, and "COUNT(* + 1)" fails in
    // CheckNotAllFields.
    node->AddArgument(ParseExpression5(aggregate == eoCOUNT ? ParseOptions.With(pmAllowAllFields) : argOptions));
    if (aggregate == eoLIST && SkipToken(',')) node->AddArgument(sum());
    ErrorIfNotSkipToken(')');
    return node;
  }

  if (FToken != tkIdentifier || FPtr <= FTokenPtr) return nullptr;
  const std::string_view name = std::string_view(FExpression).substr(FTokenPtr, FPtr - FTokenPtr);
  const TBuiltInFunction* function = nullptr;
  if (IsPlainAsciiName(name)) {
    function = FindBuiltInFunction(name);
  } else {
    // Other bytes (accented letters) go to the collation, name by name.
    for (const TBuiltInFunction& f : kBuiltInFunctions) {
      if (CheckTokenSymbol(f.Name)) {
        function = &f;
        break;
      }
    }
  }
  if (function == nullptr) return nullptr;
  // CASE has no parentheses and builds three nodes of its own, so it leaves before the common node
  // is made.
  if (function->Form == TFuncForm::Case) return ParseCase(ParseOptions);

  TExpTokenPtr node = GetNewExpToken();
  node->TokenType = etFUNC;
  node->TokenOperator = function->Operator;
  node->DataType = function->ResultType;
  if (function->ResultSize != 0) node->SetDataSize(function->ResultSize);
  NextToken();
  if (function->Form == TFuncForm::Optional) {
    SkipOptionalEmptyParentheses();
    return node;
  }
  if (function->Form == TFuncForm::Rand) {
    // Accepts RAND, RAND(), RAND(100) and RAND(RANGE 100). The word RANGE adds nothing to the
    // tree, but once written it requires a value after it.
    if (!SkipToken('(')) return node;
    if (!CheckToken(')')) {
      if (CheckTokenSymbol("RANGE")) NextToken();
      node->AddArgument(sum());
    }
    ErrorIfNotSkipToken(')');
    return node;
  }
  ErrorIfNotSkipToken('(');
  switch (function->Form) {
    case TFuncForm::Sum:
      node->AddArgument(sum());
      break;
    case TFuncForm::SumSumComma:
      node->AddArgument(sum());
      ErrorIfNotSkipToken(',');
      node->AddArgument(sum());
      break;
    case TFuncForm::SumKwSum:
      // Reading the first argument at level 5 matters for forms whose keyword is IN: level 4 would
      // take "POS('b' IN x)" for an IN predicate and then ask for a list in parentheses. The
      // arguments keep the order in which they are written.
      node->AddArgument(sum());
      SkipSymbolOrComma(function->Keyword, AnsiString(function->Keyword) + " or ,");
      node->AddArgument(sum());
      break;
    case TFuncForm::SubString:
      node->AddArgument(sum());
      SkipSymbolOrComma("FROM", "FROM or ,");
      node->AddArgument(sum());
      if (CheckTokenSymbol("FOR") || CheckToken(',')) {
        NextToken();
        node->AddArgument(sum());
      }
      break;
    case TFuncForm::Replace:
      node->AddArgument(sum());
      SkipSymbolOrComma("WITH", "WITH or ,");
      node->AddArgument(sum());
      SkipSymbolOrComma("IN", "IN or ,");
      node->AddArgument(sum());
      break;
    case TFuncForm::KwSumPrimary:
      node->AddArgument(sum());
      SkipSymbolOrComma(function->Keyword, AnsiString(function->Keyword) + " or ,");
      node->AddArgument(primary());
      break;
    case TFuncForm::Primary:
      node->AddArgument(primary());
      break;
    case TFuncForm::Round:
      node->AddArgument(sum());
      if (CheckTokenSymbol("TO") || CheckToken(',')) {
        NextToken();
        node->AddArgument(primary());
      }
      break;
    case TFuncForm::BlankTrim: {
      // Supplies the trim character that LTRIM, RTRIM and ALLTRIM leave out, in the slot where
      // TRIM has it. "LTRIM(x)" thus gets the same operator and arguments as "TRIM(LEADING ' '
      // FROM x)", and evaluation needs no separate case.
      auto blank = std::make_unique<TExpToken>();
      blank->TokenType = etCONST;
      blank->TokenLiteral = "' '";
      blank->SetStringValue(" ");
      blank->Line = node->Line;
      blank->Column = node->Column;
      blank->SourceObject = FObjectContext;
      node->AddArgument(std::move(blank));
      node->AddArgument(sum());
      break;
    }
    case TFuncForm::Trim:
      // The side has to be written, so "TRIM(x)" is refused. It replaces the operator preset from
      // the table; the trim character becomes argument 0 and the text argument 1.
      if (CheckTokenSymbol("LEADING")) {
        node->TokenOperator = eoTRIMLEADING;
      } else if (CheckTokenSymbol("TRAILING")) {
        node->TokenOperator = eoTRIMTRAILING;
      } else if (CheckTokenSymbol("BOTH")) {
        node->TokenOperator = eoTRIMBOTH;
      } else {
        ExpectedExpressionError("LEADING, TRAILING, or BOTH");
      }
      NextToken();
      node->AddArgument(primary());
      SkipSymbolOrComma("FROM", "FROM or ,");
      node->AddArgument(sum());
      break;
    case TFuncForm::Extract: {
      const TExtractPart* part = nullptr;
      for (const TExtractPart& p : kExtractParts) {
        if (CheckTokenSymbol(p.Name)) part = &p;
      }
      if (part == nullptr) {
        ExpectedExpressionError("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
      }
      // Replaces the year operator preset from the table, so "EXTRACT(MONTH FROM d)" becomes
      // eoEXTRACTMONTH with d as its one argument.
      node->TokenOperator = part->Operator;
      NextToken();
      SkipSymbolOrComma("FROM", "FROM or ,");
      node->AddArgument(sum());
      break;
    }
    case TFuncForm::Cast:
      node->AddArgument(full());
      SkipSymbolOrComma("AS", "AS or ,");
      // Writes the target type into the CAST node itself and its sizes behind the value: "CAST(x
      // AS DECIMAL(10, 2))" ends up with x, 10 and 2 as arguments 0, 1 and 2.
      ParseDataTypeExpression(node.get(), argOptions, false);
      break;
    case TFuncForm::If:
    case TFuncForm::IfNull: {
      // IF permits IS NULL, BETWEEN, LIKE and IN in its condition and in both results, even where
      // the surrounding expression does not. IFNULL keeps the caller's setting.
      const TParseOptions branch =
          function->Form == TFuncForm::If ? ParseOptions.With(pmAllowExtPredicates) : argOptions;
      node->AddArgument(ParseExpression1(branch));
      SkipSymbolOrComma("THEN", "THEN or ,");
      node->AddArgument(ParseExpression1(branch));
      SkipSymbolOrComma("ELSE", "ELSE or ,");
      node->AddArgument(ParseExpression1(branch));
      break;
    }
    case TFuncForm::NullIf:
      node->AddArgument(full());
      if (!SkipToken(',')) ExpectedExpressionError(",");
      node->AddArgument(full());
      break;
    case TFuncForm::Coalesce:
      node->AddArgument(full());
      while (SkipToken(',')) node->AddArgument(full());
      break;
    case TFuncForm::Optional:
    case TFuncForm::Rand:
    case TFuncForm::Case:
      break;  // handled above
  }
  ErrorIfNotSkipToken(')');
  return node;
}

// CASE [selector] WHEN option THEN result { WHEN option THEN result } [ELSE result] END
TExpTokenPtr TExpressionParser::ParseCase(TParseOptions ParseOptions) {
  // Builds a CASE node with two arguments: a list of conditions and a list of results, matched by
  // position, with the fallback as one extra result. "CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END"
  // gives the conditions x = 1 and x = 2 and the results 'a', 'b' and NULL.
  const TParseOptions argOptions = ParseOptions.Without(pmAllowAllFields);
  TExpTokenPtr node = GetNewExpToken();
  node->TokenType = etFUNC;
  node->TokenOperator = eoCASE;
  // All three nodes are created before the next token is read, so the two lists carry the literal
  // and the position of the word CASE.
  TExpTokenPtr options = GetNewExpToken();
  options->TokenType = etFUNC;
  options->TokenOperator = eoCASEOPTION;
  TExpTokenPtr results = GetNewExpToken();
  results->TokenType = etFUNC;
  results->TokenOperator = eoCASERESULT;
  NextToken();
  TExpTokenPtr selector;
  // The selector is copied into every WHEN comparison: a ? parameter there
  // would stand for several nodes of which the statement knows one, so it is
  // refused (a searched CASE takes parameters in its WHEN conditions).
  if (!CheckTokenSymbol("WHEN")) selector = ParseExpression1(argOptions.Without(pmAllowParameters));
  if (!CheckTokenSymbol("WHEN")) ExpectedExpressionError("WHEN");
  while (CheckTokenSymbol("WHEN")) {
    NextToken();
    TExpTokenPtr option = ParseExpression1(argOptions);
    // Turns the short form with a selector into the searched form, so the finished tree does not
    // show which one was written. Nodes own their children, so one selector cannot be shared and
    // is copied for each WHEN.
    if (selector) {
      auto equal = TExpToken::Make(etBINARY, eoEQ, "=");
      MakeCondition(*equal);
      // The position must be read before the option is moved into the comparison, after which the
      // local pointer is empty.
      equal->Line = option->Line;
      equal->Column = option->Column;
      equal->SourceObject = FObjectContext;
      equal->SetLeftExpToken(CopyExpressionWithPositions(selector.get()));
      equal->SetRightExpToken(std::move(option));
      option = std::move(equal);
    }
    options->AddArgument(std::move(option));
    if (!CheckTokenSymbol("THEN")) ExpectedExpressionError("THEN");
    NextToken();
    results->AddArgument(ParseExpression1(argOptions));
  }
  if (CheckTokenSymbol("ELSE")) {
    NextToken();
    results->AddArgument(ParseExpression1(argOptions));
  } else {
    // A CASE without ELSE yields NULL when no condition holds. Adding that constant keeps the
    // result list exactly one longer than the condition list in both cases.
    auto null = TExpToken::Make(etCONST, eoNOTDEFINED, "NULL");
    null->IsNull = true;
    null->SourceObject = FObjectContext;
    results->AddArgument(std::move(null));
  }
  if (!CheckTokenSymbol("END")) ExpectedExpressionError("END");
  NextToken();
  node->AddArgument(std::move(options));
  node->AddArgument(std::move(results));
  return node;
}

// ---- Data type names ---------------------------------------------------------------

bool TExpressionParser::NextTokenIsDataType() {
  // The tokenizer's whole position, put back however the look ends (a bad
  // next token raises with its own position, as reading it later would).
  struct TPosition {
    // Parser has to remain the first member: members are initialised in order of declaration, and
    // those below read their values through it. A new tokenizer field that NextToken changes must
    // be both saved and restored here, or this look ahead would disturb the parse.
    TExpressionParser& Parser;
    const size_t Ptr = Parser.FPtr, TokenPtr = Parser.FTokenPtr, StringPtr = Parser.FStringPtr,
                 LastPtr = Parser.FLastPtr, LinePtr = Parser.FLinePtr;
    const char Token = Parser.FToken;
    const bool TokenPlain = Parser.FTokenPlain;
    const unsigned char TokenLead = Parser.FTokenLead;
    const int32_t CurLine = Parser.FCurLine, ColumnOffset = Parser.FColumnOffset;
    ~TPosition() {
      Parser.FPtr = Ptr;
      Parser.FTokenPtr = TokenPtr;
      Parser.FStringPtr = StringPtr;
      Parser.FLastPtr = LastPtr;
      Parser.FLinePtr = LinePtr;
      Parser.FToken = Token;
      Parser.FTokenPlain = TokenPlain;
      Parser.FTokenLead = TokenLead;
      Parser.FCurLine = CurLine;
      Parser.FColumnOffset = ColumnOffset;
    }
  } position{*this};
  // The answer is worked out while the next token is current; the destructor moves the tokenizer
  // back after that, so the caller still stands on the token it had.
  NextToken();
  return std::any_of(std::begin(kDataTypeNames), std::end(kDataTypeNames),
                     [this](const TDataTypeName& Type) { return CheckTokenSymbol(Type.Name); });
}

bool TExpressionParser::ParseDataTypeExpression(TExpToken* FieldToken, TParseOptions ParseOptions,
                                                bool IgnoreMissing) {
  // Expects the type name as the current token. With IgnoreMissing, an unknown name returns false
  // before a token is read or FieldToken is changed, so the caller can try something else.
  const TDataTypeName* type = nullptr;
  for (const TDataTypeName& t : kDataTypeNames) {
    if (CheckTokenSymbol(t.Name)) {
      type = &t;
      break;
    }
  }
  if (type == nullptr) {
    if (IgnoreMissing) return false;
    ExpectedExpressionError("SQL data type");
  }
  const TParseOptions sizeOptions = ParseOptions.Without(pmAllowAllFields);
  FieldToken->DataType = type->Type;
  FieldToken->SubType = type->SubType;
  // IDENTITY is accepted after INTEGER or INT and gives the same type and subtype as AUTOINC.
  // AUTOINC itself already has that subtype and does not take the word.
  const bool integer = type->Type == fldInteger && type->SubType == 0;
  NextToken();
  if (integer && CheckTokenSymbol("IDENTITY")) {
    FieldToken->SubType = fstAutoInc;
    NextToken();
  }
  if (type->Sizes == TSizeArgs::RequiredOne) {
    ErrorIfNotSkipToken('(');
    // Sizes start at argument 1 because argument 0 is the value being cast. They are read as
    // primaries and stored as expression nodes; this function does not check their values.
    FieldToken->SetArgumentAt(1, ParseExpression8(sizeOptions));
    ErrorIfNotSkipToken(')');
  } else if (type->Sizes == TSizeArgs::OptionalTwo && SkipToken('(')) {
    // The parentheses may be left out, but once opened they need two values, as in NUMERIC(12, 4):
    // the first goes to argument 1 and the second to argument 2.
    FieldToken->SetArgumentAt(1, ParseExpression8(sizeOptions));
    ErrorIfNotSkipToken(',');
    FieldToken->SetArgumentAt(2, ParseExpression8(sizeOptions));
    ErrorIfNotSkipToken(')');
  }
  return true;
}

}  // namespace kelvor
