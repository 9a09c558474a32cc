// Standard input and output that are not the terminal, through whole sessions in-process:
// answers from a file to its end, output into a file with its line ends, and output that
// cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "process/descriptor.h"
#include "shell/main_menu.h"
#include "support/known_encodings.h"
#include "unit/dialogue_run.h"

namespace streams {
namespace {

using testing_support::DialogueRun;
using testing_support::InsideFolder;
using testing_support::StreamsSetup;
using testing_support::VtermScreen;

// Past the title's hold of five seconds from 1000.
constexpr int64_t kAfterTitleMs = 6000;

void expect_normal_end(const std::optional<process::ProgramEnd>& end, int status) {
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->by_signal());
  EXPECT_EQ(end->status(), status);
}

TEST(StandardInput, EndingAtAnyQuestionEndsTheProgramNormallyAndUsesNoUnfilledField) {
  const char* inputs[] = {
      "",               // the menu
      "1\n",            // the encoder's output name
      "1\nout\n",       // its password
      "1\nout pw\n",    // its mode
      "1\nout pw 1\n",  // the file to encode
      "1\nout pw 2",    // the text line
      "2\n",            // the decoder's encoded file
      "2\nin\n",        // its password
      "2\nin pw\n",     // its destination
      "2\nin pw 1\n",   // its output name
      "4\n",            // the countdown's seconds
  };
  InsideFolder inside;
  for (const char* input : inputs) {
    DialogueRun run(StreamsSetup{input});
    expect_normal_end(run.run(shell::run_session), 0);
    EXPECT_EQ(inside.folder.names(), std::vector<std::string>{}) << input;
  }
}

TEST(StandardOutput, IntoAFileGetsItsTextWithCrLfAtTheEnd) {
  DialogueRun run(StreamsSetup{std::nullopt, true});
  run.type_at(kAfterTitleMs + 100, "5\r");
  run.type_at(kAfterTitleMs + 200, "x");
  expect_normal_end(run.run(shell::run_session), 0);
  EXPECT_EQ(run.output.written, "\r\n Scrivi il numero : ");
  // The menu itself is the console's, on the terminal.
  EXPECT_EQ(run.screen(kAfterTitleMs + 99)->text(35, 12, 21), "Segli cosa cazzo fare");
}

TEST(StandardOutput, AtAnEndBySignalWhatItStillHoldsIsDropped) {
  DialogueRun run(StreamsSetup{std::nullopt, true});
  run.terminal.event_at(kAfterTitleMs + 100, {console::TerminalEvent::ending_signal, SIGTERM});
  std::optional<process::ProgramEnd> end = run.run(shell::run_session);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->by_signal());
  EXPECT_EQ(run.output.written, "");
}

TEST(StandardOutput, ThatCannotBeWrittenIsAFailureSaidOnTheTerminal) {
  InsideFolder inside;
  inside.folder.write("msg", testing_support::known_stored_form(std::string(3000, 'a'), 2));
  DialogueRun run(StreamsSetup{std::nullopt, true});
  run.output.room = 1024;  // then the disk is full
  run.type_at(kAfterTitleMs + 100, "2\r");
  run.type({"msg\r", "pw\r", "2\r", "x", "5\r", "x"});
  expect_normal_end(run.run(shell::run_session), 1);
  EXPECT_EQ(run.output.written.size(), 1024u);
  std::string said =
      " Errore di scrittura sull'output standard: il disco \xc3\xa8 pieno. Il testo non \xc3\xa8 "
      "stato scritto tutto.";
  std::unique_ptr<VtermScreen> failed = run.screen(kAfterTitleMs + 400);
  EXPECT_NE(failed->find_row(said.substr(0, 80)), 0) << failed->dump();
  // It waits for a key, then the menu; at the end the failure is said again.
  EXPECT_EQ(run.screen(kAfterTitleMs + 499)->text(35, 12, 21), "Segli cosa cazzo fare");
  std::unique_ptr<VtermScreen> ended = run.screen();
  EXPECT_NE(ended->find_row(" Errore di scrittura sull'output standard: il disco \xc3\xa8 pieno."),
            0)
      << ended->dump();
}

// The real source and sink over descriptors: bytes, then an end that is no failure; a read or a
// write the system refuses is a failure at that step, with its errno.
TEST(Descriptors, ReadAndWriteSayWhatHappened) {
  process::PlainWaiter waiter;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  process::Descriptor reading(ends[0]), writing(ends[1]);
  DescriptorSink into_pipe(writing.get(), waiter);
  EXPECT_TRUE(into_pipe.write("dati").ok());
  writing.reset();
  DescriptorSource from_pipe(reading.get(), waiter);
  std::string chunk;
  EXPECT_TRUE(from_pipe.read(chunk).ok());
  EXPECT_EQ(chunk, "dati");
  EXPECT_TRUE(from_pipe.read(chunk).ok());
  EXPECT_EQ(chunk, "");  // the end

  process::Descriptor full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.valid());
  process::Outcome written = DescriptorSink(full.get(), waiter).write("dati");
  EXPECT_STREQ(written.step(), "write");
  EXPECT_EQ(written.error(), ENOSPC);

  process::Descriptor folder(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());
  chunk = "prima";
  process::Outcome read = DescriptorSource(folder.get(), waiter).read(chunk);
  EXPECT_STREQ(read.step(), "read");
  EXPECT_EQ(read.error(), EISDIR);
  EXPECT_EQ(chunk, "");
}

}  // namespace
}  // namespace streams
