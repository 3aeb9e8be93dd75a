// The locale-ordered string list and its partial searches.
#include "foundation/text/localestringlist.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvor {
namespace localestringlist_test {
namespace {

// Sets the locale before the first Add, because Add places each item by the order in force at that
// moment and a later SetLocaleID moves nothing. Locale 0 compares bytes apart from case.
TLocaleStringList Make(std::initializer_list<const char*> Items, int32_t Locale = 0) {
  TLocaleStringList l;
  l.SetLocaleID(Locale);
  for (const char* s : Items) l.Add(s);
  return l;
}

std::vector<std::string> Items(const TLocaleStringList& L) {
  std::vector<std::string> v;
  for (size_t i = 0; i < L.Count(); ++i) v.push_back(L.Strings(i));
  return v;
}

TEST(LocaleStringList, SortsCaseIgnoredAndIgnoresDuplicates) {
  TLocaleStringList l = Make({"Zeta", "alpha", "Beta"});
  EXPECT_EQ(Items(l), (std::vector<std::string>{"alpha", "Beta", "Zeta"}));
  TLocaleStringList w = Make({"WORD", "ZEBRA"});
  int object = 0;
  // The text is already there in another case, so Add returns the index of the existing item and
  // changes nothing: the spelling stays "WORD" and the object passed along is not stored.
  EXPECT_EQ(w.Add("Word", &object), 0u);
  EXPECT_EQ(Items(w), (std::vector<std::string>{"WORD", "ZEBRA"}));
  EXPECT_EQ(w.Objects(0), nullptr);
  EXPECT_EQ(w.IndexOf("word"), 0);
  EXPECT_EQ(w.IndexOf("nope"), -1);

  // The setting governs later calls of Add only: the same text now throws, and with dupAccept it
  // becomes a third item.
  w.SetDuplicates(TDuplicates::dupError);
  EXPECT_THROW(w.Add("zebra"), std::invalid_argument);
  w.SetDuplicates(TDuplicates::dupAccept);
  w.Add("zebra");
  EXPECT_EQ(w.Count(), 3u);
}

TEST(LocaleStringList, LocaleOrderAndResort) {
  // German order puts a-umlaut with a; byte order after z.
  TLocaleStringList bytes = Make({"\xC4pfel", "Birne", "Apfel2"});
  // In byte order 0xC4 is above every plain letter, so the umlaut goes last.
  EXPECT_EQ(Items(bytes), (std::vector<std::string>{"Apfel2", "Birne", "\xC4pfel"}));
  TLocaleStringList german = Make({"\xC4pfel", "Birne", "Apfel2"}, 0x0407);
  // The umlaut counts as an a here, so the shorter text comes first and the 2 decides.
  EXPECT_EQ(Items(german), (std::vector<std::string>{"\xC4pfel", "Apfel2", "Birne"}));
  bytes.SetLocaleID(0x0407);  // does not re-sort
  // Still in the old order. Until Sort is called, the items do not match the locale that searches
  // would use.
  EXPECT_EQ(bytes.Strings(0), "Apfel2");
  bytes.Sort();
  EXPECT_EQ(Items(bytes), Items(german));
  EXPECT_LT(german.CompareLocaleListItems(0, 2), 0);
  size_t index = 0;
  EXPECT_TRUE(german.Find("APFEL", index));  // diacritics and case ignored
  EXPECT_EQ(index, 0u);
  TLocaleStringList plain = Make({"\xC4pfel"});
  EXPECT_FALSE(plain.Find("APFEL", index));  // byte order: only the case differs
  // 0xE4 is the small form of 0xC4, so case is ignored beyond ASCII too, while the accent still
  // counts.
  EXPECT_TRUE(plain.Find("\xE4PFEL", index));
}

TEST(LocaleStringList, FindReportsInsertPosition) {
  TLocaleStringList l = Make({"b", "d", "f"});
  size_t index = 99;
  // On a miss the index is the place where the text would have to be inserted: "e" belongs before
  // "f", at 2. For a text above all items it equals Count, so it must not be used to read an item
  // unchecked.
  EXPECT_FALSE(l.Find("e", index));
  EXPECT_EQ(index, 2u);
  EXPECT_FALSE(l.Find("z", index));
  EXPECT_EQ(index, 3u);
  EXPECT_TRUE(l.Find("D", index));
  EXPECT_EQ(index, 1u);
  TLocaleStringList empty;
  EXPECT_FALSE(empty.Find("x", index));
  EXPECT_EQ(index, 0u);
}

TEST(LocaleStringList, FindUsingPartials) {
  TLocaleStringList l = Make({"ABC*", "XYZ"});
  size_t index = 0;
  // An item ending in "*" matches any text that begins with the part before it; case is ignored.
  EXPECT_TRUE(l.FindUsingPartials("abcdef", index));
  EXPECT_EQ(index, 0u);
  // The text is shorter than the prefix "ABC" and so cannot match.
  EXPECT_FALSE(l.FindUsingPartials("ab", index));
  EXPECT_TRUE(l.FindUsingPartials("xyz", index));
  EXPECT_EQ(index, 1u);
  // Without a "*" an item must match in full, not just as a beginning.
  EXPECT_FALSE(l.FindUsingPartials("xyzz", index));
}

// A wildcard item sorts by its whole text, "*" included, so a binary search
// can step past it; every wildcard item must still be found.
TEST(LocaleStringList, FindUsingPartialsFindsEveryWildcardItem) {
  TLocaleStringList l = Make({"car*", "card", "care", "carp", "cart", "cat", "dog", "ca*"});
  ASSERT_EQ(l.Strings(0), "ca*");
  size_t index = 0;
  // "carz" is above "cart", far from "car*" in the list.
  EXPECT_TRUE(l.FindUsingPartials("carz", index));
  // Both prefixes fit "carz", and either item is a correct answer.
  EXPECT_TRUE(l.Strings(index) == "car*" || l.Strings(index) == "ca*");
  EXPECT_TRUE(l.FindUsingPartials("cbx", index) == false);
  // "cazzz" does not begin with "car", so "ca*" is the only item that can match.
  EXPECT_TRUE(l.FindUsingPartials("cazzz", index));
  EXPECT_EQ(l.Strings(index), "ca*");
  // A bare "*" is compared whole.
  TLocaleStringList star = Make({"*", "m"});
  EXPECT_FALSE(star.FindUsingPartials("anything", index));
  EXPECT_TRUE(star.FindUsingPartials("*", index));
}

TEST(LocaleStringList, FindPartialFromIndex) {
  TLocaleStringList l = Make({"ALPHA", "BETA", "BETTER", "GAMMA"});
  size_t index = 2;
  // Compares the first 3 characters and searches forward from the index passed in, which is both
  // input and result. Item 2, "BETTER", matches at once, so the earlier "BETA" is not reported.
  EXPECT_TRUE(l.FindPartial("BET", index, 3));
  EXPECT_EQ(index, 2u);
  index = 0;
  EXPECT_TRUE(l.FindPartial("BET", index, 3));
  EXPECT_EQ(index, 1u);
  // The first matching item is found, so a caller can walk all of them.
  TLocaleStringList many = Make({"a", "be1", "be2", "be3", "be4", "be5", "be6", "c"});
  index = 0;
  EXPECT_TRUE(many.FindPartial("BE", index, 2));
  EXPECT_EQ(index, 1u);
  // A caller can visit every match by continuing one past the last hit. Here index 3 is itself a
  // match and stays 3.
  index = 3;
  EXPECT_TRUE(many.FindPartial("be", index, 2));
  EXPECT_EQ(index, 3u);
  index = 7;
  EXPECT_FALSE(many.FindPartial("be", index, 2));
  // A miss leaves a valid start index as it was.
  EXPECT_EQ(index, 7u);
  index = 50;  // past the end
  EXPECT_FALSE(many.FindPartial("be", index, 2));
  // A start beyond the end is pulled back to Count, 8, instead of being kept at 50.
  EXPECT_EQ(index, many.Count());
}

TEST(LocaleStringList, SameLists) {
  TLocaleStringList a = Make({"THE", "A"});
  TLocaleStringList b = Make({"the", "a"});
  TLocaleStringList empty;
  // The order to compare by is passed in and is independent of the locale the lists were built
  // with, which is 0 for both.
  for (int32_t locale : {0, 0x0409, 0x10407}) {
    EXPECT_TRUE(SameLocaleStringLists(locale, nullptr, nullptr));
    EXPECT_TRUE(SameLocaleStringLists(locale, &a, &b));
    // A null list equals only another null list; an empty one is something different.
    EXPECT_FALSE(SameLocaleStringLists(locale, nullptr, &empty));
    EXPECT_FALSE(SameLocaleStringLists(locale, &a, &empty));
  }
}

TEST(LocaleStringList, UnsortedListKeepsOrder) {
  TLocaleStringList l;
  // Must come before the first Add, since a new list sorts itself and would drop "B" as a
  // duplicate of "b".
  l.SetSorted(false);
  l.Add("b");
  l.Add("a");
  l.Add("B");
  l.Insert(0, "c");
  EXPECT_EQ(Items(l), (std::vector<std::string>{"c", "b", "a", "B"}));
  // Searching works in an unsorted list too and still ignores case.
  EXPECT_EQ(l.IndexOf("A"), 2);
  l.Delete(0);
  // Switching sorting on orders the items at once. "b" and "B" compare equal, and both stay:
  // duplicates are checked when adding, not when sorting.
  l.SetSorted(true);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "b", "B"}));
  // A sorted list decides the position itself, so inserting at a given index is refused.
  EXPECT_THROW(l.Insert(0, "x"), std::logic_error);
  EXPECT_THROW(l.Delete(9), std::out_of_range);
}

}  // namespace
}  // namespace localestringlist_test
}  // namespace kelvor
