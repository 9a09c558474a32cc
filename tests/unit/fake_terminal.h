// A terminal for unit tests: typed bytes and signals arrive at set times on a fake clock that
// moves only while the console waits; everything written is kept with the time it was written.
#pragma once

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console/terminal_interface.h"

namespace testing_support {

class FakeTerminal : public console::TerminalInterface {
 public:
  struct Write {
    int64_t at_ms;
    std::string bytes;
    bool signal_keys;  // whether Ctrl+C was still a signal when these bytes were shown
  };

  void type_at(int64_t at_ms, std::string bytes) { typed_.emplace(at_ms, std::move(bytes)); }
  void event_at(int64_t at_ms, console::WaitResult event) { events_.emplace(at_ms, event); }
  // The window takes this size at that time, and the console hears of it.
  void resize_at(int64_t at_ms, console::TerminalSize size) {
    sizes_.emplace(at_ms, size);
    event_at(at_ms, {console::TerminalEvent::resized, 0});
  }
  // The size from the start, before the console is made.
  void set_size(console::TerminalSize size) { sizes_.emplace(INT64_MIN, size); }
  // How long each wait for a file to be ready lasts, as on a slow disk; by default no time.
  int64_t file_wait_ms = 0;

  const std::vector<Write>& writes() const { return writes_; }
  std::string written() const {
    std::string all;
    for (const Write& w : writes_) all += w.bytes;
    return all;
  }
  // The times at which each written BEL went out.
  std::vector<int64_t> bell_times() const {
    std::vector<int64_t> times;
    for (const Write& w : writes_) {
      for (char c : w.bytes) {
        if (c == '\a') times.push_back(w.at_ms);
      }
    }
    return times;
  }
  bool signal_keys() const { return signal_keys_; }
  int suspensions() const { return suspensions_; }
  // What the terminal showed while the program was first stopped: the bytes written before.
  std::string written_before_suspension() const {
    std::string all;
    for (size_t i = 0; i < writes_before_suspension_; ++i) all += writes_[i].bytes;
    return all;
  }
  int reentries() const { return reentries_; }
  // The bytes written at or before `at_ms` on the fake clock.
  std::string written_by(int64_t at_ms) const {
    std::string all;
    for (const Write& w : writes_) {
      if (w.at_ms <= at_ms) all += w.bytes;
    }
    return all;
  }

  void write(std::string_view bytes) override {
    writes_.push_back({now_, std::string(bytes), signal_keys_});
  }

  console::WaitResult wait(console::WaitFor what, int timeout_ms, int) override {
    using console::TerminalEvent;
    arrive();
    if (what == console::WaitFor::terminal_input && !unread_.empty()) {
      return {TerminalEvent::ready, 0};
    }
    int64_t limit = timeout_ms < 0 ? INT64_MAX : now_ + timeout_ms;
    int64_t next_event = events_.empty() ? INT64_MAX : events_.begin()->first;
    int64_t next_input = what == console::WaitFor::terminal_input && !typed_.empty()
                             ? typed_.begin()->first
                             : INT64_MAX;
    if (what == console::WaitFor::readable || what == console::WaitFor::writable) {
      next_input = now_ + file_wait_ms;
    }
    int64_t next = std::min(next_event, next_input);
    if (next == INT64_MAX && limit == INT64_MAX) return {TerminalEvent::lost, 0};  // nothing more
    if (next > limit) {
      now_ = limit;
      return {TerminalEvent::timeout, 0};
    }
    now_ = std::max(now_, next);
    if (next_event <= next_input) {
      console::WaitResult event = events_.begin()->second;
      events_.erase(events_.begin());
      return event;
    }
    arrive();
    return {TerminalEvent::ready, 0};
  }

  process::Outcome read_available(std::string& out) override {
    arrive();
    out += unread_;
    unread_.clear();
    return process::Outcome::worked();
  }
  int64_t now_ms() override { return now_; }
  console::TerminalSize size() override {
    auto after = sizes_.upper_bound(now_);
    return after == sizes_.begin() ? console::TerminalSize{} : std::prev(after)->second;
  }
  void set_signal_keys(bool enabled) override { signal_keys_ = enabled; }
  void discard_unread_input() override {
    arrive();
    unread_.clear();
  }
  void reenter_program_mode() override { ++reentries_; }
  void suspend() override {
    if (suspensions_++ == 0) writes_before_suspension_ = writes_.size();
  }

 private:
  // Typed bytes whose time has come are held by the terminal, unread; while the signal keys
  // are on, Ctrl+C and Ctrl+\ are taken by the terminal and signal the program instead.
  void arrive() {
    while (!typed_.empty() && typed_.begin()->first <= now_) {
      for (char c : typed_.begin()->second) {
        int sig = c == '\x03' ? SIGINT : c == '\x1c' ? SIGQUIT : 0;
        if (signal_keys_ && sig != 0) {
          events_.emplace(now_, console::WaitResult{console::TerminalEvent::ending_signal, sig});
        } else {
          unread_ += c;
        }
      }
      typed_.erase(typed_.begin());
    }
  }

  int64_t now_ = 1000;
  std::multimap<int64_t, std::string> typed_;
  std::multimap<int64_t, console::WaitResult> events_;
  std::multimap<int64_t, console::TerminalSize> sizes_;
  std::string unread_;
  std::vector<Write> writes_;
  bool signal_keys_ = true;
  int suspensions_ = 0;
  size_t writes_before_suspension_ = 0;
  int reentries_ = 0;
};

}  // namespace testing_support
