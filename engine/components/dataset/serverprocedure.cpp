// A procedure that a client calls on the database server of a server engine,
// run as the engine component's OnServerProcedure event. Installed into the
// engine layer's server callbacks before the program's main runs.
//
// The event gets the session component that stands for the server's session
// (see callbackobjects.h): the server session's engine object owns it, so the
// one component serves every procedure call of that client session and goes
// when the server ends the session. Its RemoteParams carry the client's
// parameters into the event and what the event leaves there back as the
// results.
#include <vector>

#include <QtGlobal>

#include "components/dataset/callbackobjects.h"
#include "components/engine/enginecallbacks.h"
#include "components/engine/engineinstance.h"
#include "components/params/kelvorparams.h"
#include "components/params/paramblock.h"
#include "components/session/session.h"
#include "foundation/database/datasession.h"
#include "foundation/database/paramlist.h"
#include "platform/data/core/ansitext.h"

namespace kelvor::components {

namespace {

void Procedure(void* ClientData, TInsideEngineSession* Session, const AnsiString& ProcedureName,
               const TWireParamList& Params, TWireParamList& Result) {
  Q_ASSERT(ClientData != nullptr);
  auto& instance = *static_cast<TKELVOREngineInstance*>(ClientData);
  const TServerProcedureEvent& handler = instance.OnServerProcedure();
  if (!handler) return;
  // The engine's session class is the only one that implements the interface.
  auto* dataSession = dynamic_cast<TDataSession*>(Session);
  Q_ASSERT(dataSession != nullptr);
  TKELVORSession& session = CallbackSession(*dataSession);
  TKELVORParams& params = session.RemoteParams();
  const std::vector<const TFieldDefinition*> definitions = Params.DefinitionPointers();
  params.FromEngineValues(Params.Count(), definitions.data(), Params.Buffer());
  handler(&instance, &session, platform::FromAnsi(ProcedureName));
  const TEngineParamBlock results = params.ToEngineValues();
  Result.AddParameterBlock(results.Count(), results.Definitions(), results.Buffer());
}

struct TServerProcedureUnit {
  TServerProcedureUnit() { SetServerProcedureRoutine(Procedure); }
} gServerProcedureUnit;

}  // namespace

// Named by the library's link options, so every program that links the
// component layer takes this file from the archive.
extern "C" void kelvor_components_server_procedure() {}

}  // namespace kelvor::components
