/*
 * Checks the Italian messages for failed file work, from the words for a single errno up to the
 * full text shown to the user. A failure's step and errno, together with what was left on disk,
 * choose the sentences, and two further functions add advice when a state folder or a file in a
 * shared folder was refused. Expected texts are compared whole, so spaces, line breaks and
 * Windows-1252 bytes all count.
 */
#include "cipher/work_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "dialogue/failure_text.h"
#include "files/state_folder.h"
#include "files/walk.h"
#include "support/saved_env.h"

namespace cipher {
namespace {

// Each errno the file work and the standard streams meet has its words, in Windows-1252; any
// other is told by its number.
TEST(Failures, AreDescribedInItalian) {
  struct Case {
    int error;
    const char* said;
  };
  // Accented letters are single bytes written as hex escapes. Such an escape swallows every hex
  // digit after it, so a letter from a to f directly behind one would need the literal split
  // there. The last three rows have no words of their own and fall back to the number, as with
  // E2BIG, which is 7 on Linux.
  const Case cases[] = {
      {ENOSPC, "il disco \xe8 pieno"},
      {EDQUOT, "la quota del disco \xe8 esaurita"},
      {EFBIG, "il file \xe8 troppo grande"},
      {EIO, "errore di lettura o scrittura del disco"},
      {EACCES, "permesso negato"},
      {EPERM, "permesso negato"},
      {EROFS, "il disco \xe8 di sola lettura"},
      {EMFILE, "troppi file aperti"},
      {ENFILE, "troppi file aperti"},
      {ENOENT, "il file o la cartella non esiste"},
      {EEXIST, "il file esiste gi\xe0"},
      {ENOSYS, "il sistema non sa fare questa operazione"},
      {EOPNOTSUPP, "il disco non permette questa operazione"},
      {ENOTDIR, "un nome del percorso non \xe8 una cartella"},
      {EISDIR, "\xe8 una cartella"},
      {ETXTBSY, "il file \xe8 un programma in esecuzione"},
      {ELOOP, "troppi collegamenti simbolici"},
      {ENAMETOOLONG, "il nome \xe8 troppo lungo"},
      {EXDEV, "i due nomi sono su dischi diversi"},
      {EBUSY, "il file o il disco \xe8 in uso"},
      {ESTALE, "il file \xe8 cambiato o non c'\xe8 pi\xf9"},
      {ENXIO, "il dispositivo non c'\xe8 o nessuno legge dalla pipe"},
      {E2BIG, "errore di sistema numero 7"},
      {ENOMEM, "errore di sistema numero 12"},
      {12345, "errore di sistema numero 12345"},
  };
  for (const Case& c : cases) EXPECT_EQ(dialogue::describe_failure(c.error), c.said) << c.error;
}

TEST(Failures, SayWhatBecameOfTheOldFileAndWhereTheResultIs) {
  using files::Remains;
  using process::Outcome;
  // This has to stand before setenv, as afterwards it could only find the test's own value.
  testing_support::SavedEnv kept("XDG_STATE_HOME");
  ASSERT_EQ(setenv("XDG_STATE_HOME", "/home/u/stato", 1), 0);
  struct Case {
    Outcome failure;
    // Rows that give {} leave this at its defaults, which the messages tell as no file written.
    OutputLeft left;
    const char* message;
  };
  // Two errors under one step let the rows change the reason while the opening words stay the
  // same.
  const Outcome write_enospc = Outcome::failed(kWritingStep, ENOSPC);
  const Outcome write_eio = Outcome::failed(kWritingStep, EIO);
  // The sentence does not always follow the step. With new_and_copy the file was written, so the
  // EACCES is told as the reason the copy could not be deleted, not as a writing error. The
  // old_and_temporary row carries two failures: ENOSPC explains the write and EROFS explains why
  // the temporary file remains. The memory step has its own sentence, so ENOMEM does not appear as
  // system error number 12.
  const Case cases[] = {
      {Outcome::failed(kReadingStep, EIO),
       {},
       "\n Errore di lettura: errore di lettura o scrittura del disco. Nessun file \xe8 stato "
       "scritto."},
      {write_enospc,
       {},
       "\n Errore di scrittura: il disco \xe8 pieno. Nessun file \xe8 stato scritto."},
      {write_enospc,
       {Remains::old_and_copy, "dati~"},
       "\n Errore di scrittura: il disco \xe8 pieno. Il file di output \xe8 rimasto com'era; il "
       "risultato intero \xe8 in dati~"},
      {write_eio,
       {Remains::damaged_and_copy, "dati~1~"},
       "\n Errore di scrittura: errore di lettura o scrittura del disco. Il file di output \xe8 "
       "rimasto incompleto; il risultato intero \xe8 in dati~1~"},
      {write_eio,
       {Remains::new_unsynced, ""},
       "\n Errore di scrittura: errore di lettura o scrittura del disco. Il file \xe8 stato "
       "scritto, ma il disco potrebbe non averlo salvato."},
      {Outcome::failed(kWritingStep, EACCES),
       {Remains::new_and_copy, "/home/u/.local/state/marrowtindale/dati~"},
       "\n Il file \xe8 stato scritto, ma non riesco a cancellare la copia "
       "/home/u/.local/state/marrowtindale/dati~: permesso negato."},
      {write_enospc,
       {Remains::old_and_temporary, "/tmp/s/.dati.Ab3dE9", Outcome::failed("unlinkat", EROFS)},
       "\n Errore di scrittura: il disco \xe8 pieno. Nessun file \xe8 stato scritto; resta il file "
       "temporaneo /tmp/s/.dati.Ab3dE9, che non riesco a cancellare: il disco \xe8 di sola "
       "lettura."},
      {Outcome::failed(files::kNotPrivate, EPERM),
       {},
       "\n Errore di scrittura: permesso negato. Nessun file \xe8 stato scritto.\n La cartella "
       "/home/u/stato/marrowtindale, dove va la copia del file,\n non \xe8 tua: imposta "
       "XDG_STATE_HOME su una cartella tua."},
      {Outcome::failed(kChangedStep, 0), {}, "changed"},
      {Outcome::failed(kMemoryStep, ENOMEM),
       {},
       "\n Memoria insufficiente: il lavoro \xe8 stato interrotto. Nessun file \xe8 stato "
       "scritto."},
  };
  for (const Case& c : cases) {
    // Every row passes the same third argument, but only the kChangedStep row expects it back, as
    // the entire message. The other rows thereby show that it does not leak into theirs.
    EXPECT_EQ(failure_message(c.failure, c.left, "changed"), c.message) << c.failure.step();
  }
}

// A state folder refused says which it is, why, and what to do; any other failure adds nothing.
TEST(Failures, ARefusedStateFolderSaysWhyAndWhatToDo) {
  testing_support::SavedEnv kept("XDG_STATE_HOME");
  // The expected folder lies under this value, so the texts do not depend on the environment of
  // whoever runs the test.
  ASSERT_EQ(setenv("XDG_STATE_HOME", "/home/u/stato", 1), 0);
  struct Case {
    process::Outcome outcome;
    const char* said;
  };
  // Each refusal opens with a line break and a space, so it can follow another sentence directly.
  // The kNotPrivate text here is the same one that ends that step's whole failure message in the
  // test above. A success and an ordinary open failure both give an empty string, so adding the
  // result changes nothing for them.
  const Case cases[] = {
      {process::Outcome::failed(files::kNotPrivate, EPERM),
       "\n La cartella /home/u/stato/marrowtindale, dove va la copia del file,\n non \xe8 tua: "
       "imposta XDG_STATE_HOME su una cartella tua."},
      {process::Outcome::failed(files::kEmptiedAtBoot, EXDEV),
       "\n La cartella /home/u/stato/marrowtindale, dove va la copia del file,\n si svuota a ogni "
       "riavvio: imposta XDG_STATE_HOME su una cartella tua\n su un disco."},
      {process::Outcome::failed("open", EACCES), ""},
      {process::Outcome::worked(), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(state_folder_refusal(c.outcome), c.said) << c.outcome.step();
}

// A file refused in a shared folder says why, and that another name will do; any other failure,
// the link rule's among them, adds nothing.
TEST(Failures, AFileRefusedInASharedFolderSaysWhy) {
  struct Case {
    process::Outcome outcome;
    const char* said;
  };
  // The errno alone cannot pick the text: EACCES stands both in the row for another user's file
  // and in the link rule's row, yet only the first has anything to say. The step tells them apart.
  const Case cases[] = {
      {process::Outcome::failed(files::kOthersFileInSharedFolder, EACCES),
       "\n Il file \xe8 di un altro utente, in una cartella aperta a tutti: non lo scrivo,\n "
       "potrebbe leggerlo lui. Scegli un altro nome."},
      {process::Outcome::failed(files::kLinkedFileInSharedFolder, EMLINK),
       "\n Il file ha altri nomi, in una cartella aperta a tutti: non lo scrivo, chiunque\n "
       "pu\xf2 collegarvi un file tuo. Scegli un altro nome."},
      {process::Outcome::failed("link rule", EACCES), ""},
      {process::Outcome::worked(), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shared_folder_refusal(c.outcome), c.said) << c.outcome.step();
}

}  // namespace
}  // namespace cipher
