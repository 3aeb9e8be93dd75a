// The component layer's engine error: an error raised deep in the engine
// reaches the caller as EKELVOREngineError, at once the form library's
// database error and the engine's exception, with the code, the text and the
// context of the very raise; exceptions turn back into codes; the engine's
// silent abort is the form library's.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "componenttest.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"

namespace kelvor::components::testing {
namespace engineerror_test {
namespace {

class TEngineErrorTest : public TComponentTest {
 protected:
  // The component-layer exception that raising Code through the engine throws.
  EKELVOREngineError Raise(uint16_t Code, const TErrorContext& Context = {}) {
    try {
      Instance().Handle().RaiseError(Code, Context);
    } catch (const EKELVOREngineError& E) {
      return E;
    }
  }
};

TEST_F(TEngineErrorTest, AnErrorDeepInTheCursorReachesTheCallerWithCodeAndText) {
  Run("CREATE TABLE Buchungen (Nr INTEGER, Titel VARCHAR(20), PRIMARY KEY (Nr))");
  Run("INSERT INTO Buchungen VALUES (1, 'Raum')");
  try {
    Run("INSERT INTO Buchungen VALUES (1, 'Beamer')");
    ADD_FAILURE() << "a duplicate key was written";
  } catch (const platform::EDatabaseError& E) {
    const auto* error = dynamic_cast<const EKELVOREngineError*>(&E);
    ASSERT_NE(error, nullptr) << "the engine's error arrives in the component layer's form";
    EXPECT_EQ(error->ErrorCode(), KELVOR_KEYVIOL);
    EXPECT_EQ(error->ErrorTableName(), "Buchungen");
    EXPECT_EQ(E.Message(), QStringLiteral("KELVOR Engine Error # 9729 ") +
                               platform::FromAnsi(Instance().Handle().GetErrorString(KELVOR_KEYVIOL)));
    EXPECT_TRUE(E.Message().endsWith(QStringLiteral("of the table 'Buchungen'"))) << E.what();
  }
  EXPECT_EQ(Select("SELECT Titel FROM Buchungen"), (std::vector<TRow>{{"Raum"}}));
}

TEST_F(TEngineErrorTest, MessageAndContextAreThoseOfTheRaise) {
  const EKELVOREngineError changed = Raise(KELVOR_KEYORRECDELETED, TErrorContext().WithTable("Buchungen"));
  EXPECT_EQ(changed.ErrorCode(), 8708);
  EXPECT_EQ(changed.Message(),
            QStringLiteral("KELVOR Engine Error # 8708 Record has been changed or deleted by another user, session, "
                           "or table cursor in the table 'Buchungen'"));
  EXPECT_STREQ(changed.what(), changed.Message().toUtf8().constData());
  EXPECT_EQ(changed.ErrorTableName(), "Buchungen");
  // Nothing is left over from the raise before.
  EXPECT_EQ(changed.ErrorDatabaseName(), "");
  EXPECT_EQ(changed.ErrorLine(), 0);
  EXPECT_EQ(changed.OSErrorCode(), 0);

  EXPECT_EQ(Raise(1).Message(), QStringLiteral("KELVOR Engine Error # 1 An unknown error occurred"));

  // Names in Windows-1252 become UTF-16; the context keeps the engine's bytes.
  const EKELVOREngineError umlaut = Raise(KELVOR_KEYVIOL, TErrorContext().WithTable("B\xFCro").WithIndex("Nr"));
  EXPECT_EQ(umlaut.Message(),
            QStringLiteral("KELVOR Engine Error # 9729 Duplicate key found in the index 'Nr' of the table 'Büro'"));
  EXPECT_EQ(umlaut.ErrorTableName(), "B\xFCro");
  EXPECT_EQ(platform::ExceptionMessage(umlaut), umlaut.Message());

  const TErrorContext full = TErrorContext()
                                 .WithRemote("Server")
                                 .WithUser("Anna")
                                 .WithDatabase("MainBase")
                                 .WithField("Beginn")
                                 .WithMessage("Text")
                                 .WithProcedure("Proc")
                                 .WithEvent("Nacht")
                                 .WithPosition(3, 14);
  const EKELVOREngineError all = Raise(KELVOR_INVALIDFILTER, full);
  EXPECT_EQ(all.ErrorRemoteName(), "Server");
  EXPECT_EQ(all.ErrorUserName(), "Anna");
  EXPECT_EQ(all.ErrorDatabaseName(), "MainBase");
  EXPECT_EQ(all.ErrorFieldName(), "Beginn");
  EXPECT_EQ(all.ErrorMessage(), "Text");
  EXPECT_EQ(all.ErrorProcedureName(), "Proc");
  EXPECT_EQ(all.ErrorEventName(), "Nacht");
  EXPECT_EQ(all.ErrorLine(), 3);
  EXPECT_EQ(all.ErrorColumn(), 14);

  // Built from the engine's last-error record as it stands.
  const EKELVOREngineError again(KELVOR_INVALIDFILTER);
  EXPECT_EQ(again.ErrorUserName(), "Anna");
  EXPECT_EQ(again.Message(), all.Message());
}

TEST_F(TEngineErrorTest, OneExceptionOfBothFamiliesTurnsBackIntoItsCode) {
  const EKELVOREngineError keyViolation = Raise(KELVOR_KEYVIOL);
  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(keyViolation), KELVOR_KEYVIOL);
  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(std::make_exception_ptr(keyViolation)), KELVOR_KEYVIOL);
  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(Raise(KELVOR_OSUNKNOWN)), KELVOR_OSUNKNOWN);
  EXPECT_EQ(TDataEngine::ConvertExceptionToCode(platform::EDatabaseError(QStringLiteral("x"))), KELVOR_OSUNKNOWN);

  // Caught once as a std::exception, and as either family.
  int caught = 0;
  try {
    Instance().Handle().RaiseError(KELVOR_TABLEFULL);
  } catch (const std::exception& E) {
    ++caught;
    EXPECT_NE(dynamic_cast<const kelvor::EKELVOREngineError*>(&E), nullptr);
    EXPECT_NE(dynamic_cast<const platform::EDatabaseError*>(&E), nullptr);
  }
  EXPECT_EQ(caught, 1);
  EXPECT_THROW(RaiseEngineError(KELVOR_TABLEFULL), kelvor::EKELVOREngineError);
  EXPECT_THROW(kelvor::RaiseEngineError(KELVOR_TABLEFULL), EKELVOREngineError);
}

TEST_F(TEngineErrorTest, TheEnginesAbortIsTheFormLibrarysSilentAbort) {
  bool caught = false;
  try {
    ThrowEngineAbort();
  } catch (const platform::EAbort& E) {
    caught = true;
    EXPECT_NE(dynamic_cast<const kelvor::EKELVORAbort*>(&E), nullptr) << "the engine still knows it";
    // Nothing reaches the application's handler.
    bool shown = false;
    const platform::TExceptionHandler previous =
        platform::SetApplicationExceptionHandler([&](const std::exception&) { shown = true; });
    platform::ApplicationHandleException(E);
    platform::SetApplicationExceptionHandler(previous);
    EXPECT_FALSE(shown);
  }
  EXPECT_TRUE(caught);
}

}  // namespace
}  // namespace engineerror_test
}  // namespace kelvor::components::testing
