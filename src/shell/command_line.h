// The command line: --help and --version are answered on standard output, with no terminal;
// every other argument is ignored, and the program runs.
#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

namespace shell {

enum class CommandLineAction { run, help, version };

// The first --help or --version decides.
CommandLineAction action_for(int argc, const char* const* argv);

std::string_view help_text();
std::string_view version_text();

// Writes the answer to --help or --version on `out` and gives the exit status: 0, or 1 with a
// line on `err` when `out` cannot take it. Nothing when the program is to run.
std::optional<int> answer_command_line(int argc, const char* const* argv, FILE* out, FILE* err);

}  // namespace shell
