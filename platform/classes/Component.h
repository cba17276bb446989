// The component model: components owned by other components, named, notified when one of the
// components they know of goes away.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Sets.h"

enum TComponentStateItem {
  csLoading,  // being read from a stored definition; Loaded() clears it
  csReading,  // its properties are being read
  csWriting,
  csDestroying,  // its destruction has begun
  csDesigning,   // shown in a designer, not running
  csFreeNotification,
};
using TComponentState = TSet<TComponentStateItem>;

enum TOperation { opInsert, opRemove };

class TComponent {
 public:
  // Inserts the new component into its owner's list (the owner is notified with opInsert).
  explicit TComponent(TComponent* AOwner);
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Tells every component that asked (FreeNotification) and the owner's components that this
  // one is going (opRemove), releases the components it owns (last first) and leaves its owner.
  // An owner sends the removal notification before it deletes a component, so the others see
  // it while the component is still whole.
  virtual ~TComponent();

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }
  TComponent* FindComponent(const std::string& AName) const;

  const TComponentState& ComponentState() const { return FComponentState; }
  // Marks this component and every component it owns as designing or not.
  void SetDesigning(bool Value);
  void SetLoading(bool Value);
  void SetReading(bool Value);

  // Asks to be told (Notification with opRemove) when AComponent goes, whoever owns it.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Takes AComponent over from its current owner; it becomes designing when this one is.
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  // Deletes every owned component, last first.
  void DestroyComponents();

  // Called once the whole stored definition has been read into the component; clears
  // csLoading. Overrides call this first.
  virtual void Loaded();

  // Streaming hooks. A component that lives inside another one on the screen (a control on its
  // parent) reports that parent; the stream writer then writes it under the parent rather than
  // under the root, and the reader hands the enclosing component to SetParentComponent.
  virtual bool HasParent() const { return false; }
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent* /*Value*/) {}
  // Calls Proc for each component to be written inside this one. The base class lists, when this
  // is the root being written, the components it owns that have no parent.
  virtual void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root);

  // The name of the root's handler bound to an event of this component ("OnClick", or a nested
  // path such as "Font.OnChange"), as the stream reader bound it; empty when none was.
  std::string BoundHandlerName(const std::string& Event) const;
  void SetBoundHandlerName(const std::string& Event, const std::string& Handler);

 protected:
  // AComponent is being inserted into, or removed from, the owner or a free-notification list.
  // The base class forgets a removed component and passes the notification on to every
  // component it owns. Overrides clear their references to AComponent, then call this.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

  // Marks the component as being destroyed and sends its removal notifications now. Called by
  // the owner before it deletes the component; a destructor of a leaf class may call it first
  // so that others stop using the component before its own parts go. Safe to call twice.
  void Destroying();

 private:
  void NotifyRemoval();

  TComponent* FOwner = nullptr;
  std::string FName;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  std::vector<std::pair<std::string, std::string>> FBoundHandlers;  // event -> handler
  TComponentState FComponentState;
  bool FRemovalSent = false;
};
