// Records what a dataset, a data source and a data link are told, in order,
// as short texts ("BeforePost", "link:Scrolled(1)", "src:State(Edit)"), so a
// test compares a whole event sequence with the one expected.
#pragma once

#include <string>
#include <vector>

#include "platform/data/tests/memdataset.h"

namespace kelvor::platform::testing {

inline const char* StateName(TDataSetState S) {
  static const char* const names[] = {"Inactive", "Browse",   "Edit",     "Insert",    "SetKey",
                                      "CalcFields", "Filter", "NewValue", "OldValue",  "CurValue",
                                      "BlockRead", "InternalCalc", "Opening"};
  return names[static_cast<int>(S)];
}

using TLog = std::vector<std::string>;

// A data link that writes every notice into a log.
class TLogLink : public TDataLink {
 public:
  explicit TLogLink(TLog& Log, const char* Prefix = "link") : FLog(Log), FPrefix(Prefix) {}
  bool Quiet = false;

 protected:
  void ActiveChanged() override { Put(std::string("Active(") + (Active() ? "1" : "0") + ")"); }
  void CheckBrowseMode() override { Put("CheckBrowseMode"); }
  void DataSetChanged() override { Put("Changed"); }
  void DataSetScrolled(int Distance) override { Put("Scrolled(" + std::to_string(Distance) + ")"); }
  void EditingChanged() override { Put(std::string("Editing(") + (Editing() ? "1" : "0") + ")"); }
  void LayoutChanged() override { Put("Layout"); }
  void RecordChanged(TField* Field) override {
    Put("Record(" + (Field != nullptr ? Field->FieldName().toStdString() : std::string()) + ")");
  }
  void UpdateData() override { Put("UpdateData"); }

 private:
  void Put(const std::string& S) {
    if (!Quiet) FLog.push_back(FPrefix + ":" + S);
  }
  TLog& FLog;
  std::string FPrefix;
};

// Hooks every event of a dataset and its source into one log.
inline void LogEvents(TMemDataSet& Ds, TDataSource& Src, TLog& Log) {
  auto put = [&Log](const char* Name) { return [&Log, Name](TDataSet&) { Log.emplace_back(Name); }; };
  Ds.BeforeOpen = put("BeforeOpen");
  Ds.AfterOpen = put("AfterOpen");
  Ds.BeforeClose = put("BeforeClose");
  Ds.AfterClose = put("AfterClose");
  Ds.BeforeInsert = put("BeforeInsert");
  Ds.AfterInsert = put("AfterInsert");
  Ds.BeforeEdit = put("BeforeEdit");
  Ds.AfterEdit = put("AfterEdit");
  Ds.BeforePost = put("BeforePost");
  Ds.AfterPost = put("AfterPost");
  Ds.BeforeCancel = put("BeforeCancel");
  Ds.AfterCancel = put("AfterCancel");
  Ds.BeforeDelete = put("BeforeDelete");
  Ds.AfterDelete = put("AfterDelete");
  Ds.BeforeScroll = put("BeforeScroll");
  Ds.AfterScroll = put("AfterScroll");
  Ds.BeforeRefresh = put("BeforeRefresh");
  Ds.AfterRefresh = put("AfterRefresh");
  Ds.OnNewRecord = put("OnNewRecord");
  Ds.OnRole = [&Log](const char* Role) { Log.emplace_back(Role); };
  Src.OnStateChange = [&Log, &Src](QObject*) { Log.push_back(std::string("src:State(") + StateName(Src.State()) + ")"); };
  Src.OnDataChange = [&Log](QObject*, TField* F) {
    Log.push_back("src:Data(" + (F != nullptr ? F->FieldName().toStdString() : std::string()) + ")");
  };
  Src.OnUpdateData = [&Log](QObject*) { Log.emplace_back("src:UpdateData"); };
}

// A table Nr (integer), Name (string 20, required), Ort (string 20) with N records.
inline void FillPeople(TMemDataSet& Ds, int N) {
  Ds.AddColumn("Nr", TFieldType::ftInteger);
  Ds.AddColumn("Name", TFieldType::ftString, 20, true);
  Ds.AddColumn("Ort", TFieldType::ftString, 20);
  for (int i = 1; i <= N; ++i)
    Ds.AddRecord({TVariant(i), TVariant(QStringLiteral("Name%1").arg(i)),
                  TVariant(i % 2 == 0 ? QStringLiteral("Bonn") : QStringLiteral("Köln"))});
}

inline QString ErrorText(const std::function<void()>& F) {
  try {
    F();
  } catch (const std::exception& e) {
    return ExceptionMessage(e);
  }
  return QStringLiteral("<no error>");
}

}  // namespace kelvor::platform::testing
