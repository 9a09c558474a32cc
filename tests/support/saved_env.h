#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace testing_support {

// Keeps an environment variable's value, or that it was unset, and puts it back at the end of
// the scope: a test that sets it leaves the tests after it the environment they started with.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~SavedEnv() {
    int restored = value_ ? setenv(name_.c_str(), value_->c_str(), 1) : unsetenv(name_.c_str());
    if (restored != 0) std::abort();
  }
  SavedEnv(const SavedEnv&) = delete;
  SavedEnv& operator=(const SavedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> value_;
};

}  // namespace testing_support
