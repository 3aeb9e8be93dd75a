// Random and mutated statements through the parser under the sanitizers:
// each ends in a model or in a parse error, never in a crash. The number of
// statements is small by default; KELVOR_SQL_FUZZ_COUNT asks for more.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "../fuzz/sqlcorpus.h"
#include "sqltestsupport.h"

namespace parserfuzz_test {
namespace {

using namespace kelvor;

class TParserFuzzTest : public TSqlStatementTest {};

TEST_F(TParserFuzzTest, RandomAndMutatedStatementsEndInAModelOrAParseError) {
  const char* requested = std::getenv("KELVOR_SQL_FUZZ_COUNT");
  const int count = requested != nullptr ? std::atoi(requested) : 3000;
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    for (int i = 0; i < count / 3; ++i) {
      const std::string text = sqlfuzz::MakeStatement(random);
      try {
        Statement().ParseStatement(text);
      } catch (const EKELVOREngineError& error) {
        ASSERT_EQ(error.ErrorCode(), KELVOR_SQLPARSE) << "seed " << seed << ": " << text << "\n" << error.what();
      }
    }
  }
  // Every statement of the corpus parses as it stands.
  for (const std::string& text : sqlfuzz::Corpus()) {
    EXPECT_EQ(ParseError(text).Code, 0) << text;
  }
}

}  // namespace
}  // namespace parserfuzz_test
