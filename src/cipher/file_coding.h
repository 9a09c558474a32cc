// Whole files through the transform, in blocks and in constant memory: the work behind the
// encoder's file mode and both of the decoder's destinations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cipher/progress.h"
#include "files/files.h"
#include "process/outcome.h"
#include "streams/byte_streams.h"

namespace cipher {

// The steps a coding run fails at, which its dialogue tells apart; each keeps the errno of the
// call that failed.
inline constexpr std::string_view kReadingStep = "reading the input";
inline constexpr std::string_view kWritingStep = "writing the output";
// The input changed while it was read: no call failed, so its errno says nothing.
inline constexpr std::string_view kChangedStep = "input changed";
// An allocation failed (ENOMEM).
inline constexpr std::string_view kMemoryStep = "out of memory";

// Whether `outcome` failed at `step`.
bool failed_at(const process::Outcome& outcome, std::string_view step);

// Plaintext, byte for byte, into the encoded-file form; the output is put in place at the end.
process::Outcome encode_to_file(files::InputFile& in, files::OutputFile& out, uint8_t key,
                                Progress* progress);
process::Outcome decode_to_file(files::InputFile& in, files::OutputFile& out, uint8_t key,
                                Progress* progress);
// Decoded bytes to any sink; a sink's failure stops the work at kWritingStep with its errno.
process::Outcome decode_stream(files::InputFile& in, streams::ByteSink& sink, uint8_t key,
                               Progress* progress);
// One encoded line of typed text, in the encoded-file form.
process::Outcome encode_text_to_file(const std::string& text, files::OutputFile& out, uint8_t key);

}  // namespace cipher
