// A Boolean set for the length of a scope and restored when the scope goes,
// also on failure (a state a call holds while it runs).
#pragma once

namespace kelvor {

class TRestoreFlag {
 public:
  TRestoreFlag(bool& Flag, bool Value) : FFlag(Flag), FSaved(Flag) { FFlag = Value; }
  ~TRestoreFlag() { FFlag = FSaved; }
  TRestoreFlag(const TRestoreFlag&) = delete;
  TRestoreFlag& operator=(const TRestoreFlag&) = delete;

 private:
  bool& FFlag;
  bool FSaved;
};

}  // namespace kelvor
