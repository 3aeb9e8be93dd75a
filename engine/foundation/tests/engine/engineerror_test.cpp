// The raise routine and the engine exception: code, context and message of a
// raised error, the last-error record, operating-system and socket error
// numbers (per thread), and turning exceptions back into codes.
#include "foundation/engine/engineerror.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/engine/dataengine.h"
#include "foundation/os/os.h"

namespace kelvor {
namespace engineerror_test {
namespace {

// Raises through `Engine` and hands back the exception.
EKELVOREngineError Raise(TDataEngine& Engine, uint16_t Code, const TErrorContext& Context = {}) {
  // Catches the engine's own exception and nothing else, so another type passes through and fails
  // the calling test.
  try {
    Engine.RaiseError(Code, Context);
  } catch (const EKELVOREngineError& e) {
    // Returned by value, since the caught object may be gone once the handler ends.
    return e;
  }
}

TEST(RaiseError, CarriesCodeContextAndMessage) {
  TDataEngine engine;
  const EKELVOREngineError e = Raise(engine, KELVOR_KEYORRECDELETED, TErrorContext().WithTable("Buchungen"));
  EXPECT_EQ(e.ErrorCode(), 8708);
  EXPECT_EQ(e.ErrorTableName(), "Buchungen");
  // The full text is a fixed prefix, the code and the code's message with the context's table name
  // filled in.
  EXPECT_STREQ(e.what(),
               "KELVOR Engine Error # 8708 Record has been changed or deleted by another user, session, "
               "or table cursor in the table 'Buchungen'");
  // Context values that were not given read as empty text or 0.
  EXPECT_EQ(e.ErrorDatabaseName(), "");
  EXPECT_EQ(e.ErrorLine(), 0);
  EXPECT_EQ(e.OSErrorCode(), 0);
  EXPECT_EQ(engine.LastErrorNumber(), 8708);
  EXPECT_EQ(engine.LastErrorTableName(), "Buchungen");
}

TEST(RaiseError, EveryContextValueReachesTheExceptionAndTheRecord) {
  TDataEngine engine;
  const TErrorContext full = TErrorContext()
                                 .WithRemote("host")
                                 .WithUser("anna")
                                 .WithDatabase("MainBase")
                                 .WithTable("Buchungen")
                                 .WithField("Beginn")
                                 .WithIndex("ByStart")
                                 .WithMessage("Expected ) but found END")
                                 .WithProcedure("Cleanup")
                                 .WithEvent("Nightly")
                                 .WithPosition(3, 17);
  const EKELVOREngineError e = Raise(engine, KELVOR_INVALIDFILTER, full);
  EXPECT_EQ(e.ErrorRemoteName(), "host");
  EXPECT_EQ(e.ErrorUserName(), "anna");
  EXPECT_EQ(e.ErrorDatabaseName(), "MainBase");
  EXPECT_EQ(e.ErrorTableName(), "Buchungen");
  EXPECT_EQ(e.ErrorFieldName(), "Beginn");
  EXPECT_EQ(e.ErrorIndexName(), "ByStart");
  EXPECT_EQ(e.ErrorMessage(), "Expected ) but found END");
  EXPECT_EQ(e.ErrorProcedureName(), "Cleanup");
  EXPECT_EQ(e.ErrorEventName(), "Nightly");
  EXPECT_EQ(e.ErrorLine(), 3);
  EXPECT_EQ(e.ErrorColumn(), 17);
  // Only the table, the message and the position enter this text. The other values can be had
  // through the accessors alone.
  EXPECT_EQ(e.Message(),
            "KELVOR Engine Error # 10051 Filter error for the table 'Buchungen' - Expected ) but found END "
            "at line 3, column 17");

  // A copy, so later raises leave it as it is.
  const TLastError record = engine.LastError();
  EXPECT_EQ(record.ErrorNumber, KELVOR_INVALIDFILTER);
  EXPECT_EQ(record.Context.RemoteName, "host");
  EXPECT_EQ(record.Context.EventName, "Nightly");
  EXPECT_EQ(engine.LastErrorColumn(), 17);
  // Builds the text of another code from the last record without raising anything: user, database
  // and host come from the filter error above.
  EXPECT_EQ(engine.GetErrorString(KELVOR_REMOTENOTAUTH),
            "The user 'anna' is not authorized to perform this operation with the database 'MainBase' on "
            "the database server at 'host'");

  // The next raise replaces the record; nothing of the earlier one is left.
  const EKELVOREngineError next = Raise(engine, KELVOR_TABLEFULL, TErrorContext().WithTable("Ressourcen"));
  EXPECT_EQ(next.ErrorUserName(), "");
  EXPECT_EQ(next.ErrorMessage(), "");
  EXPECT_EQ(next.ErrorLine(), 0);
  EXPECT_EQ(engine.LastErrorRemoteName(), "");
  EXPECT_EQ(engine.LastErrorIndexName(), "");
}

TEST(RaiseError, UnknownCodesAndLongTexts) {
  TDataEngine engine;
  // A code without a text of its own still gives a full message with its number.
  EXPECT_STREQ(Raise(engine, 1).what(), "KELVOR Engine Error # 1 An unknown error occurred");
  // Having a named constant does not mean that a code has a text: this one gets the same fallback.
  EXPECT_STREQ(Raise(engine, KELVOR_REMOTECALLBACK).what(),
               "KELVOR Engine Error # 11284 An unknown error occurred");

  const std::string longName(400, 'n');
  const EKELVOREngineError e = Raise(engine, KELVOR_TABLEEXISTS, TErrorContext().WithTable(longName));
  const std::string text = "The table '" + longName;
  // The cut is at 254 characters and does not count the prefix with the number. "The table '"
  // takes 11 of them, so 243 of the 400 letters remain and the closing quote is lost.
  EXPECT_EQ(e.Message(), "KELVOR Engine Error # 13060 " + text.substr(0, 254));
  EXPECT_EQ(e.ErrorTableName(), longName);  // the context itself is not cut
}

TEST(RaiseError, ConvertExceptionToCode) {
  TDataEngine engine;
  const EKELVOREngineError keyViolation = Raise(engine, KELVOR_KEYVIOL);
  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(keyViolation), 9729);
  // An exception that is not the engine's becomes 11047, the same code as KELVOR_OSUNKNOWN below,
  // so the two cannot be told apart afterwards.
  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(std::runtime_error("boom")), 11047);
  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(Raise(engine, KELVOR_OSUNKNOWN)), 11047);

  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(std::make_exception_ptr(keyViolation)), 9729);
  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(std::make_exception_ptr(std::bad_alloc())), 11047);
  // A thrown int has no std::exception base, so catching that type alone would let it escape.
  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(std::make_exception_ptr(42)), 11047);
  // A null pointer needs its own check, because rethrowing one is undefined in C++.
  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(std::exception_ptr()), 11047);
}

// A host's extension of the engine exception, thrown by its raise routine.
class THostError : public EKELVOREngineError {
 public:
  using EKELVOREngineError::EKELVOREngineError;
};
// The record goes whole into the inherited constructor, so the host's form carries the same
// context as the plain one.
[[noreturn]] void RaiseHostError(uint16_t ErrorCode, const TLastError& Record) {
  throw THostError(ErrorCode, Record);
}
// A routine that forgets to throw.
void ReturningRoutine(uint16_t, const TLastError&) {}

// A routine that reads the last-error record while it builds its exception:
// the routine runs with the record's section free, and the record holds this
// raise's error already.
TDataEngine* gReadingEngine = nullptr;
[[noreturn]] void RaiseReadingTheRecord(uint16_t ErrorCode, const TLastError&) {
  throw THostError(ErrorCode, gReadingEngine->LastError());
}

TEST(RaiseError, TheInstalledRoutineThrowsTheHostsForm) {
  TDataEngine engine;
  // The routine is a plain function pointer and cannot capture the engine, so it finds it through
  // this global.
  gReadingEngine = &engine;
  pRaiseEngineErrorRoutine previous = nullptr;
  for (const pRaiseEngineErrorRoutine routine : {RaiseHostError, RaiseReadingTheRecord}) {
    // Installing a routine returns the one it replaces: null at first, then RaiseHostError on the
    // second pass.
    ASSERT_EQ(SetRaiseEngineErrorRoutine(routine), previous);
    previous = routine;
    try {
      engine.RaiseError(KELVOR_KEYVIOL, TErrorContext().WithTable("Buchungen"));
      // If nothing were thrown, the handler's checks would be skipped and the test would pass
      // without having tested anything.
      ADD_FAILURE() << "no exception";
    } catch (const THostError& e) {
      EXPECT_EQ(e.ErrorCode(), KELVOR_KEYVIOL);
      EXPECT_EQ(e.ErrorTableName(), "Buchungen");
      // The derived class is recognised as an engine error and keeps its code, instead of becoming
      // 11047.
      EXPECT_EQ(TDataEngine::ConvertExceptionToCode(e), KELVOR_KEYVIOL);
    }
  }
  // A routine that returns still leaves with the plain form.
  EXPECT_EQ(SetRaiseEngineErrorRoutine(ReturningRoutine), RaiseReadingTheRecord);
  EXPECT_THROW(engine.RaiseError(KELVOR_TABLEFULL), EKELVOREngineError);
  // Null brings back the plain form. The routine is not tied to one engine object, so leaving it
  // installed would reach later tests.
  SetRaiseEngineErrorRoutine(nullptr);
  gReadingEngine = nullptr;
  try {
    engine.RaiseError(KELVOR_TABLEFULL);
  } catch (const std::exception& e) {
    // EXPECT_THROW with the base class would accept the host's form too, so the casts are needed
    // to show that the plain one was thrown.
    EXPECT_EQ(dynamic_cast<const THostError*>(&e), nullptr);
    EXPECT_NE(dynamic_cast<const EKELVOREngineError*>(&e), nullptr);
  }
}

// Derives from the engine's abort, so handlers for EKELVORAbort catch it as well.
class THostAbort : public EKELVORAbort {};
[[noreturn]] void RaiseHostAbort() { throw THostAbort(); }

TEST(RaiseError, TheSilentAbortGoesThroughItsRoutineToo) {
  EXPECT_THROW(ThrowEngineAbort(), EKELVORAbort);
  ASSERT_EQ(SetRaiseEngineAbortRoutine(RaiseHostAbort), nullptr);
  EXPECT_THROW(ThrowEngineAbort(), THostAbort);
  // Removes the routine for the tests that follow and shows that it was the one installed.
  EXPECT_EQ(SetRaiseEngineAbortRoutine(nullptr), RaiseHostAbort);
}

TEST(OSError, MapsTheOperatingSystemErrorToAnEngineCode) {
  TDataEngine engine;
  // Several system errors share one engine code: 5, 32, 65 and 183 all give 11013. Numbers without
  // a mapping give 11047, and 0 is treated like them, not as success.
  const struct {
    int32_t OSError;
    int32_t Code;
  } cases[] = {{2, 11010},  {3, 11010},  {4, 11012},  {5, 11013},  {32, 11013}, {65, 11013},
               {183, 11013}, {6, 11014}, {8, 11016},  {14, 11016}, {15, 11023}, {17, 11025},
               {1392, 11047}, {0, 11047}, {1, 11047}};
  for (const auto& c : cases) {
    SetLastOSError(c.OSError);
    EXPECT_EQ(engine.OSError(), c.Code) << c.OSError;
  }
}

TEST(OSError, TheNextRaiseReportsTheNumberOnce) {
  TDataEngine engine;
  SetLastOSError(1392);
  // Besides mapping the number, this call keeps it for the next raise on this thread.
  const int32_t code = engine.OSError();
  const EKELVOREngineError e = Raise(engine, static_cast<uint16_t>(code), TErrorContext().WithTable("Buchungen"));
  EXPECT_EQ(e.ErrorCode(), KELVOR_OSUNKNOWN);
  EXPECT_EQ(e.OSErrorCode(), 1392);
  // The record keeps the number until the next raise replaces it, which is why the text below can
  // still name 1392.
  EXPECT_EQ(engine.LastOSErrorNumber(), 1392);
  EXPECT_STREQ(e.what(),
               "KELVOR Engine Error # 11047 An unknown operating system error 1392 occurred with the table "
               "or backup file 'Buchungen'");
  EXPECT_EQ(engine.GetErrorString(KELVOR_OSUNKNOWN),
            "An unknown operating system error 1392 occurred with the table or backup file 'Buchungen'");

  // Consumed: a later unrelated error reports 0.
  EXPECT_EQ(Raise(engine, KELVOR_TABLEFULL).OSErrorCode(), 0);
  EXPECT_EQ(engine.LastOSErrorNumber(), 0);
}

TEST(OSError, SocketErrorNumberReachesTheNextRaise) {
  TDataEngine engine;
  // The socket counterpart of OSError: the number is kept and goes out with the next raise.
  engine.NoteSocketError(10061);
  const EKELVOREngineError e = Raise(engine, KELVOR_REMOTECONNECT, TErrorContext().WithRemote("10.0.0.1"));
  EXPECT_EQ(e.SocketErrorCode(), 10061);
  EXPECT_EQ(engine.LastSocketErrorNumber(), 10061);
  // The first raise used the number up, so the same error raised again reports 0.
  EXPECT_EQ(Raise(engine, KELVOR_REMOTECONNECT).SocketErrorCode(), 0);
}

TEST(OSError, PendingNumbersBelongToTheirThread) {
  TDataEngine engine;
  SetLastOSError(5);
  EXPECT_EQ(engine.OSError(), KELVOR_OSEACCES);
  engine.NoteSocketError(10054);

  // Starting at -1 shows that the 0 expected below really came from the thread.
  int32_t otherOS = -1, otherSocket = -1;
  std::thread other([&] {
    // Raises on the same engine, and must neither report the first thread's numbers nor use them
    // up.
    const EKELVOREngineError e = Raise(engine, KELVOR_TABLEFULL);
    otherOS = e.OSErrorCode();
    otherSocket = e.SocketErrorCode();
  });
  other.join();
  EXPECT_EQ(otherOS, 0);
  EXPECT_EQ(otherSocket, 0);

  // Both numbers are still pending here, although another thread has raised in between.
  const EKELVOREngineError mine = Raise(engine, KELVOR_OSEACCES);
  EXPECT_EQ(mine.OSErrorCode(), 5);
  EXPECT_EQ(mine.SocketErrorCode(), 10054);
}

TEST(RaiseError, ConcurrentRaisesEachBuildTheirOwnException) {
  TDataEngine engine;
  constexpr int kThreads = 4;
  constexpr int kRaises = 300;
  // One counter per thread, so the threads can count without a lock. They are read only after all
  // have been joined.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      const std::string table = "Table" + std::to_string(t);
      for (int i = 0; i < kRaises; ++i) {
        // A different number for each thread, 1000 to 1003, so that a mix-up between threads would
        // show.
        SetLastOSError(1000 + t);
        engine.OSError();
        const EKELVOREngineError e = Raise(engine, KELVOR_READERR, TErrorContext().WithTable(table));
        const std::string expected =
            "KELVOR Engine Error # 9217 Error reading from the table or backup file '" + table + "'";
        // Name, number and text are checked together: a text built from another thread's record
        // would name the wrong table even if the accessors were right.
        if (e.ErrorTableName() != table || e.OSErrorCode() != 1000 + t || e.Message() != expected)
          ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

}  // namespace
}  // namespace engineerror_test
}  // namespace kelvor
