// The failures that end a run before its search (run_failure) as a user sees them: what the
// failing step wrote on standard error, then the message the driver writes for it.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/messages.h"

namespace vesk_test {

// Standard error of `step` followed by the message of the failure it raises. A step that
// returns adds a test failure.
inline std::string stderr_of_failure(const std::function<void()>& step) {
  testing::internal::CaptureStderr();
  std::string message;
  bool failed = false;
  try {
    step();
  } catch (const vesk::run_failure& failure) {
    message = failure.message;
    failed = true;
  }
  std::string err = testing::internal::GetCapturedStderr();
  if (!failed) ADD_FAILURE() << "no failure raised";
  return err + message;
}

}  // namespace vesk_test
