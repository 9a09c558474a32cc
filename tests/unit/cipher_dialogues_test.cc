// The encoder and the decoder through the menu, in-process over the fake terminal, with real
// files in a folder of the test's own: every prompt, mode, refusal and failure message.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "cipher/answers.h"
#include "shell/main_menu.h"
#include "support/known_encodings.h"
#include "support/temp_folder.h"
#include "unit/dialogue_run.h"

namespace cipher {
namespace {

using testing_support::DialogueRun;
using testing_support::StreamsSetup;
using testing_support::TempFolder;
using testing_support::VtermScreen;
using Lines = std::vector<std::string>;

// Opens and closes with a blank, so a test appends the output name directly to get the full row.
constexpr const char* kConfirmation = " Dovrebbe essere tutto apposto ora controlla il file ";
// Seventy-two characters long. The next question follows on the same line, so together they run
// past the edge of the screen and are looked for through flat().
constexpr const char* kCannotOpen =
    "Hai sbagliato a mettere il nome del file o non riesco ad aprirlo riprova";

// The key that the tests pass is the number of characters in the password: 7 for "segreto", 2 for
// "pw", 19 for a password of nineteen digits. The letters themselves make no difference, which
// several tests use by decoding with another password of the same length.
std::string encoded(const std::string& plain, uint8_t key) {
  return testing_support::known_stored_form(plain, key);
}

// Each answer typed with its Enter.
Lines answers(const Lines& lines) {
  // Enter arrives as a carriage return, as a terminal sends it. The redirected input further down
  // ends its lines with "\n" instead.
  Lines typed;
  for (const std::string& line : lines) typed.push_back(line + "\r");
  return typed;
}

// The output comes before the input here. After the five answers the dialogue still waits for a
// key before it starts, so a test that wants the work done adds {"\r"}, and one that leaves it out
// checks what happens before the work.
Lines encode_file(const std::string& output, const std::string& password,
                  const std::string& input) {
  return answers({"1", output, password, "1", input});
}

// The confirmation stays up until a key is pressed, so one more entry is needed to reach the menu
// again.
Lines encode_text(const std::string& output, const std::string& password, const std::string& text) {
  return answers({"1", output, password, "2", text});
}

// Unlike the encoder, the decoder takes the input first and the output last, and starts without a
// further key. When it succeeds it goes straight back to the menu.
Lines decode_to_file(const std::string& input, const std::string& password,
                     const std::string& output) {
  return answers({"2", input, password, "1", output});
}

// Four answers only, since there is no output name to ask for. The decoded text stays up until a
// key is pressed.
Lines decode_to_screen(const std::string& input, const std::string& password) {
  return answers({"2", input, password, "2"});
}

// The screen's rows one after another, so that a line wrapped at the edge reads whole.
std::string flat(const VtermScreen& screen) {
  // Rows are joined with nothing between them, so a search finds a message that began on one row
  // and ended on the next.
  std::string all;
  for (int row = 1; row <= screen.rows(); ++row) all += screen.text(1, row, screen.columns());
  return all;
}

// The exact match on row 18 also proves that no answer has been typed there yet: a menu with "1"
// after the prompt would fail.
bool back_at_menu(const VtermScreen& screen) {
  return screen.row(18) == " Scrivi il numero :" &&
         screen.row(12).find("Segli cosa") != std::string::npos && screen.row(19).empty();
}

// The work's own folder is the current one, as the program's is.
class CipherDialogue : public ::testing::Test {
 protected:
  // Runs the menu with these entries typed one after another.
  std::unique_ptr<VtermScreen> run_menu(DialogueRun& run, const std::vector<Lines>& entries) {
    // The whole typing is queued before the program starts, and the fake clock spaces it out. The
    // moments read in the tests follow one rule: the screen at 1000 + 100 * n ms is the one after
    // n entries and before the next, so 1100 follows the first and 1500 the fifth. Opening extra
    // entries or dropping one shifts every later moment.
    for (const Lines& lines : entries) run.type(lines);
    run.run(shell::run_main_menu);
    return run.screen();
  }
  // Codes `input` into "uscita", or decodes "uscita" back into "ritorno", on a disk slow
  // enough that the work takes time on the fake clock.
  std::unique_ptr<VtermScreen> code_on_slow_disk(DialogueRun& run, bool decoding,
                                                 const char* input) {
    // Must be set before the run, as the delay applies to the file work that the run does.
    run.terminal.file_wait_ms = 50;
    // Decoding ignores `input` and reads the "uscita" that an earlier encoding left in the same
    // folder, so callers must encode first. Only the encoding needs the extra Enter that starts
    // the work.
    return decoding ? run_menu(run, {decode_to_file("uscita", "pw", "ritorno")})
                    : run_menu(run, {encode_file("uscita", "pw", input), {"\r"}});
  }

  // Must stay declared before `folder`, which refers into it: members are initialised in the order
  // of their declaration. The relative paths that tests give to mkdir, symlink, truncate and stat
  // land in this folder.
  testing_support::InsideFolder inside;
  const TempFolder& folder = inside.folder;
};

TEST_F(CipherDialogue, TypedTextIsEncodedExactlyAndConfirmed) {
  DialogueRun run;
  std::unique_ptr<VtermScreen> screen =
      run_menu(run, {encode_text("testo.cod", "segreto", "ciao a tutti, \xc3\xa8 tardi")});
  // The run is already over. Earlier screens are asked for by their time, here after the menu
  // choice and before the name is typed.
  std::unique_ptr<VtermScreen> asked = run.screen(1100);
  EXPECT_EQ(asked->row(10), "  Inserisci il nome di file d'output :");
  EXPECT_EQ(asked->colour(3, 10), 7);
  EXPECT_EQ(asked->background(3, 10), 0);
  EXPECT_EQ(run.screen(1200)->row(12), " Scrivi una pass che poi userai per ridecifrarlo:");
  EXPECT_EQ(run.screen(1300)->row(14), " Vuoi codificare un file (1) un tuo testo (2) :");
  std::unique_ptr<VtermScreen> text = run.screen(1400);
  EXPECT_EQ(text->row(14), " Vuoi codificare un file (1) un tuo testo (2) : 2");
  EXPECT_EQ(text->row(16), " Ora scrivi il testo da codificare");
  EXPECT_EQ(text->row(17), " Possibilmente non piu lungo di 200 caratteri:");
  EXPECT_EQ(screen->row(17),
            " Possibilmente non piu lungo di 200 caratteri: ciao a tutti, "
            "\xc3\xa8 tardi");
  EXPECT_EQ(screen->row(19), std::string(kConfirmation) + "testo.cod");
  // The password was typed on a line of its own: not shown.
  EXPECT_EQ(screen->find_row("segreto"), 0) << screen->dump();
  // Seven is the length of "segreto". The accented letter is stored as the two bytes that were
  // typed.
  EXPECT_EQ(folder.read("testo.cod"), encoded("ciao a tutti, \xc3\xa8 tardi", 7));
  DialogueRun again;
  // A new run in the same folder, with one key after the confirmation to show that it leads back
  // to the menu.
  EXPECT_TRUE(back_at_menu(*run_menu(again, {encode_text("t", "p", "x"), {" "}})));
}

TEST_F(CipherDialogue, AnEmptyLineMakesAnEmptyFileAndTheRestOfTheModeLineIsDropped) {
  DialogueRun run;
  // Only the 2 counts on the mode line. If the rest were kept for the next question it would
  // become the text, and the file would not be empty.
  std::unique_ptr<VtermScreen> screen =
      run_menu(run, {answers({"1", "vuoto", "pw", "2 questo resto si perde", ""})});
  // Rows count from 1, so 0 from find_row means that no row holds the text.
  EXPECT_NE(screen->find_row(std::string(kConfirmation) + "vuoto"), 0) << screen->dump();
  // Checked apart from the content: the empty text must still make a file.
  EXPECT_TRUE(folder.exists("vuoto"));
  EXPECT_EQ(folder.read("vuoto"), "");
}

TEST_F(CipherDialogue, AnyFileComesBackWholeThroughEncoderAndDecoder) {
  std::string plain;
  // Four rounds of the 256 byte values give 1024 bytes in which no value is missing, control bytes
  // and NUL included.
  for (int round = 0; round < 4; ++round) {
    for (int b = 0; b < 256; ++b) plain += static_cast<char>(b);
  }
  // A fixed seed gives the same 50000 bytes in each run, so a failure can be repeated. The whole
  // input is 51024 bytes.
  std::mt19937 random(3);
  for (int i = 0; i < 50000; ++i) plain += static_cast<char>(random());
  folder.write("dati.bin", plain);
  DialogueRun run;
  // Starts as true so that the check below also fails when the prompt is never written and the
  // hook has nothing to record.
  bool in_place_before_the_key = true;
  // Called as the program writes, so the folder is looked at in the very moment the prompt goes
  // out, before the Enter that starts the work.
  run.terminal.on_write = [&](std::string_view bytes) {
    if (bytes.find("Da codificare premere invio per avviare la codificazione") !=
        std::string_view::npos) {
      in_place_before_the_key = folder.exists("dati.cod");
    }
  };
  // The two passwords share no character but both have eight, so the second one undoes the first.
  std::unique_ptr<VtermScreen> screen =
      run_menu(run, {encode_file("dati.cod", "abcdefgh", "dati.bin"),
                     {"\r"},  // 8: 0x0A to 0x1A
                     decode_to_file("dati.cod", "12345678", "ritorno.bin")});
  EXPECT_FALSE(in_place_before_the_key);  // nothing is in place before the work is done
  EXPECT_TRUE(back_at_menu(*screen)) << screen->dump();
  EXPECT_EQ(folder.read("dati.cod"), encoded(plain, 8));
  EXPECT_EQ(folder.read("ritorno.bin"), plain);
  // The complete listing also shows that no temporary file stayed behind.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"dati.bin", "dati.cod", "ritorno.bin"}));
}

TEST_F(CipherDialogue, TheFileModeAsksForTheInputThenAKey) {
  folder.write("in", "x");
  DialogueRun run;
  // The typing stops at the input name, so the dialogue is left waiting for the key that would
  // start the work.
  run_menu(run, {encode_file("out", "pw", "in")});
  std::unique_ptr<VtermScreen> screen = run.screen(1500);
  EXPECT_EQ(screen->row(16), " Scrivi ora il file da decifrare : in");
  EXPECT_EQ(screen->row(18),
            " Il processo potrebbe richiedere molto tempo a seconda della grandezza del file");
  EXPECT_EQ(screen->row(20), " Da codificare premere invio per avviare la codificazione");
  EXPECT_FALSE(folder.exists("out"));  // no key came
}

TEST_F(CipherDialogue, TwoWordsAtTheNameQuestionGiveNameAndPassword) {
  DialogueRun run;
  // "out pw" answers two questions at once, so the next line typed, "2", is already the mode and
  // "z" the text. The key 2 below comes from "pw".
  std::unique_ptr<VtermScreen> screen = run_menu(run, {answers({"1", "out pw", "2", "z"})});
  EXPECT_NE(screen->find_row(std::string(kConfirmation) + "out"), 0) << screen->dump();
  EXPECT_EQ(folder.read("out"), encoded("z", 2));
}

TEST_F(CipherDialogue, AWordAtTheModeQuestionIsTakenAsTheInputFileName) {
  DialogueRun run;
  // "manca" is no number, so file mode is assumed and the word is carried over to the next
  // question. That question is printed without a typed answer behind it, and since no such file
  // exists the help about where to put it follows at once.
  std::unique_ptr<VtermScreen> screen = run_menu(run, {answers({"1", "out", "pw", "manca"})});
  EXPECT_EQ(screen->row(16), " Scrivi ora il file da decifrare :");
  EXPECT_EQ(screen->row(17), " Metti il file da codificare sulla directory dove sta sto programma");
  EXPECT_EQ(screen->row(18), " Altrimenti metti le doppie stanghette Es:c:\\\\windows\\\\desktop");
  // The missing input is noticed before the output is created.
  EXPECT_EQ(folder.names(), std::vector<std::string>{});
  DialogueRun keyed;
  // The help waits for a key, and that key leads to the menu and not to another try.
  EXPECT_TRUE(back_at_menu(*run_menu(keyed, {answers({"1", "out", "pw", "manca"}), {"x"}})));
}

TEST_F(CipherDialogue, AModeOtherThanOneOrTwoAsksEverythingAgain) {
  DialogueRun run;
  // The number 3 is a valid number but no mode. The dialogue starts over from the output name on a
  // cleared screen: row 12, where the password question had stood, is empty again.
  std::unique_ptr<VtermScreen> screen = run_menu(run, {answers({"1", "out", "pw", "3"})});
  EXPECT_EQ(screen->row(10), "  Inserisci il nome di file d'output :");
  EXPECT_EQ(screen->row(11), "");
  EXPECT_EQ(screen->row(12), "");
}

// One question with a length limit, tried from both sides of the limit.
struct Refusal {
  const char* name;
  // Ends just before the question under test, since the test itself adds the long or the fitting
  // answer.
  Lines before;      // the answers that lead to the question
  std::string over;  // one character too many
  std::string fits;  // the longest that fits
  std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal.
// Without it a failure would print the parameter in a generic form instead of its short name.
void PrintTo(const Refusal& r, std::ostream* out) {
  *out << r.name;
}

// Adds a parameter to the common fixture, so these tests also get a folder of their own.
class Refusals : public CipherDialogue, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, AnAnswerLongerThanItsFieldIsAskedAgain) {
  const Refusal& r = GetParam();
  DialogueRun run;
  // The typing ends with the answer that is too long, so the last screen is the refusal itself.
  Lines typed = answers(r.before);
  typed.push_back(r.over + "\r");
  run.type(typed);
  run.run(shell::run_main_menu);
  std::unique_ptr<VtermScreen> refused = run.screen();
  int row = refused->find_row(r.message);
  ASSERT_NE(row, 0) << refused->dump();
  // find_row accepts a row that merely contains the message. Comparing the whole row shows that
  // nothing is printed or echoed after it.
  EXPECT_EQ(refused->row(row), r.message) << "the message ends the screen, waiting";

  // The other side of the limit, in a fresh run: the same question with an answer one character
  // shorter must pass.
  DialogueRun fitting;
  Lines fine = answers(r.before);
  fine.push_back(r.fits + "\r");
  fitting.type(fine);
  fitting.run(shell::run_main_menu);
  // The first sixteen characters, such as " Nome troppo lun", are enough to recognise the refusal
  // whatever follows them.
  EXPECT_EQ(fitting.screen()->find_row(r.message.substr(0, 16)), 0) << fitting.screen()->dump();
}

// Three times the same five accented vowels. Each takes two bytes in UTF-8, so the string is 15
// characters but 30 bytes and tells a limit in characters from one in bytes.
const std::string kFifteenAccented = [] {
  std::string fifteen;
  for (int i = 0; i < 3; ++i) fifteen += "\xc3\xa0\xc3\xa8\xc3\xac\xc3\xb2\xc3\xb9";
  return fifteen;
}();

// The pairs sit right at the limits: 16 and 15 characters for names, 20 and 19 for the password,
// 200 and 199 for the text. The function at the end turns `name` into the test's name, so names
// must differ from each other and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, Refusals,
    ::testing::Values(Refusal{"file_name",
                              {"1"},
                              "sedici_caratteri",
                              "quindici_carat_",
                              " Nome troppo lungo: al massimo 15 caratteri. Riscrivilo:"},
                      // Fifteen characters fit the name's field, though they take thirty bytes.
                      Refusal{"accented_file_name",
                              {"1"},
                              kFifteenAccented + "x",
                              kFifteenAccented,
                              " Nome troppo lungo: al massimo 15 caratteri. Riscrivilo:"},
                      Refusal{"decoder_file_name",
                              {"2"},
                              "sedici_caratteri",
                              "quindici_carat_",
                              " Nome troppo lungo: al massimo 15 caratteri. Riscrivilo:"},
                      Refusal{"password",
                              {"1", "out"},
                              "12345678901234567890",
                              "1234567890123456789",
                              " Pass troppo lunga: al massimo 19 caratteri. Riscrivila:"},
                      Refusal{"text_line",
                              {"1", "out", "pw", "2"},
                              std::string(200, 't'),
                              std::string(199, 't'),
                              " Testo troppo lungo: al massimo 199 caratteri. Riscrivilo:"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CipherDialogue, AfterARefusalTheAnswerThatFitsIsUsed) {
  DialogueRun run;
  // Each refused answer is followed by the one that fits, at the same question. Were a refusal to
  // restart the dialogue, the answers after it would land at the wrong questions.
  std::unique_ptr<VtermScreen> screen = run_menu(
      run, {answers({"1", "sedici_caratteri", "quindici_carat_", "12345678901234567890",
                     "1234567890123456789", "2", std::string(200, 't'), std::string(199, 't')})});
  EXPECT_NE(screen->find_row(std::string(kConfirmation) + "quindici_carat_"), 0) << screen->dump();
  // Nineteen is the length of the password that was accepted. The refused one would have given 20.
  EXPECT_EQ(folder.read("quindici_carat_"), encoded(std::string(199, 't'), 19));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"quindici_carat_"});
}

TEST_F(CipherDialogue, TheDecoderRestartsOnAMissingFileAndCreatesNothing) {
  DialogueRun run;
  // Straight to the screen the second time: the same message and restart.
  std::unique_ptr<VtermScreen> screen =
      run_menu(run, {decode_to_file("nessuno", "pw", "uscita"), answers({"nessuno", "pw", "2"})});
  // The message ends without a line break: the first question again follows on its line.
  std::string restart =
      std::string(kCannotOpen) + " Scrivi il nomedelfile dove c'e' la codificazione:";
  std::string first = flat(*run.screen(1500));
  // The search starts at the typed answer, so the message has to come after it. If the answer is
  // not on the screen the inner find gives npos, and a search from there finds nothing, so the
  // check fails as it should.
  EXPECT_NE(first.find(restart, first.find("output : uscita")), std::string::npos) << first;
  std::string second = flat(*screen);
  EXPECT_NE(second.find(restart, second.find("qua(2): 2")), std::string::npos) << second;
  EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

TEST_F(CipherDialogue, DestinationThreeRepeatsAndAWordBecomesTheOutputName) {
  // Two is the length of "pw", the password typed in both rounds below.
  folder.write("c", encoded("hello", 2));
  DialogueRun run;
  // Not a number: a file destination, with the word as its name.
  std::unique_ptr<VtermScreen> screen =
      run_menu(run, {answers({"2", "c", "pw", "3", "c", "pw", "uscita"})});
  std::unique_ptr<VtermScreen> repeated = run.screen(1400);
  EXPECT_EQ(repeated->row(23), " Vuoi decod. su file (1) o qua(2): 3");
  EXPECT_EQ(repeated->row(24), " Scrivi il nomedelfile dove c'e' la codificazione:");
  EXPECT_TRUE(back_at_menu(*screen)) << screen->dump();
  EXPECT_EQ(folder.read("uscita"), "hello");
}

TEST_F(CipherDialogue, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
  folder.write("doc", "precious\n");
  // The link makes two different names lead to one file, so comparing the names as text would not
  // notice it.
  ASSERT_EQ(symlink("doc", "alias"), 0);
  DialogueRun encoding;
  // No Enter is typed to start the work: the refusal comes before that prompt.
  std::unique_ptr<VtermScreen> screen = run_menu(encoding, {encode_file("alias", "pw", "doc")});
  EXPECT_NE(
      screen->find_row(" Il file di output non pu\xc3\xb2 essere il file da codificare: scegli un "
                       "altro nome"),
      0)
      << screen->dump();
  DialogueRun decoding;
  // The same file again, this time by another spelling of its path, with the decoder's own wording
  // of the refusal.
  screen = run_menu(decoding, {decode_to_file("doc", "pw", "./doc")});
  EXPECT_NE(
      screen->find_row(" Il file di output non pu\xc3\xb2 essere il file codificato: scegli un "
                       "altro nome"),
      0)
      << screen->dump();
  EXPECT_EQ(folder.read("doc"), "precious\n");
  // Both names are still there and nothing was added, so the link was not replaced by an output
  // file either.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"alias", "doc"}));
}

TEST_F(CipherDialogue, AnOutputThatCannotBeCreatedIsSaidAndNothingIsWritten) {
  folder.write("in", "data");
  // An existing folder under the output name, and below a folder "no" that does not exist, are
  // failures that do not depend on permissions. They happen for a privileged user too.
  mkdir("cartella", 0755);
  DialogueRun run;
  // Three failures in one run. The encoder waits for a key after its message, hence the two {"x"}.
  // The entries count 5 + 1 + 5, so the second failure is read at 2100, after the eleventh.
  std::unique_ptr<VtermScreen> screen = run_menu(run, {encode_file("cartella", "pw", "in"),
                                                       {"x"},
                                                       encode_text("no/dir", "pw", "t"),
                                                       {"x"},
                                                       decode_to_file("in", "pw", "cartella")});
  std::unique_ptr<VtermScreen> encoding = run.screen(1500);
  EXPECT_EQ(encoding->row(18), " Non riesco a creare il file di output") << encoding->dump();
  // The failure is told before the user is asked to start the work.
  EXPECT_EQ(encoding->find_row("Il processo potrebbe"), 0);
  std::unique_ptr<VtermScreen> text = run.screen(2100);
  EXPECT_EQ(text->row(20), " Errore creazione file...") << text->dump();
  // The confirmation must not appear next to the error.
  EXPECT_EQ(text->find_row("Dovrebbe essere"), 0);
  EXPECT_EQ(screen->row(25), " Non riesco a creare il file") << screen->dump();
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"cartella", "in"}));
}

// A name ending in "/" names a folder: what it names must be one, and no file is made for it.
// The user reads why, for the output and for either dialogue's input; the decoder's question
// then comes again on a line of its own.
TEST_F(CipherDialogue, ANameEndingInASlashIsRefusedWithItsReason) {
  // A regular file, so "in/" names something that exists and is not a folder, while "nuovo/" and
  // "nessuno/" name nothing at all. The two situations have different messages.
  folder.write("in", "data");
  const char* not_a_folder = " Il nome finisce con /, ma non \xc3\xa8 una cartella.";
  struct Case {
    Lines typed;
    const char* said;  // the row after the dialogue's own message
    const char* then;  // the row after it
  };
  // The encoder's cases expect an empty row after the reason, because it stops there and waits.
  // The decoder's expect its first question.
  const Case cases[] = {
      {encode_text("nuovo/", "pw", "t"),
       " Il nome finisce con /: \xc3\xa8 il nome di una cartella, non di un file.", ""},
      {encode_file("out", "pw", "in/"), not_a_folder, ""},
      {decode_to_file("in/", "pw", "out"), not_a_folder,
       " Scrivi il nomedelfile dove c'e' la codificazione:"},
      {decode_to_file("nessuno/", "pw", "out"),
       " Il nome finisce con /: \xc3\xa8 il nome di una cartella, non di un file.",
       " Scrivi il nomedelfile dove c'e' la codificazione:"},
  };
  for (const Case& c : cases) {
    DialogueRun run;
    std::unique_ptr<VtermScreen> screen = run_menu(run, {c.typed});
    int row = screen->find_row(c.said);
    ASSERT_NE(row, 0) << screen->dump();
    // The reason is added below the dialogue's own message and does not replace it.
    EXPECT_NE(screen->row(row - 1), "") << screen->dump();
    // Row 25 is the bottom of the screen, with no row below it to compare.
    if (row < 25) {
      EXPECT_EQ(screen->row(row + 1), c.then) << screen->dump();
    }
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"in"});
}

// Writes past this size fail as on a file system that is full for the program.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit is lowered. By default SIGXFSZ ends the process,
  // whereas with the signal ignored the write past the limit just fails with EFBIG.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);  // the terminal session ignores it too
    // Only the soft limit is lowered. The hard one keeps its value, since an unprivileged process
    // could not raise it again afterwards.
    rlimit limit = {bytes, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undoes the steps in reverse: the old limit is back before the old signal handling, so the low
  // limit is never in force while the signal could end the process.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_;
  sighandler_t old_handler_;
};

TEST_F(CipherDialogue, AWriteThatFailsIsSaidAndLeavesTheOldFileAndNoTemporary) {
  folder.write("grande", std::string(200000, 'a'));
  folder.write("vecchio", "old content");
  const char* message =
      " Errore di scrittura: il file \xc3\xa8 troppo grande. Nessun file \xc3\xa8 stato scritto.";
  // Decoding can read the plain "grande" as it is, because any bytes can be decoded. No encoding
  // has to come first.
  for (bool decoding : {false, true}) {
    DialogueRun run;
    {
      // The limit holds for the whole process, so it lives only as long as the run and is gone
      // before the checks. The result would be as long as the input, 200000 bytes, so the write
      // fails on the way at 50000.
      FileSizeLimit limit(50000);
      if (decoding) {
        run_menu(run, {decode_to_file("grande", "pw", "vecchio")});
      } else {
        run_menu(run, {encode_file("vecchio", "pw", "grande"), {"\r"}});
      }
    }
    std::unique_ptr<VtermScreen> screen = run.screen();
    EXPECT_NE(screen->find_row(message), 0) << screen->dump();
    // The old content survives because the result does not go straight into the existing file.
    EXPECT_EQ(folder.read("vecchio"), "old content");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"grande", "vecchio"}));
  }
}

TEST_F(CipherDialogue, AnInputThatChangesBeforeItIsReadToItsEndIsSaidAndTheOldOutputKept) {
  folder.write("in", "dati");
  folder.write("vecchio", "old content");
  DialogueRun run;
  // Grown while the key that starts the work is awaited, after it was opened and measured.
  run.terminal.on_write = [&](std::string_view bytes) {
    // The hook runs while the prompt is being written and the Enter is still to come, so the
    // change falls between the two in each run. The input grows from 4 to 12 bytes.
    if (bytes.find("premere invio per avviare") != std::string_view::npos) {
      folder.write("in", "dati e altro");
    }
  };
  std::unique_ptr<VtermScreen> screen = run_menu(run, {encode_file("vecchio", "pw", "in"), {"\r"}});
  // Eighty-one characters: the last wraps.
  EXPECT_NE(flat(*screen).find(" Il file da codificare \xc3\xa8 cambiato mentre lo leggevo. Nessun "
                               "file \xc3\xa8 stato scritto."),
            std::string::npos)
      << screen->dump();
  EXPECT_EQ(folder.read("vecchio"), "old content");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"in", "vecchio"}));
}

// The screen as it was when a write first held `text`, or nothing.
std::unique_ptr<VtermScreen> screen_when_written(const DialogueRun& run, std::string_view text) {
  // The text has to lie within a single write: one split over two would not be found. The time of
  // that write then selects the screen.
  for (const testing_support::FakeTerminal::Write& w : run.terminal.writes()) {
    if (w.bytes.find(text) != std::string::npos) return run.screen(w.at_ms);
  }
  // Callers must check for null before using the result.
  return nullptr;
}

// Sixteen blocks on a slow disk: the work lasts long enough on the fake clock to show its
// progress, and the line goes when it ends.
TEST_F(CipherDialogue, LongWorkShowsAProgressLineOnTheBottomRowUntilItEnds) {
  // 16 << 20 bytes are 16 MiB, the total that the progress line is expected to show as "16.0 MiB".
  folder.make_sparse("grande", off_t{16} << 20);
  // Encoding has to come first, as the second round decodes the "uscita" that the first one made.
  for (bool decoding : {false, true}) {
    const char* label = decoding ? " Decodifica: " : " Codifica: ";
    DialogueRun run;
    std::unique_ptr<VtermScreen> screen = code_on_slow_disk(run, decoding, "grande");
    std::unique_ptr<VtermScreen> during = screen_when_written(run, label);
    ASSERT_NE(during, nullptr) << label << screen->dump();
    // The row is checked by its parts: label at the left edge, percentage, total, and a rate at
    // the end. The changing figures are left open.
    std::string line = during->row(25);
    EXPECT_EQ(line.find(label), 0u) << line;
    EXPECT_NE(line.find("% - "), std::string::npos) << line;
    EXPECT_NE(line.find(" di 16.0 MiB - "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 2), "/s") << line;
    EXPECT_TRUE(back_at_menu(*screen)) << screen->dump();
    EXPECT_EQ(screen->row(25), "") << screen->dump();
    struct stat info;
    ASSERT_EQ(stat(decoding ? "ritorno" : "uscita", &info), 0);
    // Encoding and decoding both keep the length, so the size is the same in either round.
    EXPECT_EQ(info.st_size, off_t{16} << 20);
  }
  // Read after the loop, when both directions are done: the round trip must give the original
  // back.
  EXPECT_EQ(folder.read("ritorno"), folder.read("grande"));
}

// Two blocks on the same slow disk take about a quarter of a second: work that quick shows no
// line at all.
TEST_F(CipherDialogue, QuickWorkShowsNoProgressLine) {
  folder.make_sparse("piccolo", off_t{2} << 20);
  for (bool decoding : {false, true}) {
    const char* label = decoding ? " Decodifica: " : " Codifica: ";
    DialogueRun run;
    std::unique_ptr<VtermScreen> screen = code_on_slow_disk(run, decoding, "piccolo");
    EXPECT_TRUE(back_at_menu(*screen)) << screen->dump();
    // Looks through everything written during the run and not at the last screen, where a line
    // that was drawn and then erased would leave no trace.
    EXPECT_EQ(run.terminal.written().find(label), std::string::npos) << label;
  }
  EXPECT_EQ(folder.read("ritorno"), folder.read("piccolo"));
}

// Cut short in the middle of the work, once the progress line shows.
TEST_F(CipherDialogue, AnInputCutShortDuringTheWorkIsSaidAndTheOldOutputKept) {
  struct Case {
    bool decoding;
    const char* label;
    const char* message;
  };
  const Case cases[] = {
      {false, " Codifica: ", " Il file da codificare \xc3\xa8 cambiato mentre lo leggevo."},
      {true, " Decodifica: ", " Il file codificato \xc3\xa8 cambiato mentre lo leggevo."},
  };
  for (const Case& c : cases) {
    // Made anew for each case, because the case before has cut the file to 1 MiB.
    folder.make_sparse("grande", off_t{16} << 20);
    folder.write("vecchio", "old content");
    DialogueRun run;
    run.terminal.file_wait_ms = 50;
    // The label is in many writes as the line is refreshed. The flag limits the cut to the first
    // one and also records whether truncate succeeded.
    bool cut = false;
    run.terminal.on_write = [&](std::string_view bytes) {
      if (!cut && bytes.find(c.label) != std::string_view::npos) {
        // From 16 MiB down to 1 MiB, while the program has the file open and is partway through
        // it.
        cut = truncate("grande", 1 << 20) == 0;
      }
    };
    run.type(c.decoding ? decode_to_file("grande", "pw", "vecchio")
                        : encode_file("vecchio", "pw", "grande"));
    if (!c.decoding) run.type({"\r"});
    // The key that dismisses the message comes at a fixed late time, well after the work has
    // ended, so the message is still up at 19999 ms, when the screen is read.
    run.type_at(20000, "x");
    run.run(shell::run_main_menu);
    // If the label never showed up, nothing was cut and the checks below would be about an
    // ordinary run.
    ASSERT_TRUE(cut) << c.label;
    std::unique_ptr<VtermScreen> shown = run.screen(19999);
    EXPECT_NE(flat(*shown).find(c.message), std::string::npos) << shown->dump();
    EXPECT_EQ(shown->row(25).find(c.label), std::string::npos) << shown->dump();  // gone
    EXPECT_EQ(folder.read("vecchio"), "old content") << c.label;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"grande", "vecchio"})) << c.label;
    // The last screen is the one after the key at 20000 ms.
    EXPECT_TRUE(back_at_menu(*run.screen())) << run.screen()->dump();
  }
}

TEST_F(CipherDialogue, DecodingOntoTheScreenShowsTextSafely) {
  // Holds the escape sequence that clears a screen, and a tab. Three is the length of "abc".
  folder.write("msg", encoded("riga uno\nriga \x1b[2J due\t.", 3));
  DialogueRun run;
  run_menu(run, {decode_to_screen("msg", "abc")});
  std::unique_ptr<VtermScreen> screen = run.screen();
  int row = screen->find_row(" Il testo codificato e' : riga uno");
  ASSERT_NE(row, 0) << screen->dump();
  EXPECT_EQ(screen->row(row - 2), " Vuoi decod. su file (1) o qua(2): 2");
  EXPECT_EQ(screen->row(row), " Il testo codificato e' : riga uno");
  // Esc shows as a symbol and drives nothing; the tab moves to the next stop.
  EXPECT_EQ(screen->row(row + 1), "riga \xe2\x90\x9b[2J due   .");
  EXPECT_NE(screen->find_row("Segli cosa cazzo fare"), 0);  // nothing was cleared
  DialogueRun keyed;
  EXPECT_TRUE(back_at_menu(*run_menu(keyed, {decode_to_screen("msg", "abc"), {"x"}})));
}

TEST_F(CipherDialogue, DecodedTextOnTheScreenReadsRightWhateverItsCharacterSet) {
  // The first accented letter is UTF-8, the second the single Windows-1252 byte, and both must
  // read the same. CR LF is one line break, while a lone CR shows as a symbol. The direction
  // override U+202E and the control U+009B, which could start a terminal sequence, become
  // replacement characters, so "2J" stays plain text. The literal is split because the hexadecimal
  // escape would otherwise swallow the 2.
  folder.write("misto.cod", encoded("perch\xc3\xa9 perch\xe9\r\nuno\rdue \xe2\x80\xae!\xc2\x9b"
                                    "2J",
                                    3));
  DialogueRun run;
  std::unique_ptr<VtermScreen> screen = run_menu(run, {decode_to_screen("misto.cod", "abc")});
  int row = screen->find_row(" Il testo codificato e' : perch\xc3\xa9 perch\xc3\xa9");
  ASSERT_NE(row, 0) << screen->dump();
  EXPECT_EQ(screen->row(row), " Il testo codificato e' : perch\xc3\xa9 perch\xc3\xa9");
  EXPECT_EQ(screen->row(row + 1),
            "uno\xe2\x90\x8d"
            "due \xef\xbf\xbd!\xef\xbf\xbd"
            "2J");
}

const std::string kCittaTxt = "citt\xc3\xa0.txt";
const std::string kCittaEnc = "citt\xc3\xa0.enc";

TEST_F(CipherDialogue, TypedUtf8NamesReachTheDiskAndTheMessagesAsTyped) {
  folder.write(kCittaTxt, "riga\n");
  DialogueRun run;
  // The Enter in the middle starts the first encoding. The menu is then back, and the next group
  // starts from it.
  std::unique_ptr<VtermScreen> screen = run_menu(
      run,
      {encode_file(kCittaEnc, "pw", kCittaTxt), {"\r"}, encode_text(kFifteenAccented, "pw", "x")});
  EXPECT_EQ(folder.read(kCittaEnc), encoded("riga\n", 2));
  EXPECT_NE(screen->find_row(std::string(kConfirmation) + kFifteenAccented), 0) << screen->dump();
  EXPECT_EQ(folder.read(kFifteenAccented), encoded("x", 2));
  // The names on disk are compared byte by byte with the typed UTF-8.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{kCittaEnc, kCittaTxt, kFifteenAccented}));
}

TEST_F(CipherDialogue, APasswordGivesOneKeyTypedOrRedirectedInUtf8OrWindows1252) {
  DialogueRun typed;
  run_menu(typed, {encode_text("segreto.cod", "perch\xc3\xa9", "ciao")});
  // The password has 6 characters but 7 bytes in UTF-8. The key counts characters, so the one-byte
  // spelling used next gives 6 as well.
  EXPECT_EQ(folder.read("segreto.cod"), encoded("ciao", 6));
  DialogueRun latin;
  run_menu(latin, {decode_to_file("segreto.cod", "perch\xe9", "digitata.txt")});  // one byte
  EXPECT_EQ(folder.read("digitata.txt"), "ciao");
  // Standard input from an answers file, to its end.
  for (auto [password, output] :
       {std::pair{"perch\xc3\xa9", "utf8.txt"}, {"perch\xe9", "cp1252.txt"}}) {
    // Here standard input holds the answers as plain lines: menu choice, input, password,
    // destination, output. The input then ends, which must finish the program normally with status
    // 0 and not leave it asking.
    DialogueRun redirected(
        StreamsSetup{"2\nsegreto.cod\n" + std::string(password) + "\n1\n" + output + "\n"});
    std::optional<process::ProgramEnd> end = redirected.run(shell::run_main_menu);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->by_signal());
    EXPECT_EQ(end->status(), 0);
    EXPECT_EQ(folder.read(output), "ciao");
  }
}

TEST_F(CipherDialogue, TypedAccentedAndWideTextComesBackAsTheTypedBytes) {
  const std::string text = "perch\xc3\xa9 cos\xc3\xac \xe4\xb8\xad\xe6\x96\x87\tfine";
  DialogueRun run;
  // Encoded with "pw" and decoded with "xy": both have two characters, so the key is the same.
  std::unique_ptr<VtermScreen> screen =
      run_menu(run, {encode_text("testo.cod", "pw", text),
                     {" "},
                     decode_to_file("testo.cod", "xy", "testo.txt"),
                     decode_to_screen("testo.cod", "xy")});
  // The echo showed the typed characters, the tab up to its stop.
  std::unique_ptr<VtermScreen> echoed = run.screen(1500);
  int echo = echoed->find_row("caratteri: perch\xc3\xa9 cos\xc3\xac \xe4\xb8\xad\xe6\x96\x87");
  ASSERT_NE(echo, 0) << echoed->dump();
  // The prompt takes 47 columns and the text up to the tab 16 more, the two wide characters
  // counting double. The tab in column 64 therefore moves one step, to the stop at 65.
  EXPECT_EQ(echoed->text(65, echo, 4), "fine");
  EXPECT_EQ(folder.read("testo.cod"), encoded(text, 2));
  EXPECT_EQ(folder.read("testo.txt"), text);
  int row = screen->find_row(" Il testo codificato e' : perch\xc3\xa9 cos\xc3\xac ");
  ASSERT_NE(row, 0) << screen->dump();
  EXPECT_EQ(screen->text(39, row, 1), "\xe4\xb8\xad");  // two columns each
  EXPECT_EQ(screen->text(41, row, 1), "\xe6\x96\x87");
  // The same text after a heading of 26 columns: the wide characters end in column 42, so here the
  // tab fills 43 to 48 and "fine" starts at 49.
  EXPECT_EQ(screen->text(43, row, 10), "      fine");
}

TEST_F(CipherDialogue, BackspaceTakesBackWholeCharactersOnTheScreenAndInTheAnswer) {
  DialogueRun run;
  // A wide character, an accented one and a wide one again, each taken back.
  run.type({"1\r", "x\xe4\xb8\xad\x7f\xc3\xa9\x7f\xc3\xa8\xe4\xb8\xad\x7f"});
  // The empty first answer is only the Enter that completes the name typed above.
  std::unique_ptr<VtermScreen> screen = run_menu(run, {answers({"", "pw", "2", "ok"})});
  std::unique_ptr<VtermScreen> typed = run.screen(1200);
  EXPECT_EQ(typed->row(10), "  Inserisci il nome di file d'output : x\xc3\xa8");
  // The prompt takes 39 columns and the two remaining characters 40 and 41. A deletion that moved
  // back one column for a wide character, or one per byte, would leave the cursor elsewhere.
  EXPECT_EQ(typed->cursor_column(), 42);
  EXPECT_NE(screen->find_row(std::string(kConfirmation) + "x\xc3\xa8"), 0) << screen->dump();
  EXPECT_EQ(folder.read("x\xc3\xa8"), encoded("ok", 2));
}

TEST_F(CipherDialogue, HugeLinesNulsBrokenUtf8AndEscapeFloodsAreHandled) {
  std::string flood;
  // Ten thousand key sequences, two kinds in turn. Neither they nor the NULs after them may leave
  // anything in the menu's answer, or the "1" that follows would be misread.
  for (int i = 0; i < 10000; ++i) flood += i % 2 ? "\x1b[1;5C" : "\x1b[999~";
  DialogueRun run;
  // A leading dash is just a name; bytes that are no UTF-8 stand for their Windows-1252
  // characters.
  run.type({flood, std::string(200, '\0'), "1\r", "-strano\r", "pw\r", "2\r",
            std::string(100000, 'x') + "\r"});
  // Seven entries have been typed by then, the last being the line of 100000 characters. The line
  // that fits is the eighth, hence the 100 ms added below.
  int64_t refused_ms = 1700;
  run.type({"\xff\xfe ok \xc3\r", "x", "5\r", "x"});
  std::optional<process::ProgramEnd> end = run.run(shell::run_main_menu);
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->by_signal());
  EXPECT_EQ(end->status(), 0);
  EXPECT_NE(run.screen(refused_ms)->find_row(" Testo troppo lungo: al massimo 199 caratteri."), 0)
      << run.screen(refused_ms)->dump();
  EXPECT_NE(run.screen(refused_ms + 100)->find_row(std::string(kConfirmation) + "-strano"), 0)
      << run.screen(refused_ms + 100)->dump();
  // One byte in the file for each of the seven typed. Storing the three bytes that are not UTF-8
  // as UTF-8 characters would have made it ten.
  EXPECT_EQ(folder.read("-strano").size(), 7u);
}

TEST_F(CipherDialogue, PastedControlStringsLeaveNothingInTheAnswer) {
  // A title, a terminal's reply and a clipboard string far past any length kept whole.
  const std::string title = "\x1b]0;titolo\a";
  // This and the clipboard string end with Esc and a backslash, the title with BEL, so both ways
  // of ending a control string are covered.
  const std::string reply = "\x1bP1$r0m\x1b\\";
  const std::string clipboard = "\x1b]52;c;" + std::string(20000, 'Q') + "\x1b\\";
  DialogueRun run;
  // The strings stand in the middle of the answers, so the letters around them must join up: "ab",
  // "cd", "ef" and "gh" to the name, "x" and "y" to the text.
  std::unique_ptr<VtermScreen> screen =
      run_menu(run, {{"1\r", "ab" + title + "cd" + reply + "ef" + clipboard + "gh\r", "pw\r", "2\r",
                      "x" + title + "y\r"}});
  EXPECT_EQ(run.screen(1200)->row(10), "  Inserisci il nome di file d'output : abcdefgh");
  EXPECT_NE(screen->find_row(std::string(kConfirmation) + "abcdefgh"), 0) << screen->dump();
  EXPECT_EQ(folder.read("abcdefgh"), encoded("xy", 2));
}

TEST_F(CipherDialogue, OnlyRegularFilesAreEncodedOrDecoded) {
  // Opening a fifo for reading normally blocks until something opens it for writing, and /dev/zero
  // has no end. Without the refusal the run could hang, not just fail.
  mkfifo("fifo", 0644);
  mkdir("cartella", 0755);
  for (const char* name : {"fifo", "cartella", "/dev/zero"}) {
    DialogueRun encoding;
    std::unique_ptr<VtermScreen> screen =
        run_menu(encoding, {answers({"1", "out", "pw", "1", name})});
    EXPECT_NE(screen->find_row(" Metti il file da codificare sulla directory"), 0)
        << name << screen->dump();
    DialogueRun decoding;
    screen = run_menu(decoding, {answers({"2", name, "pw", "2"})});
    // The message is followed by the decoder's first question on the same line, so it may wrap and
    // is looked for across rows.
    EXPECT_NE(flat(*screen).find(kCannotOpen), std::string::npos) << name << screen->dump();
  }
  // "out" is absent: no output is made for an input that was refused.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"cartella", "fifo"}));
}

}  // namespace
}  // namespace cipher
