/*
 * Gives tests the ids of their users, mounts that last as long as an object, and work done in a
 * child process, so that dropping root there leaves the test itself unchanged.
 */
#include "host/host_support.h"

#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "support/pty_session.h"

namespace host_support {

bool ensure_people() {
  return testing_support::ensure_user(kWriter, kGroup) &&
         testing_support::ensure_user(kOther, kGroup);
}

uid_t uid_of(const char* user) {
  // The user must exist, so ensure_people() comes first.
  return getpwnam(user)->pw_uid;
}

gid_t gid_of(const char* group) {
  return getgrnam(group)->gr_gid;
}

mode_t mode_of(const std::string& path) {
  struct stat info;
  // The mask drops the file type: 0100644 becomes 0644.
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

Mount::Mount(const std::string& source, const std::string& folder, const char* type,
             unsigned long flags, const std::string& options)
    : folder_(folder) {
  ready_ =
      geteuid() == 0 && mount(source.c_str(), folder.c_str(), type, flags, options.c_str()) == 0;
}

Mount::~Mount() {
  // MNT_DETACH takes the mount off the tree even while it is busy.
  if (ready_) umount2(folder_.c_str(), MNT_DETACH);
}

namespace {

bool become(const std::string& user) {
  passwd* entry = getpwnam(user.c_str());
  if (!entry) return false;
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  if (getgrouplist(user.c_str(), entry->pw_gid, groups.data(), &count) < 0) return false;
  // setuid comes last, as the other two need root.
  return setgroups(static_cast<size_t>(count), groups.data()) == 0 && setgid(entry->pw_gid) == 0 &&
         setuid(entry->pw_uid) == 0;
}

}  // namespace

bool run_as(const std::string& user, const std::function<bool()>& work) {
  pid_t child = fork();
  if (child == 0) {
    if (!user.empty() && !become(user)) _exit(2);
    // _exit skips the exit handlers and stdio buffers inherited from the parent. What the work
    // changes in memory is lost; only its result returns.
    _exit(work() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace host_support
