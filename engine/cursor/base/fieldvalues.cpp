// Field values in record buffers, and default and limit texts.
#include "cursor/base/fieldvalues.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "foundation/base/fieldtypes.h"
#include "foundation/os/os.h"
#include "foundation/tables/fieldsizes.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"
#include "foundation/text/collation.h"
#include "foundation/text/textlib.h"
#include "foundation/text/valuetext.h"

namespace kelvor {

namespace {

bool Named(std::string_view Text, std::string_view Name) { return CompareTextAnsi(Text, Name) == 0; }

// The whole text must be the number: blanks around it, a plus sign or an empty text raise the
// error. T sets the range, so 40000 converts for a uint16_t but raises for an int16_t instead of
// wrapping, and an unsigned T takes no minus sign.
template <class T>
T WholeNumber(std::string_view Text) {
  T value{};
  const char* end = Text.data() + Text.size();
  const auto [at, error] = std::from_chars(Text.data(), end, value);
  if (Text.empty() || error != std::errc() || at != end) RaiseConvertError("'%s' is not a valid integer value", Text);
  return value;
}

// Copies the smaller of the two sizes, so a field shorter than T never makes the write run past
// the buffer; bytes of a longer field beyond T stay zero.
template <class T>
void Store(std::vector<uint8_t>& Bytes, T Value) {
  std::memcpy(Bytes.data(), &Value, std::min(sizeof Value, Bytes.size()));
}

// Day-count values (the text formats' and the clock's form) in the record
// encodings: day numbers, milliseconds of the day, and timestamps.
TDayAndTime DayAndTime(double DayCount) {
  TDayAndTime value;
  if (!DayCountToDayAndTime(DayCount, value)) RaiseConvertError("'%s' is not a valid date and time", FloatToEngineText(DayCount));
  return value;
}
double TimestampOf(const TDayAndTime& Value) {
  // Multiplied as doubles because the product outgrows 32 bits within a month of days. Day 2 at
  // 01:00 gives 2 * 86400000 + 3600000 = 176400000.
  return static_cast<double>(Value.Date) * static_cast<double>(kMSecsPerDay) + Value.Time;
}
// The time of day alone (on the day of day-count 0).
TDayAndTime TimeOfDay(double DayCount) {
  TDayAndTime value = DayAndTime(DayCount);
  value.Date = kDayNumberOfDayCountZero;
  return value;
}

}  // namespace

void WriteFieldValue(const TFieldDefinition& Field, uint8_t* Record, const void* Value, bool BlobEmpty,
                     uint32_t LocaleID) {
  // Must come before any write: a pseudo-field's Offset lies in the record header, so the writes
  // below would damage the record ID or hash.
  if (IsPseudoField(Field)) return;
  uint8_t* notNull = Record + Field.Offset;
  uint8_t* data = notNull + 1;
  if (Value == nullptr) {
    // NULL zeros the data of other types, but a BLOB field loses only its not-null byte; its
    // reference and signature stay in the record.
    if (Field.DataType != fldBlob) {
      WriteFieldBytes(Field, Record, nullptr);
    } else {
      *notNull = 0;
    }
    return;
  }
  switch (Field.DataType) {
    case fldString: {
      const char* text = static_cast<const char*>(Value);
      // CharCase 1 stores lower case and 2 upper case; with other values the characters are stored
      // as they come.
      if (Field.CharCase != 1 && Field.CharCase != 2) {
        WriteUncasedText(Field, Record, text);
        return;
      }
      // Clearing the whole field first leaves zeros behind the text, including its terminator, as
      // at most DataSize - 1 characters follow. Value must not point into this same field, which
      // is wiped before the text is read.
      std::memset(data, 0, Field.DataSize);
      const size_t length = StoredTextLength(Field, text);
      if (Field.CharCase == 1) {
        // The cast keeps characters above 127 from reaching the case conversion as negative
        // numbers.
        for (size_t i = 0; i < length; ++i) data[i] = LocaleLowerChar(LocaleID, static_cast<unsigned char>(text[i]));
      } else {
        for (size_t i = 0; i < length; ++i)
          data[i] = LocaleUpperChar(LocaleID, static_cast<unsigned char>(text[i]));
      }
      *notNull = Field.DataSize > 0 && data[0] != 0 ? 1 : 0;
      return;
    }
    case fldBlob: {
      int32_t reference = 0;
      std::memcpy(&reference, Value, sizeof reference);
      // Writes the first block or handle only; the signature in the next 4 bytes is left for
      // PutBlobSignature.
      std::memcpy(data, &reference, sizeof reference);
      if (reference < 0) *notNull = BlobEmpty ? 0 : 1;
      return;
    }
    case fldBoolean: {
      // Value must supply two bytes. Any non-zero word, such as 0xFFFF, is stored as 1, so that
      // equal truth values have equal bytes.
      uint16_t word = 0;
      std::memcpy(&word, Value, sizeof word);
      word = word != 0 ? 1 : 0;
      std::memcpy(data, &word, sizeof word);
      *notNull = 1;
      return;
    }
    default: WriteFieldBytes(Field, Record, Value); return;
  }
}

// The result has no leading not-null byte, so it can be passed as Value to WriteFieldValue or to
// CompareFieldValues as it is.
std::vector<uint8_t> FieldValueFromText(const TFieldDefinition& Field, std::string_view Text) {
  if (Field.DataType == fldBlob) return {};
  std::vector<uint8_t> bytes(Field.DataSize, 0);
  switch (Field.DataType) {
    case fldString: {
      const AnsiString text = Named(Text, "CURRENT_GUID") ? NewGUIDText() : AnsiString(Text);
      // The last byte stays zero as the terminator: "ABCDE" in a field with DataSize 4 becomes
      // "ABC". Trailing blanks and case are kept here; WriteFieldValue applies those rules.
      std::memcpy(bytes.data(), text.data(), std::min<size_t>(text.size(), bytes.empty() ? 0 : bytes.size() - 1));
      break;
    }
    case fldDate:
      Store(bytes, (Named(Text, "CURRENT_DATE") ? DayAndTime(LocalNow()) : DayAndTime(EngineTextToDate(Text))).Date);
      break;
    case fldTime:
      Store(bytes, (Named(Text, "CURRENT_TIME") ? DayAndTime(LocalNow()) : DayAndTime(EngineTextToTime(Text))).Time);
      break;
    case fldTimestamp: {
      TDayAndTime value;
      if (Named(Text, "CURRENT_TIMESTAMP")) {
        value = DayAndTime(LocalNow());
      } else if (Named(Text, "CURRENT_DATE")) {
        value = DayAndTime(LocalNow());
        // CURRENT_DATE in a timestamp field means today at midnight.
        value.Time = 0;
      } else if (Named(Text, "CURRENT_TIME")) {
        value = TimeOfDay(LocalNow());
      } else {
        value = DayAndTime(EngineTextToTimestamp(Text));
      }
      Store(bytes, TimestampOf(value));
      break;
    }
    case fldBoolean:
      // Stored as a 16-bit word, the same form WriteFieldValue reads and writes.
      Store(bytes, static_cast<uint16_t>(EngineTextToBoolean(Text) ? 1 : 0));
      break;
    case fldSmallInt:
      Store(bytes, WholeNumber<int16_t>(Text));
      break;
    case fldWord:
      Store(bytes, WholeNumber<uint16_t>(Text));
      break;
    case fldInteger:
      Store(bytes, WholeNumber<int32_t>(Text));
      break;
    case fldLargeInt:
      Store(bytes, WholeNumber<int64_t>(Text));
      break;
    case fldFloat:
      Store(bytes, EngineTextToFloat(Text));
      break;
    case fldBcd:
      Store(bytes, CurrencyToBcdValue(Field.Decimals, EngineTextToCurrency(Text)));
      break;
    default:
      // Bytes: the text's characters, zeros after them.
      std::memcpy(bytes.data(), Text.data(), std::min(Text.size(), bytes.size()));
      break;
  }
  return bytes;
}

// Left and Right point at the data behind the not-null byte, so NULL cannot be told from a zero
// value here; a caller that cares must check that byte first.
int CompareFieldValues(const TFieldDefinition& Field, const uint8_t* Left, const uint8_t* Right, uint32_t LocaleID,
                       bool CaseInsensitive, int32_t PartialLength) {
  if (Field.DataType == fldString) {
    const auto view = [&](const uint8_t* Bytes) {
      const char* text = reinterpret_cast<const char*>(Bytes);
      // Bounded by DataSize in case no terminator is present. PartialLength counts bytes: with 3,
      // "Smith" and "Smile" both shrink to "Smi" and compare equal.
      std::string_view result(text, strnlen(text, Field.DataSize));
      if (PartialLength > 0 && result.size() > static_cast<size_t>(PartialLength)) result = result.substr(0, PartialLength);
      return result;
    };
    return CollateAnsi(LocaleID, CaseInsensitive ? TCollationMode::IgnoreCase : TCollationMode::CaseSensitive,
                       view(Left), view(Right));
  }
  // The index key forms sort every other type in its own order, byte by byte.
  const uint16_t size = FieldKeySize(Field);
  // One byte more than the key size, because the compared value bytes start at index 1; the
  // leading byte takes no part.
  std::vector<uint8_t> left(size + 1u, 0);
  std::vector<uint8_t> right(size + 1u, 0);
  FieldValueToKey(Field, Left, left.data(), 0, false);
  FieldValueToKey(Field, Right, right.data(), 0, false);
  const int result = std::memcmp(left.data() + 1, right.data() + 1, size);
  // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int CompareFieldWithText(const TFieldDefinition& Field, const uint8_t* Value, std::string_view Text,
                         uint32_t LocaleID) {
  // The text is converted anew on each call, so a limit of CURRENT_TIMESTAMP means the moment of
  // the comparison, and a text that does not convert raises here.
  const std::vector<uint8_t> limit = FieldValueFromText(Field, Text);
  // A BLOB field has no limit value and counts as equal, neither below nor above.
  return limit.empty() ? 0 : CompareFieldValues(Field, Value, limit.data(), LocaleID);
}

}  // namespace kelvor
