// What the host tests need of the machine: small file systems mounted for one test, and work
// run in a child process as an ordinary user. Every such test skips when not root.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace host_support {

// The tests' ordinary users: a writer, another user, and a group both belong to. Made when
// missing; false when that fails (not root).
constexpr const char* kWriter = MARROW_HOST_WRITER;
constexpr const char* kOther = MARROW_HOST_OTHER;
constexpr const char* kGroup = MARROW_HOST_GROUP;
bool ensure_people();
uid_t uid_of(const char* user);
gid_t gid_of(const char* group);

// A file system mounted on a folder for the test's length; ready() is false when that failed.
class Mount {
 public:
  Mount(const std::string& source, const std::string& folder, const char* type, unsigned long flags,
        const std::string& options);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  bool ready() const { return ready_; }

 private:
  std::string folder_;
  bool ready_ = false;
};

// The permission bits of what the path names, not of what a link there leads to; 0 when
// nothing is there.
mode_t mode_of(const std::string& path);

// Runs the work in a child process, as the user with that user's groups when one is named, and
// returns what the work returned (false also when the child could not become the user).
bool run_as(const std::string& user, const std::function<bool()>& work);

}  // namespace host_support
