// The ASCII name characters (letters, digits, underscore) and their case
// fold, shared by SameTextAnsi's fast path and a quicker answer still for the
// commonest name comparison: two names whose first bytes are such characters
// that differ without case are different names as SameTextAnsi compares them
// (the names' collation weighs those characters alike but for case, so the
// first one decides). Lookups that try a name against many (keywords, a
// table's columns) ask NamesDifferInLead first and leave the rest to
// SameTextAnsi.
#pragma once

#include <string_view>

namespace kelvor {

inline bool IsAsciiNameChar(unsigned char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_';
}
inline unsigned char FoldAsciiCase(unsigned char C) {
  return C >= 'A' && C <= 'Z' ? static_cast<unsigned char>(C + 32) : C;
}

inline bool NamesDifferInLead(std::string_view A, std::string_view B) {
  if (A.empty() || B.empty()) return false;
  const auto a = static_cast<unsigned char>(A[0]);
  const auto b = static_cast<unsigned char>(B[0]);
  return IsAsciiNameChar(a) && IsAsciiNameChar(b) && FoldAsciiCase(a) != FoldAsciiCase(b);
}

}  // namespace kelvor
