// Pictures of the real program's screens for the README: each scene is driven through a
// pseudo-terminal of 80x25 and the emulator's screen is written out as an SVG file.
#include <cstdio>
#include <fstream>
#include <string>

#include "support/pty_session.h"
#include "support/svg_screen.h"

namespace {

using testing_support::PtySession;

struct Scene {
  const char* name;
  bool (*reach)(PtySession&);
};

bool title(PtySession& s) {
  return s.wait_for_text(15, 24, "!" + std::string(50, '_') + "!");
}

bool menu(PtySession& s) {
  return s.reach_menu();
}

// Answers typed one at a time, each once its question is on the screen.
bool answer(PtySession& s, const char* question, const std::string& typed) {
  if (s.wait_for(question) == 0) return false;
  s.send(typed + "\r");
  return true;
}

bool encoder(PtySession& s) {
  return s.reach_menu() && answer(s, "Scrivi il numero :", "1") &&
         answer(s, "Inserisci il nome di file d'output :", "lettera.cod") &&
         answer(s, "Scrivi una pass", "segreta") &&
         answer(s, "Vuoi codificare un file (1) un tuo testo (2) :", "2") &&
         answer(s,
                "Possibilmente non piu lungo di 200 caratteri:", "Ci vediamo domani alle otto") &&
         s.wait_for("controlla il file lettera.cod") != 0;
}

bool countdown(PtySession& s) {
  return s.reach_menu() && answer(s, "Scrivi il numero :", "4") &&
         answer(s, "Inserisci in secondi interi il tempo che deve passare :", "2") &&
         answer(s, "Premi ora invio per attivare il conto alla rovescia", "") &&
         s.wait_for("E' scaduto il tempo", 10000) != 0;
}

constexpr Scene kScenes[] = {
    {"title", title}, {"menu", menu}, {"encoder", encoder}, {"countdown", countdown}};

bool shoot(const Scene& scene, const std::string& folder) {
  testing_support::TempFolder work;
  testing_support::SessionOptions options;
  options.folder = work.path();
  PtySession session(options);
  if (!scene.reach(session)) {
    std::fprintf(stderr, "screenshot: the %s screen did not appear:\n%s", scene.name,
                 session.screen().dump().c_str());
    return false;
  }
  // Whatever the program writes with the awaited text, up to its wait.
  if (!session.wait_until_waiting()) {
    std::fprintf(stderr, "screenshot: the program did not wait at the %s screen\n", scene.name);
    return false;
  }
  std::string path = folder + "/" + scene.name + ".svg";
  std::ofstream out(path, std::ios::binary);
  out << testing_support::screen_svg(session.screen());
  out.close();
  if (!out) {
    std::fprintf(stderr, "screenshot: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshot FOLDER\n");
    return 2;
  }
  for (const Scene& scene : kScenes) {
    if (!shoot(scene, argv[1])) return 1;
  }
  return 0;
}
