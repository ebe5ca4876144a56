// A runner task under which transfer-link tasks hang, and through which they find the
// link's client.
#pragma once

#include "talk_base/thread/Task.h"

class OimClientInterface;

class OimTaskParentInterface : public talk_base::Task {
 public:
  explicit OimTaskParentInterface(talk_base::TaskParent* parent) : talk_base::Task(parent) {}
  virtual OimClientInterface* GetClient() = 0;
};

// The base of every feature task: its parent gives the client.
class OimTaskBase : public OimTaskParentInterface {
 public:
  explicit OimTaskBase(OimTaskParentInterface* parent) : OimTaskParentInterface(parent), parent_(parent) {}
  OimClientInterface* GetClient() override { return parent_->GetClient(); }

 private:
  OimTaskParentInterface* parent_;  // not owned: a parent outlives the packet work of its children
};
