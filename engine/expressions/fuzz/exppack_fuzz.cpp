// Coverage-guided fuzzing of unpacking an expression tree a peer sent: any
// input must give a tree or KELVOR_SQLPARSE, never a crash or a sanitizer
// report; a tree that unpacked packs and unpacks again to the same bytes.
//
// Input: byte 0 chooses the peer (odd: an old peer's token numbering); the
// rest is the packed tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "expressions/exppack.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"
#include "foundation/engine/engineinstance.h"

namespace {

using namespace kelvor;

void Fuzz(const uint8_t* Data, size_t Size) {
  if (Size < 1) return;
  const uint32_t peer = (Data[0] & 1) != 0 ? static_cast<uint32_t>(wireversion::OldTokenNumberingUpTo) : CurrentPeerVersion;
  TExpTokenPtr tree;
  try {
    UnpackExpression(Data + 1, Size - 1, tree, peer);
  } catch (const EKELVOREngineError&) {
    return;
  }
  if (!tree) return;
  // The tree came back in the current numbering: packed for the same peer it
  // unpacks again, and packs to the same bytes a second time.
  const std::vector<uint8_t> packed = PackExpression(tree.get(), peer);
  TExpTokenPtr again;
  UnpackExpression(packed.data(), packed.size(), again, peer);
  if (PackExpression(again.get(), peer) != packed) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Errors are raised through the engine: it lives for the whole run.
  static TEngineInstanceUser* engine = new TEngineInstanceUser;
  if (!engine->Engine().Initialized()) engine->Engine().Initialize("kelvor.lck");
  Fuzz(Data, Size);
  return 0;
}
