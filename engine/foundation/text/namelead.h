// A quick answer for the commonest name comparison: two names whose first
// bytes are ASCII letters, digits or underscores that differ without case
// are different names as SameTextAnsi compares them (the names' collation
// weighs those characters alike but for case, so the first one decides).
// Lookups that try a name against many (keywords, a table's columns) ask
// this first and leave the rest to SameTextAnsi.
#pragma once

#include <string_view>

namespace kelvor {

inline bool NamesDifferInLead(std::string_view A, std::string_view B) {
  if (A.empty() || B.empty()) return false;
  const auto fold = [](char C) -> int {
    const auto c = static_cast<unsigned char>(C);
    if (c >= 'a' && c <= 'z') return c - ('a' - 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') return c;
    return -1;  // anything else: the collation decides
  };
  const int a = fold(A[0]);
  const int b = fold(B[0]);
  return a >= 0 && b >= 0 && a != b;
}

}  // namespace kelvor
