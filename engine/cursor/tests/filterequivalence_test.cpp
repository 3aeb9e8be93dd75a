// Filters against the reference: random tables with every indexable type
// (ascending and descending keys, a case-insensitive text index, NULLs) under
// byte order and the German phone-book order, and random filter texts
// (comparisons either way round, BETWEEN, IN, LIKE prefixes, IS NULL, AND,
// OR, NOT, constants that do not convert exactly to their column's type, NULL
// constants). Each text is applied to a table with indexes (answered from the
// indexes where the optimiser can) and to the same records without indexes
// (record by record); both must show exactly the records the plain tree walk
// selects. Fixed seeds; a failing case is printed as its filter text.
// KELVOR_FILTER_SEEDS runs more seeds; KELVOR_FILTER_ONLY puts one text in
// place of every generated one (to follow a printed case).
#include <cstdlib>
#include <random>
#include <string>

#include "cursortables.h"
#include "filtermodel.h"
#include "foundation/text/bcd.h"
#include "foundation/text/calendar.h"

namespace kelvor::testing {
namespace filterequivalence_test {
namespace {

constexpr int32_t kGermanPhoneBook = 0x10407;
constexpr int32_t kBaseDay = 738886;  // 1 January 2024
constexpr int32_t kRecords = 220;
constexpr int kFiltersPerTable = 140;

enum TField : uint16_t { fI = 1, fS, fW, fL, fF, fD, fT, fTS, fB, fN, fC };

std::vector<TFieldSetup> Fields() {
  return {{"I", fldInteger}, {"S", fldSmallInt}, {"W", fldWord},     {"L", fldLargeInt},
          {"F", fldFloat},   {"D", fldDate},     {"T", fldTime},     {"TS", fldTimestamp},
          {"B", fldBoolean}, {"N", fldString, 8}, {"C", fldBcd}};
}

std::vector<TIndexSetup> Indexes() {
  const auto index = [](const char* AName, std::vector<uint16_t> AFields, bool ADescending = false,
                        bool ACaseInsensitive = false) {
    TIndexSetup made;
    made.Name = AName;
    made.Fields = std::move(AFields);
    made.Descending = {ADescending};
    made.Unique = false;
    made.CaseInsensitive = ACaseInsensitive;
    return made;
  };
  return {index("ByIN", {fI, fN}), index("ByI", {fI}),          index("ByS", {fS}, true), index("ByW", {fW}),
          index("ByL", {fL}, true), index("ByF", {fF}),          index("ByD", {fD}),       index("ByT", {fT}, true),
          index("ByTS", {fTS}),     index("ByB", {fB}),          index("ByN", {fN}),
          index("ByNci", {fN}, true, true), index("ByC", {fC})};
}

std::string DateText(int32_t Day) {
  int year = 0, month = 0, day = 0;
  DecodeDayNumber(Day, year, month, day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

class TGenerator {
 public:
  explicit TGenerator(uint32_t Seed) : FRandom(Seed) {}

  int Pick(int Count) { return static_cast<int>(FRandom() % static_cast<uint32_t>(Count)); }
  bool Chance(int Percent) { return Pick(100) < Percent; }
  int Between(int Low, int High) { return Low + Pick(High - Low + 1); }

  std::string Text() {
    static const char* const pieces[] = {"a", "b", "A", "B", "\xE4", "\xC4", "\xDF", "o", "\xF6", "ss", "ae", "z"};
    std::string text;
    const int parts = Pick(4);
    for (int i = 0; i < parts; ++i) text += pieces[Pick(12)];
    return text.substr(0, 8);
  }

  // A record's values; NULL in about one field of seven.
  void Fill(TRecordImage& Image) {
    const auto maybe = [&](uint16_t Field, auto&& Put) {
      if (Chance(14))
        Image.SetNull(Field);
      else
        Put();
    };
    maybe(fI, [&] { Image.Set<int32_t>(fI, Between(-5, 20)); });
    maybe(fS, [&] { Image.Set<int16_t>(fS, static_cast<int16_t>(Between(-5, 20))); });
    maybe(fW, [&] { Image.Set<uint16_t>(fW, static_cast<uint16_t>(Between(0, 30))); });
    maybe(fL, [&] {
      static const int64_t large[] = {-3000000000LL, -5, 0, 7, 3000000000LL, 9223372036854775807LL};
      Image.Set<int64_t>(fL, Chance(50) ? large[Pick(6)] : Between(-10, 10));
    });
    maybe(fF, [&] { Image.Set<double>(fF, Chance(5) ? -0.0 : Between(-10, 10) * 0.5); });
    maybe(fD, [&] { Image.Set<int32_t>(fD, kBaseDay + Between(0, 30)); });
    maybe(fT, [&] { Image.Set<int32_t>(fT, Between(0, 47) * 1800000); });
    maybe(fTS, [&] { Image.Set<double>(fTS, (kBaseDay + Between(0, 9)) * 86400000.0 + Between(0, 23) * 3600000.0); });
    maybe(fB, [&] { Image.Set<uint16_t>(fB, static_cast<uint16_t>(Pick(2))); });
    maybe(fN, [&] { Image.SetString(fN, Text()); });
    maybe(fC, [&] {
      // Whole values: the field keeps no decimals.
      static const int64_t values[] = {-3, 0, 1, 10, 999, 5};
      Image.Set<TBcd>(fC, CurrencyToBcdValue(0, values[Pick(6)] * 10000));
    });
  }

  std::string Constant(uint16_t Field) {
    switch (Field) {
      case fI: {
        static const char* const odd[] = {"2.5", "-0.5", "3000000000", "-3000000000", "21", "20", "-5"};
        return Chance(25) ? odd[Pick(7)] : std::to_string(Between(-7, 22));
      }
      case fS: {
        static const char* const odd[] = {"100000", "-40000", "7.25", "32767", "-32768", "-6"};
        return Chance(25) ? odd[Pick(6)] : std::to_string(Between(-7, 22));
      }
      case fW: {
        static const char* const odd[] = {"-1", "70000", "65535", "0", "0.5", "31"};
        return Chance(25) ? odd[Pick(6)] : std::to_string(Between(0, 32));
      }
      case fL: {
        static const char* const odd[] = {"-3000000000", "3000000000", "9223372036854775807", "-9223372036854775808",
                                          "2.5", "8"};
        return Chance(40) ? odd[Pick(6)] : std::to_string(Between(-12, 12));
      }
      case fF: {
        static const char* const odd[] = {"0", "-0.0", "2.25", "1E300", "-1E300", "-5.5"};
        return Chance(25) ? odd[Pick(6)] : std::to_string(Between(-11, 11) * 0.5).substr(0, 5);
      }
      case fD:
        if (Chance(15)) return "CAST('" + DateText(kBaseDay + Between(0, 30)) + " 06:00' AS TIMESTAMP)";
        return "'" + DateText(kBaseDay + Between(-2, 32)) + "'";
      case fT: {
        char text[16];
        std::snprintf(text, sizeof text, "'%02d:%02d'", Between(0, 23), Chance(50) ? 0 : 30);
        return text;
      }
      case fTS: {
        char text[16];
        std::snprintf(text, sizeof text, " %02d:00'", Between(0, 23));
        return "'" + DateText(kBaseDay + Between(-1, 10)) + text;
      }
      case fB: return Chance(50) ? "TRUE" : "FALSE";
      case fN:
        if (Chance(5)) return "'abcdefghijklmnop'";
        return "'" + Text() + "'";
      case fC: {
        static const char* const values[] = {"-3", "0", "1.25", "10", "999", "5", "-2.5", "1000"};
        return values[Pick(8)];
      }
    }
    return "0";
  }

  std::string Column(uint16_t Field) {
    static const char* const names[] = {"", "I", "S", "W", "L", "F", "D", "T", "TS", "B", "N", "C"};
    return names[Field];
  }

  std::string Term() {
    const auto field = static_cast<uint16_t>(Between(fI, fC));
    const std::string column = Column(field);
    static const char* const operators[] = {"=", "<>", "<", ">", "<=", ">="};
    const std::string op = operators[Pick(6)];
    if (field == fB && Chance(40)) return Chance(50) ? "B" : "NOT B";
    if (field == fN) {
      switch (Pick(9)) {
        case 0: return "N LIKE '" + Text() + "%'";
        case 1: return "N NOT LIKE '" + Text() + "%'";
        case 2: return "UPPER(N) = UPPER('" + Text() + "')";
        case 3: return "LOWER(N) " + op + " LOWER('" + Text() + "')";
        case 4: return "UPPER(N) IN (UPPER('" + Text() + "'), UPPER('" + Text() + "'))";
        default: break;
      }
    }
    // A NULL constant stands for IS NULL and IS NOT NULL only: ordered
    // against NULL, a text column folds to its empty text, which the plain
    // tree walk does not do.
    if (Chance(6)) return column + (Chance(50) ? " = NULL" : " <> NULL");
    switch (Pick(12)) {
      case 0: return Constant(field) + " " + op + " " + column;
      // BETWEEN on booleans: the evaluator's answer depends on the record
      // before (reported), so no reference exists.
      case 1:
        if (field == fB) return "B IN (TRUE)";
        return column + " BETWEEN " + Constant(field) + " AND " + Constant(field);
      case 2:
        if (field == fB) return "B NOT IN (FALSE)";
        return column + " NOT BETWEEN " + Constant(field) + " AND " + Constant(field);
      case 3: return column + " IN (" + Constant(field) + ", " + Constant(field) + ", " + Constant(field) + ")";
      case 4: return column + " NOT IN (" + Constant(field) + ", " + Constant(field) + ")";
      case 5: return column + (Chance(50) ? " IS NULL" : " IS NOT NULL");
      default: return column + " " + op + " " + Constant(field);
    }
  }

  std::string Filter(int Depth = 0) {
    if (Depth >= 3 || Chance(Depth == 0 ? 35 : 55)) return Term();
    switch (Pick(5)) {
      case 0: return "NOT (" + Filter(Depth + 1) + ")";
      case 1:
      case 2: return "(" + Filter(Depth + 1) + ") OR (" + Filter(Depth + 1) + ")";
      default: return Filter(Depth + 1) + " AND " + Filter(Depth + 1);
    }
  }

 private:
  std::mt19937 FRandom;
};

struct TCase {
  int32_t Locale;
  uint32_t Seed;
};

class FilterEquivalence : public TCursorTest, public ::testing::WithParamInterface<TCase> {};

TEST_P(FilterEquivalence, IndexesAndRecordEvaluationShowWhatTheModelSelects) {
  const TCase param = GetParam();
  CreateTable("Indexed", TableParams(Fields(), Indexes(), 1024, param.Locale));
  CreateTable("Plain", TableParams(Fields(), {}, 1024, param.Locale));
  auto indexed = Open("Indexed", true);
  auto plain = Open("Plain", true);
  TGenerator generator(param.Seed);
  for (int32_t i = 0; i < kRecords; ++i) {
    TRecordImage image(*indexed);
    generator.Fill(image);
    TRecordImage copy(*plain);
    std::memcpy(copy.Data(), image.Data(), indexed->PhysicalRecordSize());
    InsertRecord(*indexed, image);
    InsertRecord(*plain, copy);
  }
  // Some holes, as deletes leave them.
  for (int32_t number = 5; number <= kRecords; number += 17) {
    DeleteRecord(*indexed, number);
    DeleteRecord(*plain, number);
  }
  indexed->RefreshRangeAndFilters();
  plain->RefreshRangeAndFilters();

  TFilterModel model(*plain);
  const auto& slots = Indexes();
  int optimised = 0;
  int failures = 0;
  for (int n = 0; n < kFiltersPerTable && failures < 5; ++n) {
    std::string text = generator.Filter();
    if (const char* only = std::getenv("KELVOR_FILTER_ONLY")) text = only;
    SCOPED_TRACE("filter: " + text);
    std::set<int32_t> expected;
    try {
      expected = model.Select(text);
    } catch (const EKELVOREngineError&) {
      // Refused by the type checker: the cursors refuse it too.
      EXPECT_THROW(indexed->AddFilter(nullptr, text, nullptr, nullptr), EKELVOREngineError);
      continue;
    }
    indexed->SetIndexName(generator.Chance(20) ? AnsiString() : slots[static_cast<size_t>(generator.Pick(
                                                                  static_cast<int>(slots.size())))].Name);
    const bool forward = generator.Chance(60);
    for (TLocalCursor* cursor : {indexed.get(), plain.get()}) {
      const TFilterHandle handle =
          cursor->AddFilter(nullptr, text, nullptr, nullptr, {.CalculateCosts = generator.Chance(70)});
      cursor->ActivateFilter(handle);
      if (cursor == indexed.get() && cursor->FilterOptimizeLevel() != olNone) ++optimised;
      const std::set<int32_t> shown = VisibleSet(*cursor, forward);
      const bool same = shown == expected && cursor->RecordCount() == static_cast<int32_t>(expected.size());
      if (!same) {
        ++failures;
        ADD_FAILURE() << (cursor == indexed.get() ? "with indexes" : "record by record") << ": shows "
                      << shown.size() << " (count " << cursor->RecordCount() << "), model " << expected.size()
                      << " #" << n << " index " << cursor->IndexName() << (forward ? " fwd" : " bwd") << "; filter: " << text;
      }
      cursor->DropFilter(handle);
    }
  }
  // Most terms have an index: the index path was really taken.
  EXPECT_GT(optimised, kFiltersPerTable / 3);
}

// Compound key ranges: equalities on the leading fields of an index over
// several fields and bounds on the field after them answer an AND chain
// together. Random chains over a table whose only indexes span several
// fields (text under the locale, a descending timestamp) must show what the
// model selects; a chain the indexes answer whole counts exactly the records
// it shows (the range's key count is the filter's estimate).
std::vector<TCase> Cases();

enum TRangeField : uint16_t { rG = 1, rK, rN, rTS };

std::vector<TFieldSetup> RangeFields() {
  return {{"G", fldInteger}, {"K", fldSmallInt}, {"N", fldString, 8}, {"TS", fldTimestamp}};
}

std::vector<TIndexSetup> RangeIndexes() {
  TIndexSetup byGN{"ByGN", {rG, rN}};
  TIndexSetup byGTS{"ByGTS", {rG, rTS}, {false, true}};
  TIndexSetup byGKN{"ByGKN", {rG, rK, rN}};
  for (TIndexSetup* index : {&byGN, &byGTS, &byGKN}) index->Unique = false;
  return {byGN, byGTS, byGKN};
}

class TRangeGenerator : public TGenerator {
 public:
  using TGenerator::TGenerator;

  void Fill(TRecordImage& Image) {
    const auto maybe = [&](uint16_t Field, auto&& Put) {
      if (Chance(10))
        Image.SetNull(Field);
      else
        Put();
    };
    maybe(rG, [&] { Image.Set<int32_t>(rG, Between(1, 4)); });
    maybe(rK, [&] { Image.Set<int16_t>(rK, static_cast<int16_t>(Between(0, 3))); });
    maybe(rN, [&] { Image.SetString(rN, Text()); });
    maybe(rTS, [&] { Image.Set<double>(rTS, (kBaseDay + Between(0, 9)) * 86400000.0 + Between(0, 23) * 3600000.0); });
  }

  std::string Timestamp() {
    char text[16];
    std::snprintf(text, sizeof text, " %02d:00'", Between(0, 23));
    return "'" + DateText(kBaseDay + Between(-1, 10)) + text;
  }

  // A lower or upper bound (or both) on N or TS; with the column first
  // unless Flip.
  std::string Bound(uint16_t Field, bool Flip) {
    const std::string column = Field == rN ? "N" : "TS";
    const auto value = [&] { return Field == rN ? "'" + Text() + "'" : Timestamp(); };
    static const char* const operators[] = {">", ">=", "<", "<="};
    if (Flip) return value() + " " + operators[Pick(4)] + " " + column;
    if (Chance(25)) return column + " BETWEEN " + value() + " AND " + value();
    return column + " " + operators[Pick(4)] + " " + value();
  }

  // Terms joined by AND in random order: equalities on G (and K), bounds on
  // the next field, and now and then a term no index answers. Whole: the
  // indexes answer every term (one bound on TS, the columns first).
  std::string Chain(bool& Whole) {
    Whole = Chance(40);
    std::vector<std::string> terms;
    const bool flipG = !Whole && Chance(20);
    terms.push_back(flipG ? std::to_string(Between(1, 4)) + " = G" : "G = " + std::to_string(Between(0, 5)));
    const bool withK = !Whole && Chance(35);
    if (withK) terms.push_back("K = " + std::to_string(Between(0, 3)));
    const uint16_t bounded = Whole ? rTS : withK || Chance(50) ? rN : rTS;
    for (int n = Whole ? 1 : Between(1, 3); n > 0; --n) terms.push_back(Bound(bounded, !Whole && Chance(15)));
    if (!Whole && Chance(30)) terms.push_back(Chance(50) ? "K <> " + std::to_string(Between(0, 3)) : "TS IS NOT NULL");
    if (!Whole && Chance(10)) terms.push_back("G = " + std::to_string(Between(1, 4)));
    for (size_t i = terms.size(); i > 1; --i) std::swap(terms[i - 1], terms[static_cast<size_t>(Pick(static_cast<int>(i)))]);
    std::string text = terms[0];
    for (size_t i = 1; i < terms.size(); ++i) text += " AND " + terms[i];
    return text;
  }
};

class CompoundRangeEquivalence : public TCursorTest, public ::testing::WithParamInterface<TCase> {
 protected:
  // Filters random chains over Records records; returns how many of their
  // bit sets were kept as lists of record numbers.
  int RunChains(int32_t Records, int Filters) {
    const TCase param = GetParam();
    CreateTable("Ranges", TableParams(RangeFields(), RangeIndexes(), 1024, param.Locale));
    auto cursor = Open("Ranges", true);
    TRangeGenerator generator(param.Seed);
    for (int32_t i = 0; i < Records; ++i) {
      TRecordImage image(*cursor);
      generator.Fill(image);
      InsertRecord(*cursor, image);
    }
    for (int32_t number = 3; number <= Records; number += 23) DeleteRecord(*cursor, number);
    cursor->RefreshRangeAndFilters();

    TFilterModel model(*cursor);
    int exact = 0;
    int sparse = 0;
    int failures = 0;
    for (int n = 0; n < Filters && failures < 5; ++n) {
      bool whole = false;
      std::string text = generator.Chain(whole);
      if (const char* only = std::getenv("KELVOR_FILTER_ONLY")) text = only;
      SCOPED_TRACE("filter: " + text);
      const std::set<int32_t> expected = model.Select(text);
      static const char* const orders[] = {"", "ByGN", "ByGTS", "ByGKN"};
      cursor->SetIndexName(orders[generator.Pick(4)]);
      const TFilterHandle handle = cursor->AddFilter(nullptr, text, nullptr, nullptr);
      cursor->ActivateFilter(handle);
      if (cursor->Filters().At(0).FilterBitmap().Sparse()) ++sparse;
      const bool forward = generator.Chance(60);
      const std::set<int32_t> shown = VisibleSet(*cursor, forward);
      if (shown != expected || cursor->RecordCount() != static_cast<int32_t>(expected.size())) {
        ++failures;
        ADD_FAILURE() << "shows " << shown.size() << " (count " << cursor->RecordCount() << "), model "
                      << expected.size() << " #" << n << (forward ? " fwd" : " bwd") << "; filter: " << text;
      }
      if (whole) {
        ++exact;
        EXPECT_EQ(cursor->FilterOptimizeLevel(), olFull);
        EXPECT_EQ(cursor->Filters().At(0).FilterTokens()->OptimizeCount, static_cast<int32_t>(expected.size()));
      }
      cursor->DropFilter(handle);
    }
    EXPECT_GT(exact, Filters / 5);
    return sparse;
  }
};

TEST_P(CompoundRangeEquivalence, ChainsShowWhatTheModelSelects) { RunChains(kRecords * 2, kFiltersPerTable); }

// Over more records than the smallest set kept as a list, small answers are
// built, combined and walked as lists of record numbers.
TEST_P(CompoundRangeEquivalence, ChainsOverALargeTableShowWhatTheModelSelects) {
  EXPECT_GT(RunChains(TDataBitmap::kSparseMinBits + 700, 40), 4);
}

INSTANTIATE_TEST_SUITE_P(Seeds, CompoundRangeEquivalence, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& Info) {
                           return std::string(Info.param.Locale == 0 ? "ByteOrder" : "PhoneBook") + "_" +
                                  std::to_string(Info.param.Seed);
                         });

std::vector<TCase> Cases() {
  int seeds = 1;
  if (const char* text = std::getenv("KELVOR_FILTER_SEEDS")) seeds = std::max(1, std::atoi(text));
  std::vector<TCase> cases;
  for (int seed = 1; seed <= seeds; ++seed) {
    cases.push_back({0, static_cast<uint32_t>(seed)});
    cases.push_back({kGermanPhoneBook, static_cast<uint32_t>(seed + 1000)});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Seeds, FilterEquivalence, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& Info) {
                           return std::string(Info.param.Locale == 0 ? "ByteOrder" : "PhoneBook") + "_" +
                                  std::to_string(Info.param.Seed);
                         });

}  // namespace
}  // namespace filterequivalence_test
}  // namespace kelvor::testing
