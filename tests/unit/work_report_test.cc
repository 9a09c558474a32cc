#include "cipher/work_report.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "dialogue/failure_text.h"

namespace cipher {
namespace {

TEST(Failures, AreDescribedInItalian) {
  EXPECT_EQ(dialogue::describe_failure(ENOSPC), "il disco \xe8 pieno");
  EXPECT_EQ(dialogue::describe_failure(EFBIG), "il file \xe8 troppo grande");
  EXPECT_EQ(dialogue::describe_failure(EACCES), "permesso negato");
  EXPECT_EQ(dialogue::describe_failure(12345), "errore di sistema numero 12345");
}

TEST(Failures, SayWhatBecameOfTheOldFileAndWhereTheResultIs) {
  using files::Remains;
  using Stage = CodingFailure::Stage;
  struct Case {
    CodingFailure failure;
    const char* message;
  };
  const Case cases[] = {
      {{Stage::reading, EIO, "", Remains::old_file},
       "\n Errore di lettura: errore di lettura o scrittura del disco. Nessun file \xe8 stato "
       "scritto."},
      {{Stage::writing, ENOSPC, "", Remains::old_file},
       "\n Errore di scrittura: il disco \xe8 pieno. Nessun file \xe8 stato scritto."},
      {{Stage::writing, ENOSPC, "dati~", Remains::old_and_copy},
       "\n Errore di scrittura: il disco \xe8 pieno. Il file di output \xe8 rimasto com'era; il "
       "risultato intero \xe8 in dati~"},
      {{Stage::writing, EIO, "dati~1~", Remains::damaged_and_copy},
       "\n Errore di scrittura: errore di lettura o scrittura del disco. Il file di output \xe8 "
       "rimasto incompleto; il risultato intero \xe8 in dati~1~"},
      {{Stage::writing, EIO, "", Remains::new_unsynced},
       "\n Errore di scrittura: errore di lettura o scrittura del disco. Il file \xe8 stato "
       "scritto, ma il disco potrebbe non averlo salvato."},
      {{Stage::writing, EACCES, "/home/u/.local/state/marrowtindale/dati~", Remains::new_and_copy},
       "\n Il file \xe8 stato scritto, ma non riesco a cancellare la copia "
       "/home/u/.local/state/marrowtindale/dati~: permesso negato."},
      {{Stage::changed, 0, "", Remains::old_file}, "changed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_message(c.failure, "changed"), c.message);
  }
}

}  // namespace
}  // namespace cipher
