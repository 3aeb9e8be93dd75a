// Text export and import through the cursor: the exported file byte for
// byte (headers, quoting, separators, formats, NULLs and BLOBs), the
// export's refusals, and values of every type read back by the import.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cursor/transfer/textvalues.h"
#include "cursortables.h"
#include "foundation/engine/errors.h"
#include "foundation/text/calendar.h"
#include "tablerows.h"

namespace kelvor {
namespace textfiles_test {
namespace {

using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;

// One-based field positions in the order SetUp lists the fields for CreateTable. Record images
// address fields by these numbers, so a change to that list must be matched here.
constexpr uint16_t kName = 1;
constexpr uint16_t kNumber = 2;
constexpr uint16_t kAmount = 3;
constexpr uint16_t kDay = 4;
constexpr uint16_t kMemo = 5;

// A bad date only records a test failure; the caller still goes on with whatever number then
// holds.
int32_t Day(int Year, int Month, int DayOfMonth) {
  int32_t number = 0;
  EXPECT_TRUE(TryEncodeDayNumber(Year, Month, DayOfMonth, number));
  return number;
}

class TextFilesTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    CreateTable("Kunden", TableParams({{"Name", fldString, 30},
                                       {"Zahl", fldInteger},
                                       {"Betrag", fldFloat},
                                       {"Datum", fldDate},
                                       {"Memo", fldBlob, 0, fstMemo}},
                                      {}));
    FCursor = Open("Kunden");
  }
  // The cursor goes before the base class tears down; left to the fixture's destructor, it would
  // outlive that step.
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }

  // Takes the write lock itself and flushes the buffers, with all three headers forced, while
  // still holding it; the refresh follows the unlock. An Image without an ID is given the table's
  // next one in place, so a second Insert of the same image would reuse that ID.
  void Insert(TRecordImage& Image) {
    FCursor->WriteLockTable();
    testing::InsertRecord(*FCursor, Image);
    FCursor->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
    FCursor->WriteUnlockTable();
    FCursor->ForceRefresh();
  }

  // Definitions that carry a name and zeros elsewhere, so an export has only the name to find each
  // field by.
  std::vector<TFieldDefinition> Columns(std::initializer_list<const char*> Names) {
    std::vector<TFieldDefinition> out;
    for (const char* name : Names) {
      TFieldDefinition field{};
      field.FieldName.Set(name);
      out.push_back(field);
    }
    return out;
  }

  int32_t Export(const std::vector<TFieldDefinition>& Fields, char Delimiter, char Separator, bool Headers) {
    return FCursor->ExportTable(Path("export.txt"), static_cast<uint8_t>(Delimiter), Fields, "dd.mm.yyyy",
                                "hh:nn:ss.zzz", static_cast<uint8_t>(Separator), Headers, false);
  }
  std::string Exported() {
    // Binary mode keeps CR LF as written, since the tests compare the line ends too.
    std::ifstream in(Path("export.txt"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The export's error message, "none" without one.
  std::string ExportError(const std::vector<TFieldDefinition>& Fields, char Delimiter, char Separator) {
    try {
      Export(Fields, Delimiter, Separator, false);
    } catch (const EKELVOREngineError& e) {
      // The full message must name the table and the operation; the returned text has only the
      // code and the short message, as in "11310 No fields specified for export data".
      EXPECT_NE(e.Message().find("An error occurred during the export from the table 'Kunden' - "), std::string::npos)
          << e.Message();
      return std::to_string(e.ErrorCode()) + " " + e.ErrorMessage();
    }
    return "none";
  }

  std::unique_ptr<TLocalCursor> FCursor;
};

TEST_F(TextFilesTest, ExportQuotesStringsAndUsesTheFormats) {
  TRecordImage first(*FCursor);
  first.SetString(kName, "Max \"M\", ok").SetInteger(kNumber, 5).Set(kAmount, 1.5).SetInteger(kDay, Day(2024, 3, 1));
  // PutBlobValue needs the write lock held by its caller. It is released again before Insert,
  // which takes the lock on its own. The BLOB has to be in the image by then, because Insert
  // copies the image into the record.
  FCursor->WriteLockTable();
  testing::PutBlobValue(*FCursor, first, kMemo, "Notiz");
  FCursor->WriteUnlockTable();
  Insert(first);
  // No field is put, so every field stays NULL and the record exports as ";;;;", four delimiters
  // between five empty values.
  TRecordImage second(*FCursor);
  Insert(second);
  TRecordImage third(*FCursor);
  // 0.1 + 0.2 is not the double nearest to 0.3, so the export has to write 17 significant digits
  // to keep it apart. The name holds the delimiter itself and must come out quoted.
  third.SetString(kName, "a;b").Set(kAmount, 0.1 + 0.2).SetInteger(kNumber, -7);
  Insert(third);

  // The first record's memo holds "Notiz" yet its column comes out empty, just as a NULL does, so
  // that line ends with a delimiter.
  EXPECT_EQ(Export(Columns({"Name", "Zahl", "Betrag", "Datum", "Memo"}), ';', ',', true), 3);
  EXPECT_EQ(Exported(),
            "Name;Zahl;Betrag;Datum;Memo\r\n"
            "\"Max \"\"M\"\", ok\";5;1,5;01.03.2024;\r\n"
            ";;;;\r\n"
            "\"a;b\";-7;0,30000000000000004;;\r\n");
  // Columns in the caller's order, a subset, no header.
  EXPECT_EQ(Export(Columns({"betrag", "NAME"}), '\t', '.', false), 3);
  EXPECT_EQ(Exported(), "1.5\t\"Max \"\"M\"\", ok\"\r\n\t\r\n0.30000000000000004\t\"a;b\"\r\n");
}

TEST_F(TextFilesTest, ExportOfAnEmptyTableWritesTheHeaderOnly) {
  EXPECT_EQ(Export(Columns({"Zahl", "Name"}), ',', '.', true), 0);
  EXPECT_EQ(Exported(), "Zahl,Name\r\n");
}

TEST_F(TextFilesTest, ExportRefusals) {
  EXPECT_EQ(ExportError({}, ',', '.'), "11310 No fields specified for export data");
  // With a comma in both roles, 1,5 could be one number or two fields.
  EXPECT_EQ(ExportError(Columns({"Betrag"}), ',', ','), "11310 Decimal separator equals the delimiter for export data");
  for (char delimiter : {'"', '\'', ' ', '\r', '\n', '\0'}) {
    EXPECT_EQ(ExportError(Columns({"Zahl"}), delimiter, '.'), "11310 Invalid delimiter for export data")
        << int(delimiter);
  }
  // Caught here rather than through ExportError, which also demands the message's opening words;
  // this case checks the code alone. Without the ADD_FAILURE an export that throws nothing would
  // pass unnoticed.
  try {
    Export(Columns({"Fehlt"}), ',', '.', false);
    ADD_FAILURE() << "an unknown column was exported";
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KELVOR_OUTOFRANGE);
  }
}

// Each type's text both ways, with the formats the export uses.
TEST(TextValues, EveryTypeBothWays) {
  const TTextFileFormats formats{';', "yyyy-mm-dd", "hh:nn:ss.zzz", ','};
  struct TCase {
    uint8_t Type;
    uint16_t Size;
    std::vector<uint8_t> Value;
    const char* Text;
  };
  // The vector's length follows the argument's type, so each case spells out a type as wide as its
  // Size; a plain 1 for the Boolean would give four bytes instead of two.
  const auto bytes = [](auto Value) {
    std::vector<uint8_t> out(sizeof Value);
    std::memcpy(out.data(), &Value, sizeof Value);
    return out;
  };
  // Times are milliseconds since midnight: 13:05:09.007 is 47109 seconds, or 47109007. A timestamp
  // is a double, the day number times the milliseconds of a day plus the time, so 1000.0 adds one
  // second. The smallest integer is written as a subtraction because 2147483648 does not fit an
  // int before the minus applies.
  const TCase cases[] = {
      {fldInteger, 4, bytes(int32_t{-2147483647 - 1}), "-2147483648"},
      {fldSmallInt, 2, bytes(int16_t{-32768}), "-32768"},
      {fldWord, 2, bytes(uint16_t{65535}), "65535"},
      {fldLargeInt, 8, bytes(int64_t{9223372036854775807}), "9223372036854775807"},
      {fldBoolean, 2, bytes(uint16_t{1}), "True"},
      {fldFloat, 8, bytes(-1.25e-7), "-1,25E-7"},
      {fldFloat, 8, bytes(1e300), "1E300"},
      {fldDate, 4, bytes(Day(1999, 12, 31)), "1999-12-31"},
      {fldTime, 4, bytes(int32_t{(13 * 3600 + 5 * 60 + 9) * 1000 + 7}), "13:05:09.007"},
      {fldTimestamp, 8, bytes(double(Day(2000, 2, 29)) * kMSecsPerDay + 1000.0), "2000-02-29 00:00:01.000"},
  };
  for (const TCase& c : cases) {
    TFieldDefinition field{};
    field.DataType = c.Type;
    field.DataSize = c.Size;
    AnsiString text;
    ASSERT_TRUE(FieldValueToText(field, c.Value.data(), formats, text)) << c.Text;
    EXPECT_EQ(text, c.Text);
    std::vector<uint8_t> back;
    ASSERT_TRUE(TextToFieldValue(field, text, formats, back)) << c.Text;
    // Compared byte for byte, so a float's text must lead back to exactly the same double, not
    // merely a close one.
    EXPECT_EQ(back, c.Value) << c.Text;
  }
  TFieldDefinition number{};
  number.DataType = fldInteger;
  number.DataSize = 4;
  std::vector<uint8_t> value;
  // Trailing characters refuse the whole value; the leading 12 is not taken.
  EXPECT_FALSE(TextToFieldValue(number, "12a", formats, value));
  TFieldDefinition amount{};
  amount.DataType = fldFloat;
  amount.DataSize = 8;
  // A comma-separated float reads back only with a comma.
  EXPECT_TRUE(TextToFieldValue(amount, "1,5", formats, value));
  EXPECT_FALSE(TextToFieldValue(amount, "1,5", TTextFileFormats{';', "", "", '.'}, value));
}

// ---- Import ------------------------------------------------------------------------------------------

class TextRoundTripTest : public TCursorTest {
 protected:
  void TearDown() override {
    FTarget.reset();
    FSource.reset();
    TCursorTest::TearDown();
  }
  std::vector<TFieldDefinition> AllColumns(const TLocalCursor& Cursor) {
    std::vector<TFieldDefinition> out;
    // Positions start at 1, so FieldCount itself is the last valid one.
    for (uint16_t position = 1; position <= Cursor.FieldCount(); ++position)
      out.push_back(Cursor.GetFieldDefinitionByPos(position));
    return out;
  }
  // Line is written only when the import throws; otherwise it keeps the caller's value.
  std::string ImportError(TLocalCursor& Cursor, const std::string& Content, const std::vector<TFieldDefinition>& Columns,
                          bool Headers, int32_t* Line = nullptr) {
    // The temporary stream closes at the end of this statement, so the content is on file before
    // ImportTable opens it.
    std::ofstream(Path("in.txt"), std::ios::binary) << Content;
    try {
      Cursor.ImportTable(Path("in.txt"), ',', Columns, "dd.mm.yyyy", "hh:nn:ss.zzz", '.', Headers, false);
    } catch (const EKELVOREngineError& e) {
      if (Line != nullptr) *Line = e.ErrorLine();
      return std::to_string(e.ErrorCode()) + " " + e.ErrorMessage();
    }
    return "none";
  }

  std::unique_ptr<TLocalCursor> FSource;
  std::unique_ptr<TLocalCursor> FTarget;
};

// Every value of a random table comes back, with and without headers, with
// quotes, delimiters and line breaks inside its texts; BLOBs come back NULL.
TEST_F(TextRoundTripTest, ExportThenImportKeepsEveryValue) {
  std::vector<testing::TFieldSetup> fields = testing::EveryTypeFields();
  CreateTable("Quelle", TableParams(fields, {}));
  FSource = Open("Quelle");
  // The fixed seed gives the same generator sequence on each run, so a failure can be repeated.
  std::mt19937 random(125);
  std::vector<testing::TRow> rows;
  for (int i = 0; i < 60; ++i) {
    rows.push_back(testing::RandomRow(*FSource, random, true));
    testing::AddRow(*FSource, rows.back());
  }
  std::vector<testing::TRow> expected = rows;
  // The export leaves BLOB columns empty, so they are expected as NULL. Rows count from 0 and
  // positions from 1, hence the minus one.
  for (testing::TRow& row : expected) {
    for (uint16_t position = 1; position <= FSource->FieldCount(); ++position)
      if (FSource->GetFieldDefinitionByPos(position).DataType == fldBlob) row[position - 1u].reset();
  }
  for (const bool headers : {false, true}) {
    for (const char delimiter : {',', ';', '\t'}) {
      SCOPED_TRACE(std::string(headers ? "headers " : "") + delimiter);
      std::vector<TFieldDefinition> columns = AllColumns(*FSource);
      // The decimal separator gives way to a semicolon when the comma delimits, as the export
      // refuses the same character for both. The import below must use the same pair.
      ASSERT_EQ(FSource->ExportTable(Path("rund.txt"), static_cast<uint8_t>(delimiter), columns, "yyyy-mm-dd",
                                     "hh:nn:ss.zzz", delimiter == ',' ? ';' : ',', headers, false),
                60);
      // The target's fields in another order: headers find them by name.
      std::vector<testing::TFieldSetup> shuffled = fields;
      if (headers) std::reverse(shuffled.begin(), shuffled.end());
      // One table per round, told apart by the header flag and the delimiter's character code: a
      // comma with headers gives "Ziel144".
      const std::string name = "Ziel" + std::to_string(headers) + std::to_string(int(delimiter));
      CreateTable(name, TableParams(shuffled, {}));
      FTarget = Open(name);
      // With headers the list stays empty and the file's first line names the columns; without
      // them the list must follow the order of the file.
      const std::vector<TFieldDefinition> wanted = headers ? std::vector<TFieldDefinition>{} : columns;
      EXPECT_EQ(FTarget->ImportTable(Path("rund.txt"), static_cast<uint8_t>(delimiter), wanted, "yyyy-mm-dd",
                                     "hh:nn:ss.zzz", delimiter == ',' ? ';' : ',', headers, false),
                60);
      std::vector<testing::TRow> loaded = testing::ReadRows(*FTarget);
      if (headers) {
        // Turns each row back into the source's field order, as the target was created with its
        // fields reversed.
        for (testing::TRow& row : loaded) std::reverse(row.begin(), row.end());
      }
      EXPECT_EQ(loaded, expected);
      FTarget.reset();
    }
  }
}

TEST_F(TextRoundTripTest, ImportColumnsErrorsAndProgress) {
  CreateTable("Ziel", TableParams({{"Name", fldString, 10}, {"Zahl", fldInteger}, {"Betrag", fldFloat}}, {}));
  FTarget = Open("Ziel");
  // The list follows the file's values, not the table's fields: the first value goes to Zahl, the
  // third to Name. Betrag gets none and stays NULL.
  std::vector<TFieldDefinition> columns(3);
  columns[0].FieldName.Set("Zahl");
  columns[2].FieldName.Set("Name");  // the middle column is skipped
  int32_t line = 0;
  // The third line has four values for three columns. The import stops there, so the valid fourth
  // line is not loaded.
  EXPECT_EQ(ImportError(*FTarget, "1,egal,eins\r\n2,,zwei\r\n3,x,drei,zu viel\r\n4,,vier\r\n", columns, false, &line),
            "11309 Invalid number of fields in import data");
  EXPECT_EQ(line, 3);
  // The records before the error stay.
  EXPECT_EQ(testing::ReadRows(*FTarget),
            (std::vector<testing::TRow>{{std::string("eins"), testing::ValueBytes("\x01\0\0\0", 4), std::nullopt},
                                        {std::string("zwei"), testing::ValueBytes("\x02\0\0\0", 4), std::nullopt}}));
  EXPECT_EQ(ImportError(*FTarget, "x1,a,b\r\n", columns, false, &line),
            "11309 Invalid expression x1 found  in import data");
  // Only the code is compared, four digits and the blank after it.
  EXPECT_EQ(ImportError(*FTarget, "Name,Fehlt\r\n", {}, true).substr(0, 5), "9985 ");
  EXPECT_EQ(ImportError(*FTarget, "a\r\n", {}, false), "11309 No fields specified in import data");
  // A comma decimal separator reads "1,5" only in quotes when the comma also delimits.
  std::vector<TFieldDefinition> amount(1);
  amount[0].FieldName.Set("Betrag");
  std::ofstream(Path("komma.txt"), std::ios::binary) << "\"1,5\"\n";
  EXPECT_EQ(FTarget->ImportTable(Path("komma.txt"), ',', amount, "", "", ',', false, false), 1);
  // An empty file imports nothing and reports 100 %.
  std::vector<int> reported;
  // The lambda captures nothing and reaches the vector through Data, the pointer registered with
  // it.
  FTarget->SetProgressCallback(&reported, [](void* Data, uint16_t Percent) {
    static_cast<std::vector<int>*>(Data)->push_back(Percent);
  });
  std::ofstream(Path("leer.txt"), std::ios::binary) << "";
  EXPECT_EQ(FTarget->ImportTable(Path("leer.txt"), ',', columns, "", "", '.', false, false), 0);
  EXPECT_EQ(reported, std::vector<int>{100});
  // Two records from the import that failed on its third line, plus the one with 1,5; the other
  // imports added none.
  EXPECT_EQ(testing::ReadRows(*FTarget).size(), 3u);
}

}  // namespace
}  // namespace textfiles_test
}  // namespace kelvor
