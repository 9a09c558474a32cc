// Runs of the file-work driver as an ordinary user, with the fault injector, in fresh layouts of
// each way an output can replace a file: what the fault-injection, crash-state and attack tests
// share.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/pty_session.h"

namespace file_work_runs {

constexpr const char* kOld = "the old output, which must survive";

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool exists(const std::string& path);
void remove_tree(const std::string& path);

// The tools the writer runs, copied where an ordinary user may run them.
class Tools {
 public:
  Tools();
  std::string driver() const { return folder_.file("file_work"); }
  std::string injector() const { return folder_.file("libmarrow_faults.so"); }

 private:
  testing_support::TempFolder folder_;
};

// The users, looked up once: the workers run side by side and the lookups are not safe so.
struct People {
  uid_t writer = 0;
  uid_t other = 0;
  gid_t group = 0;
  gid_t writer_group = 0;
  std::vector<gid_t> writer_groups;
};
People look_up_people();

// A run of the driver as the writer: what it printed. Safe to call from several threads.
std::string run_driver(const People& people, const Tools& tools,
                       const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment);

// The driver's "cannot create" is followed by a line with the step that failed and its errno's
// name: what it said without that line.
std::string without_step(const std::string& output);

// The environment of a run with the fault injector: it watches the `watched` folders (":"
// between them) and counts its calls in `log` unless that is empty; copies go under `state`.
std::vector<std::string> injector_environment(const Tools& tools, const std::string& watched,
                                              const std::string& state,
                                              const std::string& log = "");

// The count of each watched call, from the injector's log of a run.
std::map<std::string, long> call_counts(const std::string& log_path);

// One way an output replaces a file.
struct Replacement {
  const char* what;
  mode_t folder_mode;
  bool folder_of_writer;  // else root's, in the tests' group
  bool old_owner;         // there is an old file
  bool other_owns;        // it is another user's
  bool linked;            // the old file has a second name
};

inline const Replacement kReplacements[] = {
    {"a new output", 0755, true, false, false, false},
    {"the writer's own file, renamed", 0755, true, true, false, false},
    {"a folder the writer may write but not read", 0730, false, true, false, false},
    {"a file with two names", 0755, true, true, false, true},
    {"another user's file in a writable folder", 0777, false, true, true, false},
    // Its copy goes to the writer's state folder.
    {"another user's file in a closed folder", 0755, false, true, true, false},
};

// A replacement laid out for one run, removed at the end: the output's folder under `root`, the
// state folder under `state_root`. The first may be a tmpfs, which the second may not.
class Layout {
 public:
  Layout(const std::string& root, const std::string& state_root, const Replacement& replacement,
         const People& people);
  ~Layout();
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;
  std::string watched() const { return root_ + ":" + state_root_; }
  std::string out_folder() const { return root_ + "/out"; }
  std::string output() const { return out_folder() + "/dati"; }
  std::string state() const { return state_root_ + "/state"; }
  std::string copies() const { return state() + "/marrowtindale"; }
  // Every name in the output's folder and the state folder, as full paths.
  std::vector<std::string> names() const;

 private:
  std::string root_;
  std::string state_root_;
};

}  // namespace file_work_runs
