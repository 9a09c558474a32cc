// Crashes at every moment of one encode and one decode in each way an output replaces a file.
// The file calls of a run are recorded, then every state a crash may leave on the disk is
// rebuilt under the POSIX rules: a file's data reaches the disk only surely at its fsync, a
// folder's names at the folder's fsync (or a syncfs), and until then each change may or may not
// have reached it, in any combination. Every such state must hold at the output's name the old
// file or the new one; anything else only beside a durable copy of the whole new content under
// a name a user can find. Once the run has said it worked, every state holds the new file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/file_work_runs.h"
#include "host/host_support.h"
#include "support/known_encodings.h"
#include "support/pty_session.h"

namespace {

using file_work_runs::kReplacements;
using file_work_runs::Layout;
using file_work_runs::read_file;
using file_work_runs::Replacement;
using file_work_runs::write_file;

// Beyond this many changes that may or may not have reached the disk, not every combination is
// tried: each alone, each left out, all and none.
constexpr size_t kExhaustive = 12;

struct Op {
  enum Kind {
    create,
    write,
    truncate,
    fsync_file,
    fsync_folder,
    syncfs,
    rename,
    link,
    unlink,
    mkdir
  } kind;
  std::string path;     // create, rename and link's source, unlink, mkdir, fsync_folder
  std::string target;   // rename and link
  uint64_t inode = 0;   // create, write, truncate, fsync_file; for rename and link, the source's
  uint64_t offset = 0;  // write's offset, truncate's size
  std::string data;
};

std::string parent_of(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

std::string unhex(const std::string& hex) {
  std::string bytes(hex.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return bytes;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// What the disk holds: names to inodes, inodes to content, and the folders the run made.
struct Disk {
  std::map<std::string, uint64_t> names;
  std::map<uint64_t, std::string> contents;
  std::set<std::string> folders_made;
};

// A name is there only when every folder above it that the run made is there too.
bool reachable(const Disk& disk, const std::set<std::string>& made_by_run, std::string path) {
  for (path = parent_of(path); !path.empty(); path = parent_of(path)) {
    if (made_by_run.count(path) && !disk.folders_made.count(path)) return false;
  }
  return true;
}

Disk disk_of(const std::vector<std::string>& paths) {
  Disk disk;
  for (const std::string& path : paths) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    disk.names[path] = info.st_ino;
    disk.contents[info.st_ino] = read_file(path);
  }
  return disk;
}

// The trace, with each rename and link given the inode its source named at that moment.
std::vector<Op> ops_of(const std::string& trace, Disk names) {
  std::vector<Op> ops;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f = fields_of(line);
    Op op{};
    const std::string& kind = f[0];
    if (kind == "create") {
      op.kind = Op::create;
      op.path = f[1];
      op.inode = std::stoull(f[2]);
      names.names[op.path] = op.inode;
    } else if (kind == "write" || kind == "truncate") {
      op.kind = kind == "write" ? Op::write : Op::truncate;
      op.inode = std::stoull(f[1]);
      op.offset = std::stoull(f[2]);
      if (op.kind == Op::write) op.data = unhex(f[3]);
    } else if (kind == "fsync" && f[1] == "file") {
      op.kind = Op::fsync_file;
      op.inode = std::stoull(f[2]);
    } else if (kind == "fsync") {
      op.kind = Op::fsync_folder;
      op.path = f[2];
    } else if (kind == "syncfs") {
      op.kind = Op::syncfs;
    } else if (kind == "rename" || kind == "link") {
      op.kind = kind == "rename" ? Op::rename : Op::link;
      op.path = f[1];
      op.target = f[2];
      op.inode = names.names[f[1]];
      names.names[op.target] = op.inode;
      if (op.kind == Op::rename) names.names.erase(op.path);
    } else if (kind == "unlink" || kind == "mkdir") {
      op.kind = kind == "unlink" ? Op::unlink : Op::mkdir;
      op.path = f[1];
      names.names.erase(op.path);
    }
    ops.push_back(op);
  }
  return ops;
}

bool is_barrier(const Op& op) {
  return op.kind == Op::fsync_file || op.kind == Op::fsync_folder || op.kind == Op::syncfs;
}

// Whether the barrier makes the change surely on the disk.
bool covers(const Op& barrier, const Op& change) {
  switch (barrier.kind) {
    case Op::syncfs:
      return true;
    case Op::fsync_file:
      return (change.kind == Op::write || change.kind == Op::truncate) &&
             change.inode == barrier.inode;
    case Op::fsync_folder:
      return (change.kind == Op::create || change.kind == Op::unlink || change.kind == Op::mkdir ||
              change.kind == Op::rename || change.kind == Op::link) &&
             (parent_of(change.path) == barrier.path ||
              (!change.target.empty() && parent_of(change.target) == barrier.path));
    default:
      return false;
  }
}

void apply(const Op& op, Disk& disk) {
  switch (op.kind) {
    case Op::create:
      disk.names[op.path] = op.inode;
      disk.contents.try_emplace(op.inode);
      break;
    case Op::write: {
      std::string& content = disk.contents[op.inode];
      if (content.size() < op.offset + op.data.size()) content.resize(op.offset + op.data.size());
      content.replace(op.offset, op.data.size(), op.data);
      break;
    }
    case Op::truncate:
      disk.contents[op.inode].resize(op.offset);
      break;
    case Op::rename:
    case Op::link:
      disk.names[op.target] = op.inode;
      disk.contents.try_emplace(op.inode);
      if (op.kind == Op::rename && disk.names.count(op.path) && disk.names[op.path] == op.inode) {
        disk.names.erase(op.path);
      }
      break;
    case Op::unlink:
      disk.names.erase(op.path);
      break;
    case Op::mkdir:
      disk.folders_made.insert(op.path);
      break;
    default:
      break;
  }
}

// A name made as the program names its copies: "name~" or "name~N~".
bool is_copy_name(const std::string& path) {
  std::string base = path.substr(path.rfind('/') + 1);
  if (base.size() < 2 || base.back() != '~') return false;
  size_t tilde = base.find('~');
  if (tilde == base.size() - 1) return true;
  std::string number = base.substr(tilde + 1, base.size() - tilde - 2);
  return !number.empty() && std::all_of(number.begin(), number.end(), ::isdigit);
}

// Empty when the state is sound; else what is wrong with it. Once the run has said it worked,
// only the new content at the output's name is sound.
std::string judge(const Disk& disk, const std::set<std::string>& made_by_run,
                  const std::string& output, bool had_old, const std::string& wanted,
                  bool success_reported) {
  auto at = disk.names.find(output);
  std::string now = at == disk.names.end() ? "" : disk.contents.at(at->second);
  if (success_reported) {
    if (at != disk.names.end() && now == wanted) return "";
    return at == disk.names.end() ? "success reported, and no output"
                                  : "success reported, and " + std::to_string(now.size()) +
                                        " bytes other than the new content";
  }
  if (at != disk.names.end() && (now == wanted || (had_old && now == file_work_runs::kOld))) {
    return "";
  }
  if (at == disk.names.end() && !had_old) return "";
  for (const auto& [name, inode] : disk.names) {
    if (is_copy_name(name) && disk.contents.at(inode) == wanted &&
        reachable(disk, made_by_run, name)) {
      return "";
    }
  }
  return at == disk.names.end() ? "no output and no copy"
                                : std::to_string(now.size()) + " mixed bytes and no copy";
}

// The combinations of the changes that may or may not have reached the disk.
std::vector<std::vector<bool>> choices(size_t count) {
  std::vector<std::vector<bool>> all;
  if (count <= kExhaustive) {
    for (uint64_t bits = 0; bits < (uint64_t{1} << count); ++bits) {
      std::vector<bool> choice(count);
      for (size_t i = 0; i < count; ++i) choice[i] = (bits >> i) & 1;
      all.push_back(choice);
    }
    return all;
  }
  all.push_back(std::vector<bool>(count, false));
  all.push_back(std::vector<bool>(count, true));
  for (size_t i = 0; i < count; ++i) {
    std::vector<bool> alone(count, false);
    alone[i] = true;
    all.push_back(alone);
    std::vector<bool> without(count, true);
    without[i] = false;
    all.push_back(without);
  }
  return all;
}

struct Verdict {
  long states = 0;
  std::vector<std::string> faults;
};

// Every crash state of the trace, each crash after the first `end` changes.
Verdict crash_states(const Disk& before, const std::vector<Op>& ops, const std::string& output,
                     bool had_old, const std::string& wanted) {
  Verdict verdict;
  std::set<std::string> made_by_run;
  for (const Op& op : ops) {
    if (op.kind == Op::mkdir) made_by_run.insert(op.path);
  }
  for (size_t end = 0; end <= ops.size(); ++end) {
    std::vector<bool> sure(end, false);
    std::vector<size_t> unsure;
    for (size_t i = 0; i < end; ++i) {
      if (is_barrier(ops[i])) continue;
      for (size_t j = i + 1; j < end && !sure[i]; ++j)
        sure[i] = is_barrier(ops[j]) && covers(ops[j], ops[i]);
      if (!sure[i]) unsure.push_back(i);
    }
    for (const std::vector<bool>& choice : choices(unsure.size())) {
      std::vector<bool> reached = sure;
      for (size_t k = 0; k < unsure.size(); ++k) reached[unsure[k]] = choice[k];
      Disk disk = before;
      for (size_t i = 0; i < end; ++i) {
        if (reached[i]) apply(ops[i], disk);
      }
      ++verdict.states;
      std::string fault = judge(disk, made_by_run, output, had_old, wanted, end == ops.size());
      if (!fault.empty() && verdict.faults.size() < 5) {
        std::string which;
        for (size_t k = 0; k < unsure.size(); ++k) which += choice[k] ? '1' : '0';
        verdict.faults.push_back("after " + std::to_string(end) + " of " +
                                 std::to_string(ops.size()) + " changes, unsure ones " + which +
                                 ": " + fault);
      }
    }
  }
  return verdict;
}

class CrashStates : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || !host_support::ensure_people()) GTEST_SKIP() << "needs root";
    chmod(work.path().c_str(), 0755);
    people = file_work_runs::look_up_people();
    // Two blocks of the copy over the old file, and a part of a third.
    std::mt19937 random(11);
    plain.resize(150000);
    for (char& c : plain) c = static_cast<char>(random());
    encoded = testing_support::known_stored_form(plain, 2);
    mkdir(work.file("in").c_str(), 0755);
    write_file(work.file("in/plain"), plain);
    write_file(work.file("in/coded"), encoded);
    mkdir(work.file("logs").c_str(), 0777);
    chmod(work.file("logs").c_str(), 0777);
  }

  testing_support::TempFolder work{"/var/tmp"};
  file_work_runs::Tools tools;
  file_work_runs::People people;
  std::string plain;
  std::string encoded;
};

TEST_F(CrashStates, EveryCrashLeavesTheOldFileTheNewOneOrADurableNamedCopy) {
  long states = 0;
  for (const Replacement& replacement : kReplacements) {
    // A copy that goes to the state folder is tried also where no state folder is there yet:
    // the program makes it and its parent, and the copy is only as durable as their names.
    bool to_state = replacement.other_owns && replacement.folder_mode == 0755;
    for (bool fresh_state : {false, to_state}) {
      for (bool encoding : {true, false}) {
        Layout layout(work.file("run"), work.file("state"), replacement, people);
        if (fresh_state) {
          file_work_runs::remove_tree(layout.state());
          ASSERT_EQ(chown(work.file("state").c_str(), people.writer, people.writer_group), 0);
        }
        std::vector<std::string> paths = layout.names();
        Disk before = disk_of(paths);
        std::string trace = work.file("logs/trace");
        unlink(trace.c_str());
        std::string input = work.file(encoding ? "in/plain" : "in/coded");
        std::vector<std::string> traced =
            file_work_runs::injector_environment(tools, layout.watched(), layout.state());
        traced.push_back("MARROW_FAULT_TRACE=" + trace);
        std::string output = file_work_runs::run_driver(
            people, tools, {encoding ? "encode" : "decode", input, layout.output(), "2"}, traced);
        std::string label = std::string(replacement.what) +
                            (fresh_state ? ", no state folder" : "") +
                            (encoding ? ", encoding" : ", decoding");
        ASSERT_EQ(output, "ok\n") << label;
        const std::string& wanted = encoding ? encoded : plain;
        ASSERT_EQ(read_file(layout.output()), wanted) << label;
        std::vector<Op> ops = ops_of(read_file(trace), before);
        ASSERT_FALSE(ops.empty()) << label;
        if (fresh_state) {
          // The state folder was made by the run: its crash states are among those tried.
          ASSERT_TRUE(std::any_of(ops.begin(), ops.end(), [&](const Op& op) {
            return op.kind == Op::mkdir && op.path == layout.state();
          })) << label;
        }
        Verdict verdict = crash_states(before, ops, layout.output(), replacement.old_owner, wanted);
        EXPECT_TRUE(verdict.faults.empty()) << label << ":\n"
                                            << ::testing::PrintToString(verdict.faults);
        states += verdict.states;
      }
      if (!to_state) break;
    }
  }
  std::printf("%ld crash states\n", states);
}

}  // namespace
