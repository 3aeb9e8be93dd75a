// How many files one flush together (FlushFileHandles, and the commit's
// flushes above it) nearly always covers: a table has up to three files, and
// a commit seldom touches more than two tables. Lists of them are kept in
// place up to this many, and only larger ones take heap memory.
#pragma once

#include <cstddef>

namespace kelvor {

inline constexpr size_t kFewFlushes = 8;

}  // namespace kelvor
