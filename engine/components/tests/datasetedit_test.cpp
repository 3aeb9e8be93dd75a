// Changing an engine table through the dataset: edits posted and cancelled,
// inserts and appends, deletes, the old record, posts the engine refuses (a
// key violation, a trigger) that leave the dataset editing and the table as
// it was, the error events' fail, abort and retry, field writes in each
// state, and new records copied from the current one.
#include <gtest/gtest.h>

#include "components/dataset/datasettexts.h"
#include "components/engine/enginecallbacks.h"
#include "datasettest.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/hooks.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"

namespace kelvor::components::testing {
namespace datasetedit_test {
namespace {

using platform::TDataAction;
using platform::TDataSetState;

class TDataSetEditTest : public TDataSetTest {
 protected:
  void TearDown() override {
    // The instance's own trigger routine back, as the engine instance keeps it.
    Instance().Handle().Hooks().SetTriggerCallback(&Instance(), TriggerCallback);
    TDataSetTest::TearDown();
  }
};

TEST_F(TDataSetEditTest, EditInsertAppendCancelAndDeleteReachTheTable) {
  CreateKunden(5);
  TTableDataSet& kunden = OpenKunden();

  ASSERT_TRUE(GoToNr(kunden, 3));
  kunden.Edit();
  kunden.FieldByName("Name")->SetAsString(QStringLiteral("Müller"));
  EXPECT_EQ(kunden.FieldByName("Name")->OldValue().AsString(), QStringLiteral("Kunde 003"));
  kunden.Post();
  EXPECT_EQ(StoredName(3), "M\xFCller");
  EXPECT_EQ(kunden.FieldByName("Name")->AsString(), QStringLiteral("Müller"));

  // An edit cancelled leaves the table and the row as they were.
  kunden.Edit();
  kunden.FieldByName("Name")->SetAsString(QStringLiteral("Schulz"));
  kunden.Cancel();
  EXPECT_EQ(kunden.FieldByName("Name")->AsString(), QStringLiteral("Müller"));
  EXPECT_EQ(StoredName(3), "M\xFCller");

  // An insert cancelled writes nothing.
  kunden.Insert();
  kunden.FieldByName("Nr")->SetAsInteger(77);
  kunden.FieldByName("Name")->SetAsString(QStringLiteral("Verworfen"));
  kunden.Cancel();
  EXPECT_EQ(StoredCount(), 5);
  EXPECT_EQ(kunden.FieldByName("Nr")->AsInteger(), 3);

  // Inserted in the middle, appended at the end: both land in index order.
  kunden.Insert();
  kunden.FieldByName("Nr")->SetAsInteger(0);
  kunden.FieldByName("Name")->SetAsString(QStringLiteral("Vorne"));
  kunden.FieldByName("Code")->SetAsInteger(2000);
  kunden.Post();
  EXPECT_EQ(kunden.FieldByName("Nr")->AsInteger(), 0);
  kunden.Append();
  kunden.FieldByName("Nr")->SetAsInteger(9);
  kunden.FieldByName("Name")->SetAsString(QStringLiteral("Hinten"));
  kunden.FieldByName("Code")->SetAsInteger(2001);
  kunden.Post();
  EXPECT_EQ(kunden.FieldByName("Nr")->AsInteger(), 9);
  EXPECT_EQ(NumbersForward(kunden), (std::vector<int>{0, 1, 2, 3, 4, 5, 9}));
  EXPECT_EQ(kunden.RecordCount(), 7);
  EXPECT_EQ(StoredName(9), "Hinten");

  // A delete: the row goes, the dataset stands on the one after it, and the
  // old record is the one deleted.
  ASSERT_TRUE(GoToNr(kunden, 4));
  kunden.Delete();
  EXPECT_EQ(kunden.FieldByName("Nr")->AsInteger(), 5);
  EXPECT_EQ(kunden.FieldByName("Nr")->OldValue().AsInteger(), 4);
  EXPECT_EQ(StoredName(4), "");
  EXPECT_EQ(NumbersForward(kunden), (std::vector<int>{0, 1, 2, 3, 5, 9}));
}

TEST_F(TDataSetEditTest, AKeyViolationLeavesTheEditAndTheTable) {
  CreateKunden(4);
  TTableDataSet& kunden = OpenKunden();
  ASSERT_TRUE(GoToNr(kunden, 2));
  kunden.Edit();
  kunden.FieldByName("Name")->SetAsString(QStringLiteral("Doppelt"));
  kunden.FieldByName("Code")->SetAsInteger(1004);  // customer 4's code
  EXPECT_EQ(EngineErrorOf([&] { kunden.Post(); }), KELVOR_KEYVIOL);
  EXPECT_EQ(kunden.State(), TDataSetState::dsEdit);
  EXPECT_EQ(kunden.FieldByName("Name")->AsString(), QStringLiteral("Doppelt"));
  EXPECT_EQ(StoredName(2), "Kunde 002");
  // Mended, the same edit posts.
  kunden.FieldByName("Code")->SetAsInteger(1099);
  kunden.Post();
  EXPECT_EQ(StoredName(2), "Doppelt");

  // An insert that repeats a key stays an insert and adds nothing.
  kunden.Append();
  kunden.FieldByName("Nr")->SetAsInteger(1);
  kunden.FieldByName("Name")->SetAsString(QStringLiteral("Nochmal"));
  kunden.FieldByName("Code")->SetAsInteger(5000);
  EXPECT_EQ(EngineErrorOf([&] { kunden.Post(); }), KELVOR_KEYVIOL);
  EXPECT_EQ(kunden.State(), TDataSetState::dsInsert);
  EXPECT_EQ(StoredCount(), 4);
  kunden.FieldByName("Nr")->SetAsInteger(10);
  kunden.Post();
  EXPECT_EQ(StoredName(10), "Nochmal");
  EXPECT_EQ(StoredCount(), 5);
}

// Refuses a record whose name is "Verboten" before it is written.
void RefuseForbiddenNames(void*, uint8_t TriggerType, TInsideEngineSession*, TDataDirectory*, TDataCursor* Cursor,
                          int32_t, uint8_t* RecordBuffer, const uint8_t*) {
  if (TriggerType != ttBeforeUpdate && TriggerType != ttBeforeInsert) return;
  const TFieldDefinition& name = Cursor->GetPhysicalFieldDefinitionByName("Name");
  char value[41] = {};
  bool blank = true;
  Cursor->GetPhysicalField(name.FieldNum, RecordBuffer, value, blank);
  if (std::string_view(value) == "Verboten")
    Cursor->DataDirectory().DataEngine().RaiseError(KELVOR_MINVALERR, TErrorContext().WithField("Name"));
}

TEST_F(TDataSetEditTest, ATriggerRefusingThePostLeavesTheEditAndTheTable) {
  CreateKunden(3);
  Instance().Handle().Hooks().SetTriggerCallback(nullptr, &RefuseForbiddenNames);
  TTableDataSet& kunden = OpenKunden();
  ASSERT_TRUE(GoToNr(kunden, 2));
  kunden.Edit();
  kunden.FieldByName("Name")->SetAsString(QStringLiteral("Verboten"));
  EXPECT_EQ(EngineErrorOf([&] { kunden.Post(); }), KELVOR_MINVALERR);
  EXPECT_EQ(kunden.State(), TDataSetState::dsEdit);
  EXPECT_EQ(StoredName(2), "Kunde 002");
  kunden.FieldByName("Name")->SetAsString(QStringLiteral("Erlaubt"));
  kunden.Post();
  EXPECT_EQ(StoredName(2), "Erlaubt");
  EXPECT_EQ(kunden.State(), TDataSetState::dsBrowse);
}

TEST_F(TDataSetEditTest, PostErrorEventFailsAbortsOrRetries) {
  CreateKunden(3);
  TTableDataSet& kunden = OpenKunden();
  ASSERT_TRUE(GoToNr(kunden, 1));
  int calls = 0;
  TDataAction answer = TDataAction::daFail;
  kunden.OnPostError = [&](platform::TDataSet& DataSet, platform::EDatabaseError& E, TDataAction& Action) {
    ++calls;
    EXPECT_NE(dynamic_cast<EKELVOREngineError*>(&E), nullptr);
    Action = answer;
    // A retry after the handler mended the value.
    if (answer == TDataAction::daRetry) DataSet.FieldByName("Code")->SetAsInteger(1100);
  };
  kunden.Edit();
  kunden.FieldByName("Code")->SetAsInteger(1003);
  EXPECT_EQ(EngineErrorOf([&] { kunden.Post(); }), KELVOR_KEYVIOL);
  answer = TDataAction::daAbort;
  EXPECT_THROW(kunden.Post(), platform::EAbort);
  EXPECT_EQ(kunden.State(), TDataSetState::dsEdit);
  EXPECT_EQ(calls, 2);
  answer = TDataAction::daRetry;
  kunden.Post();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(kunden.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Select("SELECT Code FROM Kunden WHERE Nr = 1")[0][0], "1100");
}

TEST_F(TDataSetEditTest, FieldWritesFollowTheState) {
  CreateKunden(2);
  TTableDataSet& kunden = OpenKunden();
  const QString notEditing = QString::fromUtf8(SNotEditingTable);
  EXPECT_TRUE(ErrorOf([&] { kunden.FieldByName("Name")->SetAsString(QStringLiteral("x")); }).endsWith(notEditing));

  kunden.FieldByName("Ort")->SetReadOnly(true);
  kunden.Edit();
  EXPECT_EQ(ErrorOf([&] { kunden.FieldByName("Ort")->SetAsString(QStringLiteral("x")); }),
            QStringLiteral("Field 'Ort' cannot be modified"));
  // Old values are what the edit began with; they cannot be written.
  EXPECT_EQ(ErrorOf([&] { kunden.SetStateFieldValue(TDataSetState::dsOldValue, kunden.FieldByName("Name"),
                                                     platform::TVariant(QStringLiteral("alt"))); }),
            QStringLiteral("Field 'Name' cannot be modified"));
  // A required field left empty is the base's error, before the engine.
  kunden.FieldByName("Name")->Clear();
  EXPECT_EQ(ErrorOf([&] { kunden.Post(); }), platform::FormatText(QString::fromUtf8(platform::SFieldRequired),
                                                                  {QStringLiteral("Name")}));
  kunden.Cancel();

  // A key holds only the fields of the active index (here Nr).
  kunden.SetKeyBuffer(kiLookup, true);
  EXPECT_EQ(kunden.State(), TDataSetState::dsSetKey);
  kunden.FieldByName("Nr")->SetAsInteger(2);
  EXPECT_EQ(ErrorOf([&] { kunden.FieldByName("Name")->SetAsString(QStringLiteral("x")); }),
            QStringLiteral("Field 'Name' is not in the current index"));
  kunden.Post();
  EXPECT_EQ(kunden.State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(kunden.KeyBuffer(kiLookup)->Modified);
  // A cancelled key edit brings the key back as it was.
  kunden.SetKeyBuffer(kiLookup, false);
  kunden.FieldByName("Nr")->SetAsInteger(7);
  kunden.Cancel();
  kunden.SetKeyBuffer(kiLookup, false);
  EXPECT_EQ(kunden.FieldByName("Nr")->AsInteger(), 2);
  // Closing ends the key edit.
  kunden.Close();
  EXPECT_EQ(kunden.State(), TDataSetState::dsInactive);
}

TEST_F(TDataSetEditTest, EditWithoutARecordAndAReadOnlyCursor) {
  CreateKunden(1);
  TTableDataSet& kunden = NewDataSet();
  kunden.ReadOnly = true;
  kunden.Open();
  EXPECT_FALSE(kunden.CanModify());
  EXPECT_EQ(ErrorOf([&] { kunden.Edit(); }), QString::fromUtf8(platform::SDataSetReadOnly));
  kunden.Close();
  kunden.ReadOnly = false;
  kunden.Open();
  // The record went behind the dataset's back: there is none to edit.
  Run("DELETE FROM Kunden");
  EXPECT_EQ(EngineErrorOf([&] { kunden.Edit(); }), KELVOR_NOCURRREC);
  EXPECT_EQ(kunden.State(), TDataSetState::dsBrowse);
}

TEST_F(TDataSetEditTest, CopyOnAppendStartsFromTheCurrentRecord) {
  CreateKunden(3);
  TTableDataSet& kunden = OpenKunden();
  kunden.SetCopyOnAppend(true);
  ASSERT_TRUE(GoToNr(kunden, 3));
  kunden.Insert();
  EXPECT_EQ(kunden.FieldByName("Name")->AsString(), QStringLiteral("Kunde 003"));
  EXPECT_EQ(kunden.FieldByName("Notiz")->AsString(), QStringLiteral("Notiz 3"));
  kunden.FieldByName("Nr")->SetAsInteger(30);
  kunden.FieldByName("Code")->SetAsInteger(1030);
  kunden.Post();
  EXPECT_EQ(Select("SELECT Name, Notiz FROM Kunden WHERE Nr = 30"), (std::vector<TRow>{{"Kunde 003", "Notiz 3"}}));
  // The copied note is a value of its own.
  EXPECT_EQ(Select("SELECT Notiz FROM Kunden WHERE Nr = 3"), (std::vector<TRow>{{"Notiz 3"}}));
  kunden.SetCopyOnAppend(false);
  kunden.Append();
  EXPECT_TRUE(kunden.FieldByName("Name")->IsNull());
  kunden.Cancel();
}

// An append that is cancelled, or whose post a before-post handler refuses,
// leaves the dataset on the last record, the rows of a grid filled up to
// it, and the events in their order; one posted stands on the new record.
TEST_F(TDataSetEditTest, AnAppendCancelledRefusedOrPostedStandsWhereTheEndIs) {
  CreateKunden(6);
  struct TCase {
    int Rows;
    bool Refuse, Post;
    int Nr, GridRow;
  };
  for (const TCase& c : {TCase{1, false, false, 6, 0}, TCase{4, false, false, 6, 3}, TCase{1, true, false, 6, 0},
                         TCase{4, true, false, 6, 3}, TCase{1, false, true, 7, 0}, TCase{4, false, true, 7, 3},
                         TCase{10, false, false, 6, 5}}) {
    SCOPED_TRACE(::testing::Message() << "rows " << c.Rows << (c.Refuse ? " refused" : "") << (c.Post ? " posted" : ""));
    TTableDataSet& kunden = NewDataSet();
    platform::TDataSource source(nullptr);
    source.SetDataSet(&kunden);
    TGridLink grid(source, c.Rows);
    kunden.Open();
    ASSERT_TRUE(GoToNr(kunden, 2));
    std::vector<std::string> events;
    const auto note = [&](const char* Name) { return [&events, Name](platform::TDataSet&) { events.push_back(Name); }; };
    kunden.AfterInsert = note("AfterInsert");
    kunden.BeforePost = [&](platform::TDataSet&) {
      events.push_back("BeforePost");
      if (c.Refuse) platform::Abort();
    };
    kunden.AfterPost = note("AfterPost");
    kunden.BeforeCancel = note("BeforeCancel");
    kunden.AfterCancel = note("AfterCancel");
    kunden.AfterScroll = note("AfterScroll");
    kunden.Append();
    kunden.FieldByName("Nr")->SetAsInteger(7);
    kunden.FieldByName("Name")->SetAsString(QStringLiteral("Neu"));
    kunden.FieldByName("Code")->SetAsInteger(1007);
    if (c.Refuse) {
      EXPECT_THROW(kunden.Post(), platform::EAbort);
    }
    if (c.Post) kunden.Post();
    else kunden.Cancel();
    EXPECT_EQ(kunden.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(kunden.FieldByName("Nr")->AsInteger(), c.Nr);
    EXPECT_EQ(grid.ActiveRecord(), c.GridRow);
    EXPECT_FALSE(kunden.Eof());
    std::vector<std::string> expected{"AfterInsert", "AfterScroll"};
    if (c.Refuse) expected.push_back("BeforePost");
    if (c.Post) expected.insert(expected.end(), {"BeforePost", "AfterPost"});
    else expected.insert(expected.end(), {"BeforeCancel", "AfterCancel"});
    EXPECT_EQ(events, expected);
    // The walk backward from here reads the table's rows, the new one only when posted.
    std::vector<int> backward;
    for (; !kunden.Bof(); kunden.Prior()) backward.push_back(kunden.FieldByName("Nr")->AsInteger());
    EXPECT_EQ(backward.front(), c.Nr);
    EXPECT_EQ(backward.size(), static_cast<size_t>(c.Nr));
    EXPECT_EQ(StoredCount(), c.Nr);
    if (c.Post) Run("DELETE FROM Kunden WHERE Nr = 7");
    kunden.Close();
  }
}

// A cancelled append goes back to the end of the table as it is then: a
// record written meanwhile through another statement of the same database
// comes into view; with nothing written the cursor is at the end already.
TEST_F(TDataSetEditTest, AnAppendCancelledShowsARecordWrittenMeanwhile) {
  CreateKunden(6);
  for (const bool written : {false, true}) {
    SCOPED_TRACE(written ? "written meanwhile" : "nothing written");
    TTableDataSet& kunden = OpenKunden();
    platform::TDataSource source(nullptr);
    source.SetDataSet(&kunden);
    TGridLink grid(source, 4);
    kunden.Append();
    kunden.FieldByName("Nr")->SetAsInteger(7);
    if (written) Run("INSERT INTO Kunden (Nr, Name, Code) VALUES (8, 'Anderer', 1008)");
    kunden.Cancel();
    const int last = written ? 8 : 6;
    EXPECT_EQ(kunden.FieldByName("Nr")->AsInteger(), last);
    EXPECT_EQ(grid.ActiveRecord(), 3);
    kunden.Next();
    EXPECT_TRUE(kunden.Eof());
    std::vector<int> expected = {1, 2, 3, 4, 5, 6};
    if (written) expected.push_back(8);
    EXPECT_EQ(NumbersForward(kunden), expected);
    if (written) Run("DELETE FROM Kunden WHERE Nr = 8");
    kunden.Close();
  }
}

}  // namespace
}  // namespace datasetedit_test
}  // namespace kelvor::components::testing
