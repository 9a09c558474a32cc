#include "cipher/answers.h"

#include <string.h>

#include <cerrno>
#include <new>

#include "cipher/transform.h"
#include "engine/format.h"

namespace cipher {
namespace {

// The rest of the line goes too: it was typed after an answer that is being refused.
void refuse(platform::Context& io, const std::string& message) {
  io.streams.discard_pending_input();
  io.streams.print(message);
}

}  // namespace

void read_file_name(platform::Context& io, std::string& name) {
  while (!io.streams.read_word(name, kFileNameField)) {
    refuse(io, platform::format("\n Nome troppo lungo: al massimo %zu caratteri. Riscrivilo: ",
                                kFileNameField));
  }
}

uint8_t read_password_key(platform::Context& io) {
  std::string password;
  while (!io.streams.read_word(password, kPasswordField, platform::Echo::hidden)) {
    refuse(io, platform::format("\n Pass troppo lunga: al massimo %zu caratteri. Riscrivila: ",
                                kPasswordField));
  }
  uint8_t key = length_key(password);
  // Only this copy is zeroed; those made while the line was typed and read are not.
  explicit_bzero(password.data(), password.size());
  return key;
}

void read_text_line(platform::Context& io, std::string& text) {
  while (!io.streams.read_line(text, kTextLineField)) {
    refuse(io, platform::format("\n Testo troppo lungo: al massimo %zu caratteri. Riscrivilo: ",
                                kTextLineField));
  }
}

void say_not_created(platform::Context& io, platform::CreateResult result,
                     const char* cannot_create, const char* same_file) {
  io.streams.print(result == platform::CreateResult::same_as_input ? same_file : cannot_create);
  io.keys.read_key_after_message();
}

void report_failure(platform::Context& io, const CodingFailure& failure, const char* changed) {
  using Stage = CodingFailure::Stage;
  if (failure.stage == Stage::changed) {
    io.streams.print(changed);
  } else if (failure.stage == Stage::memory) {
    io.streams.print(
        "\n Memoria insufficiente: il lavoro \xe8 stato interrotto. Nessun file \xe8 "
        "stato scritto.");
  } else if (!failure.kept_result.empty()) {
    io.streams.print(platform::format(
        "\n Errore di scrittura: %s. Il file di output \xe8 rimasto incompleto; il "
        "risultato intero \xe8 in %s",
        describe_failure(failure.error).c_str(), failure.kept_result.c_str()));
  } else {
    const char* what = failure.stage == Stage::reading ? "lettura" : "scrittura";
    io.streams.print(platform::format("\n Errore di %s: %s. Nessun file \xe8 stato scritto.", what,
                                      describe_failure(failure.error).c_str()));
  }
  io.keys.read_key_after_message();
}

void run_file_work(platform::Context& io, const std::function<void()>& work) {
  try {
    work();
    return;
  } catch (const std::bad_alloc&) {
  }
  report_failure(io, {CodingFailure::Stage::memory, ENOMEM, {}}, "");
}

std::string describe_failure(int error) {
  switch (error) {
    case ENOSPC:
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
    default:
      return "errore di sistema numero " + std::to_string(error);
  }
}

}  // namespace cipher
