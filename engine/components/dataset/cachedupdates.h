// The engine dataset's cached updates: the routine the table's cursor calls
// for each record that fails while the cached changes are applied. It shows
// the record to the dataset's OnCachedUpdateError through the record
// wrapper kept on the table's cursor, and turns the handler's action into
// the cursor's answer.
#pragma once

#include <cstdint>
#include <exception>

#include "cursor/facade/datacursor.h"

namespace kelvor::components {

// ClientData is the TKELVORDataSet whose changes are applied; Response
// starts at fail and becomes the handler's action.
void CachedUpdateErrorCallback(void* ClientData, int32_t RecordNumber, uint16_t RecordSize, uint8_t* RecordBuffer,
                               const uint8_t* OldRecordBuffer, const std::exception& E, uint8_t OperationType,
                               bool Retrying, uint8_t& Response);

}  // namespace kelvor::components
