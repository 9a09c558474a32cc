// Long encoding through the menu in a pseudo-terminal, and signals that arrive in the middle of
// it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "support/pty_session.h"

namespace {

using testing_support::PtySession;
using testing_support::SessionOptions;
using testing_support::TempFolder;

// A session in its own folder, driven through the menu.
class Dialogue : public ::testing::Test {
 protected:
  std::unique_ptr<PtySession> started(SessionOptions options = {}) {
    options.folder = folder.path();
    return std::make_unique<PtySession>(options);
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
  std::string screen() { return session ? session->screen().dump() : ""; }

  TempFolder folder;
  std::unique_ptr<PtySession> session;
};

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
  // Started together, so that their title screens are held at once.
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (size_t i = 0; i < std::size(interruptions); ++i) sessions.push_back(started());
  for (size_t i = 0; i < std::size(interruptions); ++i) {
    const Interruption& interruption = interruptions[i];
    session = std::move(sessions[i]);
    ASSERT_TRUE(session->reach_menu()) << interruption.name << screen();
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

}  // namespace
