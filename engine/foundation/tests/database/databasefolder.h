// A database on a fresh folder, with lock retries off so that a leaked lock
// fails at once: the base of tests that work with tables on disk.
#pragma once

#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineinstance.h"
#include "tempfolder.h"

namespace kelvor {

class TDatabaseFolderTest : public TTempFolderTest {
 protected:
  void SetUp() override {
    TTempFolderTest::SetUp();
    Engine().Initialize("kelvor.lck");
    FDatabase = &StartDataSession(Engine()).OpenDataDirectory("DB", FFolder);
    FDatabase->DataSession().SetLockRetries(0);
  }
  void TearDown() override {
    Engine().Reset();
    TTempFolderTest::TearDown();
  }
  TDataEngine& Engine() { return FEngine.Engine(); }

  TEngineInstanceUser FEngine;
  TDataDirectory* FDatabase = nullptr;
};

}  // namespace kelvor
