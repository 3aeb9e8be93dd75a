// Component ownership, names, states and free notifications.
#include "platform/data/core/component.h"

#include <algorithm>

#include "platform/data/core/exceptions.h"
#include "platform/data/core/formattext.h"
#include "platform/data/core/texts.h"
#include "platform/data/core/numbertext.h"

namespace kelvor::platform {

// Builds trees of components in which an owner holds plain pointers and deletes what it owns.
// Insertion and removal keep FOwner and the owner's FComponents in step and announce the change
// through Notification, which runs down the tree. FFreeNotifies links components regardless of
// ownership and is kept on both sides, so whichever goes first can tell the other.
// TComponentLoading brackets the reading of a group and ends it with Loaded.
TComponent::TComponent(TComponent* AOwner) {
  if (AOwner != nullptr) AOwner->InsertComponent(this);
}

// The order matters: the marks are set first, so handlers can see the destruction under way, then
// linked components are told, then owned ones go. Each owned component's destructor takes itself
// out of FComponents through RemoveComponent, which is what ends the deleting loop.
TComponent::~TComponent() {
  Destroying();
  // Tell everyone who asked; they drop their references to this component.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    // The link is taken off both lists before the handler runs, so a handler that unlinks again
    // finds nothing left to remove.
    FFreeNotifies.pop_back();
    other->RemoveNotification(this);
    other->Notification(this, TOperation::opRemove);
  }
  while (!FComponents.empty()) delete FComponents.back();
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount()) throw EListError(FormatText(SListIndexError, {IntToStr(Index)}));
  return FComponents[static_cast<size_t>(Index)];
}

TComponent* TComponent::FindComponent(const QString& AName) const {
  // Unnamed components have an empty name, so an empty search would match the first of them.
  if (AName.isEmpty()) return nullptr;
  for (TComponent* c : FComponents)
    if (c->FName.compare(AName, Qt::CaseInsensitive) == 0) return c;
  return nullptr;
}

void TComponent::SetName(const QString& NewName) { FName = NewName; }

void TComponent::SetDesigning(bool Value) {
  if (Value) FComponentState.Include(TComponentStateFlag::csDesigning);
  else FComponentState.Exclude(TComponentStateFlag::csDesigning);
  for (TComponent* c : FComponents) c->SetDesigning(Value);
}

void TComponent::SetUpdating(bool Value) {
  if (Value) FComponentState.Include(TComponentStateFlag::csUpdating);
  else FComponentState.Exclude(TComponentStateFlag::csUpdating);
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent->FOwner == this) return;
  if (AComponent->FOwner != nullptr) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  // A component placed on a form in the designer is in the designer too, from
  // its constructor on.
  if (IsDesigning()) AComponent->SetDesigning(true);
  // Sent once the list and FOwner are set, so handlers see the component as owned and it is itself
  // among those told.
  Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent->FOwner != this) return;
  // Sent while the component is still owned, so it is told too. The list is searched afterwards
  // because handlers may have changed it.
  Notification(AComponent, TOperation::opRemove);
  const auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it != FComponents.end()) FComponents.erase(it);
  AComponent->FOwner = nullptr;
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent == this) return;
  // Each side is checked on its own, so repeated calls add no duplicates.
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
    FFreeNotifies.push_back(AComponent);
  if (std::find(AComponent->FFreeNotifies.begin(), AComponent->FFreeNotifies.end(), this) ==
      AComponent->FFreeNotifies.end())
    AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  RemoveNotification(AComponent);
  AComponent->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* AComponent) {
  const auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent);
  if (it != FFreeNotifies.end()) FFreeNotifies.erase(it);
}

void TComponent::Destroying() {
  if (IsDestroying()) return;
  FComponentState.Include(TComponentStateFlag::csDestroying);
  for (TComponent* c : FComponents) c->Destroying();
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == TOperation::opRemove && AComponent != nullptr) RemoveFreeNotification(AComponent);
  // A copy: a handler may delete or move components of this owner.
  const std::vector<TComponent*> owned = FComponents;
  // Goes last to first. A pointer from the copy is looked up in the live list before it is used,
  // so a component deleted by an earlier handler is skipped; one added meanwhile is not told.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it)
    if (std::find(FComponents.begin(), FComponents.end(), *it) != FComponents.end())
      (*it)->Notification(AComponent, Operation);
}

void TComponent::Loaded() { FComponentState.Exclude(TComponentStateFlag::csLoading); }

TComponentLoading::TComponentLoading(std::initializer_list<TComponent*> Components) : FComponents(Components) {
  for (TComponent* c : FComponents) {
    c->FComponentState.Include(TComponentStateFlag::csLoading);
    c->FComponentState.Include(TComponentStateFlag::csReading);
  }
}

TComponentLoading::~TComponentLoading() {
  if (FFinished) return;
  // This still uses the stored pointers, so without Finish the components must outlive this
  // object.
  for (TComponent* c : FComponents) {
    c->FComponentState.Exclude(TComponentStateFlag::csReading);
    c->FComponentState.Exclude(TComponentStateFlag::csLoading);
  }
}

void TComponentLoading::Finish() {
  if (FFinished) return;
  // Set before Loaded runs, so after a throw neither the destructor nor a second call goes over
  // the components again.
  FFinished = true;
  for (TComponent* c : FComponents) c->FComponentState.Exclude(TComponentStateFlag::csReading);
  // Reading has ended for the whole group before the first Loaded. If the second of three throws,
  // the first is loaded and the other two only lose csLoading.
  for (size_t i = 0; i < FComponents.size(); ++i) {
    try {
      FComponents[i]->Loaded();
    } catch (...) {
      // The components not reached stop loading without their Loaded step.
      for (size_t j = i; j < FComponents.size(); ++j)
        FComponents[j]->FComponentState.Exclude(TComponentStateFlag::csLoading);
      throw;
    }
  }
}

}  // namespace kelvor::platform
