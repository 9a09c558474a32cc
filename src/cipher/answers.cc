#include "cipher/answers.h"

#include <string.h>

#include "cipher/transform.h"
#include "engine/format.h"

namespace cipher {
namespace {

// The rest of the line goes too: it was typed after an answer that is being refused.
void refuse(dialogue::Context& io, const std::string& message) {
  io.streams.discard_pending_input();
  io.streams.print(message);
}

}  // namespace

void read_file_name(dialogue::Context& io, std::string& name) {
  while (!io.streams.read_word(name, kFileNameField)) {
    refuse(io, engine::format("\n Nome troppo lungo: al massimo %zu caratteri. Riscrivilo: ",
                              kFileNameField));
  }
}

uint8_t read_password_key(dialogue::Context& io) {
  std::string password;
  while (!io.streams.read_word(password, kPasswordField, engine::Echo::hidden)) {
    refuse(io, engine::format("\n Pass troppo lunga: al massimo %zu caratteri. Riscrivila: ",
                              kPasswordField));
  }
  uint8_t key = length_key(password);
  // Only this copy is zeroed; those made while the line was typed and read are not.
  explicit_bzero(password.data(), password.size());
  return key;
}

void read_text_line(dialogue::Context& io, std::string& text) {
  while (!io.streams.read_line(text, kTextLineField)) {
    refuse(io, engine::format("\n Testo troppo lungo: al massimo %zu caratteri. Riscrivilo: ",
                              kTextLineField));
  }
}

}  // namespace cipher
