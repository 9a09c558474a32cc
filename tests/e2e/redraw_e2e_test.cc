// The picture drawn again on a real terminal: after Ctrl+Z and `fg` under a job-control shell,
// and after the window grows, whatever else wrote over the screen.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/pty_session.h"

namespace testing_support {
namespace {

constexpr int kWaitMs = 10000;  // generous: a loaded machine is slow, a passing test is not
constexpr const char* kPrompt = "Scrivi il nomedelfile dove c'e' la codificazione:";

// The 80x25 screen at the top left: every row, the colour of every cell that shows something,
// the background of every cell, and the cursor.
struct Picture {
  std::vector<std::string> rows;
  std::map<std::pair<int, int>, int> colours;
  std::vector<int> backgrounds;
  int cursor_column = 0;
  int cursor_row = 0;
  bool operator==(const Picture&) const = default;
};

Picture picture_of(const VtermScreen& screen) {
  Picture picture;
  for (int row = 1; row <= 25; ++row) {
    picture.rows.push_back(screen.text(1, row, 80));
    for (int column = 1; column <= 80; ++column) {
      std::string cell = screen.text(column, row, 1);
      if (cell != " " && !cell.empty()) picture.colours[{column, row}] = screen.colour(column, row);
      picture.backgrounds.push_back(screen.background(column, row));
    }
  }
  picture.cursor_column = screen.cursor_column();
  picture.cursor_row = screen.cursor_row();
  return picture;
}

bool nothing_past_the_picture(const VtermScreen& screen) {
  for (int row = 1; row <= screen.rows(); ++row) {
    if (row > 25 ? !screen.row(row).empty()
                 : screen.text(81, row, screen.columns() - 80) !=
                       std::string(screen.columns() - 80, ' ')) {
      return false;
    }
  }
  return true;
}

// The decoder's first question with a name half typed: the picture every test disturbs.
void half_type_a_name(PtySession& s) {
  ASSERT_TRUE(s.reach_menu()) << s.screen().dump();
  s.send("2\r");
  int row = s.wait_for(kPrompt);
  ASSERT_NE(row, 0) << s.screen().dump();
  s.send("mezz");
  ASSERT_NE(s.wait_for(std::string(kPrompt) + " mezz"), 0) << s.screen().dump();
  ASSERT_TRUE(s.wait_until_waiting(kWaitMs)) << s.screen().dump();
}

// The dialogue goes on with the line as it was typed.
void finish_the_name(PtySession& s) {
  s.send("o\r");
  ASSERT_NE(s.wait_for("Scrivi ora la password"), 0) << s.screen().dump();
  EXPECT_NE(s.screen().find_row(std::string(kPrompt) + " mezzo"), 0) << s.screen().dump();
}

void end_program(PtySession& s) {
  kill(s.pid(), SIGTERM);
  s.wait_exit();
  EXPECT_TRUE(s.settings_restored());
}

TEST(Redraw, AfterCtrlZAndFgUnderAShellThePictureIsBackAndTheDialogueGoesOn) {
  SessionOptions options;
  options.in_shell = true;
  PtySession s(options);
  ASSERT_TRUE(s.wait_for_text(1, 1, "$ ", kWaitMs)) << s.screen().dump();
  s.send(std::string(program_path()) + "\r");
  half_type_a_name(s);
  Picture before = picture_of(s.screen());
  EXPECT_NE(before.colours.size(), 0u);
  EXPECT_EQ(s.screen().first_cell_off_black(80, 25), "");

  s.send("\x1a");  // Ctrl+Z
  ASSERT_NE(s.wait_for("Stopped", kWaitMs), 0) << s.screen().dump();
  s.send("clear; echo ESTRANEO; fg\r");
  ASSERT_TRUE(s.wait_until([&] { return picture_of(s.screen()) == before; }, kWaitMs))
      << s.screen().dump();
  EXPECT_EQ(s.screen().find_row("ESTRANEO"), 0);
  finish_the_name(s);

  s.send("\x03");  // Ctrl+C ends the program; then the shell
  ASSERT_TRUE(s.wait_until(
      [&] {
        for (int row = 1; row <= 25; ++row) {
          if (s.screen().row(row) == "$") return true;
        }
        return false;
      },
      kWaitMs))
      << s.screen().dump();
  s.send("exit\r");
  EXPECT_NE(s.wait_exit(kWaitMs), -1);
}

// At a single-key wait Ctrl+Z stops the program too, and the same wait goes on after `fg`;
// Ctrl+C there is a key.
TEST(Redraw, CtrlZAtTheStopwatchsKeyWaitStopsAndTheWaitGoesOn) {
  SessionOptions options;
  options.in_shell = true;
  PtySession s(options);
  ASSERT_TRUE(s.wait_for_text(1, 1, "$ ", kWaitMs)) << s.screen().dump();
  s.send(std::string(program_path()) + "\r");
  ASSERT_TRUE(s.reach_menu()) << s.screen().dump();
  s.send("3\r");
  ASSERT_TRUE(s.wait_for_row(4, " basta cliccare invio :", kWaitMs)) << s.screen().dump();
  ASSERT_TRUE(s.wait_until_waiting(kWaitMs)) << s.screen().dump();
  Picture before = picture_of(s.screen());

  s.send("\x1a");
  ASSERT_NE(s.wait_for("Stopped", kWaitMs), 0) << s.screen().dump();
  s.send("clear; echo ESTRANEO; fg\r");
  ASSERT_TRUE(s.wait_until([&] { return picture_of(s.screen()) == before; }, kWaitMs))
      << s.screen().dump();
  EXPECT_EQ(s.screen().find_row("Hai cronometrato"), 0);  // not taken as the start

  s.send("\x03");                                                   // starts the watch
  ASSERT_TRUE(s.wait_until_waiting(kWaitMs)) << s.screen().dump();  // for the key that stops it
  s.send("\x03");                                                   // stops it
  ASSERT_TRUE(s.wait_for_text(28, 10, "Hai cronometrato", kWaitMs)) << s.screen().dump();
  s.send("x");
  ASSERT_TRUE(s.reach_menu()) << s.screen().dump();
  s.send("\x04");  // Ctrl+D ends the program; then the shell
  ASSERT_TRUE(s.wait_until([&] { return s.screen().find_row("$") != 0; }, kWaitMs));
  s.send("exit\r");
  EXPECT_NE(s.wait_exit(kWaitMs), -1);
}

TEST(Redraw, ALargerWindowGetsThePictureAtItsTopLeft) {
  PtySession s;
  half_type_a_name(s);
  Picture before = picture_of(s.screen());
  s.write_to_terminal("\x1b[2J\x1b[3;7HESTRANEO\x1b[28;90Hfuori");
  ASSERT_NE(s.wait_for("ESTRANEO"), 0);
  s.resize(100, 30);
  ASSERT_TRUE(s.wait_until(
      [&] { return picture_of(s.screen()) == before && nothing_past_the_picture(s.screen()); },
      kWaitMs))
      << s.screen().dump();
  finish_the_name(s);
  EXPECT_TRUE(nothing_past_the_picture(s.screen())) << s.screen().dump();
  end_program(s);
}

}  // namespace
}  // namespace testing_support
