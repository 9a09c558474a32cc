#include "cipher/work_report.h"

#include <cerrno>
#include <new>

#include "dialogue/failure_text.h"
#include "dialogue/key_wait.h"
#include "files/state_folder.h"
#include "files/walk.h"

namespace cipher {

std::string state_folder_refusal(const process::Outcome& outcome) {
  if (outcome.ok()) return "";
  std::string folder = files::state_folder_location();
  if (outcome.step() == files::kEmptiedAtBoot) {
    return "\n La cartella " + folder +
           ", dove va la copia del file,\n si svuota a ogni riavvio: imposta XDG_STATE_HOME su una "
           "cartella tua\n su un disco.";
  }
  if (outcome.step() == files::kNotPrivate) {
    return "\n La cartella " + folder +
           ", dove va la copia del file,\n non \xe8 tua: imposta XDG_STATE_HOME su una cartella "
           "tua.";
  }
  return "";
}

std::string privileges_withheld(const files::OutputFile& out) {
  if (!out.privileges_withheld()) return "";
  return "\n Il file non \xe8 tuo: l'ho scritto senza i suoi bit set-id e le sue capacit\xe0.";
}

std::string shared_folder_refusal(const process::Outcome& outcome) {
  if (outcome.ok()) return "";
  if (outcome.step() == files::kOthersFileInSharedFolder) {
    return "\n Il file \xe8 di un altro utente, in una cartella aperta a tutti: non lo scrivo,\n"
           " potrebbe leggerlo lui. Scegli un altro nome.";
  }
  if (outcome.step() == files::kLinkedFileInSharedFolder) {
    return "\n Il file ha altri nomi, in una cartella aperta a tutti: non lo scrivo, chiunque\n"
           " pu\xf2 collegarvi un file tuo. Scegli un altro nome.";
  }
  return "";
}

std::string folder_name_refusal(const process::Outcome& outcome) {
  if (outcome.ok() || outcome.step() != files::kNamedAsFolder) return "";
  if (outcome.error() == ENOTDIR) return "\n Il nome finisce con /, ma non \xe8 una cartella.";
  return "\n Il nome finisce con /: \xe8 il nome di una cartella, non di un file.";
}

std::string temporary_left(const files::OutputFile& out) {
  if (out.remains() != files::Remains::old_and_temporary) return "";
  return "\n Resta il file temporaneo " + out.kept_result() +
         ", che non riesco a cancellare: " + dialogue::describe_failure(out.removal().error()) +
         ".";
}

std::string why_not_created(const process::Outcome& created, const files::OutputFile& out) {
  return state_folder_refusal(created) + shared_folder_refusal(created) +
         folder_name_refusal(created) + temporary_left(out);
}

void say_not_created(dialogue::Context& io, const files::OutputFile& out,
                     const process::Result<files::Created>& created, const char* cannot_create,
                     const char* same_file) {
  if (created.ok()) {
    io.streams.print(same_file);
  } else {
    io.streams.print(cannot_create + why_not_created(created.outcome, out));
  }
  dialogue::read_key_after_message(io);
}

namespace {

// A write that failed once the new content was whole somewhere: where it is, and what became
// of the old file.
std::string what_remains(const process::Outcome& failure, const OutputLeft& left) {
  using files::Remains;
  std::string error = dialogue::describe_failure(failure.error());
  const std::string& copy = left.kept_result;
  switch (left.remains) {
    case Remains::old_and_copy:
      return "\n Errore di scrittura: " + error +
             ". Il file di output \xe8 rimasto com'era; il risultato intero \xe8 in " + copy;
    case Remains::damaged_and_copy:
      return "\n Errore di scrittura: " + error +
             ". Il file di output \xe8 rimasto incompleto; il risultato intero \xe8 in " + copy;
    case Remains::new_unsynced:
      return "\n Errore di scrittura: " + error +
             ". Il file \xe8 stato scritto, ma il disco potrebbe non averlo salvato.";
    case Remains::new_and_copy:
      return "\n Il file \xe8 stato scritto, ma non riesco a cancellare la copia " + copy + ": " +
             error + ".";
    case Remains::old_and_temporary:
      return "\n Errore di scrittura: " + error +
             ". Nessun file \xe8 stato scritto; resta il file temporaneo " + copy +
             ", che non riesco a cancellare: " + dialogue::describe_failure(left.removal.error()) +
             ".";
    case Remains::old_file:
      break;
  }
  return "";
}

}  // namespace

OutputLeft left_of(const files::OutputFile& out) {
  return {out.remains(), out.kept_result(), out.removal()};
}

std::string failure_message(const process::Outcome& failure, const OutputLeft& left,
                            const char* changed) {
  if (failed_at(failure, kChangedStep)) return changed;
  if (failed_at(failure, kMemoryStep)) {
    return "\n Memoria insufficiente: il lavoro \xe8 stato interrotto. Nessun file \xe8 stato "
           "scritto.";
  }
  if (left.remains != files::Remains::old_file) return what_remains(failure, left);
  const char* what = failed_at(failure, kReadingStep) ? "lettura" : "scrittura";
  return std::string("\n Errore di ") + what + ": " + dialogue::describe_failure(failure.error()) +
         ". Nessun file \xe8 stato scritto." + state_folder_refusal(failure);
}

void report_failure(dialogue::Context& io, const process::Outcome& failure, const OutputLeft& left,
                    const char* changed) {
  io.streams.print(failure_message(failure, left, changed));
  dialogue::read_key_after_message(io);
}

void run_file_work(dialogue::Context& io, const std::function<void()>& work) {
  try {
    work();
    return;
  } catch (const std::bad_alloc&) {
  }
  report_failure(io, process::Outcome::failed(kMemoryStep, ENOMEM), {}, "");
}

}  // namespace cipher
