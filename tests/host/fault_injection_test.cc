// Every file call of one encode and one decode, failed in turn with each errno, in each way an
// output replaces a file, as an ordinary user: the program must say it failed (or, for an
// interrupted call, make it again and do the work), and leave the old output as it was or a named
// complete copy, and never a stray temporary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host/file_work_runs.h"
#include "host/host_support.h"
#include "support/known_encodings.h"
#include "support/pty_session.h"

namespace {

using file_work_runs::exists;
using file_work_runs::kOld;
using file_work_runs::kReplacements;
using file_work_runs::Layout;
using file_work_runs::People;
using file_work_runs::read_file;
using file_work_runs::Replacement;
using file_work_runs::Tools;
using file_work_runs::without_step;
using file_work_runs::write_file;
using testing_support::TempFolder;

constexpr uint8_t kKey = 2;
constexpr size_t kWorkers = 4;

struct Fault {
  std::string call;
  long nth = 0;
  int error = 0;
  std::string also;  // a second fault, "CALL N ERRNO"
};

// The copy a message names, after "in " or "la copia ", or the temporary it names.
std::string named_copy(const std::string& message) {
  for (const char* before : {"intero \xe8 in ", "la copia ", "il file temporaneo "}) {
    size_t at = message.find(before);
    if (at == std::string::npos) continue;
    std::string rest = message.substr(at + std::strlen(before));
    return rest.substr(0, rest.find_first_of(":, \n"));
  }
  return "";
}

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || !host_support::ensure_people()) GTEST_SKIP() << "needs root";
    chmod(work.path().c_str(), 0755);
    people = file_work_runs::look_up_people();
    std::mt19937 random(7);
    plain.resize((2 << 20) + 12345);
    for (char& c : plain) c = static_cast<char>(random());
    encoded = testing_support::known_stored_form(plain, kKey);
    mkdir(work.file("in").c_str(), 0755);
    write_file(work.file("in/plain"), plain);
    write_file(work.file("in/coded"), encoded);
    // The outputs on a file system in memory: its syncs cost nothing, and faults are injected.
    mkdir(disk().c_str(), 0755);
    memory = std::make_unique<host_support::Mount>("tmpfs", disk(), "tmpfs", 0, "mode=0755");
    ASSERT_TRUE(memory->ready());
  }

  std::string disk() const { return work.file("disk"); }

  std::vector<std::string> environment(const Layout& layout, const Fault& fault,
                                       const std::string& log) const {
    std::vector<std::string> env = file_work_runs::injector_environment(
        tools, work.file("in") + ":" + layout.watched(), layout.state(), log);
    if (!fault.call.empty()) {
      env.push_back("MARROW_FAULT_CALL=" + fault.call);
      env.push_back("MARROW_FAULT_NTH=" + std::to_string(fault.nth));
      env.push_back("MARROW_FAULT_ERRNO=" + std::to_string(fault.error));
    }
    if (!fault.also.empty()) env.push_back("MARROW_FAULT_ALSO=" + fault.also);
    return env;
  }

  // The watched calls of a run without faults, counted per function.
  std::map<std::string, long> calls_of(const Replacement& replacement, bool encoding) {
    Layout layout(disk() + "/run0", work.file("state0"), replacement, people);
    mkdir(work.file("logs").c_str(), 0777);
    chmod(work.file("logs").c_str(), 0777);
    std::string log = work.file("logs/calls.log");
    unlink(log.c_str());
    std::string output = run(layout, encoding, {}, log);
    EXPECT_EQ(output, "ok\n") << replacement.what;
    EXPECT_EQ(held(layout.output(), encoding), "new") << replacement.what;
    return file_work_runs::call_counts(log);
  }

  std::string run(const Layout& layout, bool encoding, const Fault& fault,
                  const std::string& log = "") const {
    std::string input = work.file(encoding ? "in/plain" : "in/coded");
    return run_driver(people, tools, {encoding ? "encode" : "decode", input, layout.output(), "2"},
                      environment(layout, fault, log));
  }

  // What a file holds, in a word: "missing", "old", "new" or its size.
  std::string held(const std::string& path, bool encoding) const {
    if (!exists(path)) return "missing";
    std::string content = read_file(path);
    if (content == kOld) return "old";
    if (content == (encoding ? encoded : plain)) return "new";
    return std::to_string(content.size()) + " other bytes";
  }

  // Whether a file holds the start of the new content, as a temporary cut short does.
  bool holds_start_of_new(const std::string& path, bool encoding) const {
    std::string content = read_file(path);
    return (encoding ? encoded : plain).compare(0, content.size(), content) == 0;
  }

  // What the run left, against what it said; what it said.
  std::string check(size_t worker, const Replacement& replacement, bool encoding,
                    const Fault& fault) const {
    std::string slot = std::to_string(worker);
    Layout layout(disk() + "/run" + slot, work.file("state" + slot), replacement, people);
    std::vector<std::string> before = layout.names();
    std::string old = replacement.old_owner ? "old" : "missing";
    std::string output = run(layout, encoding, fault);
    std::string label = std::string(replacement.what) + (encoding ? ", encoding" : ", decoding") +
                        ": " + fault.call + " #" + std::to_string(fault.nth) + " " +
                        strerror(fault.error) + (fault.also.empty() ? "" : ", " + fault.also) +
                        ": " + output;
    std::string now = held(layout.output(), encoding);
    std::vector<std::string> expected = before;
    // An interrupted call did nothing, and is made again.
    if (fault.error == EINTR) {
      EXPECT_EQ(output, "ok\n") << label;
    }
    if (output == "ok\n") {
      EXPECT_EQ(fault.error, EINTR) << "success despite the fault: " << label;
      EXPECT_EQ(now, "new") << label;
      if (!replacement.old_owner) expected.push_back(layout.output());
    } else if (output == "cannot open\n" || output.rfind("cannot create\n", 0) == 0) {
      EXPECT_EQ(now, old) << label;
      std::string temporary = named_copy(output);
      EXPECT_EQ(temporary.empty(),
                output == "cannot open\n" || without_step(output) == "cannot create\n")
          << label;
      if (!temporary.empty()) {
        EXPECT_TRUE(holds_start_of_new(temporary, encoding)) << label;
        expected.push_back(temporary);
      }
    } else {
      EXPECT_EQ(output.rfind("failed\n", 0), 0u) << label;
      if (output.rfind("failed\n", 0) != 0) return output;
      std::string copy = named_copy(output);
      // A temporary that could not be removed holds what was written before the failure.
      bool temporary = output.find("temporaneo") != std::string::npos;
      if (!copy.empty()) {
        if (temporary) {
          EXPECT_TRUE(holds_start_of_new(copy, encoding)) << label;
        } else {
          EXPECT_EQ(held(copy, encoding), "new") << label;
        }
        expected.push_back(copy);
      }
      if (output.find("stato scritto, ma") != std::string::npos) {
        EXPECT_EQ(now, "new") << label;
        if (!replacement.old_owner) expected.push_back(layout.output());
      } else if (output.find("incompleto") == std::string::npos) {
        EXPECT_EQ(now, old) << label;
      } else {
        EXPECT_FALSE(copy.empty()) << label;
      }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(layout.names(), expected) << label;
    return output;
  }

  // Not in /tmp, which the state folder may not be in.
  TempFolder work{"/var/tmp"};
  Tools tools;
  People people;
  std::unique_ptr<host_support::Mount> memory;
  std::string plain;
  std::string encoded;
};

// One way an output replaces a file, encoding or decoding: a case of its own, so that ctest runs
// the cases side by side.
class EveryFailedFileCall : public FaultInjection,
                            public ::testing::WithParamInterface<std::tuple<size_t, bool>> {};

TEST_P(EveryFailedFileCall, IsSaidAndLosesNothing) {
  const int errors[] = {ENOSPC, EIO, EDQUOT, EINTR};
  const auto [which, encoding] = GetParam();
  const Replacement& replacement = kReplacements[which];
  std::vector<Fault> faults;
  std::map<std::string, long> calls = calls_of(replacement, encoding);
  ASSERT_FALSE(calls.empty()) << replacement.what;
  for (const auto& [call, count] : calls) {
    for (long nth = 1; nth <= count; ++nth) {
      for (int error : errors) faults.push_back({call, nth, error, ""});
    }
  }
  // Side by side, each worker in a folder of its own.
  std::vector<std::thread> workers;
  for (size_t worker = 0; worker < kWorkers; ++worker) {
    workers.emplace_back([&, worker] {
      for (size_t i = worker; i < faults.size(); i += kWorkers) {
        check(worker, replacement, encoding, faults[i]);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::printf("%s, %s: %zu runs\n", replacement.what, encoding ? "encoding" : "decoding",
              faults.size());
}

INSTANTIATE_TEST_SUITE_P(EachReplacementBothWays, EveryFailedFileCall,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kReplacements)),
                                            ::testing::Bool()));

// A message that names the temporary it leaves, after `opening`, and says why it stays.
void expect_left_temporary(const std::string& output, const std::string& opening,
                           const char* what) {
  EXPECT_NE(output.find(opening), std::string::npos) << what << ": " << output;
  EXPECT_NE(output.find("che non riesco a cancellare: errore di lettura o scrittura del disco."),
            std::string::npos)
      << what << ": " << output;
}

// A failure whose temporary cannot be removed either names it, and it is there, empty or with
// the blocks written before the failure.
TEST_F(FaultInjection, ATemporaryThatCannotBeRemovedIsNamed) {
  for (long nth : {1, 2}) {
    const Fault fault = {"write", nth, ENOSPC, "unlinkat 1 " + std::to_string(EIO)};
    for (const Replacement& replacement : kReplacements) {
      std::string output = check(0, replacement, true, fault);
      expect_left_temporary(
          output, "il disco \xe8 pieno. Nessun file \xe8 stato scritto; resta il file temporaneo ",
          replacement.what);
    }
  }
}

// A create that fails once its temporary is made, whose temporary cannot be removed either,
// names it, and it is there.
TEST_F(FaultInjection, ATemporaryLeftByAFailedCreateIsNamed) {
  const Fault fault = {"fchown", 1, EIO, "unlinkat 1 " + std::to_string(EIO)};
  int named = 0;
  for (const Replacement& replacement : kReplacements) {
    // A new output is made without an fchown: there the fault never comes.
    if (calls_of(replacement, true).count(fault.call) == 0) continue;
    std::string output = check(0, replacement, true, fault);
    if (output.rfind("cannot create\n", 0) != 0) continue;
    ++named;
    expect_left_temporary(output, "Resta il file temporaneo ", replacement.what);
  }
  // Some replacements give the temporary another owner when it is made.
  EXPECT_GT(named, 0);
}

}  // namespace
