#include "cipher/decoder.h"

#include <cstdint>
#include <string>

#include "cipher/answers.h"
#include "cipher/file_coding.h"
#include "cipher/work_report.h"
#include "dialogue/key_wait.h"
#include "files/files.h"

namespace cipher {
namespace {

constexpr const char* kCannotOpen =
    "Hai sbagliato a mettere il nome del file o non riesco ad aprirlo riprova";
constexpr const char* kSameFile =
    "\n Il file di output non pu\xf2 essere il file codificato: scegli un altro nome";
constexpr const char* kChangedFile =
    "\n Il file codificato \xe8 cambiato mentre lo leggevo. Nessun file \xe8 stato scritto.";
constexpr const char* kChangedScreen =
    "\n Il file codificato \xe8 cambiato mentre lo leggevo: il testo mostrato non \xe8 "
    "affidabile.";

// The dialogue starts again below the message, on a line of its own when a reason follows it.
void say_not_opened(dialogue::Context& io, const process::Outcome& opened) {
  std::string why = folder_name_refusal(opened);
  io.streams.print(kCannotOpen + why + (why.empty() ? "" : "\n"));
}

// The decoded text as standard output, wherever it goes; its first failure stops the work.
class ShownText final : public streams::ByteSink {
 public:
  explicit ShownText(streams::StandardStreams& streams) : streams_(streams) {}
  process::Outcome write(std::string_view bytes) override {
    streams_.print(bytes);
    return streams_.output();
  }

 private:
  streams::StandardStreams& streams_;
};

// The file destination; false when the dialogue starts again.
bool decode_to_named_file(dialogue::Context& io, const std::string& encoded_name, uint8_t key) {
  io.streams.print("\n Scrivi il file di output : ");
  std::string output_name;
  read_file_name(io, output_name);
  // The encoded file is opened before any output exists, so a mistyped name creates nothing.
  files::InputFile in(io.loop);
  if (process::Outcome opened = in.open(encoded_name); !opened.ok()) {
    say_not_opened(io, opened);
    return false;
  }
  process::Outcome failure = process::Outcome::worked();
  OutputLeft left;
  std::string withheld;
  {
    files::OutputFile out(io.loop);
    process::Result<files::Created> created = out.create(output_name, &in);
    if (!created.ok() || created.value == files::Created::same_as_input) {
      say_not_created(io, out, created, "\n Non riesco a creare il file ", kSameFile);
      return true;
    }
    Progress progress(io.screen, io.loop, "Decodifica", in.size());
    failure = decode_to_file(in, out, key, &progress);
    left = left_of(out);
    withheld = privileges_withheld(out);
  }
  // Reported once the output is closed: whatever it left behind is gone by now.
  if (!failure.ok()) {
    report_failure(io, failure, left, kChangedFile);
  } else if (!withheld.empty()) {
    io.streams.print(withheld);
    dialogue::read_key_after_message(io);
  }
  return true;
}

bool decode_to_screen(dialogue::Context& io, const std::string& encoded_name, uint8_t key) {
  files::InputFile in(io.loop);
  if (process::Outcome opened = in.open(encoded_name); !opened.ok()) {
    say_not_opened(io, opened);
    return false;
  }
  io.streams.print("\n Il testo codificato e' :");
  io.streams.print(" ");
  ShownText show(io.streams);
  process::Outcome failure = decode_stream(in, show, key, nullptr);
  // The text is written out before the key wait, so a failure shows here, whatever its size.
  if (failed_at(failure, kWritingStep) || !io.streams.flush_output().ok()) {
    // Told on the terminal, as standard output is what failed.
    dialogue::tell_output_failure(io, " Il testo non \xe8 stato scritto tutto.");
    dialogue::read_key_after_message(io);
  } else if (!failure.ok()) {
    report_failure(io, failure, {}, kChangedScreen);  // it waits for the key itself
  } else {
    dialogue::read_key(io);
  }
  return true;
}

}  // namespace

void run_decoder(dialogue::Context& io) {
  for (;;) {
    int32_t destination = 1;
    io.streams.print(" Scrivi il nomedelfile dove c'e' la codificazione: ");
    std::string encoded_name;
    read_file_name(io, encoded_name);
    io.streams.print("\n Scrivi ora la password : ");
    uint8_t key = read_password_key(io);
    io.streams.print("\n Vuoi decod. su file (1) o qua(2): ");
    io.streams.read_number(destination);
    if (destination != 1 && destination != 2) continue;
    auto decode = destination == 1 ? decode_to_named_file : decode_to_screen;
    bool restart = false;
    run_file_work(io, [&] { restart = !decode(io, encoded_name, key); });
    if (!restart) return;
  }
}

}  // namespace cipher
