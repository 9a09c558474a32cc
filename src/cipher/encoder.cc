#include "cipher/encoder.h"

#include "cipher/answers.h"
#include "cipher/file_coding.h"
#include "console/console.h"
#include "files/files.h"
#include "streams/text_streams.h"

namespace cipher {
namespace {

constexpr const char* kSameFile =
    "\n Il file di output non pu\xf2 essere il file da codificare: scegli un altro nome";
constexpr const char* kChanged =
    "\n Il file da codificare \xe8 cambiato mentre lo leggevo. Nessun file \xe8 stato scritto.";

void write_text(const std::string& output_name, const std::string& text, uint8_t key) {
  CodingFailure failure;
  {
    platform::OutputFile out;
    if (out.create(output_name, nullptr) != platform::CreateResult::ok) {
      platform::print("\n\n Errore creazione file...");
      platform::read_key_after_message();
      return;
    }
    failure = encode_text_to_file(text, out, key);
  }
  if (failure) return report_failure(failure, kChanged);
  platform::print("\n Dovrebbe essere tutto apposto ora controlla il file %s", output_name.c_str());
  platform::read_key();
}

// A failure of the coding itself is returned, to be reported once the files are closed.
CodingFailure encode_input(const std::string& output_name, uint8_t key,
                           const std::string& input_name) {
  platform::InputFile in;
  if (!in.open(input_name)) {
    platform::print("\n Metti il file da codificare sulla directory dove sta sto programma");
    platform::print("\n Altrimenti metti le doppie stanghette Es:c:\\\\windows\\\\desktop");
    platform::read_key_after_message();
    return {};
  }
  platform::OutputFile out;
  if (!create_output(out, output_name, in, "\n Non riesco a creare il file di output", kSameFile)) {
    return {};
  }
  platform::print(
      "\n Il processo potrebbe richiedere molto tempo a seconda della grandezza del file ");
  platform::print("\n Da codificare premere invio per avviare la codificazione");
  platform::read_key();
  Progress progress("Codifica", in.size());
  return encode_to_file(in, out, key, &progress);
}

}  // namespace

void run_encoder() {
  for (;;) {
    int32_t mode = 1;
    platform::clear_screen();
    platform::set_text_colour(7);
    platform::move_cursor(2, 10);
    platform::console_write(" Inserisci il nome di file d'output : ");
    std::string output_name;
    read_file_name(output_name);
    platform::print("\n Scrivi una pass che poi userai per ridecifrarlo: ");
    uint8_t key = read_password_key();
    platform::print("\n Vuoi codificare un file (1) un tuo testo (2) : ");
    platform::read_number(mode);
    if (mode == 1) return encode_file(output_name, key);
    if (mode == 2) return encode_text(output_name, key);
  }
}

void encode_text(const std::string& output_name, uint8_t key) {
  platform::print("\n Ora scrivi il testo da codificare ");
  platform::print("\n Possibilmente non piu lungo di 200 caratteri: ");
  platform::discard_pending_input();
  std::string text;
  read_text_line(text);
  run_file_work([&] { write_text(output_name, text, key); });
}

void encode_file(const std::string& output_name, uint8_t key) {
  platform::print("\n Scrivi ora il file da decifrare : ");
  std::string input_name;
  read_file_name(input_name);
  run_file_work([&] {
    if (CodingFailure failure = encode_input(output_name, key, input_name)) {
      report_failure(failure, kChanged);
    }
  });
}

}  // namespace cipher
