// Validated objects: the base of engine objects whose references leave the engine
// as handles (databases, cursors, BLOB buffers, statements, server sessions), so a
// handle can be checked before it is used. Live objects are kept in a registry
// instead of carrying a tag that a check would have to read from possibly freed
// memory.
#pragma once

namespace kelvor {

class TSafeObject {
 public:
  TSafeObject();
  virtual ~TSafeObject();
  TSafeObject(const TSafeObject&) = delete;
  TSafeObject& operator=(const TSafeObject&) = delete;

  // True when `Object` is a live object of this kind: false for nullptr, for an
  // object already destroyed and for memory that never held one. Reads nothing
  // through the pointer.
  static bool IsObject(const TSafeObject* Object);
  // The same for an opaque handle holding the address of an object's TSafeObject part.
  static bool IsObject(const void* Handle);
  // True when `Object` is live and a T.
  template <class T>
  static bool IsObjectOf(const TSafeObject* Object) {
    return IsObject(Object) && dynamic_cast<const T*>(Object) != nullptr;
  }
};

}  // namespace kelvor
