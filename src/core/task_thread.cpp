/*
 * Hands tasks to one lazily created thread through a single slot guarded by the mutex. `has_task_`
 * stays true while a task runs, so waiting for it to clear means waiting for completion.
 */
#include "core/task_thread.h"

#include <system_error>
#include <utility>

#include "core/messages.h"

namespace vesk {

task_thread::~task_thread() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !has_task_; });
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void task_thread::run(std::function<void()> task) {
  // The slot holds one task; storing another before the last has finished would break the order.
  wait();
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { serve(); });
    } catch (const std::system_error&) {
      thread_creation_failure();
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = std::move(task);
    has_task_ = true;
  }
  // Read and written without the mutex, so run(), wait() and busy() belong to one owner thread.
  pending_ = true;
  wake_.notify_one();
}

void task_thread::wait() {
  if (!pending_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return !has_task_; });
  pending_ = false;
}

void task_thread::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return has_task_ || stop_; });
    if (has_task_) {
      std::function<void()> task = std::move(task_);
      // Unlocked so that the task does not run under the mutex.
      lock.unlock();
      task();
      // Released before the owner can hand over the next one, so that it dies here.
      task = nullptr;
      lock.lock();
      has_task_ = false;
      done_.notify_all();
      continue;
    }
    return;
  }
}

}  // namespace vesk
