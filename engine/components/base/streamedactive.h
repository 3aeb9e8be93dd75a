// The Active value a component reads from a form resource, applied in its
// Loaded step once every component of the resource is read.
#pragma once

#include <utility>

#include "platform/data/core/component.h"
#include "platform/data/core/exceptions.h"

namespace kelvor::components {

// Calls Apply(StreamedActive) and clears StreamedActive. A failure reaches the
// caller, except in the form designer, where it goes to the application's
// handler and the loading goes on.
template <class TApply>
void ApplyStreamedActive(const platform::TComponent& Component, bool& StreamedActive, TApply&& Apply) {
  const bool value = std::exchange(StreamedActive, false);
  try {
    std::forward<TApply>(Apply)(value);
  } catch (...) {
    if (!Component.IsDesigning()) throw;
    platform::ApplicationHandleCurrentException();
  }
}

}  // namespace kelvor::components
