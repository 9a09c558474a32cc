// Whole files through the transform, in blocks and in constant memory: the work behind the
// encoder's file mode and both of the decoder's destinations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "cipher/progress.h"
#include "files/files.h"

namespace cipher {

struct CodingFailure {
  // `changed`: the input changed while it was read; `memory`: an allocation failed.
  enum class Stage { none, reading, writing, changed, memory } stage = Stage::none;
  int error = 0;
  // What a failed write left of the output, and the file holding the whole result if any.
  std::string kept_result;
  files::Remains remains = files::Remains::old_file;
  int removal_error = 0;  // why what remains could not be removed, when that is said
  explicit operator bool() const { return stage != Stage::none; }
};

using ByteSink = std::function<bool(const uint8_t* data, size_t size)>;

// Plaintext, byte for byte, into the encoded-file form; the output is put in place at the end.
CodingFailure encode_to_file(files::InputFile& in, files::OutputFile& out, uint8_t key,
                             Progress* progress);
CodingFailure decode_to_file(files::InputFile& in, files::OutputFile& out, uint8_t key,
                             Progress* progress);
// Decoded bytes to any sink; a sink that returns false stops the work as a failed write.
CodingFailure decode_stream(files::InputFile& in, const ByteSink& sink, uint8_t key,
                            Progress* progress);
// One encoded line of typed text, in the encoded-file form.
CodingFailure encode_text_to_file(const std::string& text, files::OutputFile& out, uint8_t key);

}  // namespace cipher
