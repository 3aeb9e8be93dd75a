// A program that places no component of its own: it reports what the
// component layer's start-up gave it, then frees the default engine component
// (the last one) and reports what that took away. One line per check, "ok"
// or what went wrong; the exit status is the number of failed checks.
// With the argument "exit" it ends instead with the engine running, a table
// written in the in-memory database, and leaves the rest to the layer's
// shut-down at the program's end.
#include <cstdio>
#include <string_view>

#include "components/base/engineerror.h"
#include "components/engine/enginecomponent.h"
#include "components/session/session.h"
#include "components/session/startup.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "sql/statement/querystatement.h"

using namespace kelvor::components;

namespace {

int gFailures = 0;

void Check(bool Condition, const char* What) {
  std::printf("%s %s\n", Condition ? "ok" : "FAILED", What);
  if (!Condition) ++gFailures;
}

}  // namespace

int main(int argc, char** argv) {
  Check(GetEngineInstance() != nullptr, "an engine instance");
  Check(GetDefaultEngine() != nullptr && TKELVOREngineInstance::ComponentCount() == 1, "one engine component");
  TKELVORSession* session = GetDefaultSession();
  Check(session != nullptr && session->SessionName() == QStringLiteral("Default") && session->IsDefault(),
        "the session Default");
  session->Open();
  Check(GetDefaultEngine()->Active() && kelvor::DataSessionCount(kelvor::GetDataEngine()) == 1,
        "opening it started the engine");

  // Engine errors arrive in the layer's form while the instance lives...
  bool componentForm = false;
  try {
    kelvor::GetDataEngine().RaiseError(kelvor::KELVOR_TABLEFULL);
  } catch (const EKELVOREngineError&) {
    componentForm = true;
  } catch (const std::exception&) {
  }
  Check(componentForm, "engine errors in the component layer's form");

  if (argc > 1 && std::string_view(argv[1]) == "exit") {
    kelvor::TDataDirectory& memory = session->Handle().OpenDataDirectory("Memory", "");
    for (const char* text : {"CREATE TABLE Notizen (Nr INTEGER, Inhalt VARCHAR(20))",
                             "INSERT INTO Notizen VALUES (1, 'bleibt offen')"}) {
      kelvor::TQueryStatement statement(memory);
      statement.PrepareStatement(text);
      kelvor::TDataCursor* result = nullptr;
      kelvor::AnsiString plan;
      statement.ExecuteStatement(result, 0, {}, nullptr, plan);
    }
    return gFailures;
  }

  // ...and the last engine component takes the instance, the sessions and the
  // engine object with it.
  delete GetDefaultEngine();
  Check(GetDefaultEngine() == nullptr, "no default engine");
  Check(GetDefaultSession() == nullptr, "no default session");
  Check(GetEngineInstance() == nullptr, "no engine instance");
  Check(kelvor::TKELVOREngineInstance::Current() == nullptr, "no engine object");
  return gFailures;
}
