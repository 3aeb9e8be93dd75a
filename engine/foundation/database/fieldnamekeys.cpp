// Field lookups by name through the names' keys.
#include "foundation/database/fieldnamekeys.h"

#include <array>

#include "foundation/text/namelead.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

// Each byte's case fold when it is a plain name character (letter, digit,
// underscore: IsAsciiNameChar, folded as FoldAsciiCase folds), 0 for any
// other byte.
constexpr std::array<uint8_t, 256> kPlainFold = [] {
  std::array<uint8_t, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<uint8_t>(c);
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<uint8_t>(c + 32);
  table['_'] = '_';
  return table;
}();

// Name's first eight bytes folded (zeros past its end); false when Name
// is not plain.
bool PlainLead(std::string_view Name, uint64_t& Lead) {
  Lead = 0;
  for (size_t i = 0; i < Name.size(); ++i) {
    const uint8_t folded = kPlainFold[static_cast<unsigned char>(Name[i])];
    if (folded == 0) return false;
    if (i < 8) Lead |= uint64_t{folded} << (8 * i);
  }
  return true;
}

// Two plain names of the same length and lead are the same name when the
// bytes after the lead are equal without case.
bool SameRest(std::string_view A, std::string_view B) {
  for (size_t i = 8; i < A.size(); ++i) {
    if (kPlainFold[static_cast<unsigned char>(A[i])] != kPlainFold[static_cast<unsigned char>(B[i])])
      return false;
  }
  return true;
}

}  // namespace

void TFieldNameKeys::Build(std::span<const TFieldDefinition> Fields) {
  FKeys.clear();
  FKeys.reserve(Fields.size());
  for (const TFieldDefinition& field : Fields) {
    const std::string_view name = field.FieldName.View();
    TKey& key = FKeys.emplace_back();
    key.Length = PlainLead(name, key.Lead) ? name.size() : kNotPlain;
  }
  FBuilt = true;
}

uint16_t TFieldNameKeys::Find(std::span<const TFieldDefinition> Fields, std::string_view Name) const {
  uint64_t lead = 0;
  if (!FBuilt || FKeys.size() != Fields.size() || !PlainLead(Name, lead))
    return FindFieldNameInOrder(Fields, Name);
  for (size_t i = 0; i < FKeys.size(); ++i) {
    const TKey& key = FKeys[i];
    if (key.Length == Name.size() && key.Lead == lead) {
      // Two plain names are the same name exactly when they are equal
      // without case (as SameTextAnsi compares them).
      if (key.Length <= 8 || SameRest(Fields[i].FieldName.View(), Name)) return static_cast<uint16_t>(i + 1);
    } else if (key.Length == kNotPlain) {
      const std::string_view name = Fields[i].FieldName.View();
      if (!NamesDifferInLead(name, Name) && SameTextAnsi(name, Name)) return static_cast<uint16_t>(i + 1);
    }
  }
  return 0;
}

uint16_t FindFieldNameInOrder(std::span<const TFieldDefinition> Fields, std::string_view Name) {
  for (size_t i = 0; i < Fields.size(); ++i) {
    const std::string_view name = Fields[i].FieldName.View();
    if (NamesDifferInLead(name, Name)) continue;
    if (SameTextAnsi(name, Name)) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

}  // namespace kelvor
