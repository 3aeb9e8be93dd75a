// The base beneath the datasets: string lists, collections with update
// counting, components with owners, free notifications and loading, streams,
// and the exceptions with their message formatting and application hook.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "platform/data/core/collection.h"
#include "platform/data/core/component.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/stream.h"
#include "platform/data/core/strings.h"

namespace kelvor::platform {
namespace core_test {
namespace {

// Exercises the base classes with small probe types that note each hook called on them, and
// compares the whole record, so that order and number of calls are fixed. ErrorOf runs a function
// and gives back the message of the expected exception type; a marker text stands for no error,
// and an exception of another type passes through and fails the test. The German messages are
// compared word for word, so a change to one of these texts has to be made here too.
template <class E>
QString ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const E& e) {
    return ExceptionMessage(e);
  }
  return QStringLiteral("<no error>");
}

// --- String lists ---

TEST(StringList, TextNamesAndValues) {
  TStringList list;
  // A CR LF, a lone LF and a lone CR each end a line, which makes four items. Reading the text
  // back writes CR LF after every item, the last included.
  list.SetText(QStringLiteral("a=1\r\nb=2\nc\rd=4"));
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Text(), QStringLiteral("a=1\r\nb=2\r\nc\r\nd=4\r\n"));
  EXPECT_EQ(list.Values(QStringLiteral("B")), QStringLiteral("2"));  // names without letter case
  EXPECT_EQ(list.Names(0), QStringLiteral("a"));
  // A name that is not yet in the list is added as a new item, and the comma and the blank in the
  // value do not split it.
  list.SetValues(QStringLiteral("RessoKat"), QStringLiteral("Raum 1, Haus"));
  EXPECT_EQ(list.Values(QStringLiteral("ressokat")), QStringLiteral("Raum 1, Haus"));
  list.SetValues(QStringLiteral("a"), QString());  // an empty value removes the item
  EXPECT_EQ(list.IndexOfName(QStringLiteral("a")), -1);
  // With a=1 removed the items start with b=2 and c, so c has moved to index 1; it is found
  // without letter case.
  EXPECT_EQ(list.IndexOf(QStringLiteral("C")), 1);
  EXPECT_EQ(ErrorOf<EListError>([&] { list.Get(9); }), QStringLiteral("Listenindex überschreitet das Maximum (9)"));
}

TEST(StringList, SortedListsKeepOrderAndDuplicateRules) {
  TStringList list;
  list.SetSorted(true);
  // Added out of order; the list ends up as aachen, Bonn, Köln.
  for (const char* s : {"Köln", "aachen", "Bonn", "bonn"}) list.Add(QString::fromUtf8(s));
  EXPECT_EQ(list.Count(), 3);  // duplicates ignored, without letter case
  EXPECT_EQ(list[0], QStringLiteral("aachen"));
  EXPECT_EQ(list[2], QString::fromUtf8("Köln"));
  int at = -1;
  // Find hands out the position through its second argument; the -1 set before shows that it
  // really was written.
  EXPECT_TRUE(list.Find(QStringLiteral("BONN"), at));
  EXPECT_EQ(at, 1);
  // A sorted list chooses the positions itself, so inserting at a given index is refused whatever
  // the text.
  EXPECT_EQ(ErrorOf<EListError>([&] { list.Insert(0, QStringLiteral("x")); }),
            QStringLiteral("Operation bei sortierten Stringlisten nicht erlaubt"));
  list.SetDuplicates(TDuplicates::dupError);
  // Without letter case Aachen equals the stored aachen. Once case counts, the same text is a new
  // item and the count goes from 3 to 4.
  EXPECT_EQ(ErrorOf<EListError>([&] { list.Add(QStringLiteral("Aachen")); }),
            QStringLiteral("Stringliste erlaubt keine Duplikate"));
  list.SetCaseSensitive(true);
  list.Add(QStringLiteral("Aachen"));
  EXPECT_EQ(list.Count(), 4);
}

TEST(StringList, AnUpdateBracketSendsOneChange) {
  TStringList list;
  int changing = 0, changed = 0;
  list.OnChanging = [&](QObject*) { ++changing; };
  list.OnChange = [&](QObject*) { ++changed; };
  list.Add(QStringLiteral("x"));
  EXPECT_EQ(changed, 1);
  // The whole bracket adds one OnChanging to the one from the Add before it, which gives the 2
  // checked below.
  list.BeginUpdate();
  list.Add(QStringLiteral("y"));
  list.Clear();
  list.BeginUpdate();
  // Closes only the inner bracket; the change is held back until the outer one ends.
  list.EndUpdate();
  EXPECT_EQ(changed, 1);
  list.EndUpdate();
  EXPECT_EQ(changing, 2);
  EXPECT_EQ(changed, 2);
  TStringList other;
  other.Add(QStringLiteral("z"));
  // However many items are replaced, an Assign reports one change, taking the count from 2 to 3.
  list.Assign(other);
  EXPECT_TRUE(list.Equals(other));
  EXPECT_EQ(changed, 3);
}

TEST(StringList, OwnedObjectsGoWithTheirItems) {
  // Counts its living instances through a reference, so the counter has to be declared outside the
  // block in which the list lives.
  struct Counted : TObject {
    explicit Counted(int& Alive) : N(Alive) { ++N; }
    ~Counted() override { --N; }
    int& N;
  };
  int alive = 0;
  {
    TStringList list;
    list.SetOwnsObjects(true);
    list.AddObject(QStringLiteral("a"), new Counted(alive));
    list.AddObject(QStringLiteral("b"), new Counted(alive));
    // Frees the object of a at once, leaving 1 of 2 alive; the other goes with the list at the end
    // of the block.
    list.Delete(0);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

// --- Collections ---

class TItem : public TCollectionItem {
 public:
  QString Name;
  // Takes the name from another TItem and passes any other source on to the base class.
  void Assign(const TPersistent& Source) override {
    if (const auto* item = dynamic_cast<const TItem*>(&Source)) {
      Name = item->Name;
      Changed(false);
      return;
    }
    TCollectionItem::Assign(Source);
  }
};

class TItems : public TCollection {
 public:
  std::vector<std::string> Log;

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<TItem>(); }
  // A null item stands for a change to the collection as a whole.
  void Update(TCollectionItem* Item) override { Log.push_back(Item == nullptr ? "all" : "one"); }
  void Notify(TCollectionItem*, TCollectionNotification Action) override {
    Log.push_back(Action == TCollectionNotification::cnAdded ? "added" : "deleting");
  }
};

TEST(Collection, ItemsKeepTheirIdsAndChangesAreCounted) {
  TItems items;
  TCollectionItem* a = items.Add();
  TCollectionItem* b = items.Add();
  // Each Add gives two entries: the notice about the item first, then the update of the
  // collection.
  EXPECT_EQ(items.Log, (std::vector<std::string>{"added", "all", "added", "all"}));
  EXPECT_EQ(a->ID(), 0);
  EXPECT_EQ(b->ID(), 1);
  // Without an override, the display name is the name of the class.
  EXPECT_EQ(b->DisplayName(), QStringLiteral("TItem"));
  items.Log.clear();
  items.BeginUpdate();
  items.Delete(0);
  items.Add();
  // Deleting index 0 has moved b there, and the new item stands at 1. This assignment adds no
  // entry of its own to the log.
  static_cast<TItem*>(items.Item(0))->Assign(*items.Item(1));
  items.EndUpdate();
  // Notices about added and deleted items are not held back by the bracket; the updates are, and
  // arrive as a single one at its end.
  EXPECT_EQ(items.Log, (std::vector<std::string>{"deleting", "added", "all"}));
  EXPECT_EQ(items.Item(1)->ID(), 2);  // ids are never reused
  EXPECT_EQ(items.FindItemID(1), b);
  // Moves the item with id 2 to the front; the id goes with the item, not with the place.
  items.Item(1)->SetIndex(0);
  EXPECT_EQ(items.Item(0)->ID(), 2);
  TItems copy;
  copy.Assign(items);
  EXPECT_EQ(copy.Count(), 2);
  // The refusal names the classes of both sides, the source first.
  EXPECT_EQ(ErrorOf<EConvertError>([&] { TStringList s; copy.Assign(s); }),
            QStringLiteral("TStringList kann nicht zu TItems zugewiesen werden"));
}

// --- Components ---

class TProbe : public TComponent {
 public:
  TProbe(TComponent* Owner, std::vector<std::string>& EventLog, const char* Name)
      : TComponent(Owner), Log(EventLog) {
    SetName(QString::fromLatin1(Name));
  }
  ~TProbe() override {
    Destroying();
    // Written before the base destructor runs, so "a gone" stands ahead of the notices about the
    // removal of a.
    Log.push_back(Name().toStdString() + " gone");
  }
  std::vector<std::string>& Log;
  TComponent* Ref = nullptr;

 protected:
  void Notification(TComponent* C, TOperation Op) override {
    if (C != this) {
      Log.push_back(Name().toStdString() + (Op == TOperation::opInsert ? " sees insert of " : " sees remove of ") +
                    C->Name().toStdString());
      // Keeps Ref from pointing at a freed component. This works only for components whose removal
      // this one hears of, as a sibling or through FreeNotification.
      if (Op == TOperation::opRemove && C == Ref) Ref = nullptr;
    }
    TComponent::Notification(C, Op);  // on to the components this one owns
  }
  void Loaded() override {
    TComponent::Loaded();
    Log.push_back(Name().toStdString() + " loaded");
  }
};

TEST(Component, OwnersFreeWhatTheyOwnAndSiblingsHearOfIt) {
  std::vector<std::string> log;
  auto* form = new TProbe(nullptr, log, "form");
  // Held as plain pointers because the owner frees them. A component deleted earlier leaves its
  // owner first, so it is not freed twice.
  auto* a = new TProbe(form, log, "a");
  new TProbe(form, log, "b");
  EXPECT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(form->FindComponent(QStringLiteral("B"))->Name(), QStringLiteral("b"));
  // (Named after joining: the owner and then each sibling see the newcomer.)
  EXPECT_EQ(log, (std::vector<std::string>{"form sees insert of ", "form sees insert of ", "a sees insert of "}));
  log.clear();
  delete a;
  EXPECT_EQ(log, (std::vector<std::string>{"a gone", "form sees remove of a", "b sees remove of a"}));
  log.clear();
  delete form;
  // The form frees b after its own destructor body has ended, when calls no longer reach the
  // probe's override, so no removal is logged for the form.
  EXPECT_EQ(log, (std::vector<std::string>{"form gone", "b gone"}));
}

TEST(Component, FreeNotificationsDropReferencesBothWays) {
  std::vector<std::string> log;
  auto* x = new TProbe(nullptr, log, "x");
  auto* y = new TProbe(nullptr, log, "y");
  x->Ref = y;
  // The two have no common owner, so x hears of the end of y only because it is registered here.
  y->FreeNotification(x);
  delete y;
  EXPECT_EQ(x->Ref, nullptr);
  EXPECT_EQ(log.back(), "x sees remove of y");
  auto* z = new TProbe(nullptr, log, "z");
  z->FreeNotification(x);
  // Takes the registration back, so the end of z leaves nothing but its own entry.
  z->RemoveFreeNotification(x);
  log.clear();
  delete z;
  EXPECT_EQ(log, (std::vector<std::string>{"z gone"}));
  delete x;
}

TEST(Component, LoadingEndsWithLoadedInOrder) {
  std::vector<std::string> log;
  TProbe a(nullptr, log, "a"), b(nullptr, log, "b");
  {
    // Both count as loading until Finish, which calls Loaded on them in the order of this list.
    TComponentLoading loading({&a, &b});
    EXPECT_TRUE(a.IsLoading() && a.IsReading());
    loading.Finish();
    EXPECT_FALSE(a.IsReading());
  }
  EXPECT_FALSE(b.IsLoading());
  EXPECT_EQ(log, (std::vector<std::string>{"a loaded", "b loaded"}));
  log.clear();
  {
    // Left without Finish, as when an exception cuts loading short: the loading state is lifted,
    // but Loaded is not called.
    TComponentLoading loading({&a});
  }
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(a.IsLoading());
  a.SetDesigning(true);
  EXPECT_TRUE(a.IsDesigning());
  // A component made on an owner in the designer is in the designer at once.
  TProbe child(&a, log, "child");
  EXPECT_TRUE(child.IsDesigning());
}

// --- Streams ---

TEST(Stream, MemoryStreamsReadWriteAndSeek) {
  TMemoryStream s;
  EXPECT_EQ(s.Write("0123456789", 10), 10);
  // Four back from the end of ten bytes is position 6, so the read that follows gets only bytes 6
  // to 9, though it asks for 20.
  EXPECT_EQ(s.Seek(-4, TSeekOrigin::soEnd), 6);
  // Zero-filled so that the four bytes read end as a C string in the comparison.
  char buf[20] = {};
  EXPECT_EQ(s.Read(buf, 20), 4);
  EXPECT_EQ(std::string(buf), "6789");
  s.SetPosition(0);
  EXPECT_EQ(s.Read(buf, 20), 10);
  // At the end a plain Read answers 0; it is ReadBuffer that raises an error when it cannot get
  // all it was asked for.
  EXPECT_EQ(s.Read(buf, 1), 0);
  s.SetSize(3);
  // The position was 10 and is pulled back to the new end.
  EXPECT_EQ(s.Position(), 3);
  s.SetPosition(0);
  EXPECT_EQ(ErrorOf<EReadError>([&] { s.ReadBuffer(buf, 4); }), QStringLiteral("Stream-Lesefehler"));
  EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
  // Writing past the end fills the gap with zero bytes.
  s.Seek(5, TSeekOrigin::soBeginning);
  s.WriteBuffer("x", 1);
  // The length is given because the text contains zero bytes, at which a constructor without it
  // would stop.
  EXPECT_EQ(s.Bytes(), QByteArray("012\0\0x", 6));
  TMemoryStream copy;
  // A count of 0 copies the whole source from its start: s stands at its end here, and still 6
  // bytes arrive.
  EXPECT_EQ(copy.CopyFrom(s, 0), 6);
  EXPECT_EQ(copy.Bytes(), s.Bytes());
}

TEST(Stream, FileStreamsCreateAndOpen) {
  // Removes the folder and its files when it goes; the streams are declared later and so are
  // closed before that.
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("blob.bin"));
  {
    // The block closes the writing stream before the file is opened again for reading.
    TFileStream f(name, TFileMode::fmCreate);
    f.WriteBuffer("abc", 3);
  }
  TFileStream f(name, TFileMode::fmOpenRead);
  EXPECT_EQ(f.Size(), 3);
  EXPECT_EQ(f.ReadAll(), QByteArray("abc"));
  const QString missing = dir.filePath(QStringLiteral("fehlt.bin"));
  EXPECT_EQ(ErrorOf<EFOpenError>([&] { TFileStream g(missing, TFileMode::fmOpenRead); }),
            QStringLiteral("Datei %1 kann nicht geöffnet werden").arg(missing));
  // Creating a file does not create the folders on its path.
  EXPECT_EQ(ErrorOf<EFCreateError>([&] { TFileStream g(dir.filePath(QStringLiteral("no/such/dir")), TFileMode::fmCreate); }),
            QStringLiteral("Datei %1 kann nicht erstellt werden").arg(dir.filePath(QStringLiteral("no/such/dir"))));
}

// --- Exceptions ---

TEST(Exceptions, MessagesNameTheComponentAndFillTheirPlaceholders) {
  // The placeholders take the texts in turn, %d included, and %% becomes one percent sign without
  // using up a text.
  EXPECT_EQ(FormatText(QStringLiteral("%s ist kein gültiger Wert für Feld '%s' (%d%%)"), {"x", "Nr", "5"}),
            QStringLiteral("x ist kein gültiger Wert für Feld 'Nr' (5%)"));
  // With too few texts the remaining placeholders stay as they are.
  EXPECT_EQ(FormatText(QStringLiteral("'%s' und %s"), {"nur eins"}), QStringLiteral("'nur eins' und %s"));
  TComponent named(nullptr), unnamed(nullptr);
  named.SetName(QStringLiteral("tblBenutzer"));
  // A component's name goes in front of the message; one without a name adds nothing, not even the
  // colon.
  EXPECT_EQ(ErrorOf<EDatabaseError>([&] { DatabaseError(QStringLiteral("Fehler"), &named); }),
            QStringLiteral("tblBenutzer: Fehler"));
  EXPECT_EQ(ErrorOf<EDatabaseError>([&] { DatabaseError(QStringLiteral("Fehler"), &unnamed); }), QStringLiteral("Fehler"));
  EXPECT_EQ(ErrorOf<EAbort>([] { Abort(); }), QStringLiteral("Operation abgebrochen"));
  // Other exceptions carry 8-bit engine text.
  EXPECT_EQ(ExceptionMessage(std::runtime_error("Schl\xFCssel")), QString::fromUtf8("Schlüssel"));
  const EUpdateError update(QStringLiteral("m"), QStringLiteral("c"), 9729, 8708, nullptr);
  EXPECT_EQ(update.ErrorCode(), 9729);
  EXPECT_EQ(update.PreviousError(), 8708);
  EXPECT_STREQ(update.what(), "m");
}

TEST(Exceptions, TheApplicationHandlerSeesAllButTheSilentAbort) {
  std::vector<QString> seen;
  const TExceptionHandler previous = SetApplicationExceptionHandler([&](const std::exception& E) { seen.push_back(ExceptionMessage(E)); });
  ApplicationHandleException(EAbort());
  ApplicationHandleException(EDatabaseError(QStringLiteral("gezeigt")));
  try {
    // An int carries no message, so the handler is given the general text for unknown exceptions.
    throw 42;
  } catch (...) {
    ApplicationHandleCurrentException();
  }
  // The test's handler refers to the local list, so it must be taken out before the test ends.
  SetApplicationExceptionHandler(previous);
  EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("gezeigt"), QStringLiteral("Unbekannte Exception")}));
}

}  // namespace
}  // namespace core_test
}  // namespace kelvor::platform
