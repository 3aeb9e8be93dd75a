// The full-text index: the text parameters in the index file's raw pages,
// the keys of text-indexed fields as records come, change and go, and the
// text search functions, against a plain word match over the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cursor/base/recordbytes.h"
#include "cursor/blobs/blobbuffer.h"
#include "cursortables.h"
#include "foundation/engine/textwords.h"
#include "foundation/text/textlib.h"

namespace kelvor {
namespace fulltext_test {
namespace {

using testing::AppendRecord;
using testing::TableParams;
using testing::TCursorTest;
using testing::TRecordImage;
using TBytes = std::vector<uint8_t>;

// Field numbers count from 1 in the order the fields are given to TableParams, so Titel is 1,
// Notiz is 2 and Nummer, which has no constant, is 3.
constexpr uint16_t kTitle = 1;
constexpr uint16_t kNote = 2;
// The table gets this as its LocaleID and TWordModel passes the same value to LocaleCompare; the
// model's answers can be compared with the cursor's because both use one locale.
constexpr int32_t kGermanPhoneBook = 0x10407;

// Slot 31 over the given fields.
void AddTextIndex(TTableCreateParams& Params, std::vector<uint16_t> Fields) {
  // Definitions are addressed by slot number, so the vector must reach the text slot before the
  // reference below is taken; a resize after that could leave the reference dangling.
  Params.IndexDefinitions.resize(kIndexSlotCount);
  TIndexDefinition& text = Params.IndexDefinitions[kTextIndexSlot];
  MakeEmptyTextIndex(text);
  text.KeyFieldCount = static_cast<uint8_t>(Fields.size());
  for (size_t i = 0; i < Fields.size(); ++i) text.KeyFields[i] = Fields[i];
}

// Holds one open cursor on the table "Texte". Tests that go on to edit the index file by hand
// release the cursor first and open a new one afterwards, so that what they read comes from the
// file and not from the old cursor's buffers.
class FullTextTest : public TCursorTest {
 protected:
  // The cursor works on the database of the base fixture, so it has to go before the base class
  // tears that down.
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }
  // Titel and Notiz are text-indexed, Nummer is not. A small PageSize makes the parameter chain
  // run over to a second page with little data; LocaleID decides which spellings count as the same
  // word.
  void Make(int32_t PageSize = 4096, int32_t LocaleID = 0) {
    TTableCreateParams params =
        TableParams({{"Titel", fldString, 80}, {"Notiz", fldString, 120}, {"Nummer", fldInteger}}, {}, PageSize,
                    LocaleID);
    AddTextIndex(params, {kTitle, kNote});
    CreateTable("Texte", params);
    FCursor = Open("Texte", true);
  }
  // Reads a page of the index file past the cursor, which is why everything buffered is flushed
  // first. Page numbers start at 1 behind the file header: page 3 of 1024-byte pages begins 2048
  // bytes after it. The cast makes the multiplication 64-bit, so a high page number doesn't
  // overflow.
  TBytes PageBytes(int32_t PageNumber, int32_t PageSize) {
    FCursor->FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
    std::ifstream in(FFolder + "Texte.idx", std::ios::binary);
    in.seekg(kIndexFileHeaderSize + static_cast<int64_t>(PageNumber - 1) * PageSize);
    TBytes page(static_cast<size_t>(PageSize));
    in.read(reinterpret_cast<char*>(page.data()), PageSize);
    return page;
  }
  std::vector<std::string> StopWords() {
    std::vector<std::string> words;
    const TLocaleStringList& list = FCursor->TextStopWords();
    for (size_t i = 0; i < list.Count(); ++i) words.push_back(list.Strings(i));
    return words;
  }

  std::unique_ptr<TLocalCursor> FCursor;
};

TEST_F(FullTextTest, ParametersDefaultWithoutAChainAndAreWrittenOnClose) {
  Make();
  std::vector<std::string> expected(kDefaultTextStopWords.begin(), kDefaultTextStopWords.end());
  // The cursor hands the stop words back in sorted order, so the constant list is sorted before
  // the two are compared.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(StopWords(), expected);
  EXPECT_EQ(FCursor->TextSpaceChars(), GetDefaultTextIndexSpaceChars());
  EXPECT_EQ(FCursor->TextIncludeChars(), GetDefaultTextIndexIncludeChars());

  TCharSet space;
  space.Include(' ');
  TCharSet include = GetDefaultTextIndexIncludeChars();
  include.Include('-');
  // A null list means no stop words at all, not the defaults: after the reopen the list is empty,
  // and the chain holds a word count of 0.
  FCursor->SetTextIndexParams(nullptr, space, include);
  FCursor->CloseCursor();
  FCursor = Open("Texte", true);
  EXPECT_TRUE(StopWords().empty());
  EXPECT_EQ(FCursor->TextSpaceChars(), space);
  EXPECT_EQ(FCursor->TextIncludeChars(), include);
  // The chain: a word count of 0, then both sets with their lengths.
  const int32_t first = FCursor->DataTable()->IndexFile().GetDataRootPageNumber(kTextIndexSlot);
  ASSERT_GT(first, 0);
  const TBytes page = PageBytes(first, 4096);
  EXPECT_EQ(page[0], ptRaw);
  // 76 bytes are the whole content here: 4 for the word count, then 4 + 32 for the space set and 4
  // + 32 for the include set. Numbers are stored with the low byte first, so the length 32 reads
  // 32, 0, 0, 0.
  TBytes items(page.begin() + kPageHeaderSize, page.begin() + kPageHeaderSize + 76);
  TBytes wanted = {0, 0, 0, 0, 32, 0, 0, 0};
  wanted.insert(wanted.end(), space.Bits.begin(), space.Bits.end());
  wanted.insert(wanted.end(), {32, 0, 0, 0});
  wanted.insert(wanted.end(), include.Bits.begin(), include.Bits.end());
  EXPECT_EQ(items, wanted);
}

TEST_F(FullTextTest, AnItemThatDoesNotFitStartsTheNextPage) {
  // The small page is the point of the test: the 2 bytes left over can't hold even the 4-byte
  // length of the space set, so that length has to open the second page instead of being split.
  Make(1024);
  // 4 + 15 x (4 + 63) = 1009 bytes: 2 bytes of the 1011-byte area are left.
  TLocaleStringList words;
  // Differing first letters keep the fifteen words distinct, and 1 + 62 characters give the 63
  // bytes counted above.
  for (int i = 0; i < 15; ++i) words.Add(std::string(1, static_cast<char>('A' + i)) + std::string(62, 'x'));
  FCursor->SetTextIndexParams(&words, GetDefaultTextIndexSpaceChars(), GetDefaultTextIndexIncludeChars());
  FCursor->CloseCursor();
  FCursor = Open("Texte", true);
  EXPECT_EQ(StopWords().size(), 15u);
  EXPECT_EQ(FCursor->TextSpaceChars(), GetDefaultTextIndexSpaceChars());
  const int32_t first = FCursor->DataTable()->IndexFile().GetDataRootPageNumber(kTextIndexSlot);
  const TBytes page = PageBytes(first, 1024);
  int32_t next = 0;
  // The number of the next page in the chain sits at offset 7 of the page header. The cut further
  // down writes a 0 to the same place.
  std::memcpy(&next, page.data() + 7, 4);
  ASSERT_GT(next, 0);
  const TBytes second = PageBytes(next, 1024);
  EXPECT_EQ(second[0], ptRaw);
  // The low byte of the space set's length, which shows that the item begins right at the start of
  // the second page's data area.
  EXPECT_EQ(second[kPageHeaderSize], 32);

  // A set length other than 32 is refused, and so is a chain cut short.
  TBytes damaged = second;
  damaged[kPageHeaderSize] = 33;
  // The cursor must be closed before the file is changed underneath it; otherwise it could answer
  // from its buffers or write the old page back over the damage.
  FCursor.reset();
  {
    std::fstream out(FFolder + "Texte.idx", std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(kIndexFileHeaderSize + static_cast<int64_t>(next - 1) * 1024);
    out.write(reinterpret_cast<const char*>(damaged.data()), 1024);
  }
  FCursor = Open("Texte", true);
  // Opening the table is outside ErrorOf and has to succeed: the damage is to be reported when the
  // parameters are loaded, not before.
  EXPECT_EQ(ErrorOf([&] { FCursor->GetTextIndexParams(); }), KELVOR_INDEXCORRUPT);
  FCursor.reset();
  {
    std::fstream out(FFolder + "Texte.idx", std::ios::binary | std::ios::in | std::ios::out);
    // Sets the first page's link to 0, so the chain ends after the fifteen words and before the
    // space set. The second page still carries the length 33 but is no longer reached, so this
    // error comes from the cut alone.
    out.seekp(kIndexFileHeaderSize + static_cast<int64_t>(first - 1) * 1024 + 7);
    const int32_t none = 0;
    out.write(reinterpret_cast<const char*>(&none), 4);
  }
  FCursor = Open("Texte", true);
  EXPECT_EQ(ErrorOf([&] { FCursor->GetTextIndexParams(); }), KELVOR_INDEXCORRUPT);
}

// What the process holds in memory now ("VmRSS") and held at its peak
// ("VmHWM"), in KiB.
int64_t ProcessMemoryKiB(const std::string& Name) {
  // Looks for the line starting with "Name:" and reads the number after the colon; atoll skips the
  // blanks and stops at the unit, so "VmRSS:   5120 kB" gives 5120. Where the file or the line
  // doesn't exist the result is 0, which the caller's ASSERT_GT turns into a failure.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(Name + ":", 0) == 0) return std::atoll(line.c_str() + Name.size() + 1);
  return 0;
}

TEST_F(FullTextTest, ADamagedStopWordLengthIsRefusedBeforeAnythingIsSizedByIt) {
  Make();
  TLocaleStringList words;
  words.Add("und");
  FCursor->SetTextIndexParams(&words, GetDefaultTextIndexSpaceChars(), GetDefaultTextIndexIncludeChars());
  FCursor->CloseCursor();
  FCursor = Open("Texte", true);
  const int32_t first = FCursor->DataTable()->IndexFile().GetDataRootPageNumber(kTextIndexSlot);
  ASSERT_GT(first, 0);
  FCursor.reset();
  {
    // The first stop word's length, after the word count.
    std::fstream out(FFolder + "Texte.idx", std::ios::binary | std::ios::in | std::ios::out);
    // The sum leads past the file header, the pages before this one, the page header and the
    // 4-byte word count, to the length of "und".
    out.seekp(kIndexFileHeaderSize + static_cast<int64_t>(first - 1) * 4096 + kPageHeaderSize + 4);
    // The largest positive length, so a check for negative values alone wouldn't catch it; a
    // buffer sized by it would take almost 2 GiB.
    const int32_t length = INT32_MAX;
    out.write(reinterpret_cast<const char*>(&length), 4);
  }
  {
    // The peak starts again from what the process holds now (where the
    // system allows it; else an earlier test's peak stays the baseline).
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  // Taken after the reset and before the first reader runs, so that whatever the readers and the
  // repair allocate shows up against these two values.
  const int64_t residentBefore = ProcessMemoryKiB("VmRSS");
  const int64_t peakBefore = ProcessMemoryKiB("VmHWM");
  ASSERT_GT(residentBefore, 0);
  // Every reader of the parameters refuses them with the index's error.
  const std::vector<std::pair<const char*, std::function<void(TLocalCursor&)>>> readers = {
      {"loading", [](TLocalCursor& C) { C.GetTextIndexParams(); }},
      {"a text search", [](TLocalCursor& C) { C.TextSearch(kTitle, "Titel", "rot", "rot und blau"); }},
      {"an insert",
       [](TLocalCursor& C) {
         TRecordImage image(C);
         image.SetString(kTitle, "rot und blau");
         C.AppendRecord(image.Data());
       }},
  };
  // The table is opened anew for each reader, so none of them can profit from, or fail because of,
  // what an earlier one left in the cursor.
  for (const auto& [name, read] : readers) {
    SCOPED_TRACE(name);
    FCursor = Open("Texte", true);
    EXPECT_EQ(ErrorOf([&] { read(*FCursor); }), KELVOR_INDEXCORRUPT);
    FCursor.reset();
  }
  // The verify-only run has to come first, because the repairing run replaces the damaged
  // parameters. Both return false: the table wasn't sound when they met it. FCursor is already
  // released here, which leaves the table free for exclusive use.
  for (const bool verifyOnly : {true, false}) {
    TLocalCursor cursor(*FDatabase);
    cursor.SetTableName("Texte");
    cursor.SetExclusive(true);
    EXPECT_FALSE(cursor.RepairTable({.VerifyOnly = verifyOnly}));
  }
  // Nothing was ever sized by the damaged length.
  EXPECT_LT(ProcessMemoryKiB("VmHWM"), std::max(peakBefore, residentBefore) + 256 * 1024);
  // The repair installed the defaults, and the table is searched and written again.
  FCursor = Open("Texte", true);
  EXPECT_EQ(StopWords().size(), kDefaultTextStopWords.size());
  EXPECT_TRUE(FCursor->TextSearch(kTitle, "Titel", "rot", "rot und blau"));
  TRecordImage image(*FCursor);
  image.SetString(kTitle, "rot und blau");
  EXPECT_EQ(ErrorOf([&] { FCursor->AppendRecord(image.Data()); }), 0);
}

TEST_F(FullTextTest, SearchAndOccurrences) {
  Make();
  // Found needs a match for each search word, while Occurs adds up the matches there are: "quick
  // cat" is not found but still occurs once, through "quick". A stop word such as "the" is left
  // out of the search, and a search with no words left is found with 0 occurrences. "fox fo*" in
  // "fox fox fog" gives 2 for "fox" plus 3 for the prefix, so 5.
  struct TCase {
    const char* Search;
    const char* Value;
    bool Found;
    int32_t Occurs;
  };
  const TCase cases[] = {
      {"qu* brown", "The quick brown fox", true, 2},
      {"quick cat", "The quick brown fox", false, 1},
      {"", "The quick brown fox", true, 0},
      {"the", "anything at all", true, 0},
      {"fox fo*", "fox fox fog", true, 5},
      // Every value word with the prefix counts.
      {"fo*", "fog fox foz", true, 3},
      {"FOX", "a fox, a Fox!", true, 2},
      {"data*", "database", true, 1},
      {"x*", "database", false, 0},
      // "*" alone is the empty prefix: every word of the value.
      {"*", "a fox, a Fox!", true, 4},
      {"* cat", "a fox", false, 2},
      {"*", "", false, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FCursor->TextSearch(kTitle, "Titel", c.Search, c.Value), c.Found) << c.Search << " / " << c.Value;
    EXPECT_EQ(FCursor->TextOccurs(kTitle, "Titel", c.Search, c.Value), c.Occurs) << c.Search << " / " << c.Value;
  }
}

// The words of a text by the default sets, for texts made only of
// characters of either set; a search text keeps '*' inside its words.
std::vector<std::string> PlainWords(const std::string& Text, bool SearchText = false) {
  std::vector<std::string> words;
  std::string word;
  const TCharSet space = GetDefaultTextIndexSpaceChars();
  for (char c : Text) {
    // In a value '*' separates words like the other space characters; in a search text it stays,
    // so "qu* brown" yields "qu*" and "brown" and the callers can recognise a prefix by its last
    // character.
    if (space.Contains(static_cast<unsigned char>(c)) && !(SearchText && c == '*')) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  // The last word has no separator after it and is added here. Empty words are never added,
  // neither here nor between two separators in a row.
  if (!word.empty()) words.push_back(word);
  return words;
}

// A brute-force word match under the table's locale.
struct TWordModel {
  int32_t Locale;
  // Partial limits the comparison to that many leading characters; 0 compares whole words, which
  // is why Matches has to treat an empty prefix separately.
  bool Same(const std::string& A, const std::string& B, size_t Partial = 0) const {
    return LocaleCompare(static_cast<uint32_t>(Locale), A, B, true, Partial) == 0;
  }
  bool IsStopWord(const std::string& Word) const {
    for (std::string_view stop : kDefaultTextStopWords)
      if (Same(Word, std::string(stop))) return true;
    return false;
  }
  // Keeps the first spelling of each word. Equality is decided by the locale and not by the bytes,
  // hence the plain scan over the words kept so far instead of a set.
  std::vector<std::string> Distinct(const std::vector<std::string>& Words) const {
    std::vector<std::string> distinct;
    for (const std::string& w : Words) {
      bool seen = false;
      for (const std::string& d : distinct) seen = seen || Same(d, w);
      if (!seen) distinct.push_back(w);
    }
    return distinct;
  }
  // A field gives one key per distinct word that is no stop word: "red green, the red" has four
  // words but two keys, for red and green.
  size_t KeyCount(const std::string& Text) const {
    size_t n = 0;
    for (const std::string& w : Distinct(PlainWords(Text))) n += IsStopWord(w) ? 0 : 1;
    return n;
  }
  // Occurrences of the value's words: words the locale takes for one are
  // counted together under their first spelling.
  std::vector<std::pair<std::string, int64_t>> Counted(const std::vector<std::string>& Words) const {
    std::vector<std::pair<std::string, int64_t>> counted;
    for (const std::string& w : Words) {
      bool seen = false;
      // The loop runs on after a hit, and the check of seen makes sure that a word is counted in
      // one group only, the first that matches.
      for (auto& [d, n] : counted) {
        if (!seen && Same(d, w)) {
          ++n;
          seen = true;
        }
      }
      if (!seen) counted.emplace_back(w, 1);
    }
    return counted;
  }
  // Value words are compared by the first spelling of their group, and a match adds the group's
  // whole count. For "fo*" against "fog fox foz" the length is 2 and three groups of one match,
  // giving 3. With "*" the length is 0 and everything counts; without that case Same would compare
  // whole words with "*".
  int64_t Matches(const std::string& SearchWord, const std::vector<std::string>& ValueWords) const {
    int64_t n = 0;
    const bool prefix = !SearchWord.empty() && SearchWord.back() == '*';
    const size_t length = SearchWord.size() - 1;
    for (const auto& [v, count] : Counted(ValueWords)) {
      if (prefix ? length == 0 || Same(v, SearchWord, length) : Same(v, SearchWord)) n += count;
    }
    return n;
  }
  // True unless some search word has no match, so a text that is empty or made of stop words is
  // found in any value. A word ending in '*' is never treated as a stop word.
  bool Search(const std::string& SearchText, const std::string& Value) const {
    const std::vector<std::string> values = PlainWords(Value);
    for (const std::string& s : Distinct(PlainWords(SearchText, true))) {
      const bool prefix = !s.empty() && s.back() == '*';
      if (!prefix && IsStopWord(s)) continue;
      if (Matches(s, values) == 0) return false;
    }
    return true;
  }
  // Goes over the same distinct search words as Search but adds the matches up and doesn't stop at
  // a word without any. A word repeated in the search text adds its matches once.
  int64_t Occurs(const std::string& SearchText, const std::string& Value) const {
    const std::vector<std::string> values = PlainWords(Value);
    int64_t n = 0;
    for (const std::string& s : Distinct(PlainWords(SearchText, true))) {
      const bool prefix = !s.empty() && s.back() == '*';
      if (!prefix && IsStopWord(s)) continue;
      n += Matches(s, values);
    }
    return n;
  }
};

// The parameter is both the seed of the random data and, through its being odd or even, the choice
// of locale.
class FullTextModelTest : public FullTextTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  std::string RandomText(size_t MaxWords) {
    // Many entries come in pairs that differ in case or in how an umlaut or sharp s is spelled, so
    // that the locale decides whether they are one word. The literals are split after the hex
    // escapes because a following letter such as 'e' would otherwise be read as another hex digit.
    static const char* const vocabulary[] = {
        "Stra\xDF" "e", "STRASSE",  "M\xFC" "ller", "Mueller", "Gr\xFC\xDF" "e", "gr\xFC\xDF" "e", "\xC4pfel",
        "apfel",        "B\xE4ren", "Baer",         "the",     "THE",            "and",           "Wald",
        "wald",         "W\xE4lder", "Haus",        "H\xE4user", "haus2",        "x_y",           "Zug",
        "Zugspitze",    "of",       "Fu\xDF" "ball", "fu\xDF",  "O\xDF" "wald",  "quick",         "Quickly"};
    static const char* const gaps[] = {" ", "  ", ", ", ". ", "-", "/"};
    std::string text;
    const size_t count = FRandom() % (MaxWords + 1);
    for (size_t i = 0; i < count; ++i) {
      // The 6 is the number of gaps above and has to change with it; the vocabulary's size is
      // worked out from the array.
      if (i > 0) text += gaps[FRandom() % 6];
      text += vocabulary[FRandom() % (sizeof vocabulary / sizeof *vocabulary)];
    }
    return text;
  }
  std::string RandomQuery() {
    std::string query;
    const size_t count = 1 + FRandom() % 3;
    for (size_t i = 0; i < count; ++i) {
      // RandomText(1) may return an empty text; the " Wald" behind it ensures there is a first
      // word. Cutting that word at 0 up to its full length makes "Wald" into anything from "*" to
      // "Wald*".
      std::string word = PlainWords(RandomText(1) + " Wald").front();
      // A prefix of the word, now and then the empty one ("*" alone).
      if (FRandom() % 3 == 0) word = word.substr(0, FRandom() % (word.size() + 1)) + "*";
      query += (i > 0 ? " " : "") + word;
    }
    return query;
  }
  // The test's own copy of a record. Image keeps the bytes the keys were made from, because
  // updating or removing them later needs the old record as well.
  struct TRow {
    std::string Title;
    std::string Note;
    TBytes Image;
  };
  // An empty note is stored as null, and KeyCount gives 0 words for it. The record ID is set in
  // the image since the text keys contain it. The bytes are copied out because the TRecordImage
  // ends with this call.
  TBytes Image(const std::string& Title, const std::string& Note, int32_t ID) {
    TRecordImage image(*FCursor);
    image.SetString(kTitle, Title).SetInteger(3, ID);
    if (Note.empty()) {
      image.SetNull(kNote);
    } else {
      image.SetString(kNote, Note);
    }
    image.SetID(ID);
    return TBytes(image.Data(), image.Data() + FCursor->PhysicalRecordSize());
  }
  // Compares the cursor with the model in three ways: the words of each record, the number of keys
  // in the whole index together with its page structure, and random searches. The key total also
  // reveals keys left behind by deleted records, which checking the existing records one by one
  // would miss.
  void Check(const std::map<int32_t, TRow>& Rows, const TWordModel& Model) {
    size_t keys = 0;
    for (const auto& [number, row] : Rows) {
      keys += Model.KeyCount(row.Title) + Model.KeyCount(row.Note);
      EXPECT_TRUE(FCursor->VerifyRecordTextWords(row.Image.data(), number)) << row.Title << " | " << row.Note;
    }
    int32_t internal = 0, internalSpace = 0, external = 0, externalSpace = 0, keyCount = 0;
    FCursor->GetIndexSpaceStats(kTextIndexSlot, internal, internalSpace, external, externalSpace, keyCount);
    EXPECT_EQ(static_cast<size_t>(keyCount), keys);
    // VerifyIndexPage starts from the root of the active index, so the text slot is made active
    // for it and the previous index is put back afterwards.
    const uint8_t active = FCursor->IndexPos();
    FCursor->SwitchIndexPos(kTextIndexSlot);
    if (keys > 0) {
      EXPECT_TRUE(FCursor->VerifyIndexPage(FCursor->ActiveRootPage(), nullptr, keyCount));
    }
    FCursor->SwitchIndexPos(active);
    for (const auto& [number, row] : Rows) {
      for (int q = 0; q < 3; ++q) {
        const std::string query = RandomQuery();
        // The value is passed in with the query, so these calls compare the word matching itself
        // with the model, independent of the stored keys.
        EXPECT_EQ(FCursor->TextSearch(kTitle, "Titel", query, row.Title), Model.Search(query, row.Title))
            << query << " / " << row.Title;
        EXPECT_EQ(FCursor->TextOccurs(kTitle, "Titel", query, row.Title), Model.Occurs(query, row.Title))
            << query << " / " << row.Title;
      }
    }
  }

  // Seeded from the parameter alone, so a failing case runs through the same texts and steps
  // again.
  std::mt19937 FRandom{static_cast<uint32_t>(GetParam())};
};

TEST_P(FullTextModelTest, KeysAndSearchesFollowTheRecords) {
  // Seeds 2 and 4 use the phone book order, 1 and 3 the locale 0.
  const int32_t locale = GetParam() % 2 == 0 ? kGermanPhoneBook : 0;
  Make(1024, locale);
  const TWordModel model{locale};
  std::map<int32_t, TRow> rows;
  int32_t nextID = 1;
  const auto insert = [&] {
    // The initializers in braces are evaluated from left to right, which keeps the sequence of
    // random numbers the same on each run. About one note in four is empty and becomes null.
    TRow row{RandomText(8), FRandom() % 4 == 0 ? std::string() : RandomText(12), {}};
    row.Image = Image(row.Title, row.Note, nextID++);
    TRecordImage image(*FCursor);
    std::memcpy(image.Data(), row.Image.data(), row.Image.size());
    const int32_t number = testing::InsertRecord(*FCursor, image);
    // The keys carry the record number, which is known only after the insert; hence this order.
    FCursor->AddRecordTextWords(row.Image.data(), number);
    rows[number] = row;
  };
  for (int i = 0; i < 60; ++i) insert();
  Check(rows, model);

  // Updates keep the record ID; deletes remove every key of the record.
  for (int step = 0; step < 60; ++step) {
    auto it = rows.begin();
    // Needs at least one row. Starting from 60 rows, even 59 deletions in a row leave one for the
    // last of the 60 steps.
    std::advance(it, static_cast<long>(FRandom() % rows.size()));
    const int32_t number = it->first;
    TRow& row = it->second;
    switch (FRandom() % 3) {
      case 0: {
        // Half of the updates keep the title, so that words of an unchanged field are covered too.
        TRow changed{FRandom() % 2 ? row.Title : RandomText(8), RandomText(12), {}};
        changed.Image = Image(changed.Title, changed.Note, GetRecordID(row.Image.data()));
        FCursor->UpdateRecordTextWords(changed.Image.data(), row.Image.data(), number);
        TPinnedRecord stored;
        ASSERT_TRUE(FCursor->FetchRecord(number, false, rdNone, stored, false));
        stored->CopyBuffer(changed.Image.data());
        stored->SetOriginalNumber(number);
        // The changed image becomes the old record of the next update or delete; with the former
        // one kept, that step would look for words no longer in the index.
        row = changed;
        break;
      }
      case 1:
        // Must come before the erase, which ends the life of row and its image.
        FCursor->RemoveRecordTextWords(row.Image.data());
        testing::DeleteRecord(*FCursor, number);
        rows.erase(it);
        break;
      default:
        insert();
    }
  }
  Check(rows, model);

  // A rebuild from the records gives the same keys.
  for (const auto& [number, row] : rows) FCursor->RemoveRecordTextWords(row.Image.data());
  // All keys were removed by the loop before, so whatever Check finds now was put there by the
  // rebuild.
  for (const auto& [number, row] : rows) FCursor->RebuildRecordTextWords(row.Image.data(), number);
  Check(rows, model);
}

INSTANTIATE_TEST_SUITE_P(Seeds, FullTextModelTest, ::testing::Values(1, 2, 3, 4));

TEST_F(FullTextTest, AnUpdateTouchesOnlyTheWordsThatChanged) {
  Make();
  TRecordImage image(*FCursor);
  // The ID 5 returns in the keys looked up below. No record is stored in this test: the index
  // calls work from the images alone.
  image.SetString(kTitle, "red green").SetNull(kNote).SetID(5);
  const TBytes before(image.Data(), image.Data() + FCursor->PhysicalRecordSize());
  FCursor->AddRecordTextWords(before.data(), 1);
  image.SetString(kTitle, "green blue");
  const TBytes after(image.Data(), image.Data() + FCursor->PhysicalRecordSize());
  // The result tells whether any key changed: true for red giving way to blue, false below where
  // both images are the same.
  EXPECT_TRUE(FCursor->UpdateRecordTextWords(after.data(), before.data(), 1));
  EXPECT_FALSE(FCursor->UpdateRecordTextWords(after.data(), after.data(), 1));
  TKeyBuffer key{};
  FCursor->SwitchIndexPos(kTextIndexSlot);
  // RED has to be gone, GREEN is in both titles and stays, BLUE is new. The keys hold the words in
  // upper case.
  for (const auto& [word, present] : std::vector<std::pair<std::string, bool>>{
           {"RED", false}, {"GREEN", true}, {"BLUE", true}}) {
    // Clears the rest of the previous word: without it "BLUE" written over "GREEN" would search
    // for "BLUEN". The key built here has 1 in byte 0, the field number in byte 2, the word from
    // byte 3 and the record ID at byte 64.
    std::memset(key.data(), 0, key.size());
    key[0] = 1;
    key[2] = kTitle;
    std::memcpy(key.data() + 3, word.data(), word.size());
    IntegerToKey(5, key.data() + 64);
    EXPECT_EQ(FCursor->FindKeyForRecord(key.data(), 1), present) << word;
  }
}

// Memo values: their words come from the changed BLOB buffers on add and
// update, and from the stored value when verified; a record a build removes
// takes its memo's words along.
TEST_F(FullTextTest, MemoWordsFollowTheirBlobValues) {
  TTableCreateParams params = TableParams({{"Titel", fldString, 20}, {"Memo", fldBlob, 0, fstMemo}}, {});
  AddTextIndex(params, {1, 2});
  CreateTable("Memos", params);
  FCursor = Open("Memos", true);
  const auto keyCount = [&] {
    int32_t a = 0, b = 0, c = 0, d = 0, keys = 0;
    FCursor->GetIndexSpaceStats(kTextIndexSlot, a, b, c, d, keys);
    return keys;
  };
  // Cuts the value to length 0 before writing, so that a shorter text doesn't keep the end of a
  // longer one. The change stays in the BLOB buffers until write stores it.
  const auto setMemo = [&](TBytes& Record, const std::string& Text) {
    int32_t size = 0;
    FCursor->OpenBlob(2, Record.data(), bmReadWrite, size, {.UsePhysicalFields = true});
    FCursor->TruncateBlob(2, Record.data(), 0, true);
    FCursor->PutBlob(2, Record.data(), 0, Text.data(), static_cast<int32_t>(Text.size()), true);
  };
  // Writes Record into slot Number (0: a new one) as a record write does.
  const auto write = [&](TBytes Record, int32_t Number) {
    TPinnedRecord slot;
    if (Number == 0) {
      // A new slot doesn't raise the table's record count by itself here, so the count is raised
      // by hand.
      FCursor->NewRecordSlot(slot);
      Number = slot->Number();
      FCursor->IncTableRecordCount();
    } else {
      EXPECT_TRUE(FCursor->FetchRecord(Number, false, rdNone, slot, false));
    }
    // Comes before the copy into the slot, so that the slot receives the record as it is after its
    // BLOBs are written. The buffers are freed last, once nothing reads from them any more.
    FCursor->WriteRecordBlobs(Record.data(), true);
    PutRecordStatus(Record.data(), rsActive);
    slot->CopyBuffer(Record.data());
    slot->SetOriginalNumber(Number);
    slot.Release();
    FCursor->FreeAllBlobs(true);
    return Number;
  };
  // Returns a copy, so the record is no longer pinned when the caller uses the bytes.
  const auto stored = [&](int32_t Number) {
    TPinnedRecord record;
    EXPECT_TRUE(FCursor->FetchRecord(Number, false, rdNone, record, true));
    return TBytes(record->Buffer(), record->Buffer() + FCursor->PhysicalRecordSize());
  };

  TRecordImage image(*FCursor);
  image.SetString(1, "Titel").SetID(1);
  TBytes record(image.Data(), image.Data() + FCursor->PhysicalRecordSize());
  setMemo(record, "red green, the red");
  // The words are read from the changed BLOB buffers, which write frees, so the keys have to be
  // added first. The number 1 is therefore assumed here and confirmed by the ASSERT_EQ after the
  // write.
  FCursor->AddRecordTextWords(record.data(), 1);
  const int32_t first = write(record, 0);
  ASSERT_EQ(first, 1);
  TKeyBuffer key{};
  // GetKeyValues and InsertKey work on the active index. It stays the primary one, so the second
  // record's key below goes there as well.
  FCursor->SwitchIndexPos(kPrimaryIndexSlot);
  FCursor->GetKeyValues(record.data(), key.data());
  FCursor->InsertKey(key.data(), first);
  EXPECT_EQ(keyCount(), 3);  // TITEL, RED, GREEN
  EXPECT_TRUE(FCursor->VerifyRecordTextWords(stored(first).data(), first));

  TBytes changed = stored(first);
  setMemo(changed, "green blue");
  EXPECT_TRUE(FCursor->UpdateRecordTextWords(changed.data(), stored(first).data(), first));
  write(changed, first);
  EXPECT_EQ(keyCount(), 3);  // TITEL, GREEN, BLUE
  EXPECT_TRUE(FCursor->VerifyRecordTextWords(stored(first).data(), first));

  // A second record with the same title; a unique index on the title leaves
  // it out, and its words go with it.
  TRecordImage second(*FCursor);
  second.SetString(1, "Titel").SetID(2);
  TBytes other(second.Data(), second.Data() + FCursor->PhysicalRecordSize());
  setMemo(other, "yellow");
  FCursor->AddRecordTextWords(other.data(), 2);
  FCursor->GetKeyValues(other.data(), key.data());
  FCursor->InsertKey(key.data(), write(other, 0));
  // The three keys of the first record plus TITEL and YELLOW of the second: the same word in
  // another record has a key of its own.
  EXPECT_EQ(keyCount(), 5);
  TIndexDefinition byTitle{};
  byTitle.IndexName.Set("ByTitle");
  byTitle.KeyUnique = 1;
  byTitle.KeyFields[0] = 1;
  // With SuppressKeyViolation the build doesn't fail on the second "Titel" but removes that
  // record. Its two text keys go too, which takes the count from 5 back to 3.
  FCursor->AddSecondaryIndex(byTitle, {.SuppressKeyViolation = true});
  EXPECT_EQ(FCursor->TotalRecordCount(), 1);
  EXPECT_EQ(keyCount(), 3);
  EXPECT_TRUE(FCursor->VerifyRecordTextWords(stored(first).data(), first));
}

}  // namespace
}  // namespace fulltext_test
}  // namespace kelvor
