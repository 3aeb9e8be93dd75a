// The component tests' fixture: the layer's default engine component and
// "Default" session (as every program has them), a database "DB" in a fresh
// folder opened on the default session, and statements run from their text.
// Each test leaves the engine stopped.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "components/base/engineerror.h"
#include "components/engine/enginecomponent.h"
#include "components/session/session.h"
#include "components/session/startup.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/tests/tempfolder.h"
#include "platform/data/core/ansitext.h"
#include "sql/tests/selectrows.h"
#include "tabledataset.h"

namespace kelvor::components::testing {

using kelvor::testing::TRow;

// The message of the form library's error Action raises; empty when none.
inline QString ErrorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const platform::Exception& E) {
    return E.Message();
  }
  return {};
}

class TComponentTest : public TTempFolderTest {
 protected:
  void TearDown() override {
    FDatabase = nullptr;
    Instance().SetActive(false);
    TTempFolderTest::TearDown();
  }

  TKELVOREngine& Engine() { return *GetDefaultEngine(); }
  TKELVOREngineInstance& Instance() { return *GetEngineInstance(); }
  // Stops the engine; the next statement opens "DB" on a fresh engine session.
  void StopEngine() {
    FDatabase = nullptr;
    Instance().SetActive(false);
  }

  // "DB" on the test's folder, through the default session (which starts the engine).
  TDataDirectory& Database() {
    if (FDatabase == nullptr) FDatabase = &GetDefaultSession()->Handle().OpenDataDirectory("DB", FFolder);
    return *FDatabase;
  }
  // Prepares and runs Text; answers the rows it affected.
  int32_t Run(const std::string& Text) { return RunStatement(Database(), Text); }
  std::vector<TRow> Select(const std::string& Text) { return kelvor::testing::SelectRows(Database(), Text); }

 private:
  TDataDirectory* FDatabase = nullptr;
};

}  // namespace kelvor::components::testing
