// Records as rows of field values for tests that move records between
// tables (streams, cached updates, text files): a table with a field of
// every type, random rows for it, and rows written through the cursor's
// record changes and read back (BLOB fields as their whole value).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cursor/facade/localcursor.h"
#include "cursortables.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"

namespace kelvor::testing {

// A field's value as bytes (a string up to its terminator, a BLOB whole);
// nullopt for NULL.
using TRow = std::vector<std::optional<std::string>>;

// Every type the engine stores, one field each.
inline std::vector<TFieldSetup> EveryTypeFields() {
  return {{"Text", fldString, 20},  {"Datum", fldDate},        {"Notiz", fldBlob, 0, fstMemo},
          {"Ja", fldBoolean},       {"Klein", fldSmallInt},    {"Ganz", fldInteger},
          {"Zahl", fldFloat},       {"Betrag", fldBcd},        {"Roh", fldBytes, 6},
          {"Zeit", fldTime},        {"Stempel", fldTimestamp}, {"Wort", fldWord},
          {"Gross", fldLargeInt},   {"Bild", fldBlob, 0, fstGraphic}};
}

inline std::string ValueBytes(const void* Data, size_t Size) {
  return std::string(static_cast<const char*>(Data), Size);
}

// A random value of the field's type (never NULL); Textual keeps strings and
// bytes to characters a text file carries without loss.
inline std::string RandomValue(const TFieldDefinition& Field, std::mt19937& Random, bool Textual) {
  const auto pick = [&](int64_t Low, int64_t High) {
    return std::uniform_int_distribution<int64_t>(Low, High)(Random);
  };
  const auto bytesOf = [](auto Value) { return ValueBytes(&Value, sizeof Value); };
  const auto text = [&](size_t MaxLength, bool Breaks) {
    static const char kChars[] = "abcXYZ 019,;\"'\xE4\xDF";
    std::string out;
    const auto length = static_cast<size_t>(pick(1, static_cast<int64_t>(MaxLength)));
    for (size_t i = 0; i < length; ++i) out += kChars[pick(0, sizeof kChars - 2)];
    if (Breaks && pick(0, 3) == 0) out.insert(out.size() / 2, pick(0, 1) ? "\r\n" : "\n");
    out.resize(std::min(out.size(), MaxLength));
    // Blanks at the end are not kept by the engine; an empty text is NULL.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out.empty() ? std::string("x") : out;
  };
  switch (Field.DataType) {
    case fldString: return text(Field.DataSize - 1u, true);
    case fldDate: return bytesOf(static_cast<int32_t>(pick(1, kMaxDayNumber)));
    case fldBoolean: return bytesOf(static_cast<uint16_t>(pick(0, 1)));
    case fldSmallInt: return bytesOf(static_cast<int16_t>(pick(-32768, 32767)));
    case fldInteger: return bytesOf(static_cast<int32_t>(pick(INT32_MIN, INT32_MAX)));
    case fldWord: return bytesOf(static_cast<uint16_t>(pick(0, 65535)));
    case fldLargeInt: return bytesOf(static_cast<int64_t>(pick(INT64_MIN, INT64_MAX)));
    case fldFloat: {
      const double value = std::ldexp(static_cast<double>(pick(-(int64_t{1} << 52), int64_t{1} << 52)),
                                      static_cast<int>(pick(-80, 80)));
      return bytesOf(value);
    }
    case fldBcd: {
      TBcd bcd = CurrencyToBcdValue(Field.DataDecimals, pick(-999999999999, 999999999999) * 10000);
      return bytesOf(bcd);
    }
    case fldBytes: {
      // As text, bytes end at their first zero.
      std::string out = Textual ? text(Field.DataSize - 1u, false) : std::string();
      if (!Textual)
        for (uint16_t i = 0; i < Field.DataSize; ++i) out += static_cast<char>(pick(0, 255));
      out.resize(Field.DataSize, '\0');
      return out;
    }
    case fldTime: return bytesOf(static_cast<int32_t>(pick(0, kMSecsPerDay - 1)));
    case fldTimestamp:
      return bytesOf(static_cast<double>(pick(1, kMaxDayNumber)) * kMSecsPerDay +
                     static_cast<double>(pick(0, kMSecsPerDay - 1)));
    case fldBlob: {
      std::string out;
      const auto size = static_cast<size_t>(pick(0, 3) == 0 ? pick(600, 3000) : pick(1, 40));
      for (size_t i = 0; i < size; ++i) out += static_cast<char>(Textual ? 'a' + pick(0, 25) : pick(0, 255));
      return out;
    }
    default: return {};
  }
}

inline TRow RandomRow(const TLocalCursor& Cursor, std::mt19937& Random, bool Textual) {
  TRow row;
  for (uint16_t position = 1; position <= Cursor.FieldCount(); ++position) {
    const TFieldDefinition& field = Cursor.GetFieldDefinitionByPos(position);
    if (std::uniform_int_distribution<int>(0, 5)(Random) == 0)
      row.emplace_back();
    else
      row.emplace_back(RandomValue(field, Random, Textual));
  }
  return row;
}

// The values of a record buffer (BLOBs read whole).
inline TRow ReadRow(TLocalCursor& Cursor, const uint8_t* Record) {
  std::vector<uint8_t> copy(Record, Record + Cursor.RecordSize());
  TRow row;
  for (uint16_t position = 1; position <= Cursor.FieldCount(); ++position) {
    const TFieldDefinition& field = Cursor.GetFieldDefinitionByPos(position);
    bool blank = false;
    Cursor.GetField(position, copy.data(), nullptr, blank);
    if (blank) {
      row.emplace_back();
      continue;
    }
    if (field.DataType == fldBlob) {
      int32_t size = 0;
      Cursor.OpenBlob(position, copy.data(), bmRead, size);
      std::string value(static_cast<size_t>(size), '\0');
      int32_t read = 0;
      Cursor.GetBlob(position, copy.data(), 0, value.data(), size, read, false);
      Cursor.FreeBlob(position, copy.data());
      row.emplace_back(value);
      continue;
    }
    std::string value(field.DataSize, '\0');
    Cursor.GetField(position, copy.data(), value.data(), blank);
    if (field.DataType == fldString) value.resize(std::strlen(value.c_str()));
    row.emplace_back(value);
  }
  return row;
}

// Every visible record in the active order.
inline std::vector<TRow> ReadRows(TLocalCursor& Cursor) {
  std::vector<TRow> rows;
  std::vector<uint8_t> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == 0) rows.push_back(ReadRow(Cursor, record.data()));
  return rows;
}

// Puts a row's values into a record buffer (BLOB values opened in it).
inline void PutRow(TLocalCursor& Cursor, uint8_t* Record, const TRow& Row) {
  for (uint16_t position = 1; position <= Cursor.FieldCount(); ++position) {
    const TFieldDefinition& field = Cursor.GetFieldDefinitionByPos(position);
    const std::optional<std::string>& value = Row[position - 1u];
    if (field.DataType == fldBlob) {
      int32_t size = 0;
      Cursor.OpenBlob(position, Record, bmReadWrite, size);
      Cursor.TruncateBlob(position, Record, 0, false);
      if (value) Cursor.PutBlob(position, Record, 0, value->data(), static_cast<int32_t>(value->size()), false);
      continue;
    }
    if (!value) {
      Cursor.PutField(position, Record, nullptr);
      continue;
    }
    std::string data = *value;
    data.resize(std::max<size_t>(data.size() + 1, field.DataSize), '\0');
    Cursor.PutField(position, Record, data.data());
  }
}

// Appends a row as a new record through the cursor's insert.
inline void AddRow(TLocalCursor& Cursor, const TRow& Row) {
  std::vector<uint8_t> record(Cursor.RecordSize());
  Cursor.InitRecord(record.data());
  PutRow(Cursor, record.data(), Row);
  Cursor.AppendRecord(record.data());
}

}  // namespace kelvor::testing
