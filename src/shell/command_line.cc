/*
 * Scans the arguments for a request, picks one of two fixed texts and writes it to the given
 * stream. The result also decides whether to go on: an empty optional lets main start the program,
 * while a value is the status main returns at once. Both texts are constants, so the views handed
 * out stay valid for the whole run.
 */
#include "shell/command_line.h"

namespace shell {
namespace {

constexpr std::string_view kHelp =
    "Uso: marrowtindale [--help | --version]\n"
    "\n"
    "Codifica una riga scritta o un intero file in un file di output con una\n"
    "password, decodifica un file così codificato in un file o sullo schermo, fa\n"
    "da cronometro e da conto alla rovescia con una sveglia. Si sceglie dal menu\n"
    "scrivendo il numero e Invio; con il 5 il programma saluta ed esce.\n"
    "La codifica nasconde il testo a un'occhiata, ma non è una cifratura.\n"
    "\n"
    "Serve un terminale di almeno 80x24.\n"
    "\n"
    "Tasti:\n"
    "  Invio       conferma la risposta\n"
    "  Backspace   cancella l'ultimo carattere scritto\n"
    "  Ctrl+D      su una riga vuota, termina il programma\n"
    "  Ctrl+C      termina il programma, tranne quando si attende un solo tasto\n"
    "  Ctrl+\\      come Ctrl+C\n"
    "  Ctrl+Z      sospende il programma; fg lo riprende\n"
    "  Ctrl+L      mentre si scrive una riga, ridisegna lo schermo\n"
    "  Ogni altro carattere, Tab compreso, si scrive nella riga; gli altri tasti\n"
    "  di controllo, le frecce e i tasti funzione suonano il campanello.\n"
    "\n"
    "Opzioni:\n"
    "  --help      mostra questo aiuto ed esce\n"
    "  --version   mostra il nome e la versione ed esce\n"
    "\n"
    "Il manuale: man marrowtindale\n";

// The macro must expand to a string literal, since adjacent literals are joined here.
constexpr std::string_view kVersion = "marrowtindale " MARROW_VERSION "\n";

}  // namespace

CommandLineAction action_for(int argc, const char* const* argv) {
  // Skips argv[0], the program's name: for `--version --help` the loop returns version at i = 1.
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--help") return CommandLineAction::help;
    if (argument == "--version") return CommandLineAction::version;
  }
  return CommandLineAction::run;
}

std::string_view help_text() {
  return kHelp;
}

std::string_view version_text() {
  return kVersion;
}

std::optional<int> answer_command_line(int argc, const char* const* argv, FILE* out, FILE* err) {
  CommandLineAction action = action_for(argc, argv);
  if (action == CommandLineAction::run) return std::nullopt;
  std::string_view text = action == CommandLineAction::help ? kHelp : kVersion;
  bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // fwrite may only have filled the buffer, so a full disk can first show at the flush, which runs
  // even after a short write.
  if (std::fflush(out) == 0 && written) return 0;
  std::fputs("marrowtindale: non riesco a scrivere sullo standard output\n", err);
  return 1;
}

}  // namespace shell
