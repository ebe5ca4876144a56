/*
 * Keeps each parent's set of live child tasks. A task adds itself when constructed and is removed
 * when it stops, and the parent remembers whether any stopped child had an error.
 */
#include "talk_base/thread/TaskParent.h"

#include "talk_base/thread/Task.h"

namespace talk_base {

TaskParent::TaskParent(TaskRunner* runner)
    : parent_(nullptr), runner_(runner) {}

TaskParent::TaskParent(TaskParent* parent)
    : parent_(parent), runner_(parent->GetRunner()) {}

TaskParent::~TaskParent() = default;

void TaskParent::AddChild(Task* child) { children_.insert(child); }

bool TaskParent::AllChildrenDone() {
  for (Task* child : children_) {
    if (!child->IsDone()) return false;
  }
  return true;
}

void TaskParent::AbortAllChildren() {
  // Aborting a child removes it from the set: walk a copy.
  const std::set<Task*> copy = children_;
  for (Task* child : copy) child->Abort(true);
}

void TaskParent::OnChildStopped(Task* child) {
  if (child->HasError()) child_error_ = true;
  children_.erase(child);
}

}  // namespace talk_base
