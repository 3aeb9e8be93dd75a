// Components: objects with an owner that frees them, a name, a state
// (being loaded from a form resource, being designed, being destroyed) and
// free notifications, through which components that refer to each other drop
// their references when one of them goes.
//
// Ownership: the owner deletes the components it owns, last first; deleting a
// component removes it from its owner. While a component is deleted, the other
// components it notifies may only compare its address and drop references to
// it: its derived parts are already gone when the base class sends the
// notifications. A class that must unlink itself with its full state does so
// first thing in its own destructor.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <QString>

#include "platform/data/core/object.h"

namespace kelvor::platform {

enum class TComponentStateFlag : uint8_t {
  csLoading = 1,     // being read from a form resource until Loaded
  csReading = 2,     // its properties are being read
  csDesigning = 4,   // placed in the form designer
  csDestroying = 8,  // being deleted
  csUpdating = 16,   // being updated by the designer
};

class TComponentState {
 public:
  bool Contains(TComponentStateFlag Flag) const { return (FBits & static_cast<uint8_t>(Flag)) != 0; }
  void Include(TComponentStateFlag Flag) { FBits |= static_cast<uint8_t>(Flag); }
  void Exclude(TComponentStateFlag Flag) { FBits &= static_cast<uint8_t>(~static_cast<uint8_t>(Flag)); }

 private:
  uint8_t FBits = 0;
};

enum class TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const;
  // The owned component of that name (without letter case); nullptr when none.
  TComponent* FindComponent(const QString& AName) const;

  const QString& Name() const { return FName; }
  virtual void SetName(const QString& NewName);

  const TComponentState& ComponentState() const { return FComponentState; }
  bool IsLoading() const { return FComponentState.Contains(TComponentStateFlag::csLoading); }
  bool IsReading() const { return FComponentState.Contains(TComponentStateFlag::csReading); }
  bool IsDesigning() const { return FComponentState.Contains(TComponentStateFlag::csDesigning); }
  bool IsDestroying() const { return FComponentState.Contains(TComponentStateFlag::csDestroying); }
  bool IsUpdating() const { return FComponentState.Contains(TComponentStateFlag::csUpdating); }
  // Marks the component and every component it owns as placed in the designer.
  void SetDesigning(bool Value);
  void SetUpdating(bool Value);

  // Moves a component into or out of this owner's list.
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  // AComponent is told (Notification, opRemove) when this component goes, and
  // this one when AComponent goes.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Marks this component and those it owns as being destroyed.
  void Destroying();

 protected:
  // Another component joined (opInsert) or is leaving (opRemove) this
  // component's owner, or a component this one asked to be told about is
  // going. The base passes it on to every owned component.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Called once all components of a form resource are read; clears csLoading.
  virtual void Loaded();

 private:
  friend class TComponentLoading;
  void RemoveNotification(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  QString FName;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState;
};

// Reads components from a form resource: while it lives the components are
// loading and reading (a setter stores a streamed value, as Active does);
// Finish ends the reading and calls Loaded on each component in order.
// Without Finish the flags are cleared and Loaded is not called.
class TComponentLoading {
 public:
  explicit TComponentLoading(std::initializer_list<TComponent*> Components);
  ~TComponentLoading();
  TComponentLoading(const TComponentLoading&) = delete;
  TComponentLoading& operator=(const TComponentLoading&) = delete;

  void Finish();

 private:
  std::vector<TComponent*> FComponents;
  bool FFinished = false;
};

}  // namespace kelvor::platform
