// The routines that turn an engine cursor's report callbacks (progress,
// stepped progress, log, data lost) into an engine dataset's events. The
// dataset is the callback's client data; engine texts cross to UTF-16; the
// event runs only when assigned, and the engine is always told to go on.
// Each Route... installs the routine for one event on a cursor or a query
// statement (anything with the engine's Set...Callback calls) and answers
// whether the event is assigned (the operation's "send progress" flag).
#pragma once

#include "components/dataset/kelvordataset.h"
#include "cursor/facade/datacursor.h"
#include "platform/data/core/ansitext.h"

namespace kelvor::components {

namespace reportadapters {

inline TKELVORDataSet& DataSetOf(void* ClientData) { return *static_cast<TKELVORDataSet*>(ClientData); }

template <TProgressEvent TKELVORDataSet::*Event>
void Progress(void* ClientData, uint16_t PercentDone) {
  TKELVORDataSet& dataset = DataSetOf(ClientData);
  if (dataset.*Event) (dataset.*Event)(&dataset, PercentDone);
}

template <TSteppedProgressEvent TKELVORDataSet::*Event>
void SteppedProgress(void* ClientData, const AnsiString& Step, uint16_t PercentDone) {
  TKELVORDataSet& dataset = DataSetOf(ClientData);
  if (dataset.*Event) (dataset.*Event)(&dataset, platform::FromAnsi(Step), PercentDone);
}

template <TLogEvent TKELVORDataSet::*Event>
void Log(void* ClientData, const AnsiString& LogMessage) {
  TKELVORDataSet& dataset = DataSetOf(ClientData);
  if (dataset.*Event) (dataset.*Event)(&dataset, platform::FromAnsi(LogMessage));
}

// Continue and StopAsking are the engine's own flags, passed through.
inline void DataLost(void* ClientData, uint8_t Cause, const AnsiString& ContextInfo, bool& Continue,
                     bool& StopAsking) {
  TKELVORDataSet& dataset = DataSetOf(ClientData);
  if (dataset.OnDataLost)
    dataset.OnDataLost(&dataset, static_cast<TDataLossCause>(Cause), platform::FromAnsi(ContextInfo), Continue,
                       StopAsking);
}

}  // namespace reportadapters

template <TProgressEvent TKELVORDataSet::*Event, class TReporter>
bool RouteProgress(TReporter& Cursor, TKELVORDataSet& DataSet) {
  Cursor.SetProgressCallback(&DataSet, &reportadapters::Progress<Event>);
  return static_cast<bool>(DataSet.*Event);
}

template <TSteppedProgressEvent TKELVORDataSet::*Event, class TReporter>
bool RouteSteppedProgress(TReporter& Cursor, TKELVORDataSet& DataSet) {
  Cursor.SetSteppedProgressCallback(&DataSet, &reportadapters::SteppedProgress<Event>);
  return static_cast<bool>(DataSet.*Event);
}

template <TLogEvent TKELVORDataSet::*Event, class TReporter>
bool RouteLog(TReporter& Cursor, TKELVORDataSet& DataSet) {
  Cursor.SetLogCallback(&DataSet, &reportadapters::Log<Event>);
  return static_cast<bool>(DataSet.*Event);
}

template <class TReporter>
bool RouteDataLost(TReporter& Cursor, TKELVORDataSet& DataSet) {
  Cursor.SetDataLostCallback(&DataSet, &reportadapters::DataLost);
  return static_cast<bool>(DataSet.OnDataLost);
}

}  // namespace kelvor::components
