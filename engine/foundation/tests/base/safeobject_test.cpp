// Validated objects answer for live, destroyed and foreign references.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/base/safeobject.h"

using namespace kelvor;

namespace {
// Asks the object check about null, live, destroyed and unrelated pointers, both typed and as
// plain void. The two empty types differ only in kind, so a live cursor must be refused as a
// database.
struct TCursorLike : TSafeObject {};
struct TDatabaseLike : TSafeObject {};
}  // namespace

TEST(SafeObject, LiveDestroyedForeignAndOtherKinds) {
  EXPECT_FALSE(TSafeObject::IsObject(static_cast<const TSafeObject*>(nullptr)));
  EXPECT_FALSE(TSafeObject::IsObject(static_cast<const void*>(nullptr)));

  auto cursor = std::make_unique<TCursorLike>();
  const TSafeObject* handle = cursor.get();
  const void* opaque = handle;
  EXPECT_TRUE(TSafeObject::IsObject(handle));
  EXPECT_TRUE(TSafeObject::IsObject(opaque));
  EXPECT_TRUE(TSafeObject::IsObjectOf<TCursorLike>(handle));
  EXPECT_FALSE(TSafeObject::IsObjectOf<TDatabaseLike>(handle));

  cursor.reset();
  EXPECT_FALSE(TSafeObject::IsObject(handle));
  EXPECT_FALSE(TSafeObject::IsObject(opaque));
  EXPECT_FALSE(TSafeObject::IsObjectOf<TCursorLike>(handle));

  // Zeroed ints that never were a TSafeObject, passed as void so the static type gives no hint.
  int foreign[8] = {};
  EXPECT_FALSE(TSafeObject::IsObject(static_cast<const void*>(foreign)));
}
