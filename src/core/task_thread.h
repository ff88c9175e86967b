// One persistent thread that runs the tasks handed to it, one at a time, in the order given.
// Creating a thread costs tens of microseconds of system time; a run hands out a task per
// first-file chunk and strand and one per hand-off of closed chains, which on many small
// records means hundreds of thousands of tasks, so each worker keeps its threads for the run.
//
// A vector of these is a pool with fixed assignment: the owner of the work decides which
// thread gets which task, which keeps the order of the work, and so the output, independent
// of the scheduler.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vesk {

class task_thread {
 public:
  task_thread() = default;
  // Waits for the task in progress, then ends the thread.
  ~task_thread();
  task_thread(const task_thread&) = delete;
  task_thread& operator=(const task_thread&) = delete;

  // Waits for the previous task to finish, then starts `task` on the thread (created on the
  // first call). Ends the process with the thread-creation message when no thread can be made.
  void run(std::function<void()> task);
  // Returns once the last task handed over has finished. Everything that task wrote is then
  // visible to the caller.
  void wait();
  // True from run() until the task has finished and wait() has seen it.
  bool busy() const { return pending_; }

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable wake_;  // a task or the stop request has arrived
  std::condition_variable done_;  // the task has finished
  std::function<void()> task_;
  bool has_task_ = false;
  bool stop_ = false;
  bool pending_ = false;  // owner's view: a task was handed over and not yet waited for
  std::thread thread_;
};

}  // namespace vesk
