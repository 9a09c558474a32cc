#include "console/console.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/escapes.h"
#include "engine/line_editor.h"
#include "engine/tone.h"
#include "process/program_end.h"
#include "support/text_count.h"
#include "support/vterm_screen.h"
#include "unit/fake_sound.h"
#include "unit/fake_terminal.h"

namespace console {
namespace {

using testing_support::count_of;
using testing_support::FakeTerminal;

TEST(Console, WhatIsDrawnIsWrittenBeforeTheKeyWait) {
  FakeTerminal terminal;
  Console console(terminal);
  console.screen.move_cursor(5, 3);
  console.screen.write_text("ciao");
  terminal.type_at(2000, "x");
  EXPECT_EQ(console.keys.read_key(), 'x');
  EXPECT_EQ(terminal.now_ms(), 2000);
  EXPECT_NE(terminal.written_by(1999).find("ciao"), std::string::npos);
  EXPECT_TRUE(terminal.signal_keys());  // on again after the key
}

// A Ctrl+C pressed as soon as the question can be seen must be a key, not an end: the keys
// stop being signals before the screen shows the wait.
TEST(Console, AKeyWaitIsShownOnlyOnceCtrlCIsAKey) {
  FakeTerminal terminal;
  Console console(terminal);
  console.screen.write_text("Per uscire");
  terminal.type_at(1000, "\x03");
  EXPECT_EQ(console.keys.read_key(), 3);
  const auto& writes = terminal.writes();
  auto shown = std::find_if(writes.begin(), writes.end(), [](const FakeTerminal::Write& w) {
    return w.bytes.find("Per uscire") != std::string::npos;
  });
  ASSERT_NE(shown, writes.end());
  EXPECT_FALSE(shown->signal_keys);
}

struct EscCase {
  const char* name;
  int64_t rest_at_ms;  // when the bytes after the Esc arrive
  std::string rest;
  std::vector<int> results;
  int64_t first_result_by_ms;
};

class EscTimeout : public ::testing::TestWithParam<EscCase> {};

TEST_P(EscTimeout, SettlesALoneEscAndJoinsASequenceThatComesInTime) {
  const EscCase& c = GetParam();
  FakeTerminal terminal;
  Console console(terminal);
  terminal.type_at(1100, "\x1b");
  if (!c.rest.empty()) terminal.type_at(c.rest_at_ms, c.rest);
  EXPECT_EQ(console.keys.read_key(), c.results[0]);
  EXPECT_LE(terminal.now_ms(), c.first_result_by_ms);
  EXPECT_GE(terminal.now_ms(), 1100);
  for (size_t i = 1; i < c.results.size(); ++i)
    EXPECT_EQ(console.keys.read_key(), c.results[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Keys, EscTimeout,
                         ::testing::Values(EscCase{"lone", 0, "", {27}, 1130},
                                           EscCase{"arrow_in_time", 1120, "[A", {0, 72}, 1120},
                                           EscCase{
                                               "arrow_too_late", 1200, "[A", {27, '[', 'A'}, 1130}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Console, TheSecondResultOfAKeyComesWithoutWaiting) {
  FakeTerminal terminal;
  Console console(terminal);
  terminal.type_at(1100, "\x1bOP");  // F1
  EXPECT_EQ(console.keys.read_key(), 0);
  int64_t after_first = terminal.now_ms();
  // Nothing more is typed: a wait would find the terminal gone and end the program.
  EXPECT_EQ(console.keys.read_key(), 59);
  EXPECT_EQ(terminal.now_ms(), after_first);
}

TEST(Console, BellsRingAtLeastTheGapApart) {
  FakeTerminal terminal;
  Console console(terminal);
  console.screen.write_text("a");
  for (int i = 0; i < 3; ++i) console.bell.ring();
  console.screen.write_text("b");
  console.bell.ring();
  std::vector<int64_t> bells = terminal.bell_times();
  ASSERT_EQ(bells.size(), 4u);
  // A tone of 100 ms and 50 ms of silence each.
  for (size_t i = 1; i < bells.size(); ++i) EXPECT_GE(bells[i] - bells[i - 1], 150) << i;
  EXPECT_LT(bells.back() - bells.front(), 3 * 150 + 50);  // and no slower than needed
  EXPECT_EQ(terminal.written().find('a'), terminal.written().find("a\a"));
}

// The tone's samples the fake server has been given: silence between tones is left out.
size_t sounding_samples(testing_support::FakeSoundTime& time,
                        const testing_support::FakeSoundServer& server) {
  return time.look([&] {
    return static_cast<size_t>(std::count_if(server.stream.begin(), server.stream.end(),
                                             [](int16_t x) { return x != 0; }));
  });
}

TEST(Console, WhileTheAlarmSoundLivesEachRingAsksForItsToneBeforeItReturns) {
  const std::vector<int16_t> beep = engine::beep_samples();
  const size_t one_tone = static_cast<size_t>(
      std::count_if(beep.begin(), beep.end(), [](int16_t x) { return x != 0; }));
  ASSERT_GT(one_tone, 0u);
  FakeTerminal terminal;
  Console console(terminal);
  auto time = std::make_shared<testing_support::FakeSoundTime>();
  auto server = std::make_shared<testing_support::FakeSoundServer>(time);
  sound::Server alarm_server(server->connect(), time);
  auto sound = std::make_unique<AlarmSound>(console.bell, alarm_server);
  time->settle();
  ASSERT_EQ(time->look([&] { return server->connects; }), 1);
  console.screen.write_text("Mancano 0 secondi");
  time->settle();
  EXPECT_EQ(sounding_samples(*time, *server), 0u);  // no bell, no tone
  console.bell.ring();
  // When the ring returns, the 0 line and the bell are out and the tone has been asked for:
  // the line's thread, let run with time standing still, writes it.
  EXPECT_NE(terminal.written().find("Mancano 0 secondi\a"), std::string::npos);
  time->settle();
  EXPECT_EQ(sounding_samples(*time, *server), one_tone);
  sound.reset();
  time->advance(2000);  // the line plays out what it was given and ends
  EXPECT_EQ(time->threads(), 0);
  console.bell.ring();  // after the dialogue, the terminal's bell alone
  time->settle();
  EXPECT_EQ(terminal.bell_times().size(), 2u);
  EXPECT_EQ(sounding_samples(*time, *server), one_tone);
}

TEST(Console, ASleepLeavesTypedKeysQueued) {
  FakeTerminal terminal;
  Console console(terminal);
  terminal.type_at(1500, "k");
  console.loop.sleep_until(3000);
  EXPECT_EQ(terminal.now_ms(), 3000);
  EXPECT_EQ(console.keys.read_key(), 'k');
}

struct DropCase {
  const char* name;
  std::string typed_before;  // at 1100, before a first key wait that takes one result
  bool after_message;
  int expected;  // the result of the second key wait; 'z' is typed at 5000
};

class KeyQueue : public ::testing::TestWithParam<DropCase> {};

TEST_P(KeyQueue, OnlyAFailureMessageDropsWhatWasTypedBeforeIt) {
  const DropCase& c = GetParam();
  FakeTerminal terminal;
  Console console(terminal);
  terminal.type_at(1100, c.typed_before);
  terminal.type_at(5000, "z");
  console.keys.read_key();
  terminal.type_at(1100, "q");  // reached the terminal while the work went on, unread
  int key = c.after_message ? console.keys.read_key_after_message() : console.keys.read_key();
  EXPECT_EQ(key, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyQueue,
                         ::testing::Values(DropCase{"queued_enter_kept", "\r\r", false, '\r'},
                                           DropCase{"queued_enter_dropped", "\r\r", true, 'z'},
                                           DropCase{"second_half_kept", "\x1bOP", false, 59},
                                           DropCase{"second_half_dropped", "\x1bOP", true, 'z'},
                                           DropCase{"unread_kept", "\r", false, 'q'},
                                           DropCase{"unread_dropped", "\r", true, 'z'}),
                         [](const auto& test) { return std::string(test.param.name); });

// A user who presses a key the moment the message is on the screen.
class QuickReader : public FakeTerminal {
 public:
  void write(std::string_view bytes) override {
    FakeTerminal::write(bytes);
    if (bytes.find("Errore") != std::string_view::npos) type_at(now_ms(), "k");
  }
};

TEST(Console, AKeyPressedOnceTheMessageIsShownDismissesIt) {
  QuickReader terminal;
  Console console(terminal);
  terminal.type_at(1100, "\r\r");
  console.keys.read_key();  // one Enter taken, one still queued
  console.screen.write_text("Errore");
  EXPECT_EQ(console.keys.read_key_after_message(), 'k');
}

TEST(Console, ALineIsEditedAndEchoedOnlyWhenShown) {
  for (engine::Echo echo : {engine::Echo::shown, engine::Echo::hidden}) {
    FakeTerminal terminal;
    Console console(terminal);
    terminal.type_at(1100, "xy\x7fz\r");
    std::string line;
    ASSERT_TRUE(console.keys.read_line(line, echo));
    EXPECT_EQ(line, "xz");
    std::string written = terminal.written();
    bool shown = echo == engine::Echo::shown;
    EXPECT_EQ(written.find('x') != std::string::npos, shown);
    EXPECT_EQ(written.find('y') != std::string::npos, shown);
    EXPECT_EQ(written.find('z') != std::string::npos, shown);
  }
}

// What a terminal sends or a paste brings, at once or cut by a pause, never reaches a line.
TEST(Console, PastedStringsAndSequencesLeaveNothingInALine) {
  const std::string csi_100 = "\x1b[" + std::string(97, ';') + "m";
  const std::string csi_10000 = "\x1b[" + std::string(9997, '1') + "m";
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, std::string>> typed;
    std::string line;
  } cases[] = {
      {"apc_graphics_reply", {{1100, "\x1b_Gi=1;OK\x1b\\nm\r"}}, "nm"},
      {"pm", {{1100, "a\x1b^nota\ab\r"}}, "ab"},
      {"sos", {{1100, "a\x1bXtesto\x1b\\b\r"}}, "ab"},
      {"csi_of_100_bytes", {{1100, "a" + csi_100 + "b\r"}}, "ab"},
      {"csi_of_10000_bytes", {{1100, "a" + csi_10000 + "b\r"}}, "ab"},
      // A CSI cut by the timeout (at 1130) or past its cap (at once) takes its rest from bytes
      // that follow within one more timeout; what is typed later is keys, none lost.
      {"long_csi_rest_in_time", {{1100, "a" + csi_10000.substr(0, 200)}, {1125, "1;2mb\r"}}, "ab"},
      {"long_csi_rest_too_late",
       {{1100, "a" + csi_10000.substr(0, 200)}, {1500, "1;2mb\r"}},
       "a1;2mb"},
      {"short_csi_rest_in_time", {{1100, "a\x1b[1;"}, {1155, "5Cb\r"}}, "ab"},
      {"short_csi_rest_too_late", {{1100, "a\x1b[1;"}, {1200, "5Cb\r"}}, "a5Cb"},
      {"short_csi_never_ended", {{1100, "a\x1b[1;"}, {4000, "x\r"}}, "ax"},
      // Alone, ESC [ may be Alt with [: it is dropped, and what is typed later counts.
      {"lone_esc_bracket", {{1100, "a\x1b["}, {1500, "Ab\r"}}, "aAb"},
      // An X10 mouse report goes whole, whatever its three bytes; alone, ESC [ M is dropped
      // and what is typed later counts.
      {"x10_mouse_report",
       {{1100,
         "a\x1b[M !~b\x1b[M\xa0\xff\x80"
         "c\r"}},
       "abc"},
      {"lone_esc_bracket_m", {{1100, "a\x1b[M"}, {1500, "xyz\r"}}, "axyz"},
  };
  for (const Case& c : cases) {
    FakeTerminal terminal;
    Console console(terminal);
    for (const auto& [at_ms, bytes] : c.typed) terminal.type_at(at_ms, bytes);
    std::string line;
    ASSERT_TRUE(console.keys.read_line(line, engine::Echo::shown)) << c.name;
    EXPECT_EQ(line, c.line) << c.name;
    EXPECT_EQ(terminal.written().find("Gi="), std::string::npos) << c.name;
  }
}

std::vector<std::string> in_pieces(const std::string& bytes, size_t count) {
  std::vector<std::string> pieces;
  size_t size = bytes.size() / count + 1;
  for (size_t at = 0; at < bytes.size(); at += size) pieces.push_back(bytes.substr(at, size));
  return pieces;
}

// Keys past the line's limit, arrow keys and Ctrl+L, pasted in one go or typed one by one.
TEST(Console, APasteRingsTheBellAndDrawsAgainAtMostOnce) {
  std::string paste(engine::LineEditor::kLimit, 'x');
  for (int i = 0; i < 1500; ++i) paste += i % 3 ? "y\x1b[A" : "\x0c";
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    int64_t apart_ms;
    size_t bells;
    size_t redraws;
  } cases[] = {
      {"pasted", {paste}, 0, 1, 1},
      // A slow link: the pieces come over 600 ms, the bell's gap four times.
      {"pasted_in_pieces_without_a_pause", in_pieces(paste, 30), 20, 1, 1},
      {"typed",
       {std::string(engine::LineEditor::kLimit, 'x'), "y", "\x0c", "\x1b[B", "\x0c"},
       200,
       2,
       2},
  };
  for (const Case& c : cases) {
    FakeTerminal terminal;
    Console console(terminal);
    int64_t at = 1100;
    for (const std::string& keys : c.keys) {
      terminal.type_at(at, keys);
      at += c.apart_ms;
    }
    terminal.type_at(at + 1000, "\r");
    std::string line;
    ASSERT_TRUE(console.keys.read_line(line, engine::Echo::shown)) << c.name;
    EXPECT_EQ(line, std::string(engine::LineEditor::kLimit, 'x')) << c.name;
    EXPECT_EQ(terminal.bell_times().size(), c.bells) << c.name;
    EXPECT_EQ(count_of(terminal.written(), engine::kHomeAndClear), c.redraws) << c.name;
  }
}

TEST(Console, CtrlDOnAnEmptyLineEndsTheInput) {
  FakeTerminal terminal;
  Console console(terminal);
  terminal.type_at(1100, "\x04");
  std::string line;
  EXPECT_FALSE(console.keys.read_line(line, engine::Echo::shown));
}

TEST(Console, AStopLeavesTheScreenAndComesBackToIt) {
  FakeTerminal terminal;
  Console console(terminal);
  console.screen.move_cursor(10, 5);
  console.screen.set_text_colour(10);
  console.screen.write_text("verde");
  terminal.event_at(1100, {TerminalEvent::stop_requested, 0});
  terminal.type_at(1200, "x");
  EXPECT_EQ(console.keys.read_key(), 'x');
  EXPECT_EQ(terminal.suspensions(), 1);
  EXPECT_EQ(terminal.reentries(), 1);
  // Left to the shell below the picture, in the terminal's own colours; back at the program's
  // cursor.
  testing_support::VtermScreen shown(80, 25);
  shown.feed(terminal.written_before_suspension());
  EXPECT_EQ(shown.text(10, 4, 5), "verde") << shown.dump();  // the line feed scrolled it
  EXPECT_EQ(shown.cursor_row(), 25);
  EXPECT_EQ(shown.cursor_column(), 1);
  EXPECT_EQ(shown.pen_background(), -1);
  std::string after_stop = terminal.written().substr(terminal.written_before_suspension().size());
  EXPECT_NE(after_stop.find("\x1b[5;15H"), std::string::npos) << after_stop;
}

// However the console ends, the cursor goes to the line below the picture (a line feed scrolls
// a picture that fills the window), and every cell from there on is blank in the terminal's own
// colours; the rest of the picture stays as drawn.
// A long text goes out as it is drawn, a few KiB a write, so that the terminal takes one part
// while the next is drawn; cut anywhere, its characters still arrive whole.
TEST(Console, ALongTextIsWrittenOutInSmallPartsAsItIsDrawn) {
  FakeTerminal terminal;
  testing_support::VtermScreen shown(80, 25);
  // Lines of two-byte characters only after the first bytes: the parts the text is drawn in
  // end in the middle of one again and again, on the rows that stay in view too.
  std::vector<std::string> lines;
  std::string text;
  for (int line = 0; text.size() < (256 << 10); ++line) {
    std::string row = std::to_string(line % 10);
    for (int i = 0; i < 30 + line % 7; ++i) row += (i + line) % 2 ? "\xc3\xa0" : "\xc3\xa9";
    lines.push_back(row);
    text += row + "\n";
  }
  {
    Console console(terminal);
    console.screen.clear_screen();
    size_t before = terminal.writes().size();
    console.screen.put_plain(text);
    EXPECT_GT(terminal.writes().size() - before, 50u);
    for (size_t i = before; i < terminal.writes().size(); ++i) {
      ASSERT_LE(terminal.writes()[i].bytes.size(), 8u << 10) << i;
    }
    console.screen.flush();
  }
  shown.feed(terminal.written());
  // The last lines fill the rows down to the last that holds text.
  int last_row = 25;
  while (last_row > 1 && shown.row(last_row).empty()) --last_row;
  ASSERT_GT(last_row, 20) << shown.dump();
  for (int k = 0; k < last_row - 1; ++k) {
    ASSERT_EQ(shown.row(last_row - k), lines[lines.size() - 1 - static_cast<size_t>(k)])
        << k << "\n"
        << shown.dump();
  }
}

TEST(Console, TheEndLeavesTheShellACleanLineBelowThePicture) {
  enum class End { unwound, ending_signal, stop };
  struct Case {
    const char* name;
    TerminalSize size;
    End end;
    int cursor_row;  // where the shell's prompt starts
    int text_row;    // where the text drawn on row 23 shows at the end; 0: the notice stands
  };
  const Case cases[] = {
      {"25 rows", {80, 25}, End::unwound, 25, 22},
      {"24 rows", {80, 24}, End::unwound, 24, 22},
      {"30 rows", {80, 30}, End::unwound, 26, 23},
      {"100 columns", {100, 25}, End::unwound, 25, 22},
      {"a signal on 30 rows", {80, 30}, End::ending_signal, 26, 23},
      {"a signal on 25 rows", {80, 25}, End::ending_signal, 25, 22},
      {"a stop", {80, 25}, End::stop, 25, 22},
      {"a window too small", {60, 20}, End::unwound, 20, 0},
  };
  for (const Case& c : cases) {
    FakeTerminal terminal;
    terminal.set_size(c.size);
    testing_support::VtermScreen shown(c.size.columns, c.size.rows);
    // The user's own text on the terminal before the program.
    shown.feed("\x1b[44m" + std::string(static_cast<size_t>(c.size.columns) * 2, '#') + "\x1b[0m");
    {
      Console console(terminal);
      console.screen.clear_screen();
      console.screen.set_text_colour(10);
      console.screen.move_cursor(2, 23);
      console.screen.write_text("ultima riga");  // the cursor mid-line, in green on black
      if (c.end == End::ending_signal) {
        terminal.event_at(1100, {TerminalEvent::ending_signal, SIGINT});
        EXPECT_THROW(console.keys.read_key(), process::ProgramEnd) << c.name;
      } else if (c.end == End::stop) {
        terminal.event_at(1100, {TerminalEvent::stop_requested, 0});
        terminal.type_at(1200, "x");
        console.keys.read_key();
      }
    }
    shown.feed(c.end == End::stop ? terminal.written_before_suspension() : terminal.written());
    EXPECT_EQ(shown.cursor_row(), c.cursor_row) << c.name << "\n" << shown.dump();
    EXPECT_EQ(shown.cursor_column(), 1) << c.name;
    if (c.text_row > 0) {
      EXPECT_EQ(shown.text(2, c.text_row, 11), "ultima riga") << c.name << "\n" << shown.dump();
      EXPECT_EQ(shown.colour(2, c.text_row), 10) << c.name;
    } else {
      EXPECT_NE(shown.find_row("Finestra troppo piccola"), 0) << c.name << "\n" << shown.dump();
    }
    EXPECT_EQ(shown.background(c.size.columns, c.cursor_row - 1), 0) << c.name;  // still black
    EXPECT_EQ(shown.pen_colour(), -1) << c.name;
    EXPECT_EQ(shown.pen_background(), -1) << c.name;
    for (int row = c.cursor_row; row <= c.size.rows; ++row) {
      for (int column = 1; column <= c.size.columns; ++column) {
        ASSERT_EQ(shown.background(column, row), -1) << c.name << " " << column << "," << row;
        ASSERT_EQ(shown.text(column, row, 1), " ") << c.name << " " << column << "," << row;
      }
    }
  }
}

TEST(Console, AResizeOrAContinueRefitsTheTerminalAndTheWaitGoesOn) {
  for (TerminalEvent event : {TerminalEvent::resized, TerminalEvent::continued}) {
    FakeTerminal terminal;
    Console console(terminal);
    terminal.event_at(1100, {event, 0});
    terminal.type_at(1200, "x");
    EXPECT_EQ(console.keys.read_key(), 'x');
    EXPECT_EQ(terminal.reentries(), 1);
    EXPECT_EQ(terminal.suspensions(), 0);
  }
}

TEST(Console, AnEndingSignalOrALostTerminalEndsTheProgramByUnwinding) {
  FakeTerminal terminal;
  Console console(terminal);
  terminal.event_at(1100, {TerminalEvent::ending_signal, SIGUSR1});
  try {
    console.loop.sleep_until(5000);
    FAIL() << "the sleep went on";
  } catch (const process::ProgramEnd& end) {
    EXPECT_TRUE(end.by_signal());
    EXPECT_EQ(end.signal(), SIGUSR1);
  }
  try {
    console.keys.read_key();  // nothing more will be typed
    FAIL() << "the key wait went on";
  } catch (const process::ProgramEnd& end) {
    EXPECT_FALSE(end.by_signal());
    EXPECT_EQ(end.status(), 1);
  }
  // Ctrl+C is a signal again, however the key wait ended.
  EXPECT_TRUE(terminal.signal_keys());
}

// Ctrl+C and Ctrl+\ end the program while a line is typed, and are keys like any other while
// a single key is awaited.
struct SignalKeyCase {
  const char* name;
  const char* typed;
  bool single_key;
  int key_or_signal;  // the key read, or the signal the program ends by
};

class SignalKeys : public ::testing::TestWithParam<SignalKeyCase> {};

TEST_P(SignalKeys, EndTheProgramInALineAndAreKeysAtASingleKeyWait) {
  const SignalKeyCase& c = GetParam();
  FakeTerminal terminal;
  Console console(terminal);
  terminal.type_at(1500, c.typed);
  try {
    std::string line;
    int key =
        c.single_key ? console.keys.read_key() : console.keys.read_line(line, engine::Echo::shown);
    EXPECT_TRUE(c.single_key) << "the line was read: " << line;
    EXPECT_EQ(key, c.key_or_signal);
  } catch (const process::ProgramEnd& end) {
    EXPECT_FALSE(c.single_key) << "ended by signal " << end.signal();
    EXPECT_EQ(end.signal(), c.key_or_signal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SignalKeys,
    ::testing::Values(SignalKeyCase{"ctrl_c_key", "\x03", true, 3},
                      SignalKeyCase{"ctrl_backslash_key", "\x1c", true, 0x1c},
                      SignalKeyCase{"ctrl_c_in_a_line", "ab\x03", false, SIGINT},
                      SignalKeyCase{"ctrl_backslash_in_a_line", "ab\x1c", false, SIGQUIT}),
    [](const ::testing::TestParamInfo<SignalKeyCase>& param) { return param.param.name; });

TEST(Console, LongWorkHandlesSignalsWithoutWaiting) {
  FakeTerminal terminal;
  Console console(terminal);
  terminal.event_at(1000, {TerminalEvent::resized, 0});
  console.loop.service_signals();
  EXPECT_EQ(terminal.reentries(), 1);
  EXPECT_EQ(terminal.now_ms(), 1000);
  terminal.event_at(1000, {TerminalEvent::ending_signal, SIGTERM});
  EXPECT_THROW(console.loop.service_signals(), process::ProgramEnd);
}

TEST(ProgramEnd, EndsWithTheStatusOrByTheSignal) {
  const process::ProgramEnd ends[] = {
      process::ProgramEnd::with_status(0), process::ProgramEnd::with_status(3),
      process::ProgramEnd::by_signal(SIGTERM), process::ProgramEnd::by_signal(SIGUSR1),
      process::ProgramEnd::by_signal(SIGRTMIN + 2)};
  for (const process::ProgramEnd& end : ends) {
    pid_t pid = fork();
    if (pid == 0) {
      signal(end.signal() ? end.signal() : SIGTERM, [](int) {});  // a handler must not save it
      end.finish();
    }
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (end.by_signal()) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == end.signal()) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == end.status()) << status;
    }
  }
}

}  // namespace
}  // namespace console
