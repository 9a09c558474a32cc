#include "cipher/decoder.h"

#include <cstdint>
#include <string>

#include "cipher/answers.h"
#include "cipher/file_coding.h"
#include "console/console.h"
#include "files/files.h"
#include "streams/text_streams.h"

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

// The work of the file destination, whose failure is reported once the files are closed.
// `restart` tells that the encoded file could not be opened.
CodingFailure decode_files(const std::string& encoded_name, const std::string& output_name,
                           uint8_t key, bool& restart) {
  // The encoded file is opened before any output exists, so a mistyped name creates nothing.
  platform::InputFile in;
  if (!in.open(encoded_name)) {
    platform::print("%s", kCannotOpen);
    restart = true;
    return {};
  }
  platform::OutputFile out;
  if (!create_output(out, output_name, in, "\n Non riesco a creare il file ", kSameFile)) {
    return {};
  }
  Progress progress("Decodifica", in.size());
  return decode_to_file(in, out, key, &progress);
}

// The file destination; false when the dialogue starts again.
bool decode_to_named_file(const std::string& encoded_name, uint8_t key) {
  platform::print("\n Scrivi il file di output : ");
  std::string output_name;
  read_file_name(output_name);
  bool restart = false;
  CodingFailure failure = decode_files(encoded_name, output_name, key, restart);
  if (failure) report_failure(failure, kChangedFile);
  return !restart;
}

bool decode_to_screen(const std::string& encoded_name, uint8_t key) {
  platform::InputFile in;
  if (!in.open(encoded_name)) {
    platform::print("%s", kCannotOpen);
    return false;
  }
  platform::print("\n Il testo codificato e' :");
  platform::print(" ");
  auto show = [](const uint8_t* data, size_t size) {
    platform::print_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    return true;
  };
  if (CodingFailure failure = decode_stream(in, show, key, nullptr)) {
    report_failure(failure, kChangedScreen);  // it waits for the key itself
    return true;
  }
  platform::read_key();
  return true;
}

}  // namespace

void run_decoder() {
  for (;;) {
    int32_t destination = 1;
    platform::print(" Scrivi il nomedelfile dove c'e' la codificazione: ");
    std::string encoded_name;
    read_file_name(encoded_name);
    platform::print("\n Scrivi ora la password : ");
    uint8_t key = read_password_key();
    platform::print("\n Vuoi decod. su file (1) o qua(2): ");
    platform::read_number(destination);
    if (destination != 1 && destination != 2) continue;
    auto decode = destination == 1 ? decode_to_named_file : decode_to_screen;
    bool restart = false;
    run_file_work([&] { restart = !decode(encoded_name, key); });
    if (!restart) return;
  }
}

}  // namespace cipher
