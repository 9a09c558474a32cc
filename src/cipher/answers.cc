#include "cipher/answers.h"

#include <string.h>

#include <cerrno>
#include <new>

#include "cipher/transform.h"
#include "console/console.h"
#include "files/files.h"
#include "streams/text_streams.h"

namespace cipher {
namespace {

// The rest of the line goes too: it was typed after an answer that is being refused.
void refuse(const char* message) {
  platform::discard_pending_input();
  platform::print("%s", message);
}

}  // namespace

void read_file_name(std::string& name) {
  while (!platform::read_word(name, kFileNameField)) {
    refuse("\n Nome troppo lungo: al massimo 15 caratteri. Riscrivilo: ");
  }
}

uint8_t read_password_key() {
  std::string password;
  while (!platform::read_word(password, kPasswordField, platform::Echo::hidden)) {
    refuse("\n Pass troppo lunga: al massimo 19 caratteri. Riscrivila: ");
  }
  uint8_t key = length_key(password);
  // Only this copy is zeroed; those made while the line was typed and read are not.
  explicit_bzero(password.data(), password.size());
  return key;
}

void read_text_line(std::string& text) {
  while (!platform::read_line(text, kTextLineField)) {
    refuse("\n Testo troppo lungo: al massimo 199 caratteri. Riscrivilo: ");
  }
}

bool create_output(platform::OutputFile& out, const std::string& name,
                   const platform::InputFile& in, const char* cannot_create,
                   const char* same_file) {
  platform::CreateResult result = out.create(name, &in);
  if (result == platform::CreateResult::ok) return true;
  platform::print("%s",
                  result == platform::CreateResult::same_as_input ? same_file : cannot_create);
  platform::read_key_after_message();
  return false;
}

void report_failure(const CodingFailure& failure, const char* changed) {
  using Stage = CodingFailure::Stage;
  if (failure.stage == Stage::changed) {
    platform::print("%s", changed);
  } else if (failure.stage == Stage::memory) {
    platform::print(
        "\n Memoria insufficiente: il lavoro \xe8 stato interrotto. Nessun file \xe8 "
        "stato scritto.");
  } else if (!failure.kept_result.empty()) {
    platform::print(
        "\n Errore di scrittura: %s. Il file di output \xe8 rimasto incompleto; il "
        "risultato intero \xe8 in %s",
        describe_failure(failure.error).c_str(), failure.kept_result.c_str());
  } else {
    const char* what = failure.stage == Stage::reading ? "lettura" : "scrittura";
    platform::print("\n Errore di %s: %s. Nessun file \xe8 stato scritto.", what,
                    describe_failure(failure.error).c_str());
  }
  platform::read_key_after_message();
}

void run_file_work(const std::function<void()>& work) {
  try {
    work();
    return;
  } catch (const std::bad_alloc&) {
  }
  report_failure({CodingFailure::Stage::memory, ENOMEM, {}}, "");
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
