#include "cipher/encoder.h"

#include "cipher/answers.h"
#include "cipher/file_coding.h"
#include "cipher/work_report.h"
#include "dialogue/key_wait.h"
#include "engine/format.h"
#include "files/files.h"

namespace cipher {
namespace {

constexpr const char* kSameFile =
    "\n Il file di output non pu\xf2 essere il file da codificare: scegli un altro nome";
constexpr const char* kChanged =
    "\n Il file da codificare \xe8 cambiato mentre lo leggevo. Nessun file \xe8 stato scritto.";

void write_text(dialogue::Context& io, const std::string& output_name, const std::string& text,
                uint8_t key) {
  process::Outcome failure = process::Outcome::worked();
  OutputLeft left;
  std::string withheld;
  {
    files::OutputFile out(io.loop);
    process::Result<files::Created> created = out.create(output_name, nullptr);
    if (!created.ok()) {
      io.streams.print("\n\n Errore creazione file..." + why_not_created(created.outcome, out));
      dialogue::read_key_after_message(io);
      return;
    }
    failure = encode_text_to_file(text, out, key);
    left = left_of(out);
    withheld = privileges_withheld(out);
  }
  if (!failure.ok()) return report_failure(io, failure, left, kChanged);
  io.streams.print(withheld);
  io.streams.print(engine::format("\n Dovrebbe essere tutto apposto ora controlla il file %s",
                                  output_name.c_str()));
  dialogue::read_key(io);
}

void encode_input(dialogue::Context& io, const std::string& output_name, uint8_t key,
                  const std::string& input_name) {
  files::InputFile in(io.loop);
  std::string withheld;
  if (process::Outcome opened = in.open(input_name); !opened.ok()) {
    io.streams.print("\n Metti il file da codificare sulla directory dove sta sto programma");
    io.streams.print("\n Altrimenti metti le doppie stanghette Es:c:\\\\windows\\\\desktop");
    io.streams.print(folder_name_refusal(opened));
    dialogue::read_key_after_message(io);
    return;
  }
  process::Outcome failure = process::Outcome::worked();
  OutputLeft left;
  {
    files::OutputFile out(io.loop);
    process::Result<files::Created> created = out.create(output_name, &in);
    if (!created.ok() || created.value == files::Created::same_as_input) {
      return say_not_created(io, out, created, "\n Non riesco a creare il file di output",
                             kSameFile);
    }
    io.streams.print(
        "\n Il processo potrebbe richiedere molto tempo a seconda della grandezza del file ");
    io.streams.print("\n Da codificare premere invio per avviare la codificazione");
    dialogue::read_key(io);
    Progress progress(io.screen, io.loop, "Codifica", in.size());
    failure = encode_to_file(in, out, key, &progress);
    left = left_of(out);
    withheld = privileges_withheld(out);
  }
  // Reported once the output is closed: whatever it left behind is gone by now.
  if (!failure.ok()) return report_failure(io, failure, left, kChanged);
  if (!withheld.empty()) {
    io.streams.print(withheld);
    dialogue::read_key_after_message(io);
  }
}

}  // namespace

void run_encoder(dialogue::Context& io) {
  for (;;) {
    // Reset on each round: an answer other than 1 or 2 starts over from the output name.
    int32_t mode = 1;
    io.screen.clear_screen();
    io.screen.set_text_colour(7);
    io.screen.move_cursor(2, 10);
    io.screen.write_text(" Inserisci il nome di file d'output : ");
    std::string output_name;
    read_file_name(io, output_name);
    io.streams.print("\n Scrivi una pass che poi userai per ridecifrarlo: ");
    uint8_t key = read_password_key(io);
    io.streams.print("\n Vuoi codificare un file (1) un tuo testo (2) : ");
    io.streams.read_number(mode);
    if (mode == 1) return encode_file(io, output_name, key);
    if (mode == 2) return encode_text(io, output_name, key);
  }
}

void encode_text(dialogue::Context& io, const std::string& output_name, uint8_t key) {
  io.streams.print("\n Ora scrivi il testo da codificare ");
  io.streams.print("\n Possibilmente non piu lungo di 200 caratteri: ");
  io.streams.discard_pending_input();
  std::string text;
  read_text_line(io, text);
  // The lambda borrows the locals by reference, which holds because run_file_work calls it before
  // returning.
  run_file_work(io, [&] { write_text(io, output_name, text, key); });
}

void encode_file(dialogue::Context& io, const std::string& output_name, uint8_t key) {
  io.streams.print("\n Scrivi ora il file da decifrare : ");
  std::string input_name;
  read_file_name(io, input_name);
  run_file_work(io, [&] { encode_input(io, output_name, key, input_name); });
}

}  // namespace cipher
