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
#include "support/text_count.h"
#include "unit/dialogue_run.h"

namespace streams {
namespace {

using testing_support::count_of;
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

// A read of standard input that fails (a folder as standard input, a disk error) ends it as
// its end does, but is said once, in the words of standard output's failure, and the program
// ends with status 1; a failure of standard output is still said too.
TEST(StandardInput, ThatCannotBeReadIsAFailureSaidOnceAndEndsWithStatusOne) {
  struct Case {
    const char* name;
    const char* input;  // the bytes read before the failing read
    int error;
    size_t output_room;  // standard output into memory holding this much, SIZE_MAX: the terminal
    const char* said;
  } cases[] = {
      {"at_the_menu", "", EISDIR, SIZE_MAX,
       " Errore di lettura dall'input standard: \xc3\xa8 una cartella."},
      {"in_the_middle_of_an_answer", "1\nout pw", EIO, SIZE_MAX,
       " Errore di lettura dall'input standard: errore di lettura o scrittura del disco."},
      {"with_standard_output_full", "1\n", EISDIR, 0,
       " Errore di lettura dall'input standard: \xc3\xa8 una cartella."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InsideFolder inside;
    DialogueRun run(StreamsSetup{c.input, c.output_room != SIZE_MAX, c.error});
    run.output.room = c.output_room;
    expect_normal_end(run.run(shell::run_session), 1);
    std::string said = run.terminal.written();
    EXPECT_EQ(count_of(said, "Errore di lettura dall'input standard"), 1u) << said;
    EXPECT_EQ(count_of(said, "Errore di scrittura sull'output standard"),
              c.output_room == SIZE_MAX ? 0u : 1u)
        << said;
    std::unique_ptr<VtermScreen> shown = run.screen();
    int row = shown->find_row(std::string(c.said).substr(0, 30));
    ASSERT_NE(row, 0) << shown->dump();
    EXPECT_EQ(shown->row(row), c.said) << shown->dump();
    EXPECT_EQ(inside.folder.names(), std::vector<std::string>{});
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

// Standard output into a file is written in whole blocks of 512 bytes, counted after the line
// feeds became CR LF; an ending signal drops the part of a block still held.
TEST(StandardOutput, IntoAFileIsWrittenInWholeBlocksOf512Bytes) {
  struct Case {
    std::string printed;
    std::string written;
  };
  std::string lines, stored_lines;
  for (int i = 0; i < 200; ++i) {
    lines += "a\n";
    stored_lines += "a\r\n";  // 600 bytes
  }
  const Case cases[] = {
      {std::string(600, 'a'), std::string(512, 'a')},
      {std::string(511, 'a'), ""},
      {std::string(1100, 'a'), std::string(1024, 'a')},
      {lines, stored_lines.substr(0, 512)},
  };
  for (const Case& c : cases) {
    DialogueRun run(StreamsSetup{std::nullopt, true});
    run.terminal.event_at(1500, {console::TerminalEvent::ending_signal, SIGTERM});
    std::optional<process::ProgramEnd> end = run.run([&](dialogue::Context& io) {
      io.streams.print(c.printed);
      io.loop.sleep_until(io.loop.now_ms() + 1000);
    });
    ASSERT_TRUE(end && end->by_signal()) << c.printed.size();
    EXPECT_EQ(run.output.written, c.written) << c.printed.size();
  }
}

// The menu's prompt is written out before the menu waits; the decoder's first question, held
// while its answer is typed, is dropped.
TEST(StandardOutput, AtAnEndBySignalWhatItStillHoldsIsDropped) {
  DialogueRun run(StreamsSetup{std::nullopt, true});
  run.type_at(kAfterTitleMs + 100, "2\r");
  run.terminal.event_at(kAfterTitleMs + 200, {console::TerminalEvent::ending_signal, SIGTERM});
  std::optional<process::ProgramEnd> end = run.run(shell::run_session);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->by_signal());
  EXPECT_EQ(run.output.written, "\r\n Scrivi il numero : ");
}

// Standard output that fills up while a file is decoded onto it, whatever the file's size, or
// at once: the failure is said in the dialogue it happens in, before the key wait, and once;
// the program still ends with status 1.
TEST(StandardOutput, ThatCannotBeWrittenIsAFailureSaidOnceAtOnce) {
  const std::string kFailed = " Errore di scrittura sull'output standard: il disco \xc3\xa8 pieno.";
  const std::string kNotAll = " Il testo non \xc3\xa8 stato scritto tutto.";
  struct Case {
    const char* name;
    size_t text;  // bytes of the decoded file
    size_t room;  // bytes standard output takes before it is full
    bool in_the_decoder;
  } cases[] = {
      {"past_a_block", 3000, 1024, true},
      {"a_short_text", 10, 100, true},
      {"at_the_menu", 10, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InsideFolder inside;
    inside.folder.write("msg", testing_support::known_stored_form(std::string(c.text, 'a'), 2));
    DialogueRun run(StreamsSetup{std::nullopt, true});
    run.output.room = c.room;
    run.type_at(kAfterTitleMs + 100, "2\r");
    run.type({"msg\r", "pw\r", "2\r"});
    int64_t key_ms = kAfterTitleMs + 1000;  // the key that leaves the decoder
    run.type_at(key_ms, "x");
    run.type({"5\r", "x"});
    expect_normal_end(run.run(shell::run_session), 1);
    EXPECT_EQ(run.output.written.size(), c.room);
    std::string said = run.terminal.written();
    EXPECT_EQ(count_of(said, "Errore di scrittura"), 1u) << said;
    std::unique_ptr<VtermScreen> waiting = run.screen(key_ms - 1);
    int row = waiting->find_row(kFailed.substr(0, 40));
    ASSERT_NE(row, 0) << waiting->dump();
    if (c.in_the_decoder) {
      EXPECT_EQ(waiting->row(row) + waiting->row(row + 1), kFailed + kNotAll) << waiting->dump();
    } else {
      EXPECT_EQ(run.screen(kAfterTitleMs + 99)->row(row), kFailed);
    }
  }
}

// A key typed ahead with the answer that led to standard output's failure (in one paste, or
// before the message showed) does not dismiss the message: only a key pressed after it does.
// The stopwatch's first wait tells the failure; the decoder tells it after the text.
TEST(StandardOutput, ItsFailureMessageIsNotDismissedByAKeyTypedAheadWithTheAnswer) {
  const std::string kFailed = " Errore di scrittura sull'output standard: il disco \xc3\xa8 pieno.";
  // Written out before the menu waits: the failure comes in the dialogue.
  const size_t kMenuPrompt = std::string("\r\n Scrivi il numero : ").size();
  {
    SCOPED_TRACE("the stopwatch");
    DialogueRun run(StreamsSetup{std::nullopt, true});
    run.output.room = kMenuPrompt;
    run.type_at(kAfterTitleMs + 100, "3\rx");
    run.type_at(kAfterTitleMs + 1100, "a");  // starts it
    run.type_at(kAfterTitleMs + 3100, "b");  // stops it
    run.type_at(kAfterTitleMs + 4000, "c");
    run.type({"5\r", "x"});
    expect_normal_end(run.run(shell::run_session), 1);
    EXPECT_EQ(run.screen(kAfterTitleMs + 3999)->text(28, 10, 33),
              "Hai cronometrato 2.000000 secondi");
    EXPECT_EQ(count_of(run.terminal.written(), "Errore di scrittura"), 1u);
  }
  {
    SCOPED_TRACE("the decoder");
    InsideFolder inside;
    inside.folder.write("msg", testing_support::known_stored_form(std::string(10, 'a'), 2));
    DialogueRun run(StreamsSetup{std::nullopt, true});
    run.output.room = kMenuPrompt;
    run.type_at(kAfterTitleMs + 100, "2\r");
    run.type({"msg\r", "pw\r", "2\rx"});
    int64_t key_ms = kAfterTitleMs + 2000;  // the key that leaves the decoder
    run.type_at(key_ms, "y");
    run.type({"5\r", "x"});
    expect_normal_end(run.run(shell::run_session), 1);
    std::unique_ptr<VtermScreen> waiting = run.screen(key_ms - 1);
    EXPECT_NE(waiting->find_row(kFailed), 0) << waiting->dump();
    EXPECT_EQ(count_of(run.terminal.written(), "Errore di scrittura"), 1u);
  }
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
  EXPECT_EQ(written.step(), "write");
  EXPECT_EQ(written.error(), ENOSPC);

  process::Descriptor folder(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());
  chunk = "prima";
  process::Outcome read = DescriptorSource(folder.get(), waiter).read(chunk);
  EXPECT_EQ(read.step(), "read");
  EXPECT_EQ(read.error(), EISDIR);
  EXPECT_EQ(chunk, "");
}

}  // namespace
}  // namespace streams
