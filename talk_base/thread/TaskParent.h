// What tasks hang under: the runner at the root, or a task. A parent does not delete
// its children (the runner does); it aborts them when it stops.
#pragma once

#include <set>

namespace talk_base {

class Task;
class TaskRunner;

class TaskParent {
 public:
  TaskParent(const TaskParent&) = delete;
  TaskParent& operator=(const TaskParent&) = delete;
  virtual ~TaskParent();

  TaskParent* GetParent() { return parent_; }
  TaskRunner* GetRunner() { return runner_; }
  void AddChild(Task* child);
  bool AllChildrenDone();  // every child is done
  bool AnyChildError() const { return child_error_; }
  void AbortAllChildren();

 protected:
  explicit TaskParent(TaskRunner* runner);   // the runner itself
  explicit TaskParent(TaskParent* parent);   // a task under a parent; Task adds itself
  // A child has stopped: note its error and forget it.
  void OnChildStopped(Task* child);

 private:
  friend class Task;
  TaskParent* parent_;
  TaskRunner* runner_;
  bool child_error_ = false;
  std::set<Task*> children_;  // not owned: the runner deletes tasks
};

}  // namespace talk_base
