/*
 * Checks what the program does with its command line before anything else starts: which action the
 * arguments choose, what the help and version texts hold, and what is written with which exit
 * status. The choice is tested alone through action_for, then as a whole through
 * answer_command_line, which gets real temporary files as its two streams. It returns a status
 * when it has answered, and nullopt when the program is to run.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::CommandLineAction;

CommandLineAction action_of(std::vector<const char*> arguments) {
  // The name goes in as argv[0], so an empty list still gives a count of 1. The vector is the
  // function's own copy, which leaves the case's arguments as they were for the failure message.
  arguments.insert(arguments.begin(), "marrowtindale");
  return shell::action_for(static_cast<int>(arguments.size()), arguments.data());
}

TEST(CommandLine, OnlyHelpAndVersionChangeWhatHappens) {
  struct Case {
    std::vector<const char*> arguments;
    CommandLineAction action;
  };
  // The first of the two options wins wherever it stands, even after a file name. Near misses such
  // as --helpx or --vers match nothing, so the program runs.
  const Case cases[] = {
      {{}, CommandLineAction::run},
      {{"--help"}, CommandLineAction::help},
      {{"--version"}, CommandLineAction::version},
      {{"file.cod", "-x", "--version"}, CommandLineAction::version},
      {{"--help", "--version"}, CommandLineAction::help},
      {{"--version", "--help"}, CommandLineAction::version},
      {{"-h", "-V", "--helpx", "--vers", "help", "--", "-"}, CommandLineAction::run},
      {{""}, CommandLineAction::run},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* argument : c.arguments) shown += std::string(argument) + " ";
    EXPECT_EQ(action_of(c.arguments), c.action) << shown;
  }
}

int columns(const std::string& line) {
  int n = 0;
  // Continuation bytes have the form 10xxxxxx and add nothing: "è" is two bytes, 0xC3 0xA8, and
  // counts once.
  for (unsigned char c : line) n += (c & 0xC0) != 0x80;  // UTF-8: one per character
  return n;
}

TEST(CommandLine, HelpSaysWhatMattersInLinesThatFitATerminal) {
  std::string help(shell::help_text());
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.back(), '\n');
  // Searching backwards from position 0 can match only at the start, so this asks whether the help
  // begins with the usage line.
  EXPECT_EQ(help.rfind("Uso: marrowtindale", 0), 0u);
  for (const char* needed :
       {"--help", "--version", "man marrowtindale", "80x24", "non è una cifratura",
        // Every key the manual names, and Tab, which a line keeps.
        "Invio", "Backspace", "Ctrl+C", "Ctrl+\\", "Ctrl+D", "Ctrl+Z", "Ctrl+L", "Tab"}) {
    EXPECT_NE(help.find(needed), std::string::npos) << needed;
  }
  // The loop sees only text that a newline ends; the check above that the help ends in one means
  // no last line is skipped.
  size_t start = 0;
  for (size_t end = help.find('\n'); end != std::string::npos; end = help.find('\n', start)) {
    std::string line = help.substr(start, end - start);
    EXPECT_LT(columns(line), 80) << line;
    EXPECT_TRUE(line.empty() || line.back() != ' ') << line;
    start = end + 1;
  }
}

TEST(CommandLine, VersionIsTheOneReleased) {
  EXPECT_EQ(shell::version_text(), "marrowtindale 3.1.0\n");
}

std::string contents(FILE* file) {
  // A stream just written to has to be repositioned before it can be read.
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

TEST(CommandLine, AnswersOnTheOutputOrSaysItCannot) {
  struct Case {
    const char* argument;
    std::string_view text;
  };
  for (const Case& c :
       {Case{"--help", shell::help_text()}, Case{"--version", shell::version_text()}}) {
    const char* argv[] = {"marrowtindale", c.argument};
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    EXPECT_EQ(shell::answer_command_line(2, argv, out, err), 0) << c.argument;
    EXPECT_EQ(contents(out), c.text) << c.argument;
    EXPECT_EQ(contents(err), "") << c.argument;
    std::fclose(out);
    std::fclose(err);

    // Every write to this device fails for lack of space. Stdio buffers output, so the failure may
    // show only at a flush, and status 1 needs an answer that looks that far.
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    err = std::tmpfile();
    EXPECT_EQ(shell::answer_command_line(2, argv, full, err), 1) << c.argument;
    EXPECT_EQ(contents(err), "marrowtindale: non riesco a scrivere sullo standard output\n");
    std::fclose(full);
    std::fclose(err);
  }
}

TEST(CommandLine, NothingIsWrittenWhenTheProgramIsToRun) {
  const char* argv[] = {"marrowtindale", "lettera.cod"};
  FILE* out = std::tmpfile();
  // One file stands for both streams, so a single look shows that neither was written to.
  EXPECT_EQ(shell::answer_command_line(2, argv, out, out), std::nullopt);
  EXPECT_EQ(contents(out), "");
  std::fclose(out);
}

}  // namespace
