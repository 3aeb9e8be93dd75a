// ICU collators and case tables behind the engine's locale comparisons.
#include "foundation/text/collation.h"

#include <unicode/coleitr.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/tblcoll.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/usetiter.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/base/localetable.h"

namespace kelvor {

namespace {

constexpr size_t kModeCount = 4;

// Slot of a locale id: its table position, or one past the table for the root
// collation of unknown ids.
size_t LocaleSlot(uint32_t Id) {
  const auto table = LocaleTable();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].ID == Id) return i;
  return table.size();
}

icu::Locale SlotLocale(size_t Slot) {
  const auto table = LocaleTable();
  return Slot < table.size() ? icu::Locale(table[Slot].IcuLocale) : icu::Locale::getRoot();
}

// Prototype collators, built once each; threads use their own clones because
// an ICU collator must not be used by two threads at once.
struct CollatorPrototypes {
  std::vector<std::once_flag> once;
  std::vector<std::unique_ptr<icu::Collator>> collators;
  CollatorPrototypes()
      : once((LocaleTable().size() + 1) * kModeCount), collators(once.size()) {}
};

CollatorPrototypes& Prototypes() {
  static CollatorPrototypes p;
  return p;
}

std::unique_ptr<icu::Collator> MakeCollator(size_t Slot, TCollationMode Mode) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(SlotLocale(Slot), status));
  if (U_FAILURE(status) || !c) {
    status = U_ZERO_ERROR;
    c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
  switch (Mode) {
    case TCollationMode::CaseSensitive:
      c->setStrength(icu::Collator::PRIMARY);
      c->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
      break;
    case TCollationMode::IgnoreCase:
      c->setStrength(icu::Collator::PRIMARY);
      break;
    case TCollationMode::IgnoreCaseOnly:
      c->setStrength(icu::Collator::SECONDARY);
      break;
    case TCollationMode::Full:
      c->setStrength(icu::Collator::TERTIARY);
      break;
  }
  return c;
}

// A thread's clones, one slot per locale and mode, made as they are first
// needed. Destructors that run after the thread's own storage is gone (an
// engine closed by a static object at process exit, or by a thread-local
// one) still compare names: from then on the thread gets late clones, made
// anew and never freed, so no comparison ever reads a freed collator.
using TCollatorSlots = std::vector<std::unique_ptr<icu::Collator>>;
thread_local bool threadClonesGone = false;  // trivially destructible: readable to the thread's very end

struct TThreadClones {
  TCollatorSlots Slots;
  ~TThreadClones() { threadClonesGone = true; }
};

icu::Collator& SlotCollator(TCollatorSlots& Slots, size_t Index) {
  if (Slots.empty()) Slots.resize((LocaleTable().size() + 1) * kModeCount);
  auto& mine = Slots[Index];
  if (!mine) {
    auto& p = Prototypes();
    std::call_once(p.once[Index], [&] {
      p.collators[Index] = MakeCollator(Index / kModeCount, static_cast<TCollationMode>(Index % kModeCount));
    });
    mine.reset(p.collators[Index]->clone());
  }
  return *mine;
}

icu::Collator& ThreadCollator(uint32_t LocaleID, TCollationMode Mode) {
  const size_t index = LocaleSlot(LocaleID) * kModeCount + static_cast<size_t>(Mode);
  if (threadClonesGone) {
    thread_local TCollatorSlots* late = nullptr;  // a raw pointer: it has no destructor to run
    if (late == nullptr) {
      // Listed process-wide, so they stay reachable after the thread ends.
      static auto* const lateLock = new std::mutex();  // guards lateSlots
      static auto* const lateSlots = new std::vector<std::unique_ptr<TCollatorSlots>>();
      const std::lock_guard<std::mutex> guard(*lateLock);
      late = lateSlots->emplace_back(std::make_unique<TCollatorSlots>()).get();
    }
    return SlotCollator(*late, index);
  }
  thread_local TThreadClones clones;
  return SlotCollator(clones.Slots, index);
}

// Per-locale one-byte case tables, built once each.
struct CaseTable {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
};

struct CaseTables {
  std::vector<std::once_flag> once;
  std::vector<CaseTable> tables;
  CaseTables() : once(LocaleTable().size() + 1), tables(once.size()) {}
};

CaseTables& AllCaseTables() {
  static CaseTables t;
  return t;
}

unsigned char MapOne(unsigned char C, const icu::Locale& ALocale, bool Upper) {
  icu::UnicodeString s(static_cast<UChar32>(AnsiCharToUnicode(C)));
  if (Upper)
    s.toUpper(ALocale);
  else
    s.toLower(ALocale);
  if (s.countChar32() != 1) return C;
  const UChar32 cp = s.char32At(0);
  if (!IsAnsiRepresentable(static_cast<char32_t>(cp))) return C;
  return UnicodeToAnsiChar(static_cast<char32_t>(cp));
}

const CaseTable& LocaleCaseTable(uint32_t LocaleID) {
  const size_t slot = LocaleSlot(LocaleID);
  auto& all = AllCaseTables();
  std::call_once(all.once[slot], [&] {
    const icu::Locale locale = SlotLocale(slot);
    CaseTable& t = all.tables[slot];
    for (int c = 0; c < 256; ++c) {
      t.upper[c] = MapOne(static_cast<unsigned char>(c), locale, true);
      t.lower[c] = MapOne(static_cast<unsigned char>(c), locale, false);
    }
  });
  return all.tables[slot];
}

// The simple characters' classes (see CollationClasses) of one locale and mode.
std::array<uint16_t, 256> BuildClasses(size_t Slot, TCollationMode Mode) {
  std::array<uint16_t, 256> classes{};
  const std::unique_ptr<icu::Collator> collator = MakeCollator(Slot, Mode);
  auto* rules = dynamic_cast<icu::RuleBasedCollator*>(collator.get());
  if (rules == nullptr) return classes;  // nothing is known to be simple
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet contractions, expansions;
  ucol_getContractionsAndExpansions(rules->toUCollator(), contractions.toUSet(), expansions.toUSet(), true, &status);
  if (U_FAILURE(status)) return classes;
  // Every character of a contraction (or contraction context) that can
  // occur in engine text: one made only of Windows-1252 characters. The
  // rest hold combining marks (such as a letter with U+0308 where the
  // tailoring gives the precomposed letter its own weight), which that text
  // never contains; Windows-1252 has no combining marks, so no contraction
  // can match discontiguously either.
  icu::UnicodeSet contracting;
  for (icu::UnicodeSetIterator it(contractions); it.next();) {
    const icu::UnicodeString text = it.isString() ? it.getString() : icu::UnicodeString(it.getCodepoint());
    bool representable = true;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
      representable = representable && IsAnsiRepresentable(static_cast<char32_t>(text.char32At(i)));
    if (representable) contracting.addAll(text);
  }
  auto sortKey = [&](const icu::UnicodeString& Text) {
    std::string key(static_cast<size_t>(rules->getSortKey(Text, nullptr, 0)), '\0');
    rules->getSortKey(Text, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    return key;
  };
  const std::string emptyKey = sortKey(icu::UnicodeString());
  std::map<std::string, uint16_t> keys;
  for (int byte = 1; byte < 256; ++byte) {
    const auto cp = static_cast<UChar32>(AnsiCharToUnicode(static_cast<unsigned char>(byte)));
    if (contracting.contains(cp) || expansions.contains(cp)) continue;
    const icu::UnicodeString text(cp);
    std::unique_ptr<icu::CollationElementIterator> elements(rules->createCollationElementIterator(text));
    if (!elements) continue;
    status = U_ZERO_ERROR;
    const int32_t first = elements->next(status);
    const int32_t second = elements->next(status);
    if (U_FAILURE(status) || first == icu::CollationElementIterator::NULLORDER ||
        second != icu::CollationElementIterator::NULLORDER || icu::CollationElementIterator::isIgnorable(first) ||
        icu::CollationElementIterator::primaryOrder(first) == 0)
      continue;
    std::string key = sortKey(text);
    if (key == emptyKey) continue;  // ignorable in this mode
    const auto known = keys.emplace(std::move(key), static_cast<uint16_t>(keys.size() + 1)).first;
    classes[static_cast<size_t>(byte)] = known->second;
  }
  return classes;
}

struct ClassTables {
  std::vector<std::once_flag> once;
  std::vector<std::array<uint16_t, 256>> tables;
  ClassTables() : once((LocaleTable().size() + 1) * kModeCount), tables(once.size()) {}
};

// Windows-1252 text as UTF-16 in a stack buffer, on the heap only for long
// texts: collation sits on the key comparison path.
class Utf16Text {
 public:
  explicit Utf16Text(std::string_view Text) : size_(static_cast<int32_t>(Text.size())) {
    UChar* out = stack_;
    if (Text.size() > kStackChars) {
      heap_.resize(Text.size());
      out = heap_.data();
    }
    for (size_t i = 0; i < Text.size(); ++i) {
      const auto c = static_cast<unsigned char>(Text[i]);
      out[i] = c < 0x80 ? c : AnsiCharToUnicode(c);  // ASCII is itself
    }
    data_ = out;
  }
  Utf16Text(const Utf16Text&) = delete;
  Utf16Text& operator=(const Utf16Text&) = delete;
  const UChar* data() const { return data_; }
  int32_t size() const { return size_; }

 private:
  static constexpr size_t kStackChars = 256;
  UChar stack_[kStackChars];
  std::vector<UChar> heap_;
  const UChar* data_ = nullptr;
  int32_t size_;
};

}  // namespace

int CollateAnsi(uint32_t LocaleID, TCollationMode Mode, std::string_view A, std::string_view B) {
  const Utf16Text ua(A);
  const Utf16Text ub(B);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = ThreadCollator(LocaleID, Mode).compare(ua.data(), ua.size(), ub.data(), ub.size(), status);
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

const std::array<uint16_t, 256>& CollationClasses(uint32_t LocaleID, TCollationMode Mode) {
  static ClassTables all;
  const size_t index = LocaleSlot(LocaleID) * kModeCount + static_cast<size_t>(Mode);
  std::call_once(all.once[index], [&] { all.tables[index] = BuildClasses(index / kModeCount, Mode); });
  return all.tables[index];
}

TPreparedCollation::TPreparedCollation(uint32_t LocaleID, TCollationMode Mode, std::string_view Text)
    : FCollator(&ThreadCollator(LocaleID, Mode)), FAnsi(Text), FClasses(&CollationClasses(LocaleID, Mode)) {
  FText.reserve(Text.size());
  for (const char c : Text) FText.push_back(AnsiCharToUnicode(static_cast<unsigned char>(c)));
  FTextClasses.reserve(Text.size());
  for (const char c : Text) {
    const uint16_t k = (*FClasses)[static_cast<unsigned char>(c)];
    if (k == 0) {
      FTextClasses.clear();
      break;
    }
    FTextClasses.push_back(k);
  }
}

bool TPreparedCollation::EqualTo(std::string_view Other) const {
  if (FTextClasses.size() == FAnsi.size()) {  // the text is simple (or empty)
    const auto& classes = *FClasses;
    bool differ = Other.size() != FTextClasses.size();
    size_t i = 0;
    for (; i < Other.size(); ++i) {
      const uint16_t k = classes[static_cast<unsigned char>(Other[i])];
      if (k == 0) break;
      differ = differ || k != FTextClasses[i];
    }
    if (i == Other.size()) return !differ;
  }
  return CompareWith(Other) == 0;
}

int TPreparedCollation::CompareWith(std::string_view Other) const {
  if (Other == FAnsi) return 0;  // a collation orders every text equal to itself
  const Utf16Text converted(Other);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = static_cast<const icu::Collator*>(FCollator)->compare(
      converted.data(), converted.size(), reinterpret_cast<const UChar*>(FText.data()),
      static_cast<int32_t>(FText.size()), status);
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

unsigned char LocaleUpperChar(uint32_t LocaleID, unsigned char C) {
  return LocaleCaseTable(LocaleID).upper[C];
}

unsigned char LocaleLowerChar(uint32_t LocaleID, unsigned char C) {
  return LocaleCaseTable(LocaleID).lower[C];
}

}  // namespace kelvor
