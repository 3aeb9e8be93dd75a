// CAST assignment, EXTRACT and custom function calls.
#include "expressions/evalcast.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "expressions/fieldconvert.h"
#include "expressions/functioncursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/hooks.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/text/calendar.h"

namespace kelvor {

namespace {

// The byte count is the smaller of the declared size and the buffer actually held, so a node whose
// DataSize runs ahead of its buffer is not written past its end. A node without a buffer, or with
// a size of 0 or less, is left alone.
void ZeroValue(TExpToken& Token) {
  const int32_t count = std::min(Token.DataSize(), Token.ValueBufferSize());
  if (Token.Value() != nullptr && count > 0) std::memset(Token.Value(), 0, static_cast<size_t>(count));
}

void MakeNullValue(TExpToken& Token) {
  Token.IsNull = true;
  ZeroValue(Token);
}

// The text of a string Source cut to fit a string Target of `targetSize` bytes.
void AssignText(TExpToken& Target, const uint8_t* Source, int32_t SourceSize) {
  // One byte is kept for the terminator. With a target of 6 bytes, a 10-character source gives 5
  // characters and one zero, and a 3-character source gives 3 characters and three zeros. Filling
  // the whole tail leaves no remains of the last record's longer text.
  const int32_t targetSize = Target.DataSize();
  if (targetSize <= 0) return;
  const int32_t count = std::max(0, std::min(SourceSize, targetSize - 1));
  if (count > 0) std::memmove(Target.Value(), Source, static_cast<size_t>(count));
  std::memset(Target.Value() + count, 0, static_cast<size_t>(targetSize - count));
}

// A BLOB Target from Source's bytes. A text (a string, or a memo, whose value
// carries a closing zero) gives its characters alone; a memo Target holds
// them with a closing zero after them, any other BLOB the bytes alone.
void AssignBlob(TExpToken& Target, const TExpToken& Source, int32_t SourceSize) {
  int32_t count = SourceSize;
  if (Source.DataType == fldString) {
    count = static_cast<int32_t>(Source.StringValue().size());
  } else if (Source.DataType == fldBlob && Source.SubType == fstMemo) {
    count = std::max(SourceSize - 1, 0);
  }
  const bool memo = Target.SubType == fstMemo;
  // The target is resized before anything is copied, since its length follows the source: the
  // string "abc" makes a memo of 4 bytes but a plain BLOB of 3. Only a non-memo target can end up
  // with size 0, and it returns before its buffer is touched.
  Target.SetDataSize(count + (memo ? 1 : 0));
  if (Target.DataSize() == 0) return;
  if (count > 0) std::memmove(Target.Value(), Source.Value(), static_cast<size_t>(count));
  if (memo) Target.Value()[count] = 0;
}

}  // namespace

void EvaluateCast(TExpToken& Target, const TExpToken& Source) {
  if (&Target == &Source) return;
  if (Source.IsNull) {
    // A BLOB target has no fixed width, so it is given one byte here, which MakeNullValue then
    // sets to zero. Other types keep their size.
    if (Target.DataType == fldBlob) Target.SetDataSize(1);
    MakeNullValue(Target);
    return;
  }
  // Bounds the later reads of Source by the buffer it really has, whatever its declared size says.
  const int32_t sourceSize = std::min(Source.DataSize(), Source.ValueBufferSize());
  if (Source.DataType == fldBlob || Target.DataType == fldBlob) {
    if (Target.DataType == fldString) {
      AssignText(Target, Source.Value(), sourceSize);
    } else if (Target.DataType == fldBlob) {
      AssignBlob(Target, Source, sourceSize);
    } else {
      Target.SetDataSize(sourceSize);
      if (sourceSize > 0) std::memcpy(Target.Value(), Source.Value(), static_cast<size_t>(sourceSize));
    }
  } else if (Source.DataType == fldString && Target.DataType == fldString) {
    // Text to text needs no conversion, only the cut to the target's size;
    // done directly so that texts of any length keep their characters.
    const std::string_view text = Source.StringValue();
    AssignText(Target, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  } else {
    // Converted in a zero-filled area that holds the longer of the two; a
    // source text longer than 512 characters is read by its first 512 (no
    // value of another type has a longer text). The area lies on the stack
    // unless a value is longer than it: CASE and IF assign their branch
    // through here on every record.
    constexpr int32_t kAreaSize = 513;
    const int32_t targetSize = Target.DataSize();
    // ConvertFieldValue takes its sizes as 16-bit values. A larger target size would be truncated
    // by the cast below and describe a much shorter value, so the target becomes NULL instead.
    if (targetSize > 0xFFFF) {
      MakeNullValue(Target);
      return;
    }
    int32_t convertSize = sourceSize;
    // 513 bytes are 512 characters and a terminator. The cut applies to strings alone; other types
    // keep their full size up to the 16-bit limit.
    if (Source.DataType == fldString) convertSize = std::min(convertSize, kAreaSize);
    convertSize = std::min(convertSize, 0xFFFF);
    // The conversion runs in place: the area carries the source bytes in and the converted value
    // out, so it must hold whichever is longer. A 2000-byte string target therefore needs 2000
    // bytes and goes to the heap, while an integer target stays at 513 on the stack.
    const auto areaSize = static_cast<size_t>(std::max({kAreaSize, targetSize, convertSize}));
    std::array<uint8_t, 1024> stackArea;
    std::vector<uint8_t> heapArea;
    uint8_t* area = stackArea.data();
    if (areaSize > stackArea.size()) {
      heapArea.resize(areaSize);
      area = heapArea.data();
    } else {
      // The vector's resize already fills with zeros; the stack array starts uninitialised and has
      // to be cleared, or bytes the conversion does not write would reach the target.
      std::memset(area, 0, areaSize);
    }
    if (convertSize > 0) std::memcpy(area, Source.Value(), static_cast<size_t>(convertSize));
    // A source text cut at 513 bytes has lost its own terminator, so the last copied byte is made
    // one. For a text that fits, this byte is at or after its end.
    if (Source.DataType == fldString && convertSize > 0) area[convertSize - 1] = 0;
    if (!ConvertFieldValue(Source.DataType, static_cast<uint16_t>(convertSize), Source.DataDecimals,
                           Target.DataType, static_cast<uint16_t>(targetSize), Target.DataDecimals, area)) {
      MakeNullValue(Target);
      return;
    }
    if (targetSize > 0) {
      std::memcpy(Target.Value(), area, static_cast<size_t>(targetSize));
      if (Target.DataType == fldString) Target.Value()[targetSize - 1] = 0;
    }
  }
  // Reached by each path that assigned a value, including raw BLOB bytes; the NULL exits above
  // have returned already.
  if (Target.DataType == fldBoolean) NormalizeBooleanWord(Target);
}

void EvaluateExtract(const TExpToken& Source, TExpToken& Node) {
  if (Source.IsNull) {
    Node.IsNull = true;
    return;
  }
  bool hasDate = false, hasTime = false;
  int32_t dayNumber = 0;
  int64_t msecs = 0;
  switch (Source.DataType) {
    case fldDate:
      hasDate = true;
      dayNumber = Source.ValueAs<int32_t>();
      break;
    case fldTime:
      hasTime = true;
      msecs = Source.ValueAs<int32_t>();
      break;
    case fldTimestamp: {
      // Rounding comes first so that a fraction in the double cannot drop a whole millisecond when
      // it is cut to an integer. The check after it keeps NaN, infinity and values beyond the
      // 64-bit range away from the cast, which would be undefined for them.
      const double value = std::round(Source.ValueAs<double>());
      if (!std::isfinite(value) || std::fabs(value) > 1e18) break;  // not a timestamp: every part 0
      const auto whole = static_cast<int64_t>(value);
      hasDate = hasTime = true;
      dayNumber = static_cast<int32_t>(whole / kMSecsPerDay);
      msecs = whole % kMSecsPerDay;
      break;
    }
    default:
      break;
  }
  int32_t result = 0;
  const TExpOperator part = Node.TokenOperator;
  // The range test relies on the date parts standing together in the enumeration, from
  // eoEXTRACTYEAR to eoEXTRACTDAYOFYEAR. A new date part has to be placed between them.
  if (hasDate && part >= eoEXTRACTYEAR && part <= eoEXTRACTDAYOFYEAR) {
    const double dayCount = static_cast<double>(dayNumber) - kDayNumberOfDayCountZero;
    int year = 0, month = 0, day = 0;
    // Outside the valid day numbers nothing is decoded and year stays 0. The week and day-of-week
    // cases test that 0 to give 0 as well, rather than calculate from a day that does not exist.
    if (dayNumber >= 1 && dayNumber <= kMaxDayNumber) DecodeDayNumber(dayNumber, year, month, day);
    switch (part) {
      case eoEXTRACTYEAR: result = year; break;
      case eoEXTRACTMONTH: result = month; break;
      case eoEXTRACTDAY: result = day; break;
      case eoEXTRACTWEEK: result = year != 0 ? IsoWeekNumber(dayCount) : 0; break;
      case eoEXTRACTDAYOFWEEK: result = year != 0 ? IsoDayOfWeek(dayCount) : 0; break;
      case eoEXTRACTDAYOFYEAR: result = year != 0 ? static_cast<int32_t>(DayOfYearNumber(dayCount)) : 0; break;
      default: break;
    }
  } else if (hasTime) {
    // Works on milliseconds since midnight: 45296789 gives hour 12, minute 754 % 60 = 34, second
    // 45296 % 60 = 56 and millisecond 789. A date part asked of a time also arrives here and keeps
    // the result 0.
    switch (part) {
      case eoEXTRACTHOUR: result = static_cast<int32_t>(msecs / 3600000); break;
      case eoEXTRACTMINUTE: result = static_cast<int32_t>(msecs / 60000 % 60); break;
      case eoEXTRACTSECOND: result = static_cast<int32_t>(msecs / 1000 % 60); break;
      case eoEXTRACTMSECOND: result = static_cast<int32_t>(msecs % 1000); break;
      default: break;
    }
  }
  Node.SetIntegerValue(result);
}

// ---- Custom functions -------------------------------------------------------

namespace {

// Describes how an argument travels in the record, which can differ from the argument's own type
// and size.
struct TParamStorage {
  uint8_t DataType;
  uint8_t SubType;
  int32_t DataSize;
  bool IsReference;  // the slot holds a length and an address
};

TParamStorage StorageOf(const TExpToken& Argument) {
  // DataSize counts the terminator. A text with DataSize 513 has 512 characters and is passed in
  // place; one with 514 is passed as a memo by address.
  if (Argument.DataType == fldString && Argument.DataSize() - 1 > kMaxInlineParamText)
    return {static_cast<uint8_t>(fldBlob), static_cast<uint8_t>(fstMemo), kBlobParamSlotSize, true};
  if (Argument.DataType == fldBlob) return {Argument.DataType, Argument.SubType, kBlobParamSlotSize, true};
  return {Argument.DataType, Argument.SubType, std::max(Argument.DataSize(), 0), false};
}

// The number at the end keeps names distinct when the same column is passed twice. The table name
// comes from the cursor when the field source can supply one, otherwise the alias is used.
AnsiString ParamName(const TExpToken& Argument, int32_t Number, const TEvaluationContext& Context) {
  if (Argument.TokenType != etFIELD) return "Param_" + std::to_string(Number);
  AnsiString table;
  if (auto* source = dynamic_cast<TFunctionCursorSource*>(Context.FieldSource)) {
    if (TFunctionCursor* cursor = source->CursorOfDataSource(Argument.DataSource)) table = cursor->TableName();
  }
  if (table.empty()) table = Argument.SourceAlias;
  return table + "_" + Argument.FieldName + "_" + std::to_string(Number);
}

AnsiString AsciiUpper(std::string_view Name) {
  AnsiString result(Name);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

}  // namespace

void EvaluateCustomFunction(TExpToken& Node, const TEvaluationContext& Context) {
  TDataEngine& engine = GetDataEngine();
  // The definition found is kept in the node, so later records skip the lookup. A failed lookup
  // stays null and is tried again on the next call.
  if (Node.FunctionDefinition == nullptr)
    Node.FunctionDefinition = engine.Hooks().GetFunctionDefinitionByName(Node.TokenLiteral);
  const TFunctionDefinition* definition = Node.FunctionDefinition;
  if (definition == nullptr) {  // e.g. a tree from a peer naming a function this host lacks
    MakeNullValue(Node);
    return;
  }
  const int32_t count = definition->ParamCount;
  // Checks the slots before evaluating any, so a call with a missing argument has no partial
  // effects.
  for (int32_t i = 0; i < count; ++i) {
    if (Node.ArgumentAt(i) == nullptr) {
      MakeNullValue(Node);
      return;
    }
  }
  // Evaluation comes before the layout because it can change an argument's DataSize, as with a
  // string column sized to its text.
  for (int32_t i = 0; i < count; ++i) EvaluateExpression(*Node.ArgumentAt(i), Context);

  std::vector<TParamStorage> storage;
  int64_t recordSize = 0;
  for (int32_t i = 0; i < count; ++i) {
    storage.push_back(StorageOf(*Node.ArgumentAt(i)));
    // The extra byte is the null byte. A 4-byte integer followed by a BLOB takes 5 + 13 = 18
    // bytes, with offsets 0 and 5.
    recordSize += storage.back().DataSize + 1;
  }
  if (recordSize > 0xFFFF) {  // the record layout has 16-bit offsets
    MakeNullValue(Node);
    return;
  }
  std::vector<uint8_t> record(static_cast<size_t>(std::max<int64_t>(recordSize, 1)), 0);
  // Owns the definitions; the pointers array only refers to them. Both must outlive the hook call
  // below.
  std::vector<std::unique_ptr<TFieldDefinition>> definitions;
  std::vector<TFieldDefinition*> pointers(KELVOR_MAX_FUNCTIONS + 1, nullptr);
  int32_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    TExpToken& argument = *Node.ArgumentAt(i);
    const TParamStorage& s = storage[static_cast<size_t>(i)];
    auto field = std::make_unique<TFieldDefinition>();
    std::memset(field.get(), 0, sizeof(TFieldDefinition));
    field->FieldNum = static_cast<uint16_t>(i + 1);
    field->FieldName.Set(ParamName(argument, i + 1, Context));
    field->DataType = s.DataType;
    field->SubType = s.SubType;
    field->DataSize = static_cast<uint16_t>(s.DataSize);
    field->DataDecimals = argument.DataDecimals;
    field->Offset = static_cast<uint16_t>(offset);
    // Offset names the null byte, so the value starts one byte later. Slots are therefore not
    // aligned, and values are written with memcpy.
    uint8_t* slot = record.data() + offset + 1;
    bool hasValue = !argument.IsNull;
    if (s.IsReference) {
      const int32_t length = s.SubType == fstMemo ? argument.DataSize() - 1 : argument.DataSize();
      // The value is not copied: the argument node still owns it, so its buffer must not be
      // resized or evaluated again before the hook returns.
      const uint64_t address = reinterpret_cast<uintptr_t>(argument.Value());
      std::memcpy(slot, &length, sizeof length);
      std::memcpy(slot + sizeof length, &address, sizeof address);
    } else {
      const int32_t n = std::min(s.DataSize, argument.ValueBufferSize());
      if (n > 0) std::memcpy(slot, argument.Value(), static_cast<size_t>(n));
      if (argument.DataType == fldString && s.DataSize > 0) {
        slot[s.DataSize - 1] = 0;
        // "ab  " becomes "ab" and keeps its value; a text of blanks alone shrinks to length 0 and
        // is marked NULL.
        if (argument.SubType != fstFixedChar && hasValue) {
          auto length = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(slot), static_cast<size_t>(s.DataSize)));
          while (length > 0 && slot[length - 1] == ' ') slot[--length] = 0;
          hasValue = length > 0;
        }
      }
    }
    record[static_cast<size_t>(offset)] = hasValue ? 1 : 0;
    offset += s.DataSize + 1;
    pointers[static_cast<size_t>(i)] = field.get();
    definitions.push_back(std::move(field));
  }

  try {
    int32_t resultSize = 0;
    THookResult result;
    engine.Hooks().CustomFunction(AsciiUpper(definition->Name()), count, pointers.data(), KELVOR_MAX_FUNCTIONS,
                                  record.data(), Node.DataType, Node.SubType, resultSize, result);
    // Without a result pointer or with a negative size the node is NULL. A size of 0 with a
    // pointer is a valid empty value.
    if (result == nullptr || resultSize < 0) {
      MakeNullValue(Node);
      return;
    }
    Node.SetDataSize(resultSize);
    if (resultSize > 0) std::memcpy(Node.Value(), result.get(), static_cast<size_t>(resultSize));
  } catch (...) {
    // A failing host function gives no value; the filter or query goes on.
    MakeNullValue(Node);
  }
}

}  // namespace kelvor
