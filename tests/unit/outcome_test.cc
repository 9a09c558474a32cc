#include "process/outcome.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "console/terminal_session.h"
#include "files/state_folder.h"

namespace {

using process::Outcome;

// The same words as the named steps, stored apart from them: a caller that tells a step by its
// constant must see these as that step, and the other steps as others.
constexpr char kOpenTerminalText[] = "open /dev/tty";
constexpr char kSignalPipeText[] = "pipe2";
constexpr char kEmptiedAtBootText[] = "state folder emptied at boot";
constexpr char kNotPrivateText[] = "state folder not private";

TEST(Outcome, AStepIsToldByItsWordsWhereverTheyAreStored) {
  struct Case {
    Outcome failed;
    Outcome named;
  };
  const Case cases[] = {
      {Outcome::failed(kOpenTerminalText, ENXIO), Outcome::failed(console::kOpenTerminalStep)},
      {Outcome::failed(kSignalPipeText, EMFILE), Outcome::failed(console::kSignalPipeStep)},
      {Outcome::failed(kEmptiedAtBootText, EXDEV), Outcome::failed(files::kEmptiedAtBoot)},
      {Outcome::failed(kNotPrivateText, EPERM), Outcome::failed(files::kNotPrivate)},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    for (size_t j = 0; j < std::size(cases); ++j) {
      EXPECT_EQ(cases[i].failed.step() == cases[j].named.step(), i == j)
          << cases[i].failed.step() << " against " << cases[j].named.step();
    }
  }
}

}  // namespace
