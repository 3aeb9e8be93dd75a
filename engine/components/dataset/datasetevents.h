// The engine datasets' event types and the enumerations their events and
// properties use: progress and log events of the table operations, the
// data-lost question of index builds and alterations, and the cached-update
// error event with the record that failed.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

#include <QString>

#include <QObject>
#include "platform/data/db/dbtypes.h"

namespace kelvor::platform {
class TDataSet;
}

namespace kelvor::components {

class TKELVORRecord;

// Why a value or record is lost: the engine's cause codes 0 to 4.
enum class TDataLossCause : uint8_t { dlUnknown, dlKeyViolation, dlValidityCheckFail, dlFieldDeletion, dlFieldConversion };
// The change a cached update applies (the engine's operation codes 0 to 2).
enum class TUpdateType : uint8_t { utInsert, utUpdate, utDelete };
// How much of the filters the engine answers from indexes.
enum class TFilterOptimizeLevel : uint8_t { foNone, foPartial, foFull };

using TSteppedProgressEvent = std::function<void(QObject* Sender, const QString& Step, uint16_t PercentDone)>;
using TLogEvent = std::function<void(QObject* Sender, const QString& LogMessage)>;
using TProgressEvent = std::function<void(QObject* Sender, uint16_t PercentDone)>;
using TDataLostEvent = std::function<void(QObject* Sender, TDataLossCause Cause, const QString& ContextInfo,
                                          bool& Continue, bool& StopAsking)>;
using TCachedUpdateErrorEvent =
    std::function<void(QObject* Sender, TKELVORRecord& CurrentRecord, const std::exception& E,
                       TUpdateType UpdateType, platform::TUpdateAction& Action)>;

// The provider's update of one record: Action starts at uaFail; uaApplied
// reports the update as done.
using TUpdateRecordEvent = std::function<void(platform::TDataSet& DataSet, platform::TUpdateKind UpdateKind,
                                              platform::TUpdateAction& UpdateAction)>;

}  // namespace kelvor::components
