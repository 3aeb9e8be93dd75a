// The engine instance and the engine component: the default engine and
// session every program has, the one instance all engine components share,
// settings kept while stopped and handed to the engine (at once or on start),
// lower bounds and ignored values, changes refused while the engine runs,
// start and stop with their events, the session registry and numbers, and an
// Active value read from a form resource.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "componenttest.h"
#include "components/base/texts.h"
#include "components/engine/functions.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "platform/data/core/strings.h"

namespace kelvor::components::testing {
namespace engineinstance_test {
namespace {

using platform::TComponentLoading;
using platform::TStringList;

// Adds nothing to TComponentTest; it names the group of tests that work on the one engine instance
// of the process. Engine() is the fixture's component and Instance() the object behind it, so
// whatever a test sets stays set for the tests after it. Tests that change settings therefore stop
// the engine, put the defaults back and clear event handlers before they return, and a new test
// has to do the same.
class TEngineInstanceTest : public TComponentTest {};

TEST_F(TEngineInstanceTest, AProgramWithoutComponentsHasAnEngineAndADefaultSession) {
  ASSERT_NE(GetEngineInstance(), nullptr);
  ASSERT_NE(GetDefaultEngine(), nullptr);
  TKELVORSession* session = GetDefaultSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->SessionName(), QStringLiteral("Default"));
  EXPECT_TRUE(session->IsDefault());
  // An empty name stands for the default session, and the lookup ignores case: "default" finds the
  // session called "Default".
  EXPECT_EQ(Instance().FindSession(QString()), session);
  EXPECT_EQ(Instance().FindSession(QStringLiteral("default")), session);
  // The engine core reaches the same engine object.
  EXPECT_EQ(&GetDataEngine(), &Instance().Handle());
  // Fetching the handle is not enough to start the engine; it is still stopped here.
  EXPECT_FALSE(Instance().Active());

  // Activating the default session starts the engine; its engine session is
  // named after it and the default session's number.
  EXPECT_EQ(session->Handle().Name(), "Default_-1");
  // Nothing opened the session explicitly: asking it for its Handle() activated it, and that in
  // turn started the engine.
  EXPECT_TRUE(Instance().Active());
  Instance().SetActive(false);
  EXPECT_FALSE(session->Active()) << "stopping the engine deactivates the sessions";
}

TEST_F(TEngineInstanceTest, DefaultsAreThoseOfTheEngine) {
  // A reference to the settings the component stores. They are compared first with the literal
  // defaults, then with what the engine object holds without ever having been started.
  const TEngineSettings& s = Engine().Settings();
  EXPECT_EQ(s.ServerName, QStringLiteral("KVSRVR"));
  EXPECT_EQ(s.ServerDescription, QStringLiteral("KELVOR Database Server"));
  EXPECT_EQ(s.ServerMainPort, 12005);
  EXPECT_EQ(s.ServerAdminPort, 12006);
  EXPECT_EQ(s.ServerConfigFileName, QStringLiteral("kvsrvr.scf"));
  EXPECT_EQ(Engine().EngineVersion(), QStringLiteral("4.31 Build 3"));
  // The engine object starts with the same values of its own.
  const TDataEngine& engine = Instance().Handle();
  // The component keeps texts as QString and the engine keeps them as ANSI bytes, so texts go
  // through ToAnsi before they are compared. Numbers compare directly. A default changed on one
  // side alone fails here.
  EXPECT_EQ(engine.Signature(), platform::ToAnsi(s.EngineSignature));
  EXPECT_EQ(engine.MaxDataBufferSize(), s.MaxTableDataBufferSize);
  EXPECT_EQ(engine.MaxDataBufferCount(), s.MaxTableDataBufferCount);
  EXPECT_EQ(engine.MaxIndexBufferSize(), s.MaxTableIndexBufferSize);
  EXPECT_EQ(engine.MaxIndexBufferCount(), s.MaxTableIndexBufferCount);
  EXPECT_EQ(engine.MaxBlobBufferSize(), s.MaxTableBlobBufferSize);
  EXPECT_EQ(engine.MaxBlobBufferCount(), s.MaxTableBlobBufferCount);
  EXPECT_EQ(engine.DataExtension(), platform::ToAnsi(s.TableDataExtension));
  EXPECT_EQ(engine.BlobTempExtension(), platform::ToAnsi(s.TableBlobTempExtension));
  EXPECT_EQ(engine.TransLockRetries(), s.TableTransLockRetryCount);
  EXPECT_EQ(engine.MaxReadLockCount(), s.TableMaxReadLockCount);
  EXPECT_EQ(engine.FilterIndexThreshhold(), s.TableFilterIndexThreshhold);
}

// The engine is started first, so a component created later must report a state it did nothing to
// bring about. Stop, setting and restart are then done through one component and read through
// another.
TEST_F(TEngineInstanceTest, EngineComponentsShareOneInstance) {
  Instance().SetActive(true);
  {
    // Held by pointer so that it can be freed while second still exists; second goes at the end of
    // the block.
    auto first = std::make_unique<TKELVOREngine>(nullptr);
    TKELVOREngine second(nullptr);
    EXPECT_EQ(&first->Instance(), GetEngineInstance());
    EXPECT_EQ(&second.Instance(), GetEngineInstance());
    // The two made here plus the fixture's own component.
    EXPECT_EQ(TKELVOREngineInstance::ComponentCount(), 3);
    EXPECT_TRUE(second.Active());
    // The engine has to be stopped before the extension below can change, as setters refuse while
    // it runs.
    second.SetActive(false);
    EXPECT_FALSE(first->Active());
    first->SetTableIndexExtension(QStringLiteral(".ndx"));
    EXPECT_EQ(second.TableIndexExtension(), QStringLiteral(".ndx"));
    EXPECT_EQ(Engine().TableIndexExtension(), QStringLiteral(".ndx"));
    // Running again before the components go, so that the check after the block can tell a
    // surviving engine from one that was stopped by their destructors.
    first->SetActive(true);
    first.reset();
  }
  // Freeing the two left the instance, its state and its settings alone.
  EXPECT_EQ(TKELVOREngineInstance::ComponentCount(), 1);
  EXPECT_TRUE(Instance().Active());
  EXPECT_EQ(Engine().TableIndexExtension(), QStringLiteral(".ndx"));
  // Stop first, then restore; the other way round the setter would raise an error.
  Instance().SetActive(false);
  Engine().SetTableIndexExtension(QStringLiteral(".idx"));
  EXPECT_EQ(Instance().Handle().IndexExtension(), ".idx");
}

// One setting: a value other than its default, and whether the engine object
// holds it (at once, or only once the engine has started).
struct TSettingCase {
  const char* Name;
  // Sets the new value when New is true and the default when it is false.
  std::function<void(TKELVOREngine&, bool New)> Set;
  // Reads the engine object itself rather than the component, so it proves that the value was
  // handed over and not merely stored.
  std::function<bool(const TDataEngine&)> EngineHasNew;
  // True for settings the engine object receives during a start. Until then it must still lack the
  // new value.
  bool AtStart;
};
// Builds one case from a setting's name. EngineHolds is an expression on D, the engine parameter
// of the second lambda. SETTING(ServerAdminPort, 12006, 13006, ...) gets the name
// "ServerAdminPort" and calls E.SetServerAdminPort(13006) for New and E.SetServerAdminPort(12006)
// otherwise. The lambdas capture nothing, so the values have to be constants or literals.
#define SETTING(Name, Default, New, EngineHolds, AtStart)                                              \
  TSettingCase {                                                                                        \
    #Name, [](TKELVOREngine& E, bool N) { E.Set##Name(N ? New : Default); },                            \
        [](const TDataEngine& D) { return EngineHolds; }, AtStart                                       \
  }

TEST_F(TEngineInstanceTest, SettingsSetWhileStoppedReachTheEngineAndReadBack) {
  // The Default column must match the real default, because the loop leaves that value behind for
  // later tests. The New column must differ from it, or the check before the start proves nothing.
  // "Büro" also covers the text conversion: the engine must hold ü as the single byte FC.
  const std::vector<TSettingCase> cases = {
      SETTING(EngineSignature, QStringLiteral("ZRZBVO_FBV"), QStringLiteral("Büro"), D.Signature() == "B\xFCro",
              false),
      SETTING(LargeFileSupport, false, true, D.LargeFileSupport(), false),
      SETTING(CreateTempTablesInDatabase, false, true, D.TempTablesInDataDirectory(), false),
      SETTING(TableFilterIndexThreshhold, uint8_t{1}, uint8_t{40}, D.FilterIndexThreshhold() == 40, false),
      SETTING(TableMaxReadLockCount, uint16_t{100}, uint16_t{7}, D.MaxReadLockCount() == 7, false),
      SETTING(MaxTableDataBufferSize, 32768, 16384, D.MaxDataBufferSize() == 16384, false),
      SETTING(MaxTableIndexBufferCount, 8192, 100, D.MaxIndexBufferCount() == 100, false),
      SETTING(MaxTableBlobBufferSize, 32768, 9000, D.MaxBlobBufferSize() == 9000, false),
      SETTING(TableDataExtension, QStringLiteral(".dat"), QStringLiteral(".tab"), D.DataExtension() == ".tab", false),
      SETTING(TableBlobUpgradeExtension, QStringLiteral(".bup"), QStringLiteral(".old"),
              D.BlobUpgradeExtension() == ".old", false),
      SETTING(TableIndexTempExtension, QStringLiteral(".idx"), QStringLiteral(".tix"),
              D.IndexTempExtension() == ".tix", false),
      SETTING(TableWriteLockWaitTime, uint16_t{3}, uint16_t{9}, D.WriteLockWaitTime() == 9, false),
      SETTING(TableTransLockRetryCount, uint16_t{32768}, uint16_t{12}, D.TransLockRetries() == 12, false),
      SETTING(LockFileName, QStringLiteral("kelvor.lck"), QStringLiteral("other.lck"),
              D.LockFileName() == "other.lck", true),
      SETTING(ServerName, QStringLiteral("KVSRVR"), QStringLiteral("Planer"), D.ServerSettings().ServerName == "Planer",
              true),
      SETTING(ServerMainAddress, QString(), QStringLiteral("127.0.0.1"),
              D.ServerSettings().MainAddress == "127.0.0.1", true),
      SETTING(ServerAdminPort, 12006, 13006, D.ServerSettings().AdminPort == 13006, true),
      SETTING(ServerAdminThreadCacheSize, 1, 4, D.ServerSettings().AdminThreadCacheSize == 4, true),
      SETTING(ServerEncryptedOnly, false, true, D.ServerSettings().EncryptedOnly, true),
      SETTING(ServerEncryptionPassword, QStringLiteral("quartzmingo"), QStringLiteral("geheim"),
              D.ServerSettings().EncryptionPassword == "geheim", true),
      SETTING(ServerConfigFileName, QStringLiteral("kvsrvr.scf"), QStringLiteral("planer.scf"),
              D.ServerSettings().ConfigFileName == "planer.scf", true),
  };
#undef SETTING
  const TDataEngine& engine = Instance().Handle();
  // Every pass begins and ends with a stopped engine, which the setters require.
  for (const TSettingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Set(Engine(), true);
    // LargeFileSupport, with AtStart false, must be in the engine already; ServerAdminPort, with
    // AtStart true, must not be.
    EXPECT_EQ(c.EngineHasNew(engine), !c.AtStart) << "before the start";
    Engine().SetActive(true);
    EXPECT_TRUE(c.EngineHasNew(engine)) << "after the start";
    // The second start shows that the handover works from the stored value again and that stopping
    // does not reset it.
    Engine().SetActive(false);
    Engine().SetActive(true);
    EXPECT_TRUE(c.EngineHasNew(engine)) << "a setting survives a stop and a restart";
    Engine().SetActive(false);
    c.Set(Engine(), false);
    // Settings handed over at the start are left out: the engine object learns of the restored
    // default at its next start, not here.
    if (!c.AtStart) {
      EXPECT_FALSE(c.EngineHasNew(engine)) << "back to the default";
    }
  }
  // What the component reads back is the stored value.
  Engine().SetServerMainPort(12015);
  // A start must not write a value of the engine's own back over the stored port.
  Engine().SetActive(true);
  EXPECT_EQ(Engine().ServerMainPort(), 12015);
  EXPECT_EQ(engine.ServerSettings().MainPort, 12015);
  Engine().SetActive(false);
  Engine().SetServerMainPort(12005);
}

// Two ways of treating bad numbers are kept apart here: buffer sizes and counts below their
// minimum are raised to it, while the threshold and the read lock count drop a bad value and keep
// the old one.
TEST_F(TEngineInstanceTest, LowerBoundsClampAndOutOfRangeValuesAreIgnored) {
  // Pairs a setter and its getter as member pointers with the lowest value the setter accepts, so
  // that one loop can serve all six buffer settings.
  struct TBound {
    void (TKELVOREngine::*Set)(int32_t);
    int32_t (TKELVOREngine::*Get)() const;
    int32_t Low;
  };
  const TBound bounds[] = {
      {&TKELVOREngine::SetMaxTableDataBufferSize, &TKELVOREngine::MaxTableDataBufferSize, 8192},
      {&TKELVOREngine::SetMaxTableDataBufferCount, &TKELVOREngine::MaxTableDataBufferCount, 16},
      {&TKELVOREngine::SetMaxTableIndexBufferSize, &TKELVOREngine::MaxTableIndexBufferSize, 32768},
      {&TKELVOREngine::SetMaxTableIndexBufferCount, &TKELVOREngine::MaxTableIndexBufferCount, 8},
      {&TKELVOREngine::SetMaxTableBlobBufferSize, &TKELVOREngine::MaxTableBlobBufferSize, 8192},
      {&TKELVOREngine::SetMaxTableBlobBufferCount, &TKELVOREngine::MaxTableBlobBufferCount, 32},
  };
  for (const TBound& bound : bounds) {
    // Remembered so that the setting can be put back after the attempts below.
    const int32_t initial = (Engine().*bound.Get)();
    // From just under the bound to the smallest int32_t. For the index buffer size these are
    // 32767, 0, -5 and INT32_MIN, and the getter must answer 32768 after each.
    for (const int32_t tooLow : {bound.Low - 1, 0, -5, INT32_MIN}) {
      (Engine().*bound.Set)(tooLow);
      EXPECT_EQ((Engine().*bound.Get)(), bound.Low) << tooLow;
    }
    (Engine().*bound.Set)(initial);
  }
  // Putting the initial value back reached the engine object too.
  EXPECT_EQ(Instance().Handle().MaxIndexBufferSize(), 65536);

  // The raised value, not the 1000 asked for, is what both the component and the engine hold.
  Engine().SetMaxTableIndexBufferSize(1000);
  EXPECT_EQ(Engine().MaxTableIndexBufferSize(), 32768);
  EXPECT_EQ(Instance().Handle().MaxIndexBufferSize(), 32768);
  Engine().SetMaxTableIndexBufferSize(65536);

  // 150 is ignored rather than cut to 100: the value stays at 1. The next lines show that 100
  // itself is still accepted.
  Engine().SetTableFilterIndexThreshhold(150);
  EXPECT_EQ(Engine().TableFilterIndexThreshhold(), 1);
  Engine().SetTableFilterIndexThreshhold(100);
  EXPECT_EQ(Engine().TableFilterIndexThreshhold(), 100);
  Engine().SetTableFilterIndexThreshhold(1);
  // Zero is ignored as well, so the default of 100 remains and is not replaced by a minimum.
  Engine().SetTableMaxReadLockCount(0);
  EXPECT_EQ(Engine().TableMaxReadLockCount(), 100);

  // An extension without its dot gets one; the same value again changes
  // nothing, even while the engine runs; an empty one is refused.
  Engine().SetTableDataBackupExtension(QStringLiteral("xyz"));
  EXPECT_EQ(Engine().TableDataBackupExtension(), QStringLiteral(".xyz"));
  EXPECT_EQ(Instance().Handle().DataBackupExtension(), ".xyz");
  Engine().SetActive(true);
  // The dot is added before the comparison with the stored value, so both spellings count as
  // unchanged and pass although the engine runs.
  Engine().SetTableDataBackupExtension(QStringLiteral("xyz"));
  Engine().SetTableDataBackupExtension(QStringLiteral(".xyz"));
  Engine().SetActive(false);
  // The engine is stopped by now, so the refusal is due to the empty text alone.
  EXPECT_EQ(ErrorOf([&] { Engine().SetTableDataBackupExtension(QString()); }),
            QString::fromUtf8(SEmptyFileExtension));
  Engine().SetTableDataBackupExtension(QStringLiteral(".dbk"));
}

// A refused setter raises the same message whichever setting it is for, and it must do so before
// storing anything.
TEST_F(TEngineInstanceTest, ChangesWhileTheEngineRunsAreRefused) {
  Engine().SetActive(true);
  const QString active = QString::fromUtf8(SEngineActive);
  Engine().SetLockFileName(QStringLiteral("kelvor.lck"));  // unchanged: no error
  EXPECT_EQ(ErrorOf([&] { Engine().SetLockFileName(QStringLiteral("other.lck")); }), active);
  EXPECT_EQ(ErrorOf([&] { Engine().SetMaxTableDataBufferCount(100); }), active);
  EXPECT_EQ(ErrorOf([&] { Engine().SetEngineType(TEngineType::etServer); }), active);
  EXPECT_EQ(ErrorOf([&] { Engine().SetServerEncryptionPassword(QStringLiteral("x")); }), active);
  // The list of user functions is guarded like the settings.
  EXPECT_EQ(ErrorOf([&] { Engine().Functions().CreateFunction(platform::TFieldType::ftInteger, "F"); }), active);
  // After the refusals the old values are still in place and no function was added.
  EXPECT_EQ(Engine().LockFileName(), QStringLiteral("kelvor.lck"));
  EXPECT_EQ(Engine().MaxTableDataBufferCount(), 8192);
  EXPECT_EQ(Engine().Functions().Count(), 0);
  // Read by the datasets only: free to change.
  Engine().SetFilterRecordCounts(false);
  EXPECT_FALSE(Engine().FilterRecordCounts());
  Engine().SetFilterRecordCounts(true);
  // CheckInactive and CheckActive are the two opposite guards: the first raises while the engine
  // runs, the second while it is stopped.
  EXPECT_EQ(ErrorOf([&] { Instance().CheckInactive(); }), active);
  Engine().SetActive(false);
  EXPECT_EQ(ErrorOf([&] { Instance().CheckActive(); }), QString::fromUtf8(SEngineNotActive));
}

TEST_F(TEngineInstanceTest, StartAndStopRunTheirEventsAroundTheEngine) {
  // Both handlers below write to this local by reference, so they must be removed before the test
  // returns.
  std::vector<std::string> log;
  Engine().SetOnStartup([&](QObject* Sender) {
    EXPECT_EQ(Sender, &Instance());
    // Tells whether the handler ran before or after the engine object was initialized; "before" is
    // expected.
    log.push_back(Instance().Handle().Initialized() ? "startup after" : "startup before");
  });
  Engine().SetOnShutdown([&](QObject* Sender) {
    EXPECT_EQ(Sender, &Instance());
    // The default session is open when the stop begins, so a plain "shutdown" means that the
    // sessions were closed before the event.
    log.push_back(GetDefaultSession()->Active() ? "shutdown, session active" : "shutdown");
  });
  // Opening the session starts the engine, which fires the startup event for the first time.
  GetDefaultSession()->Open();
  Engine().SetActive(true);  // running already: nothing happens
  Engine().SetActive(false);
  // Exactly two entries: the repeated SetActive(true) did not fire the event again.
  EXPECT_EQ(log, (std::vector<std::string>{"startup before", "shutdown"}));

  // A failing start leaves the engine stopped and can be tried again.
  Engine().SetOnStartup([](QObject*) { platform::DatabaseError(QStringLiteral("nicht jetzt")); });
  // The handler's error breaks off the start and reaches the caller of SetActive unchanged.
  EXPECT_EQ(ErrorOf([&] { Engine().SetActive(true); }), QStringLiteral("nicht jetzt"));
  EXPECT_FALSE(Engine().Active());
  Engine().SetOnStartup(nullptr);
  Engine().SetActive(true);
  EXPECT_TRUE(Engine().Active());
  Engine().SetActive(false);
  // The stop above still appended to log; from here on no stop can touch it.
  Engine().SetOnShutdown(nullptr);
}

TEST_F(TEngineInstanceTest, AServerEngineFailsToStartAsRemoteRequestsFail) {
  Engine().SetEngineType(TEngineType::etServer);
  // The type reaches the engine object at once, without a start.
  EXPECT_TRUE(Instance().Handle().IsServer());
  try {
    Engine().SetActive(true);
    // Reached when no error was raised; without it a successful start would pass unnoticed.
    ADD_FAILURE() << "a server engine started";
  } catch (const EKELVOREngineError& E) {
    EXPECT_EQ(E.ErrorCode(), KELVOR_REMOTECONNECT);
    // The remote name is the ServerName setting, here its default, and it appears again in the
    // message text.
    EXPECT_EQ(E.ErrorRemoteName(), "KVSRVR");
    EXPECT_EQ(E.Message(),
              QStringLiteral("KELVOR Engine Error # 11280 A connection to the database server at 'KVSRVR' cannot "
                             "be established"));
  }
  EXPECT_FALSE(Engine().Active());
  // Possible because the failed start left the engine stopped; the type cannot change while it
  // runs.
  Engine().SetEngineType(TEngineType::etClient);
  EXPECT_FALSE(Instance().Handle().IsServer());
}

TEST_F(TEngineInstanceTest, SessionRegistryFindsNamesAndNumbersSessions) {
  // A session joins the registry when it is constructed, which is why two are counted below: this
  // one and the default.
  TKELVORSession planning(nullptr);
  planning.SetSessionName(QStringLiteral("Planung"));
  EXPECT_FALSE(planning.IsDefault());
  EXPECT_EQ(Instance().SessionCount(), 2);
  EXPECT_EQ(Engine().FindSession(QStringLiteral("PLANUNG")), &planning);
  EXPECT_EQ(Engine().GetSession(QStringLiteral("planung")), &planning);
  // GetSession reports an unknown name as an error that quotes the name as it was given.
  EXPECT_EQ(ErrorOf([&] { Engine().GetSession(QStringLiteral("Buchung")); }),
            QStringLiteral("Session name 'Buchung' is not valid"));
  // Names must be unique without regard to case, so "default" clashes with "Default". The session
  // keeps the name "Planung", as the list below shows.
  EXPECT_EQ(ErrorOf([&] { planning.SetSessionName(QStringLiteral("default")); }),
            QStringLiteral("Session name 'default' already exists"));

  TStringList names;
  // Must be gone afterwards: GetSessionNames replaces the list's content instead of adding to it.
  names.Add(QStringLiteral("left over"));
  Engine().GetSessionNames(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], QStringLiteral("Default"));
  EXPECT_EQ(names[1], QStringLiteral("Planung"));

  // Activating another session starts the engine and the default session first.
  planning.Open();
  EXPECT_TRUE(GetDefaultSession()->Active());
  EXPECT_EQ(planning.Handle().Name(), "Planung_-1");
  // A session's name is fixed while it is active, since its engine session was named after it.
  EXPECT_EQ(ErrorOf([&] { planning.SetSessionName(QStringLiteral("Neu")); }),
            QString::fromUtf8(SSessionActive));

  // OpenSession activates a registered session, or makes one of that name.
  EXPECT_EQ(Engine().OpenSession(QStringLiteral("planung")), &planning);
  // No session has this name, so one is created, registered and opened. The test deletes it, and
  // that takes it out of the registry.
  TRegisteredSession* opened = Engine().OpenSession(QStringLiteral("Auswertung"));
  EXPECT_EQ(opened->SessionName(), QStringLiteral("Auswertung"));
  EXPECT_TRUE(opened->Active());
  EXPECT_EQ(Instance().SessionCount(), 3);
  delete opened;
  EXPECT_EQ(Instance().SessionCount(), 2);

  // The lowest free number is handed out. After 0 and 1 are taken and 0 is given back, the next
  // calls yield 0 and then 2. Releasing -1, the number of a session without one of its own,
  // changes nothing.
  EXPECT_EQ(Engine().AcquireSessionNumber(), 0);
  EXPECT_EQ(Engine().AcquireSessionNumber(), 1);
  Engine().ReleaseSessionNumber(0);
  Engine().ReleaseSessionNumber(-1);
  EXPECT_EQ(Engine().AcquireSessionNumber(), 0);
  EXPECT_EQ(Engine().AcquireSessionNumber(), 2);
  // Give all three back so that numbering starts at 0 again for later tests.
  for (const int32_t number : {0, 1, 2}) Engine().ReleaseSessionNumber(number);

  // Closes every session in the registry, the default one included.
  Instance().DeactivateSessions();
  EXPECT_FALSE(planning.Active());
  EXPECT_FALSE(GetDefaultSession()->Active());
}

// While a component is being loaded, setting Active stops the shared engine and the wanted state
// is merely remembered; it is applied when loading finishes.
TEST_F(TEngineInstanceTest, ActiveFromAFormResourceAppliesInLoaded) {
  Engine().SetActive(true);
  TKELVOREngine streamed(nullptr);
  {
    // Puts the component into the state it has while a form is read; Finish() ends that state and
    // triggers Loaded.
    TComponentLoading loading({&streamed});
    streamed.SetActive(true);
    EXPECT_FALSE(Engine().Active()) << "the running engine stops while the form is read";
    loading.Finish();
  }
  EXPECT_TRUE(Engine().Active());

  // A failing start in Loaded reaches the caller outside the designer.
  Engine().SetActive(false);
  // Makes the next start fail. The handler can be set here because the engine was stopped just
  // before.
  Engine().SetOnStartup([](QObject*) { platform::DatabaseError(QStringLiteral("kein Start")); });
  {
    TComponentLoading loading({&streamed});
    // Raises nothing yet, as the start is put off until Finish().
    streamed.SetActive(true);
    EXPECT_EQ(ErrorOf([&] { loading.Finish(); }), QStringLiteral("kein Start"));
  }
  Engine().SetOnStartup(nullptr);
  EXPECT_FALSE(Engine().Active());
}

// Placing a component on a form in design mode stops the shared engine and resets its settings, so
// the designer shows defaults instead of values left by another component.
TEST_F(TEngineInstanceTest, AnEngineComponentPlacedInTheDesignerShowsTheDefaults) {
  Engine().SetServerName(QStringLiteral("Planer"));
  Engine().SetActive(true);
  platform::TComponent form(nullptr);
  // Must come before the component is created, because the constructor is where design mode takes
  // effect.
  form.SetDesigning(true);
  auto* placed = new TKELVOREngine(&form);
  EXPECT_FALSE(placed->Active());
  EXPECT_EQ(placed->ServerName(), QStringLiteral("KVSRVR"));
  // A component made at run time leaves the engine alone.
  Engine().SetServerName(QStringLiteral("Planer"));
  // Name and state have to be set again, as the placement above reset both.
  Engine().SetActive(true);
  TKELVOREngine atRunTime(nullptr);
  EXPECT_TRUE(atRunTime.Active());
  EXPECT_EQ(atRunTime.ServerName(), QStringLiteral("Planer"));
  // Stopped first so that the default name can be restored.
  Engine().SetActive(false);
  Engine().SetServerName(QStringLiteral("KVSRVR"));
}

}  // namespace
}  // namespace engineinstance_test
}  // namespace kelvor::components::testing
