// The record wrapper over the engine's record buffer, as trigger handlers
// get it: bound to the record being written, it shows the new and the old
// values and the BLOBs of the record, a field it changes is written with the
// record, and it is one row that does not move.
#include <gtest/gtest.h>

#include "components/dataset/datasettexts.h"
#include "components/dataset/kelvorrecord.h"
#include "components/engine/enginecallbacks.h"
#include "datasettest.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/hooks.h"

namespace kelvor::components::testing {
namespace kelvorrecord_test {
namespace {

using platform::TDataSetState;

// What a before-update trigger saw of the record, and what it changed.
struct TTriggerProbe {
  TKELVORRecord Record;
  QString NewName, OldName, Note;
  int RecNo = 0, RecordCount = 0;
  int32_t RecordID = 0;
  bool MovedAway = false;
  QString WriteOutsideEdit;
  int Calls = 0;
};

void UpperCaseNames(void* ClientData, uint8_t TriggerType, TInsideEngineSession*, TDataDirectory*,
                    TDataCursor* Cursor, int32_t RecordNumber, uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer) {
  if (TriggerType != ttBeforeUpdate) return;
  auto& probe = *static_cast<TTriggerProbe*>(ClientData);
  ++probe.Calls;
  if (!IsRecordEditing(probe.Record))
    BindRecord(probe.Record, Cursor, RecordNumber, RecordBuffer, const_cast<uint8_t*>(OldRecordBuffer), true);
  platform::TField* name = probe.Record.FieldByName("Name");
  probe.WriteOutsideEdit = ErrorOf([&] { name->SetAsString(QStringLiteral("x")); });
  probe.RecNo = probe.Record.RecNo();
  probe.RecordCount = probe.Record.DataSet().RecordCount();
  probe.RecordID = probe.Record.RecordID();
  probe.Record.DataSet().Next();
  probe.MovedAway = probe.Record.DataSet().Eof();
  BeginRecordEdit(probe.Record);
  probe.NewName = name->AsString();
  probe.OldName = name->OldValue().AsString();
  probe.Note = probe.Record.FieldByName("Notiz")->AsString();
  name->SetAsString(name->AsString().toUpper());
  EndRecordEdit(probe.Record);
}

class TKELVORRecordTest : public TDataSetTest {
 protected:
  void TearDown() override {
    // The instance's own trigger routine back, as the engine instance keeps it.
    Instance().Handle().Hooks().SetTriggerCallback(&Instance(), TriggerCallback);
    TDataSetTest::TearDown();
  }
};

TEST_F(TKELVORRecordTest, ATriggerReadsAndChangesTheRecordBeingWritten) {
  CreateKunden(3);
  TTriggerProbe probe;
  Instance().Handle().Hooks().SetTriggerCallback(&probe, &UpperCaseNames);
  TTableDataSet& kunden = OpenKunden();
  kunden.Last();
  kunden.Edit();
  kunden.FieldByName("Name")->SetAsString(QStringLiteral("Weber"));
  kunden.Post();

  EXPECT_EQ(probe.Calls, 1);
  EXPECT_EQ(probe.NewName, QStringLiteral("Weber"));
  EXPECT_EQ(probe.OldName, QStringLiteral("Kunde 003"));
  EXPECT_EQ(probe.Note, QStringLiteral("Notiz 3"));
  EXPECT_EQ(probe.RecordCount, 1);
  EXPECT_EQ(probe.RecordID, 3);
  EXPECT_EQ(probe.RecNo, kunden.Handle()->PhysicalRecordNumber());
  EXPECT_TRUE(probe.MovedAway);
  EXPECT_TRUE(probe.WriteOutsideEdit.endsWith(QString::fromUtf8(SNotEditingTable)))
      << probe.WriteOutsideEdit.toStdString();
  EXPECT_EQ(probe.Record.FieldCount(), kunden.FieldCount());
  EXPECT_EQ(probe.Record.RecordSize(), kunden.Handle()->PhysicalRecordSize());
  // The handler's change went into the record written.
  EXPECT_EQ(StoredName(3), "WEBER");
  kunden.Refresh();
  EXPECT_EQ(kunden.FieldByName("Name")->AsString(), QStringLiteral("WEBER"));

  // The next record binds the same wrapper anew.
  kunden.First();
  kunden.Edit();
  kunden.FieldByName("Name")->SetAsString(QStringLiteral("Adler"));
  kunden.Post();
  EXPECT_EQ(probe.Calls, 2);
  EXPECT_EQ(probe.OldName, QStringLiteral("Kunde 001"));
  EXPECT_TRUE(probe.Note.isEmpty());
  EXPECT_EQ(StoredName(1), "ADLER");
  EXPECT_FALSE(IsRecordEditing(probe.Record));
}

}  // namespace
}  // namespace kelvorrecord_test
}  // namespace kelvor::components::testing
