/*
 * Turns an errno value into a short Italian phrase by searching a constant table, with a numbered
 * message for values the table lacks, so the result is never empty.
 */
#include "dialogue/failure_text.h"

#include <cerrno>

namespace dialogue {
namespace {

struct Words {
  int error;
  // A \x escape takes in every hex digit after it, so a letter from a to f must not directly
  // follow one in these literals.
  const char* said;
};

// Windows-1252, as every text of the program.
constexpr Words kWords[] = {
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
};

}  // namespace

std::string describe_failure(int error) {
  // The first match wins, so a second row for the same error would never be reached.
  for (const Words& words : kWords) {
    if (words.error == error) return words.said;
  }
  // ENOMEM, 12 on Linux, has no row and gives "errore di sistema numero 12"; 0 ends here too.
  return "errore di sistema numero " + std::to_string(error);
}

}  // namespace dialogue
