// Records what a dataset, a data source and a data link are told, in order,
// as short texts ("BeforePost", "link:Scrolled(1)", "src:State(Edit)"), so a
// test compares a whole event sequence with the one expected.
#pragma once

#include <string>
#include <vector>

#include "platform/data/tests/memdataset.h"

namespace kelvor::platform::testing {

inline const char* StateName(TDataSetState s) {
  static const char* const names[] = {"Inactive", "Browse",   "Edit",     "Insert",    "SetKey",
                                      "CalcFields", "Filter", "NewValue", "OldValue",  "CurValue",
                                      "BlockRead", "InternalCalc", "Opening"};
  return names[static_cast<int>(s)];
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
  void Put(const std::string& s) {
    if (!Quiet) FLog.push_back(FPrefix + ":" + s);
  }
  TLog& FLog;
  std::string FPrefix;
};

// Hooks every event of a dataset and its source into one log.
inline void LogEvents(TMemDataSet& ds, TDataSource& src, TLog& log) {
  auto put = [&log](const char* name) { return [&log, name](TDataSet&) { log.emplace_back(name); }; };
  ds.BeforeOpen = put("BeforeOpen");
  ds.AfterOpen = put("AfterOpen");
  ds.BeforeClose = put("BeforeClose");
  ds.AfterClose = put("AfterClose");
  ds.BeforeInsert = put("BeforeInsert");
  ds.AfterInsert = put("AfterInsert");
  ds.BeforeEdit = put("BeforeEdit");
  ds.AfterEdit = put("AfterEdit");
  ds.BeforePost = put("BeforePost");
  ds.AfterPost = put("AfterPost");
  ds.BeforeCancel = put("BeforeCancel");
  ds.AfterCancel = put("AfterCancel");
  ds.BeforeDelete = put("BeforeDelete");
  ds.AfterDelete = put("AfterDelete");
  ds.BeforeScroll = put("BeforeScroll");
  ds.AfterScroll = put("AfterScroll");
  ds.BeforeRefresh = put("BeforeRefresh");
  ds.AfterRefresh = put("AfterRefresh");
  ds.OnNewRecord = put("OnNewRecord");
  ds.OnRole = [&log](const char* role) { log.emplace_back(role); };
  src.OnStateChange = [&log, &src](QObject*) { log.push_back(std::string("src:State(") + StateName(src.State()) + ")"); };
  src.OnDataChange = [&log](QObject*, TField* f) {
    log.push_back("src:Data(" + (f != nullptr ? f->FieldName().toStdString() : std::string()) + ")");
  };
  src.OnUpdateData = [&log](QObject*) { log.emplace_back("src:UpdateData"); };
}

// A table Nr (integer), Name (string 20, required), Ort (string 20) with n records.
inline void FillPeople(TMemDataSet& ds, int n) {
  ds.AddColumn("Nr", TFieldType::ftInteger);
  ds.AddColumn("Name", TFieldType::ftString, 20, true);
  ds.AddColumn("Ort", TFieldType::ftString, 20);
  for (int i = 1; i <= n; ++i)
    ds.AddRecord({TVariant(i), TVariant(QStringLiteral("Name%1").arg(i)),
                  TVariant(i % 2 == 0 ? QStringLiteral("Bonn") : QStringLiteral("Köln"))});
}

inline QString ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return ExceptionMessage(e);
  }
  return QStringLiteral("<no error>");
}

}  // namespace kelvor::platform::testing
