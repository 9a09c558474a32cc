/*
 * Moves contents through the cipher block by block, from an open input to an output or a sink. The
 * file-to-file paths read until a read returns zero bytes, check that the input did not change,
 * and only then commit, so an earlier error returns before the output is put in place. Failures
 * travel back as a CodingFailure value, which tests true when something went wrong.
 */
#include "cipher/file_coding.h"

#include <memory>

#include "cipher/encoded_file.h"

namespace cipher {
namespace {

constexpr size_t kBlock = 1 << 20;

CodingFailure failed(CodingFailure::Stage stage, int error) {
  return {stage, error, {}};
}

// Copies what `out` knows about its leftovers, because the encoder reports the failure after `out`
// has been destroyed.
CodingFailure write_failure(const files::OutputFile& out, const process::Outcome& outcome) {
  return {CodingFailure::Stage::writing, outcome.error(), out.kept_result(), out.remains(),
          out.removal().ok() ? 0 : out.removal().error()};
}

// What was read is not the truth when the file changed meanwhile.
CodingFailure read_to_end(const files::InputFile& in) {
  process::Result<bool> unchanged = in.unchanged();
  if (!unchanged.ok()) return failed(CodingFailure::Stage::reading, unchanged.outcome.error());
  return unchanged.value ? CodingFailure{} : failed(CodingFailure::Stage::changed, 0);
}

CodingFailure commit(files::OutputFile& out) {
  process::Outcome committed = out.commit();
  return committed.ok() ? CodingFailure{} : write_failure(out, committed);
}

// The sink keeps what a failed write said, for the failure to tell.
ByteSink file_sink(files::OutputFile& out, process::Outcome& last) {
  // Both references are borrowed, so `out` and `last` have to outlive the sink.
  return [&out, &last](const uint8_t* data, size_t size) {
    last = out.write(data, size);
    return last.ok();
  };
}

void report(Progress* progress, uint64_t done) {
  if (progress) progress->update(done);
}

}  // namespace

CodingFailure encode_to_file(files::InputFile& in, files::OutputFile& out, uint8_t key,
                             Progress* progress) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[kBlock]);
  // At worst every encoded byte is 0x0A and takes two bytes. With key 5 a plaintext line feed
  // does: (10 + 5) ^ 5 is 10 again, stored as 0x0D 0x0A.
  std::unique_ptr<uint8_t[]> stored(new uint8_t[2 * kBlock]);
  uint64_t done = 0;
  for (;;) {
    process::Result<size_t> n = in.read(block.get(), kBlock);
    if (!n.ok()) return failed(CodingFailure::Stage::reading, n.outcome.error());
    if (n.value == 0) break;
    size_t size = encode_stored(block.get(), n.value, key, stored.get());
    if (process::Outcome wrote = out.write(stored.get(), size); !wrote.ok()) {
      return write_failure(out, wrote);
    }
    report(progress, done += n.value);
  }
  if (CodingFailure failure = read_to_end(in)) return failure;
  return commit(out);
}

CodingFailure decode_stream(files::InputFile& in, const ByteSink& sink, uint8_t key,
                            Progress* progress) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[kBlock]);
  // One byte more than a block: a 0x0D held back from the previous block may come out ahead of a
  // full one.
  std::unique_ptr<uint8_t[]> plain(new uint8_t[kBlock + 1]);
  EncodedReader reader;
  uint64_t done = 0;
  for (;;) {
    process::Result<size_t> n = in.read(block.get(), kBlock);
    if (!n.ok()) return failed(CodingFailure::Stage::reading, n.outcome.error());
    if (n.value == 0) break;
    size_t size = reader.decode(block.get(), n.value, key, plain.get());
    // A block can decode to nothing, as when it is a single 0x0D that is held back. The sink knows
    // the cause of a failed write, not this loop, so the error is 0 here and decode_to_file builds
    // the full failure from `last`.
    if (size > 0 && !sink(plain.get(), size)) return failed(CodingFailure::Stage::writing, 0);
    report(progress, done += n.value);
  }
  if (CodingFailure failure = read_to_end(in)) return failure;
  size_t size = reader.finish(key, plain.get());
  if (size > 0 && !sink(plain.get(), size)) return failed(CodingFailure::Stage::writing, 0);
  return {};
}

CodingFailure decode_to_file(files::InputFile& in, files::OutputFile& out, uint8_t key,
                             Progress* progress) {
  process::Outcome last = process::Outcome::worked();
  CodingFailure failure = decode_stream(in, file_sink(out, last), key, progress);
  if (failure.stage == CodingFailure::Stage::writing) return write_failure(out, last);
  if (failure) return failure;
  return commit(out);
}

CodingFailure encode_text_to_file(const std::string& text, files::OutputFile& out, uint8_t key) {
  // encode_stored overwrites its input, so it works on a copy and the caller's text stays as
  // typed.
  std::string plain(text);
  std::string stored(2 * text.size(), '\0');
  stored.resize(encode_stored(reinterpret_cast<uint8_t*>(plain.data()), plain.size(), key,
                              reinterpret_cast<uint8_t*>(stored.data())));
  if (process::Outcome wrote =
          out.write(reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
      !wrote.ok()) {
    return write_failure(out, wrote);
  }
  return commit(out);
}

}  // namespace cipher
