// The order of everything a dataset does and tells around each operation:
// its Before/After and scroll events, the steps it asks of the concrete
// dataset, and the notices to its data source and links. The component
// layer and the program hang their logic on exactly these sequences.
#include <gtest/gtest.h>

#include "platform/data/tests/eventlog.h"

namespace kelvor::platform::testing {
namespace dataset_events_test {
namespace {

// Runs each operation on a small dataset and compares everything it sets off with an expected
// sequence. The memory dataset feeds a data source and that feeds a logging link, and all of them
// write into one log, where the prefixes src: and link: mark the notices among the dataset's own
// events and steps. Run empties the log before it calls the operation, so what was done outside it
// does not show in the next comparison. A test that assigns its own handler to an event replaces
// the logging one, and that event is then missing unless the handler logs it itself.
class DataSetEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dataset stays closed here; each test opens it itself, since opening is one of the
    // sequences compared.
    FillPeople(ds, 3);
    src.SetDataSet(&ds);
    link.SetDataSource(&src);
    LogEvents(ds, src, log);
  }
  TLog Run(const std::function<void()>& F) {
    log.clear();
    F();
    return log;
  }

  TLog log;  // first: the others write into it until they are gone
  TMemDataSet ds;
  TDataSource src{nullptr};
  TLogLink link{log};
};

TEST_F(DataSetEvents, OpenAndClose) {
  EXPECT_EQ(Run([&] { ds.Open(); }),
            (TLog{"BeforeOpen", "InternalOpen", "link:Active(1)", "src:State(Browse)", "AfterOpen", "AfterScroll"}));
  // The mirror image of opening: there the notices follow InternalOpen, here they come before
  // InternalClose, so the link hears of both changes while the dataset is open internally.
  EXPECT_EQ(Run([&] { ds.Close(); }),
            (TLog{"BeforeClose", "link:Active(0)", "src:State(Inactive)", "InternalClose", "AfterClose"}));
  // An empty dataset opens without a scroll.
  ds.Rows().clear();
  EXPECT_EQ(Run([&] { ds.Open(); }),
            (TLog{"BeforeOpen", "InternalOpen", "link:Active(1)", "src:State(Browse)", "AfterOpen"}));
}

TEST_F(DataSetEvents, Navigation) {
  ds.Open();
  // A one-row link sees the window move by one record.
  EXPECT_EQ(Run([&] { ds.Next(); }), (TLog{"link:CheckBrowseMode", "BeforeScroll", "link:Scrolled(1)", "src:Data()", "AfterScroll"}));
  // From record 2 the last is only one step away, yet Last reports Changed and not Scrolled, as
  // First does below.
  EXPECT_EQ(Run([&] { ds.Last(); }), (TLog{"link:CheckBrowseMode", "BeforeScroll", "link:Changed", "src:Data()", "AfterScroll"}));
  // At the end: the scroll is announced, nothing moves, no after-scroll.
  EXPECT_EQ(Run([&] { ds.Next(); }), (TLog{"link:CheckBrowseMode", "BeforeScroll"}));
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(Run([&] { ds.First(); }), (TLog{"link:CheckBrowseMode", "BeforeScroll", "link:Changed", "src:Data()", "AfterScroll"}));
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(Run([&] { ds.Prior(); }), (TLog{"link:CheckBrowseMode", "BeforeScroll"}));
  // A refresh reports changed data but no scroll events.
  EXPECT_EQ(Run([&] { ds.Refresh(); }),
            (TLog{"link:CheckBrowseMode", "BeforeRefresh", "InternalRefresh", "link:Changed", "src:Data()", "AfterRefresh"}));
}

TEST_F(DataSetEvents, EditAndPost) {
  ds.Open();
  // A record notice without a field name concerns the whole record; the assignment below names its
  // field.
  EXPECT_EQ(Run([&] { ds.Edit(); }), (TLog{"link:CheckBrowseMode", "BeforeEdit", "InternalEdit", "link:Editing(1)",
                                           "src:State(Edit)", "link:Record()", "src:Data()", "AfterEdit"}));
  EXPECT_EQ(Run([&] { ds.FieldByName("Ort")->SetAsString(QStringLiteral("Bonn")); }),
            (TLog{"link:Record(Ort)", "src:Data(Ort)"}));
  EXPECT_TRUE(ds.Modified());
  // UpdateData goes out before anything is checked or written, so that controls can still hand in
  // what was typed into them.
  EXPECT_EQ(Run([&] { ds.Post(); }),
            (TLog{"link:UpdateData", "src:UpdateData", "link:CheckBrowseMode", "BeforePost", "InternalPost",
                  "link:Editing(0)", "src:State(Browse)", "link:Changed", "src:Data()", "AfterPost"}));
  // Looks at the stored bytes instead of the field; in this row layout the text begins one byte
  // after the column's offset.
  EXPECT_EQ(ds.Rows()[0].Data.mid(ds.Columns()[2].Offset + 1, 4), QByteArray("Bonn"));
}

TEST_F(DataSetEvents, EditAndCancel) {
  ds.Open();
  ds.Edit();
  ds.FieldByName("Ort")->SetAsString(QStringLiteral("Ulm"));
  // Unlike Post, Cancel does not ask for UpdateData, since pending input is dropped anyway.
  EXPECT_EQ(Run([&] { ds.Cancel(); }), (TLog{"link:CheckBrowseMode", "BeforeCancel", "InternalCancel", "link:Editing(0)",
                                             "src:State(Browse)", "link:Changed", "src:Data()", "AfterCancel"}));
  // The edit never reached the stored row, so its old value shows again.
  EXPECT_EQ(ds.FieldByName("Ort")->AsString(), QString::fromUtf8("Köln"));
}

TEST_F(DataSetEvents, InsertAndAppend) {
  ds.Open();
  ds.Next();
  // OnNewRecord comes when the dataset is already in insert state but before the links hear of the
  // change, so values it fills in are there when they read the record.
  EXPECT_EQ(Run([&] { ds.Insert(); }),
            (TLog{"link:CheckBrowseMode", "BeforeInsert", "BeforeScroll", "InternalInsert", "link:Editing(1)",
                  "src:State(Insert)", "OnNewRecord", "link:Changed", "src:Data()", "AfterInsert", "AfterScroll"}));
  // Name is a required field; without it the Post below would fail.
  ds.FieldByName("Name")->SetAsString(QStringLiteral("Neu"));
  ds.Post();
  // Inserted before the record that was current.
  ASSERT_EQ(ds.Rows().size(), 4u);
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), QStringLiteral("Neu"));
  EXPECT_EQ(ds.RecNo(), 2);
  // The same sequence as for Insert except for InternalInsert, which an append does not call.
  EXPECT_EQ(Run([&] { ds.Append(); }),
            (TLog{"link:CheckBrowseMode", "BeforeInsert", "BeforeScroll", "link:Editing(1)", "src:State(Insert)",
                  "OnNewRecord", "link:Changed", "src:Data()", "AfterInsert", "AfterScroll"}));
  EXPECT_EQ(Run([&] { ds.Cancel(); }), (TLog{"link:CheckBrowseMode", "BeforeCancel", "InternalCancel", "link:Editing(0)",
                                             "src:State(Browse)", "link:Changed", "src:Data()", "AfterCancel"}));
  EXPECT_EQ(ds.Rows().size(), 4u);
  EXPECT_EQ(ds.RecNo(), 4);  // back on the last record
}

TEST_F(DataSetEvents, Delete) {
  ds.Open();
  ds.Next();
  EXPECT_EQ(Run([&] { ds.Delete(); }),
            (TLog{"link:CheckBrowseMode", "BeforeDelete", "BeforeScroll", "InternalDelete", "link:Changed", "src:Data()",
                  "AfterDelete", "AfterScroll"}));
  // The following record has moved into the place of the deleted one.
  EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), 3);
  // Deleting while inserting only cancels the insert.
  ds.Insert();
  // The sequence is that of Cancel, without BeforeDelete or InternalDelete, and the two rows left
  // by the first deletion stay.
  EXPECT_EQ(Run([&] { ds.Delete(); }), (TLog{"link:CheckBrowseMode", "BeforeCancel", "InternalCancel", "link:Editing(0)",
                                             "src:State(Browse)", "link:Changed", "src:Data()", "AfterCancel"}));
  EXPECT_EQ(ds.Rows().size(), 2u);
}

TEST_F(DataSetEvents, ScrollingWhileEditingPostsOrCancelsFirst) {
  ds.Open();
  ds.Edit();
  ds.FieldByName("Ort")->SetAsString(QStringLiteral("Ulm"));
  // UpdateData appears twice: the first pair collects pending input, after which it can be decided
  // whether there is something to post, and the second belongs to Post itself. The scroll starts
  // only after AfterPost.
  EXPECT_EQ(Run([&] { ds.Next(); }),
            (TLog{"link:CheckBrowseMode", "link:UpdateData", "src:UpdateData", "link:UpdateData", "src:UpdateData",
                  "link:CheckBrowseMode", "BeforePost", "InternalPost", "link:Editing(0)", "src:State(Browse)",
                  "link:Changed", "src:Data()", "AfterPost", "BeforeScroll", "link:Scrolled(1)", "src:Data()",
                  "AfterScroll"}));
  ds.Edit();
  // Nothing was changed this time, so the edit is cancelled, not posted, and UpdateData is asked
  // for only once.
  EXPECT_EQ(Run([&] { ds.Prior(); }),
            (TLog{"link:CheckBrowseMode", "link:UpdateData", "src:UpdateData", "link:CheckBrowseMode", "BeforeCancel",
                  "InternalCancel", "link:Editing(0)", "src:State(Browse)", "link:Changed", "src:Data()",
                  "AfterCancel", "BeforeScroll", "link:Scrolled(-1)", "src:Data()", "AfterScroll"}));
  EXPECT_EQ(ds.FieldByName("Ort")->AsString(), QStringLiteral("Ulm"));
}

TEST_F(DataSetEvents, EditErrorsFailAbortOrRetry) {
  ds.Open();
  int failures = 0;
  ds.OnInternalEdit = [&] {
    // With failures at 2 the calls see 2, 1 and 0, so two fail and the third passes. The counter
    // then stands at -1, which is why it is set anew for each part.
    if (failures-- > 0) DatabaseError(QStringLiteral("Datensatz gesperrt"));
  };
  std::vector<TDataAction> answers;
  ds.OnEditError = [&](TDataSet&, EDatabaseError& E, TDataAction& Action) {
    log.push_back("OnEditError:" + E.Message().toStdString());
    EXPECT_EQ(Action, TDataAction::daFail);  // every call starts at fail
    // Used up from the front, one answer for each failure. There must be at least as many answers
    // as failures, because front on an empty vector is undefined.
    Action = answers.front();
    answers.erase(answers.begin());
  };
  // Two failures answered with retry, then the edit succeeds.
  failures = 2;
  answers = {TDataAction::daRetry, TDataAction::daRetry};
  // A retry repeats InternalEdit alone; BeforeEdit is not sent again, and the state changes only
  // after the success.
  EXPECT_EQ(Run([&] { ds.Edit(); }),
            (TLog{"link:CheckBrowseMode", "BeforeEdit", "InternalEdit", "OnEditError:Datensatz gesperrt", "InternalEdit",
                  "OnEditError:Datensatz gesperrt", "InternalEdit", "link:Editing(1)", "src:State(Edit)",
                  "link:Record()", "src:Data()", "AfterEdit"}));
  ds.Cancel();
  // Abort ends silently in browse state.
  failures = 1;
  answers = {TDataAction::daAbort};
  log.clear();
  // The caller gets EAbort in place of the database error, so code after the Edit does not run as
  // if it had worked.
  EXPECT_THROW(ds.Edit(), EAbort);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  // Fail raises the error itself.
  failures = 1;
  answers = {TDataAction::daFail};
  EXPECT_EQ(ErrorText([&] { ds.Edit(); }), QStringLiteral("Datensatz gesperrt"));
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

TEST_F(DataSetEvents, PostAndDeleteErrorsGoToTheirEvents) {
  ds.Open();
  int postFailures = 1;
  ds.OnInternalPost = [&] {
    // Fails on the first call only; since the handler below always answers retry, a lasting
    // failure would never end.
    if (postFailures-- > 0) DatabaseError(QStringLiteral("Schlüsselverletzung"));
  };
  ds.OnPostError = [&](TDataSet&, EDatabaseError&, TDataAction& Action) {
    log.emplace_back("OnPostError");
    Action = TDataAction::daRetry;
  };
  ds.Edit();
  ds.FieldByName("Ort")->SetAsString(QStringLiteral("Ulm"));
  // As with Edit, the retry covers InternalPost alone: controls are not asked for their data again
  // and BeforePost is sent once.
  EXPECT_EQ(Run([&] { ds.Post(); }),
            (TLog{"link:UpdateData", "src:UpdateData", "link:CheckBrowseMode", "BeforePost", "InternalPost",
                  "OnPostError", "InternalPost", "link:Editing(0)", "src:State(Browse)", "link:Changed", "src:Data()",
                  "AfterPost"}));
  ds.OnInternalDelete = [] { DatabaseError(QStringLiteral("gesperrt")); };
  ds.OnDeleteError = [&](TDataSet&, EDatabaseError&, TDataAction& Action) { Action = TDataAction::daAbort; };
  // The handler's abort turns the error into EAbort, and the row is still there.
  EXPECT_THROW(ds.Delete(), EAbort);
  EXPECT_EQ(ds.Rows().size(), 3u);
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

TEST_F(DataSetEvents, AFailedPostLeavesTheEditOpen) {
  ds.Open();
  ds.Append();
  // The required Name is missing.
  EXPECT_EQ(ErrorText([&] { ds.Post(); }), QStringLiteral("Feld 'Name' muss einen Wert haben"));
  // The dataset stays in insert state, so the missing value can be supplied and the Post repeated.
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  // A before-post handler refuses silently; nothing is written.
  ds.BeforePost = [](TDataSet&) { Abort(); };
  // With Name filled in, the check for required fields can no longer be what stops the Post.
  ds.FieldByName("Name")->SetAsString(QStringLiteral("X"));
  log.clear();
  EXPECT_THROW(ds.Post(), EAbort);
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  EXPECT_EQ(std::count(log.begin(), log.end(), "InternalPost"), 0);
  ds.Cancel();
  EXPECT_EQ(ds.Rows().size(), 3u);
}

TEST_F(DataSetEvents, ANewRecordHandlerThatFailsLeavesNoRecord) {
  ds.Open();
  // The handler runs when the state is already insert, so a failure in it has to be undone by
  // Append: back to browse state, with the three records as before.
  ds.OnNewRecord = [](TDataSet&) { DatabaseError(QStringLiteral("nicht erlaubt")); };
  EXPECT_EQ(ErrorText([&] { ds.Append(); }), QStringLiteral("nicht erlaubt"));
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_FALSE(ds.IsEmpty());
}

TEST_F(DataSetEvents, DisabledControlsHearOneChangeAfterwards) {
  ds.Open();
  // The dataset's own events go on while controls are disabled; only the notices to link and
  // source are held back and merged. The edit was cancelled in between, so no change of state is
  // left to tell.
  EXPECT_EQ(Run([&] {
              ds.DisableControls();
              ds.Next();
              ds.Next();
              ds.Edit();
              ds.Cancel();
              ds.EnableControls();
            }),
            (TLog{"BeforeScroll", "AfterScroll", "BeforeScroll", "AfterScroll", "BeforeEdit", "InternalEdit",
                  "AfterEdit", "BeforeCancel", "InternalCancel", "AfterCancel", "link:Changed", "src:Data()"}));
  // A state change while disabled is told when they are enabled again.
  EXPECT_EQ(Run([&] {
              ds.DisableControls();
              // Still open when the controls are enabled, so the change of state is told first and
              // the general change after it.
              ds.Edit();
              ds.EnableControls();
            }),
            (TLog{"BeforeEdit", "InternalEdit", "AfterEdit", "link:Editing(1)", "src:State(Edit)", "link:Changed",
                  "src:Data()"}));
}

TEST_F(DataSetEvents, AKeyIsEditedApartFromTheRecords) {
  // Room for all three records, so the last one stands at row 2 and the drop to a single row
  // during the key edit can be seen.
  link.SetBufferCount(3);
  ds.Open();
  ds.Last();
  ASSERT_EQ(link.ActiveRecord(), 2);
  // To the link a key edit looks like any other edit, but BeforeEdit, InternalEdit and AfterEdit
  // are not called.
  EXPECT_EQ(Run([&] { ds.SetKey(); }), (TLog{"link:CheckBrowseMode", "link:Editing(1)", "src:State(SetKey)",
                                             "link:Changed", "src:Data()"}));
  // The links see the key as their one row; only index fields take values.
  EXPECT_EQ(link.RecordCount(), 1);
  EXPECT_EQ(link.ActiveRecord(), 0);
  // The key starts out empty and is not filled from the current record, the last one.
  EXPECT_TRUE(ds.FieldByName("Nr")->IsNull());
  EXPECT_TRUE(ds.FieldByName("Nr")->CanModify());
  EXPECT_FALSE(ds.FieldByName("Name")->CanModify());
  EXPECT_EQ(Run([&] { ds.FieldByName("Nr")->SetAsInteger(2); }), (TLog{"link:Record(Nr)", "src:Data(Nr)"}));
  EXPECT_TRUE(ds.Modified());
  EXPECT_EQ(ErrorText([&] { ds.FieldByName("Name")->SetAsString(QStringLiteral("x")); }),
            QString::fromUtf8("Feld 'Name' kann nicht geändert werden"));
  // A search ends the key edit first, keeping the key; the records were never touched.
  EXPECT_EQ(Run([&] { EXPECT_TRUE(ds.GotoKey()); }),
            (TLog{"link:CheckBrowseMode", "link:UpdateData", "src:UpdateData", "link:CheckBrowseMode", "link:Editing(0)",
                  "src:State(Browse)", "link:Changed", "src:Data()", "BeforeScroll", "link:Changed", "src:Data()",
                  "AfterScroll"}));
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), QStringLiteral("Name2"));
  EXPECT_FALSE(ds.Modified());
  // Cancel brings back the key before the edit; Post keeps the new one.
  ds.First();
  ds.SetKey();
  ds.FieldByName("Nr")->SetAsInteger(9);
  // Brings back the key 2 that the search above used, so GotoKey moves from record 1 to record 2.
  ds.Cancel();
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(ds.GotoKey());
  EXPECT_EQ(ds.RecNo(), 2);
  ds.SetKey();
  ds.FieldByName("Nr")->SetAsInteger(9);
  ds.Post();
  // Post has kept the 9, and none of the three records has that number.
  EXPECT_FALSE(ds.GotoKey());
  EXPECT_EQ(ds.RecNo(), 2);  // a key that is not there leaves the record
}

TEST_F(DataSetEvents, ReadOnlyDataSetsRefuseChanges) {
  ds.ReadOnly = true;
  ds.SetName("tblNur");
  ds.Open();
  // The dataset has a name, so each message begins with it.
  EXPECT_EQ(ErrorText([&] { ds.Edit(); }), QStringLiteral("tblNur: Schreibgeschützte Datenmenge kann nicht geändert werden"));
  EXPECT_EQ(ErrorText([&] { ds.Insert(); }), QStringLiteral("tblNur: Schreibgeschützte Datenmenge kann nicht geändert werden"));
  EXPECT_EQ(ErrorText([&] { ds.Delete(); }), QStringLiteral("tblNur: Schreibgeschützte Datenmenge kann nicht geändert werden"));
  // The field refuses because of the state: the dataset is browsing, as no edit could be started.
  EXPECT_EQ(ErrorText([&] { ds.FieldByName("Nr")->SetAsInteger(1); }),
            QStringLiteral("tblNur: Datenmenge ist nicht im Bearbeitungs- oder Einfügemodus"));
}

TEST_F(DataSetEvents, AFormResourceOpensTheDataSetWhenLoaded) {
  TLog opened;
  {
    // Puts the dataset into the state it has while a form is being read.
    TComponentLoading loading({&ds});
    ds.SetActive(true);  // read from the resource: only kept
    EXPECT_FALSE(ds.Active());
    // Ends the loading, and the kept request to open is carried out.
    loading.Finish();
  }
  EXPECT_TRUE(ds.Active());
  EXPECT_FALSE(ds.IsLoading());
}

}  // namespace
}  // namespace dataset_events_test
}  // namespace kelvor::platform::testing
