// Encoding and decoding through the menu, in a pseudo-terminal, with real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "support/known_encodings.h"
#include "support/pty_session.h"

namespace {

using testing_support::PtySession;
using testing_support::SessionOptions;
using testing_support::TempFolder;

constexpr const char* kConfirmation = " Dovrebbe essere tutto apposto ora controlla il file ";
constexpr const char* kCannotOpen =
    "Hai sbagliato a mettere il nome del file o non riesco ad aprirlo riprova";

std::string encoded(const std::string& plain, uint8_t key) {
  return testing_support::known_stored_form(plain, key);
}

std::string every_byte_and_noise() {
  std::string data;
  for (int round = 0; round < 4; ++round) {
    for (int b = 0; b < 256; ++b) data += static_cast<char>(b);
  }
  std::mt19937 random(3);
  for (int i = 0; i < 50000; ++i) data += static_cast<char>(random());
  return data;
}

// A session in its own folder, driven through the menu.
class Dialogue : public ::testing::Test {
 protected:
  void start(SessionOptions options = {}) {
    options.folder = folder.path();
    session = std::make_unique<PtySession>(options);
    ASSERT_TRUE(session->reach_menu()) << screen();
  }
  // Types a line once the prompt is on the screen.
  void answer(const char* prompt, const std::string& line) {
    ASSERT_NE(session->wait_for(prompt), 0) << "no prompt: " << prompt << "\n" << screen();
    session->send(line + "\r");
  }
  void encode_file(const std::string& output, const std::string& password,
                   const std::string& input) {
    session->send("1\r");
    answer("Inserisci il nome di file d'output :", output);
    answer("Scrivi una pass che poi userai per ridecifrarlo:", password);
    answer("Vuoi codificare un file (1) un tuo testo (2) :", "1");
    answer("Scrivi ora il file da decifrare :", input);
  }
  void decode_to_file(const std::string& input, const std::string& password,
                      const std::string& output) {
    session->send("2\r");
    answer("Scrivi il nomedelfile dove c'e' la codificazione:", input);
    answer("Scrivi ora la password :", password);
    answer("Vuoi decod. su file (1) o qua(2):", "1");
    answer("Scrivi il file di output :", output);
  }
  bool back_at_menu() {
    return session->wait_until([&] {
      return session->screen().row(18) == " Scrivi il numero :" &&
             session->screen().row(12).find("Segli cosa") != std::string::npos &&
             session->screen().row(19).empty();
    });
  }
  std::string screen() { return session ? session->screen().dump() : ""; }

  TempFolder folder;
  std::unique_ptr<PtySession> session;
};

TEST_F(Dialogue, TypedTextIsEncodedExactlyAndConfirmed) {
  start();
  session->send("1\r");
  ASSERT_TRUE(session->wait_for_text(2, 10, " Inserisci il nome di file d'output : ")) << screen();
  EXPECT_EQ(session->screen().colour(3, 10), 7);
  EXPECT_EQ(session->screen().background(3, 10), 0);
  answer("Inserisci il nome di file d'output :", "testo.cod");
  answer("Scrivi una pass che poi userai per ridecifrarlo:", "segreto");
  answer("Vuoi codificare un file (1) un tuo testo (2) :", "2");
  answer("Possibilmente non piu lungo di 200 caratteri:", "ciao a tutti, \xc3\xa8 tardi");
  ASSERT_NE(session->wait_for(std::string(kConfirmation) + "testo.cod"), 0) << screen();
  // The password was typed on a line of its own: not shown.
  EXPECT_EQ(session->screen().find_row("segreto"), 0) << screen();
  EXPECT_EQ(folder.read("testo.cod"), encoded("ciao a tutti, \xc3\xa8 tardi", 7));
  session->send(" ");
  EXPECT_TRUE(back_at_menu()) << screen();
}

TEST_F(Dialogue, AnEmptyLineMakesAnEmptyFile) {
  start();
  session->send("1\r");
  answer("Inserisci il nome di file d'output :", "vuoto");
  answer("Scrivi una pass che poi userai per ridecifrarlo:", "pw");
  answer("Vuoi codificare un file (1) un tuo testo (2) :", "2 questo resto si perde");
  answer("Possibilmente non piu lungo di 200 caratteri:", "");
  ASSERT_NE(session->wait_for(std::string(kConfirmation) + "vuoto"), 0) << screen();
  EXPECT_TRUE(folder.exists("vuoto"));
  EXPECT_EQ(folder.read("vuoto"), "");
}

TEST_F(Dialogue, AnyFileComesBackWholeThroughEncoderAndDecoder) {
  std::string plain = every_byte_and_noise();
  folder.write("dati.bin", plain);
  start();
  encode_file("dati.cod", "abcdefgh", "dati.bin");  // 8: line feeds encode to 0x1A
  ASSERT_NE(session->wait_for("Da codificare premere invio per avviare la codificazione"), 0)
      << screen();
  EXPECT_FALSE(folder.exists("dati.cod"));  // nothing is in place before the work is done
  session->send("\r");
  ASSERT_TRUE(back_at_menu()) << screen();
  EXPECT_EQ(folder.read("dati.cod"), encoded(plain, 8));
  decode_to_file("dati.cod", "12345678", "ritorno.bin");
  ASSERT_TRUE(back_at_menu()) << screen();
  EXPECT_EQ(folder.read("ritorno.bin"), plain);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"dati.bin", "dati.cod", "ritorno.bin"}));
}

TEST_F(Dialogue, DecodingOntoTheScreenShowsTextSafely) {
  folder.write("msg", encoded("riga uno\nriga \x1b[2J due\t.", 3));
  start();
  session->send("2\r");
  answer("Scrivi il nomedelfile dove c'e' la codificazione:", "msg");
  answer("Scrivi ora la password :", "abc");
  answer("Vuoi decod. su file (1) o qua(2):", "2");
  int row = session->wait_for(" Il testo codificato e' : riga uno");
  ASSERT_NE(row, 0) << screen();
  // Esc shows as a symbol and drives nothing; the tab moves to the next stop.
  EXPECT_EQ(session->screen().row(row + 1), "riga \xe2\x90\x9b[2J due   .");
  EXPECT_NE(session->screen().find_row("Segli cosa cazzo fare"), 0);  // nothing was cleared
  session->send("x");
  EXPECT_TRUE(back_at_menu()) << screen();
}

TEST_F(Dialogue, TwoWordsAtTheNameQuestionGiveNameAndPassword) {
  start();
  session->send("1\r");
  answer("Inserisci il nome di file d'output :", "out pw");
  ASSERT_NE(session->wait_for("Vuoi codificare un file (1) un tuo testo (2) :"), 0) << screen();
  session->send("2\r");
  answer("Possibilmente non piu lungo di 200 caratteri:", "z");
  ASSERT_NE(session->wait_for(std::string(kConfirmation) + "out"), 0) << screen();
  EXPECT_EQ(folder.read("out"), encoded("z", 2));
}

TEST_F(Dialogue, AWordAtTheModeQuestionIsTakenAsTheInputFileName) {
  start();
  session->send("1\r");
  answer("Inserisci il nome di file d'output :", "out");
  answer("Scrivi una pass che poi userai per ridecifrarlo:", "pw");
  answer("Vuoi codificare un file (1) un tuo testo (2) :", "manca");
  ASSERT_NE(
      session->wait_for(" Metti il file da codificare sulla directory dove sta sto programma"), 0)
      << screen();
  EXPECT_NE(session->wait_for(" Altrimenti metti le doppie stanghette Es:c:\\\\windows\\\\desktop"),
            0);
  EXPECT_FALSE(folder.exists("out"));
  session->send("x");
  EXPECT_TRUE(back_at_menu()) << screen();
  EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

TEST_F(Dialogue, AModeOtherThanOneOrTwoAsksEverythingAgain) {
  start();
  session->send("1\r");
  answer("Inserisci il nome di file d'output :", "out");
  answer("Scrivi una pass che poi userai per ridecifrarlo:", "pw");
  answer("Vuoi codificare un file (1) un tuo testo (2) :", "3");
  ASSERT_TRUE(session->wait_until([&] {
    return session->screen().row(11).empty() && session->screen().row(12).empty();
  })) << screen();
  EXPECT_EQ(session->screen().row(10), "  Inserisci il nome di file d'output :");
}

TEST_F(Dialogue, TheDecoderRestartsOnAMissingFileAndCreatesNothing) {
  start();
  decode_to_file("nessuno", "pw", "uscita");
  // The message ends without a line break: the first question again follows on its line.
  ASSERT_NE(session->wait_for(std::string(kCannotOpen) + " Scrivi"), 0) << screen();
  EXPECT_EQ(folder.names(), std::vector<std::string>{});
  // Straight to the screen, the same message and restart.
  session->send("nessuno\r");
  answer("Scrivi ora la password :", "pw");
  answer("Vuoi decod. su file (1) o qua(2):", "2");
  EXPECT_NE(session->wait_until([&] {
    std::string all = screen();
    return all.find(kCannotOpen) != all.rfind(kCannotOpen);
  }),
            false)
      << screen();
}

TEST_F(Dialogue, DestinationThreeRepeatsAndAWordBecomesTheOutputName) {
  folder.write("c", encoded("hello", 2));
  start();
  session->send("2\r");
  answer("Scrivi il nomedelfile dove c'e' la codificazione:", "c");
  answer("Scrivi ora la password :", "pw");
  answer("Vuoi decod. su file (1) o qua(2):", "3");
  ASSERT_TRUE(session->wait_until([&] {
    std::string all = screen();
    size_t first = all.find("Scrivi il nomedelfile");
    return first != std::string::npos &&
           all.find("Scrivi il nomedelfile", first + 1) != std::string::npos;
  })) << screen();
  session->send("c\r");
  answer("Scrivi ora la password :", "pw");
  session->send("uscita\r");  // not a number: a file destination, with this as its name
  ASSERT_TRUE(back_at_menu()) << screen();
  EXPECT_EQ(folder.read("uscita"), "hello");
}

TEST_F(Dialogue, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
  folder.write("doc", "precious\n");
  ASSERT_EQ(symlink("doc", folder.file("alias").c_str()), 0);
  start();
  encode_file("alias", "pw", "doc");
  ASSERT_NE(session->wait_for("Il file di output non pu\xc3\xb2 essere il file da codificare"), 0)
      << screen();
  session->send("x");
  ASSERT_TRUE(back_at_menu());
  decode_to_file("doc", "pw", "./doc");
  ASSERT_NE(session->wait_for("Il file di output non pu\xc3\xb2 essere il file codificato"), 0)
      << screen();
  EXPECT_EQ(folder.read("doc"), "precious\n");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"alias", "doc"}));
}

TEST_F(Dialogue, AnOutputThatCannotBeCreatedIsSaidAndNothingIsWritten) {
  folder.write("in", "data");
  mkdir(folder.file("cartella").c_str(), 0755);
  start();
  encode_file("cartella", "pw", "in");
  ASSERT_NE(session->wait_for(" Non riesco a creare il file di output"), 0) << screen();
  EXPECT_EQ(session->screen().find_row("Il processo potrebbe"), 0);
  session->send("x");
  ASSERT_TRUE(back_at_menu());
  session->send("1\r");
  answer("Inserisci il nome di file d'output :", "no/dir");
  answer("Scrivi una pass che poi userai per ridecifrarlo:", "pw");
  answer("Vuoi codificare un file (1) un tuo testo (2) :", "2");
  answer("Possibilmente non piu lungo di 200 caratteri:", "text");
  ASSERT_NE(session->wait_for(" Errore creazione file..."), 0) << screen();
  EXPECT_EQ(session->screen().find_row("Dovrebbe essere"), 0);
  session->send("x");
  ASSERT_TRUE(back_at_menu());
  decode_to_file("in", "pw", "cartella");
  ASSERT_NE(session->wait_for(" Non riesco a creare il file"), 0) << screen();
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"cartella", "in"}));
}

TEST_F(Dialogue, AWriteThatFailsLeavesTheOldFileAndNoTemporary) {
  folder.write("grande", std::string(200000, 'a'));
  folder.write("vecchio", "old content");
  SessionOptions options;
  options.file_size_limit = 50000;
  start(options);
  encode_file("vecchio", "pw", "grande");
  answer("Da codificare premere invio per avviare la codificazione", "");
  ASSERT_NE(session->wait_for("Errore di scrittura: il file \xc3\xa8 troppo grande"), 0)
      << screen();
  EXPECT_EQ(folder.read("vecchio"), "old content");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"grande", "vecchio"}));
  session->send("x");
  ASSERT_TRUE(back_at_menu());
  decode_to_file("grande", "pw", "vecchio");
  ASSERT_NE(session->wait_for("Errore di scrittura: il file \xc3\xa8 troppo grande"), 0)
      << screen();
  EXPECT_EQ(folder.read("vecchio"), "old content");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"grande", "vecchio"}));
}

TEST_F(Dialogue, AnswersLongerThanTheirFieldsAreAskedAgain) {
  start();
  session->send("1\r");
  answer("Inserisci il nome di file d'output :", "sedici_caratteri");  // 16
  ASSERT_NE(session->wait_for("Nome troppo lungo: al massimo 15 caratteri. Riscrivilo:"), 0)
      << screen();
  session->send("quindici_carat_\r");                                                  // 15
  answer("Scrivi una pass che poi userai per ridecifrarlo:", "12345678901234567890");  // 20
  ASSERT_NE(session->wait_for("Pass troppo lunga: al massimo 19 caratteri. Riscrivila:"), 0)
      << screen();
  session->send("1234567890123456789\r");  // 19
  answer("Vuoi codificare un file (1) un tuo testo (2) :", "2");
  answer("Possibilmente non piu lungo di 200 caratteri:", std::string(200, 't'));
  ASSERT_NE(session->wait_for("Testo troppo lungo: al massimo 199 caratteri. Riscrivilo:"), 0)
      << screen();
  session->send(std::string(199, 't') + "\r");
  ASSERT_NE(session->wait_for(std::string(kConfirmation) + "quindici_carat_"), 0) << screen();
  EXPECT_EQ(folder.read("quindici_carat_"), encoded(std::string(199, 't'), 19));
}

TEST_F(Dialogue, LongWorkShowsAProgressLine) {
  folder.make_sparse("grande", off_t{256} << 20);
  start();
  encode_file("uscita", "pw", "grande");
  answer("Da codificare premere invio per avviare la codificazione", "");
  ASSERT_TRUE(session->wait_until([&] { return folder.temporary_holds(0); }));
  // Held still for a while, the work has lasted long enough to show its progress.
  kill(session->pid(), SIGSTOP);
  usleep(700000);
  kill(session->pid(), SIGCONT);
  ASSERT_TRUE(session->wait_until([&] {
    return session->screen().row(25).find(" Codifica: ") == 0;
  })) << screen();
  std::string line = session->screen().row(25);
  EXPECT_NE(line.find("% - "), std::string::npos) << line;
  EXPECT_NE(line.find(" di 256.0 MiB - "), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - 2), "/s") << line;
  ASSERT_TRUE(back_at_menu()) << screen();
  EXPECT_EQ(session->screen().row(25), "");
  struct stat info;
  ASSERT_EQ(stat(folder.file("uscita").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, off_t{256} << 20);
}

TEST_F(Dialogue, ASignalInTheMiddleOfTheWorkLeavesNoTemporaryAndTheOldFile) {
  struct Interruption {
    const char* name;
    std::function<void(PtySession&)> send;
    int signal;
  };
  const Interruption interruptions[] = {
      {"ctrl_c", [](PtySession& s) { s.send("\x03"); }, SIGINT},
      {"sigterm", [](PtySession& s) { kill(s.pid(), SIGTERM); }, SIGTERM},
      {"sighup", [](PtySession& s) { kill(s.pid(), SIGHUP); }, SIGHUP},
  };
  // A large sparse input: the work takes long enough to be caught in the middle.
  folder.make_sparse("grande", off_t{1} << 30);
  folder.write("vecchio", "old content");
  for (const Interruption& interruption : interruptions) {
    start();
    encode_file("vecchio", "pw", "grande");
    answer("Da codificare premere invio per avviare la codificazione", "");
    ASSERT_TRUE(session->wait_until([&] { return folder.temporary_holds(4 << 20); }))
        << interruption.name;
    interruption.send(*session);
    int status = session->wait_exit();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == interruption.signal)
        << interruption.name << " " << status;
    EXPECT_TRUE(session->settings_restored()) << interruption.name;
    EXPECT_EQ(folder.read("vecchio"), "old content") << interruption.name;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"grande", "vecchio"})) << interruption.name;
  }
}

const std::string kCittaTxt = "citt\xc3\xa0.txt";
const std::string kCittaEnc = "citt\xc3\xa0.enc";

TEST_F(Dialogue, TypedUtf8NamesReachTheDiskAndTheMessagesAsTyped) {
  folder.write(kCittaTxt, "riga\n");
  start();
  encode_file(kCittaEnc, "pw", kCittaTxt);
  ASSERT_NE(session->wait_for("Da codificare premere invio per avviare la codificazione"), 0)
      << screen();
  session->send("\r");
  ASSERT_TRUE(back_at_menu()) << screen();
  EXPECT_EQ(folder.read(kCittaEnc), encoded("riga\n", 2));
  // Fifteen characters fit the name's field, though they take thirty bytes.
  std::string fifteen;
  for (int i = 0; i < 3; ++i) fifteen += "\xc3\xa0\xc3\xa8\xc3\xac\xc3\xb2\xc3\xb9";
  session->send("1\r");
  answer("Inserisci il nome di file d'output :", fifteen);
  answer("Scrivi una pass che poi userai per ridecifrarlo:", "pw");
  answer("Vuoi codificare un file (1) un tuo testo (2) :", "2");
  answer("Possibilmente non piu lungo di 200 caratteri:", "x");
  ASSERT_NE(session->wait_for(std::string(kConfirmation) + fifteen), 0) << screen();
  EXPECT_EQ(folder.read(fifteen), encoded("x", 2));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{kCittaEnc, kCittaTxt, fifteen}));
}

// Standard input from an answers file that decodes segreto.cod into the named output.
void decode_with_redirected_answers(const TempFolder& folder, const std::string& password,
                                    const std::string& output) {
  folder.write("risposte", "2\nsegreto.cod\n" + password + "\n1\n" + output + "\n");
  SessionOptions options;
  options.folder = folder.path();
  options.stdin_file = folder.file("risposte");
  PtySession redirected(options);
  int status = redirected.wait_exit(15000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(Dialogue, APasswordGivesOneKeyTypedOrRedirectedInUtf8OrWindows1252) {
  start();
  session->send("1\r");
  answer("Inserisci il nome di file d'output :", "segreto.cod");
  answer("Scrivi una pass che poi userai per ridecifrarlo:", "perch\xc3\xa9");
  answer("Vuoi codificare un file (1) un tuo testo (2) :", "2");
  answer("Possibilmente non piu lungo di 200 caratteri:", "ciao");
  ASSERT_NE(session->wait_for(std::string(kConfirmation) + "segreto.cod"), 0) << screen();
  EXPECT_EQ(folder.read("segreto.cod"), encoded("ciao", 6));
  session->send(" ");
  ASSERT_TRUE(back_at_menu()) << screen();
  decode_to_file("segreto.cod", "perch\xe9", "digitata.txt");  // a Latin-1 terminal's byte
  ASSERT_TRUE(back_at_menu()) << screen();
  EXPECT_EQ(folder.read("digitata.txt"), "ciao");
  decode_with_redirected_answers(folder, "perch\xc3\xa9", "utf8.txt");
  EXPECT_EQ(folder.read("utf8.txt"), "ciao");
  decode_with_redirected_answers(folder, "perch\xe9", "cp1252.txt");
  EXPECT_EQ(folder.read("cp1252.txt"), "ciao");
}

TEST_F(Dialogue, TypedAccentedAndWideTextComesBackAsTheTypedBytes) {
  const std::string text = "perch\xc3\xa9 cos\xc3\xac \xe4\xb8\xad\xe6\x96\x87\tfine";
  start();
  session->send("1\r");
  answer("Inserisci il nome di file d'output :", "testo.cod");
  answer("Scrivi una pass che poi userai per ridecifrarlo:", "pw");
  answer("Vuoi codificare un file (1) un tuo testo (2) :", "2");
  answer("Possibilmente non piu lungo di 200 caratteri:", text);
  ASSERT_NE(session->wait_for(std::string(kConfirmation) + "testo.cod"), 0) << screen();
  // The echo showed the typed characters, the tab up to its stop.
  int echo =
      session->screen().find_row("caratteri: perch\xc3\xa9 cos\xc3\xac \xe4\xb8\xad\xe6\x96\x87");
  ASSERT_NE(echo, 0) << screen();
  EXPECT_EQ(session->screen().text(65, echo, 4), "fine") << screen();
  EXPECT_EQ(folder.read("testo.cod"), encoded(text, 2));
  session->send(" ");
  ASSERT_TRUE(back_at_menu()) << screen();
  decode_to_file("testo.cod", "xy", "testo.txt");
  ASSERT_TRUE(back_at_menu()) << screen();
  EXPECT_EQ(folder.read("testo.txt"), text);
  session->send("2\r");
  answer("Scrivi il nomedelfile dove c'e' la codificazione:", "testo.cod");
  answer("Scrivi ora la password :", "xy");
  answer("Vuoi decod. su file (1) o qua(2):", "2");
  int row = session->wait_for(" Il testo codificato e' : perch\xc3\xa9 cos\xc3\xac ");
  ASSERT_NE(row, 0) << screen();
  EXPECT_EQ(session->screen().text(39, row, 1), "\xe4\xb8\xad");  // two columns each
  EXPECT_EQ(session->screen().text(41, row, 1), "\xe6\x96\x87");
  EXPECT_EQ(session->screen().text(43, row, 10), "      fine");
}

TEST_F(Dialogue, DecodedTextOnTheScreenReadsRightWhateverItsCharacterSet) {
  folder.write("misto.cod", encoded("perch\xc3\xa9 perch\xe9\r\nuno\rdue \xe2\x80\xae!\xc2\x9b"
                                    "2J",
                                    3));
  start();
  session->send("2\r");
  answer("Scrivi il nomedelfile dove c'e' la codificazione:", "misto.cod");
  answer("Scrivi ora la password :", "abc");
  answer("Vuoi decod. su file (1) o qua(2):", "2");
  int row = session->wait_for(" Il testo codificato e' : perch\xc3\xa9 perch\xc3\xa9");
  ASSERT_NE(row, 0) << screen();
  EXPECT_EQ(session->screen().row(row), " Il testo codificato e' : perch\xc3\xa9 perch\xc3\xa9");
  EXPECT_EQ(session->screen().row(row + 1),
            "uno\xe2\x90\x8d"
            "due \xef\xbf\xbd!\xef\xbf\xbd"
            "2J");
  EXPECT_NE(session->screen().find_row("Segli cosa cazzo fare"), 0);  // nothing was cleared
  session->send("x");
  EXPECT_TRUE(back_at_menu()) << screen();
}

TEST_F(Dialogue, BackspaceTakesBackWholeCharactersOnTheScreenAndInTheAnswer) {
  start();
  session->send("1\r");
  ASSERT_NE(session->wait_for("Inserisci il nome di file d'output :"), 0) << screen();
  // A wide character, an accented one and a wide one again, each taken back.
  session->send("x\xe4\xb8\xad\x7f\xc3\xa9\x7f\xc3\xa8\xe4\xb8\xad\x7f");
  ASSERT_TRUE(session->wait_for_row(10, "  Inserisci il nome di file d'output : x\xc3\xa8"))
      << screen();
  EXPECT_EQ(session->screen().cursor_column(), 42);
  session->send("\r");
  answer("Scrivi una pass che poi userai per ridecifrarlo:", "pw");
  answer("Vuoi codificare un file (1) un tuo testo (2) :", "2");
  answer("Possibilmente non piu lungo di 200 caratteri:", "ok");
  ASSERT_NE(session->wait_for(std::string(kConfirmation) + "x\xc3\xa8"), 0) << screen();
  EXPECT_EQ(folder.read("x\xc3\xa8"), encoded("ok", 2));
}

}  // namespace
