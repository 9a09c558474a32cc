/*
 * Turns an errno value into lower-case Windows-1252 words without a full stop, so that a caller
 * can set them inside its own sentence.
 */
#include "dialogue/failure_text.h"

#include <cerrno>

namespace dialogue {

std::string describe_failure(int error) {
  switch (error) {
    case ENOSPC:
      // The space after \xe8 (e grave) also ends the escape, which would take in any hex digit
      // that followed.
      return "il disco \xe8 pieno";
    case EDQUOT:
      return "la quota del disco \xe8 esaurita";
    case EFBIG:
      return "il file \xe8 troppo grande";
    case EIO:
      return "errore di lettura o scrittura del disco";
    case EACCES:
    case EPERM:
      return "permesso negato";
    case EROFS:
      return "il disco \xe8 di sola lettura";
    case EMFILE:
    case ENFILE:
      return "troppi file aperti";
    default:
      return "errore di sistema numero " + std::to_string(error);
  }
}

}  // namespace dialogue
