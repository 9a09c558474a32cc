// Output files that keep what their owners had, a full disk, memory that runs out: through the
// menu, in a pseudo-terminal, some of it as ordinary users.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "cipher/transform.h"
#include "support/pty_session.h"
#include "tools/beside_sanitizers.h"

namespace {

using testing_support::PtySession;
using testing_support::SessionOptions;
using testing_support::TempFolder;

constexpr const char* kConfirmation = " Dovrebbe essere tutto apposto ora controlla il file ";

std::string encoded(const std::string& plain, uint8_t key) {
  std::string out;
  for (unsigned char p : plain) {
    uint8_t e = cipher::encode_byte(p, key);
    if (e == '\n') out += '\r';
    out += static_cast<char>(e);
  }
  return out;
}

uid_t uid_of(const char* user) {
  return getpwnam(user)->pw_uid;
}

gid_t gid_of(const char* group) {
  return getgrnam(group)->gr_gid;
}

struct stat status_of(const std::string& path) {
  struct stat info = {};
  lstat(path.c_str(), &info);
  return info;
}

class Files : public ::testing::Test {
 protected:
  void start(SessionOptions options = {}) {
    if (options.folder == ".") options.folder = folder.path();
    session = std::make_unique<PtySession>(options);
    ASSERT_TRUE(session->reach_menu()) << screen();
  }
  void answer(const char* prompt, const std::string& line) {
    ASSERT_NE(session->wait_for(prompt), 0) << "no prompt: " << prompt << "\n" << screen();
    session->send(line + "\r");
  }
  // Typed text, encoded under a password of two characters.
  void encode_text(const std::string& output, const std::string& text) {
    session->send("1\r");
    answer("Inserisci il nome di file d'output :", output);
    answer("Scrivi una pass che poi userai per ridecifrarlo:", "pw");
    answer("Vuoi codificare un file (1) un tuo testo (2) :", "2");
    answer("Possibilmente non piu lungo di 200 caratteri:", text);
  }
  void encode_file(const std::string& output, const std::string& input) {
    session->send("1\r");
    answer("Inserisci il nome di file d'output :", output);
    answer("Scrivi una pass che poi userai per ridecifrarlo:", "pw");
    answer("Vuoi codificare un file (1) un tuo testo (2) :", "1");
    answer("Scrivi ora il file da decifrare :", input);
    answer("Da codificare premere invio per avviare la codificazione", "");
  }
  void decode_to_file(const std::string& input, const std::string& output) {
    session->send("2\r");
    answer("Scrivi il nomedelfile dove c'e' la codificazione:", input);
    answer("Scrivi ora la password :", "pw");
    answer("Vuoi decod. su file (1) o qua(2):", "1");
    answer("Scrivi il file di output :", output);
  }
  bool back_at_menu() {
    return session->wait_until([&] {
      return session->screen().row(18) == " Scrivi il numero :" &&
             session->screen().row(19).empty();
    });
  }
  // Whether the screen shows the text, wrapped anywhere: spaces are not compared.
  bool shows(std::string text) {
    std::string all;
    for (int row = 1; row <= 25; ++row) all += session->screen().row(row);
    std::erase(all, ' ');
    std::erase(text, ' ');
    return all.find(text) != std::string::npos;
  }
  std::string screen() { return session ? session->screen().dump() : ""; }

  TempFolder folder;
  std::unique_ptr<PtySession> session;
};

// Users and groups of the cases run as ordinary users, of this build tree only, removed once the
// tests have run; false (the test skips) when not root.
constexpr const char* kAlice = MARROW_E2E_ALICE;
constexpr const char* kBob = MARROW_E2E_BOB;
constexpr const char* kTeam = MARROW_E2E_TEAM;

bool ensure_people() {
  return testing_support::ensure_user(kAlice, kTeam) && testing_support::ensure_user(kBob, kTeam);
}

// The cases that make users or mount a small file system.
class FilesAsUsers : public Files {};
class FilesOnASmallDisk : public Files {};

TEST_F(FilesAsUsers, AsAnotherMemberOfTheGroupASharedFileKeepsOwnerGroupAndMode) {
  if (!ensure_people())
    GTEST_SKIP() << "cannot make the users alice and bob (needs root and useradd)";
  testing_support::ProgramCopy program;
  chmod(folder.path().c_str(), 0755);
  std::string shared = folder.file("comune");
  mkdir(shared.c_str(), 0775);
  ASSERT_EQ(chown(shared.c_str(), 0, gid_of(kTeam)), 0);
  chmod(shared.c_str(), 0775);
  folder.write("comune/dati", "alice's old content");
  ASSERT_EQ(chown(folder.file("comune/dati").c_str(), uid_of(kAlice), gid_of(kTeam)), 0);
  chmod(folder.file("comune/dati").c_str(), 0660);
  SessionOptions options;
  options.run_as = kBob;
  options.program = program.path();
  start(options);
  encode_text("comune/dati", "nuovo testo");
  ASSERT_NE(session->wait_for(std::string(kConfirmation) + "comune/dati"), 0) << screen();
  EXPECT_EQ(folder.read("comune/dati"), encoded("nuovo testo", 2));
  struct stat info = status_of(folder.file("comune/dati"));
  EXPECT_EQ(info.st_uid, uid_of(kAlice));
  EXPECT_EQ(info.st_gid, gid_of(kTeam));
  EXPECT_EQ(info.st_mode & 07777, 0660u);
  EXPECT_EQ(testing_support::names_in(shared), std::vector<std::string>{"dati"});
}

TEST_F(FilesAsUsers, AsOrdinaryUsersFilesOutsideTheirFoldersAreWrittenInPlace) {
  if (!ensure_people())
    GTEST_SKIP() << "cannot make the users alice and bob (needs root and useradd)";
  testing_support::ProgramCopy program;
  chmod(folder.path().c_str(), 0755);
  // The copies of files written in place go to bob's state folder, which must outlive a reboot.
  TempFolder state("/var/tmp");
  ASSERT_EQ(chown(state.path().c_str(), uid_of(kBob), gid_of(kBob)), 0);
  // A folder of root's with a file of bob's in it; a link of bob's to a long name of his.
  std::string closed = folder.file("chiusa");
  mkdir(closed.c_str(), 0755);
  folder.write("chiusa/dati", "bob's old content, longer than the new one");
  ASSERT_EQ(chown(folder.file("chiusa/dati").c_str(), uid_of(kBob), gid_of(kBob)), 0);
  std::string own = folder.file("sua");
  mkdir(own.c_str(), 0755);
  ASSERT_EQ(chown(own.c_str(), uid_of(kBob), gid_of(kBob)), 0);
  std::string long_name(250, 'x');
  folder.write("sua/" + long_name, "old");
  ASSERT_EQ(chown(folder.file("sua/" + long_name).c_str(), uid_of(kBob), gid_of(kBob)), 0);
  ASSERT_EQ(symlink(long_name.c_str(), folder.file("sua/lungo").c_str()), 0);
  ASSERT_EQ(lchown(folder.file("sua/lungo").c_str(), uid_of(kBob), gid_of(kBob)), 0);
  folder.write("sua/doppio", "old");
  ASSERT_EQ(chown(folder.file("sua/doppio").c_str(), uid_of(kBob), gid_of(kBob)), 0);
  ASSERT_EQ(link(folder.file("sua/doppio").c_str(), folder.file("sua/altro").c_str()), 0);
  struct Case {
    const char* output;
    std::string written;  // where the text ends up; empty for /dev/null
  };
  const Case cases[] = {
      {"chiusa/dati", "chiusa/dati"},
      {"sua/lungo", "sua/" + long_name},
      {"sua/doppio", "sua/altro"},  // the other name of the file
      {"/dev/null", ""},
  };
  SessionOptions options;
  options.run_as = kBob;
  options.program = program.path();
  options.env.emplace_back("XDG_STATE_HOME", state.path());
  options.folder = folder.path();
  // Started together, so that their title screens are held at once; each case is run alone.
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (size_t i = 0; i < std::size(cases); ++i) {
    sessions.push_back(std::make_unique<PtySession>(options));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    session = std::move(sessions[i]);
    ASSERT_TRUE(session->reach_menu()) << c.output << screen();
    encode_text(c.output, "nuovo");
    ASSERT_NE(session->wait_for(std::string(kConfirmation) + c.output), 0) << c.output << screen();
    if (!c.written.empty()) {
      EXPECT_EQ(folder.read(c.written), encoded("nuovo", 2)) << c.output;
    }
    EXPECT_EQ(testing_support::names_in(state.file("marrowtindale")), std::vector<std::string>{})
        << c.output;
  }
  EXPECT_EQ(state.names(), std::vector<std::string>{"marrowtindale"});
  EXPECT_EQ(status_of(state.file("marrowtindale")).st_mode & 07777, 0700u);
  EXPECT_EQ(status_of(folder.file("chiusa/dati")).st_uid, uid_of(kBob));
  EXPECT_EQ(testing_support::names_in(closed), std::vector<std::string>{"dati"});
  EXPECT_TRUE(S_ISLNK(status_of(folder.file("sua/lungo")).st_mode));
  EXPECT_EQ(testing_support::names_in(own),
            (std::vector<std::string>{"altro", "doppio", "lungo", long_name}));
}

TEST_F(FilesAsUsers, ALinkPlantedInASharedStickyFolderByAnotherUserIsNotFollowed) {
  if (!ensure_people())
    GTEST_SKIP() << "cannot make the users alice and bob (needs root and useradd)";
  std::string shared = folder.file("pubblica");
  mkdir(shared.c_str(), 0755);
  chmod(shared.c_str(), 01777);
  folder.write("segreto", "root's secret");
  chmod(folder.file("segreto").c_str(), 0600);
  ASSERT_EQ(symlink(folder.file("segreto").c_str(), folder.file("pubblica/link").c_str()), 0);
  ASSERT_EQ(lchown(folder.file("pubblica/link").c_str(), uid_of(kAlice), gid_of(kAlice)), 0);
  start();
  encode_text("pubblica/link", "sovrascritto");
  ASSERT_NE(session->wait_for("Errore creazione file..."), 0) << screen();
  EXPECT_EQ(folder.read("segreto"), "root's secret");
  EXPECT_EQ(testing_support::names_in(shared), std::vector<std::string>{"link"});
}

// Root writes to a name in a shared sticky folder where another user planted his 0666 file: the
// dialogue says why in the shared-folder refusal's words, and his file is as it was.
TEST_F(FilesAsUsers, AnotherUsersFilePlantedInASharedStickyFolderIsRefusedInItsWords) {
  if (!ensure_people())
    GTEST_SKIP() << "cannot make the users alice and bob (needs root and useradd)";
  std::string shared = folder.file("pubblica");
  mkdir(shared.c_str(), 0755);
  chmod(shared.c_str(), 01777);
  folder.write("pubblica/out", "bob's own file");
  ASSERT_EQ(chown(folder.file("pubblica/out").c_str(), uid_of(kBob), gid_of(kBob)), 0);
  ASSERT_EQ(chmod(folder.file("pubblica/out").c_str(), 0666), 0);
  start();
  encode_text("pubblica/out", "per root soltanto");
  ASSERT_NE(session->wait_for("Errore creazione file..."), 0) << screen();
  EXPECT_TRUE(session->wait_until([&] {
    return shows(
        "Il file \xc3\xa8 di un altro utente, in una cartella aperta a tutti: non lo scrivo, "
        "potrebbe leggerlo lui. Scegli un altro nome.");
  })) << screen();
  EXPECT_EQ(folder.read("pubblica/out"), "bob's own file");
  EXPECT_EQ(status_of(folder.file("pubblica/out")).st_uid, uid_of(kBob));
}

// Root replaces another user's set-gid file: the new content has no set-id bit, and the dialogue
// says so in one line after its confirmation.
TEST_F(FilesAsUsers, AnotherUsersSetIdFileWrittenByRootIsSaidToLoseItsBits) {
  if (!ensure_people())
    GTEST_SKIP() << "cannot make the users alice and bob (needs root and useradd)";
  std::string home = folder.file("casa");
  mkdir(home.c_str(), 0755);
  ASSERT_EQ(chown(home.c_str(), uid_of(kBob), gid_of(kBob)), 0);
  folder.write("casa/dati", "bob's old program");
  ASSERT_EQ(chown(folder.file("casa/dati").c_str(), uid_of(kBob), 0), 0);
  ASSERT_EQ(chmod(folder.file("casa/dati").c_str(), 02755), 0);
  start();
  encode_text("casa/dati", "nuovo contenuto");
  EXPECT_TRUE(session->wait_until([&] {
    return shows(
        "Il file non \xc3\xa8 tuo: l'ho scritto senza i suoi bit set-id e le sue "
        "capacit\xc3\xa0.");
  })) << screen();
  EXPECT_EQ(status_of(folder.file("casa/dati")).st_mode & 07777, 0755u);
}

TEST_F(FilesOnASmallDisk, ACopyOverTheOldFileThatWouldNotFitIsRefusedBeforeTheOldFileIsTouched) {
  std::string disk = folder.file("disco");
  mkdir(disk.c_str(), 0755);
  // Root's own, not the tmpfs's 1777: a file with other names in a folder open to all is refused.
  if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
    GTEST_SKIP() << "making a small filesystem needs root";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{disk};
  // Hard-linked, so it is overwritten in place: the whole temporary fits, but not the room the
  // old file would need beside its copy.
  folder.write("disco/vecchio", "old content");
  ASSERT_EQ(link(folder.file("disco/vecchio").c_str(), folder.file("disco/altro").c_str()), 0);
  std::string plain(600000, 'g');
  folder.write("medio", plain);
  start();
  encode_file("disco/vecchio", "medio");
  ASSERT_TRUE(session->wait_until(
      [&] {
        return shows(
            "Errore di scrittura: il disco \xc3\xa8 pieno. Nessun file \xc3\xa8 stato "
            "scritto.");
      },
      20000))
      << screen();
  EXPECT_EQ(testing_support::names_in(disk), (std::vector<std::string>{"altro", "vecchio"}));
  EXPECT_EQ(folder.read("disco/vecchio"), "old content");
  session->send("x");
  EXPECT_TRUE(back_at_menu()) << screen();
}

// A fault's signal sent by another process while the whole new content is written over the old
// file waits, as the ending signals do, for that copy to finish, and then ends the program by
// itself; so does one sent with sigqueue naming the program's own pid, which any process may
// claim. The program's own abort and a real fault end it at once, the terminal restored and
// the complete copy kept under its name. The signal comes between two blocks of that copy.
TEST_F(Files, AFaultSignalFromOutsideWaitsForTheCopyOverTheOldFileToFinish) {
  rlimit no_cores = {0, 0};
  setrlimit(RLIMIT_CORE, &no_cores);
  struct Case {
    const char* what;
    std::string act;
    int signal;
    bool waits;
  };
  const Case cases[] = {
      {"SEGV", "signal 11", SIGSEGV, true},
      {"BUS", "signal 7", SIGBUS, true},
      {"FPE", "signal 8", SIGFPE, true},
      {"ILL", "signal 4", SIGILL, true},
      {"ABRT", "signal 6", SIGABRT, true},
      {"TRAP", "signal 5", SIGTRAP, true},
      {"SYS", "signal 31", SIGSYS, true},
      {"TERM", "signal 15", SIGTERM, true},
      {"SEGV forged as the program's own", "forge 11", SIGSEGV, true},
      {"ABRT forged as the program's own", "forge 6", SIGABRT, true},
      {"the program's own abort", "raise 6", SIGABRT, false},
      {"a real fault", "fault", SIGSEGV, false},
  };
  const std::string plain(300000, 'g');
  const std::string wanted = encoded(plain, 2);
  // Side by side, since each first shows its title screen.
  std::vector<std::unique_ptr<TempFolder>> places;
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (const Case& c : cases) {
    places.push_back(std::make_unique<TempFolder>());
    TempFolder& place = *places.back();
    place.write("medio", plain);
    place.write("vecchio", "old content");
    // A second name, so that the old file is written over in place.
    ASSERT_EQ(link(place.file("vecchio").c_str(), place.file("altro").c_str()), 0);
    SessionOptions options;
    options.folder = place.path();
    options.env.push_back({"LD_PRELOAD", MARROW_FAULT_INJECTOR});
    options.env.push_back({"MARROW_FAULT_DIRS", place.path()});
    // The second block read from the complete copy: one block is over the old file by then.
    options.env.push_back({"MARROW_ACT_CALL", "pread"});
    options.env.push_back({"MARROW_ACT_NTH", "2"});
    options.env.push_back({"MARROW_ACT", c.act});
    options.env.push_back({"ASAN_OPTIONS", fault_injector::kAsanOptions});
    sessions.push_back(std::make_unique<PtySession>(options));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    PtySession& s = *sessions[i];
    ASSERT_TRUE(s.reach_menu()) << cases[i].what << s.screen().dump();
    s.send("1\rvecchio pw 1\rmedio\r");
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    PtySession& s = *sessions[i];
    TempFolder& place = *places[i];
    ASSERT_NE(s.wait_for("Da codificare premere invio"), 0) << c.what << s.screen().dump();
    s.send("\r");
    int status = s.wait_exit(10000);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.what << " " << status;
    EXPECT_TRUE(s.settings_restored()) << c.what;
    if (c.waits) {
      EXPECT_TRUE(place.read("vecchio") == wanted) << c.what;
      EXPECT_EQ(place.names(), (std::vector<std::string>{"altro", "medio", "vecchio"})) << c.what;
    } else {
      EXPECT_TRUE(place.read("vecchio") != wanted) << c.what;
      EXPECT_TRUE(place.read("vecchio~") == wanted) << c.what;
      EXPECT_EQ(place.names(), (std::vector<std::string>{"altro", "medio", "vecchio", "vecchio~"}))
          << c.what;
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define MARROW_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MARROW_UNDER_ASAN 1
#endif
#endif

#ifndef MARROW_UNDER_ASAN
long virtual_size_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  }
  return -1;
}
#endif

TEST_F(Files, WhenMemoryRunsOutTheWorkFailsWithAMessageAndTheOldFileStays) {
#ifdef MARROW_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer cannot run under a small address-space limit";
#else
  folder.write("dati", std::string(100000, 'd'));
  const bool encodings[] = {true, false};
  // Started together, so that their title screens are held at once; each case is run alone.
  std::vector<std::unique_ptr<PtySession>> sessions;
  for (size_t i = 0; i < std::size(encodings); ++i) {
    SessionOptions options;
    options.folder = folder.path();
    sessions.push_back(std::make_unique<PtySession>(options));
  }
  for (size_t i = 0; i < std::size(encodings); ++i) {
    const bool encoding = encodings[i];
    folder.write("vecchio", "old content");
    session = std::move(sessions[i]);
    ASSERT_TRUE(session->reach_menu()) << encoding << screen();
    // Room for what the program holds now and a little more, not for the work's buffers.
    long size = virtual_size_kib(session->pid());
    ASSERT_GT(size, 0);
    rlimit limit = {static_cast<rlim_t>(size + 512) << 10, static_cast<rlim_t>(size + 512) << 10};
    ASSERT_EQ(prlimit(session->pid(), RLIMIT_AS, &limit, nullptr), 0);
    if (encoding) {
      encode_file("vecchio", "dati");
    } else {
      decode_to_file("dati", "vecchio");
    }
    ASSERT_NE(session->wait_for("Memoria insufficiente: il lavoro \xc3\xa8 stato interrotto."), 0)
        << encoding << screen();
    EXPECT_EQ(folder.read("vecchio"), "old content");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"dati", "vecchio"}));
    session->send("x");
    EXPECT_TRUE(back_at_menu()) << encoding << screen();
  }
#endif
}

}  // namespace
