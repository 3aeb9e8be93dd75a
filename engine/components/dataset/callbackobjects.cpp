// The component objects kept in the engine objects' slots for engine events.
#include "components/dataset/callbackobjects.h"

#include <memory>
#include <utility>

#include "components/dataset/kelvorrecord.h"
#include "components/session/database.h"
#include "components/session/session.h"
#include "cursor/facade/datacursor.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "platform/data/core/component.h"

namespace kelvor::components {

namespace {

// Holds a component in an engine object's slot: frees it with the engine
// object, and forgets it when something else frees it first (a session
// component frees the databases it owns; the engine instance frees every
// session component when it goes).
template <class TWrapped>
class TComponentSlot final : public platform::TComponent, public TCallbackObject {
 public:
  explicit TComponentSlot(std::unique_ptr<TWrapped> Component)
      : TComponent(nullptr), FComponent(Component.release()) {
    FreeNotification(FComponent);
  }
  ~TComponentSlot() override {
    if (TWrapped* component = std::exchange(FComponent, nullptr)) {
      RemoveFreeNotification(component);
      delete component;
    }
  }

  TWrapped* Component() const { return FComponent; }

 protected:
  void Notification(platform::TComponent* AComponent, platform::TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation == platform::TOperation::opRemove && AComponent == FComponent) FComponent = nullptr;
  }

 private:
  TWrapped* FComponent;
};

using TSessionSlot = TComponentSlot<TKELVORSession>;
using TDatabaseSlot = TComponentSlot<TKELVORDatabase>;

}  // namespace

TKELVORSession& CallbackSession(TDataSession& DataSession) {
  auto* slot = dynamic_cast<TSessionSlot*>(DataSession.CallbackSessionObject());
  TKELVORSession* session = slot != nullptr ? slot->Component() : nullptr;
  if (session == nullptr) {
    auto made = std::make_unique<TKELVORSession>(nullptr);
    session = made.get();
    DataSession.SetCallbackSessionObject(std::make_unique<TSessionSlot>(std::move(made)));
  }
  // Bound anew when something deactivated it since (an engine stop does).
  if (session->HandleOrNull() != &DataSession) session->AttachHandle(DataSession);
  return *session;
}

TKELVORDatabase& CallbackDatabase(TKELVORSession& Session, TDataDirectory& DataDirectory) {
  auto* slot = dynamic_cast<TDatabaseSlot*>(DataDirectory.CallbackDatabaseObject());
  TKELVORDatabase* database = slot != nullptr ? slot->Component() : nullptr;
  if (database == nullptr) {
    // Owned by the session component, and so bound to it.
    auto made = std::make_unique<TKELVORDatabase>(&Session);
    database = made.get();
    DataDirectory.SetCallbackDatabaseObject(std::make_unique<TDatabaseSlot>(std::move(made)));
  }
  if (database->Handle() != &DataDirectory) database->AttachHandle(DataDirectory);
  return *database;
}

TKELVORRecord& CallbackRecord(TDataCursor& Cursor) {
  TKELVORRecord* record = FindCallbackRecord(Cursor);
  if (record == nullptr) {
    auto made = std::make_unique<TKELVORRecord>();
    record = made.get();
    Cursor.SetCallbackRecordObject(std::move(made));
  }
  return *record;
}

TKELVORRecord* FindCallbackRecord(const TDataCursor& Cursor) {
  return dynamic_cast<TKELVORRecord*>(Cursor.CallbackRecordObject());
}

}  // namespace kelvor::components
