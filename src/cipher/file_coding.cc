#include "cipher/file_coding.h"

#include <memory>

#include "cipher/encoded_file.h"

namespace cipher {
namespace {

constexpr size_t kBlock = 1 << 20;

CodingFailure failed(CodingFailure::Stage stage, int error) {
  return {stage, error, {}};
}

CodingFailure write_failure(const files::OutputFile& out) {
  return {CodingFailure::Stage::writing, out.error(), out.kept_result(), out.remains(),
          out.removal_error()};
}

// What was read is not the truth when the file changed meanwhile.
CodingFailure read_to_end(const files::InputFile& in) {
  return in.unchanged() ? CodingFailure{} : failed(CodingFailure::Stage::changed, 0);
}

CodingFailure commit(files::OutputFile& out) {
  return out.commit() ? CodingFailure{} : write_failure(out);
}

ByteSink file_sink(files::OutputFile& out) {
  return [&out](const uint8_t* data, size_t size) { return out.write(data, size); };
}

void report(Progress* progress, uint64_t done) {
  if (progress) progress->update(done);
}

}  // namespace

CodingFailure encode_to_file(files::InputFile& in, files::OutputFile& out, uint8_t key,
                             Progress* progress) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[kBlock]);
  std::unique_ptr<uint8_t[]> stored(new uint8_t[2 * kBlock]);
  uint64_t done = 0;
  for (;;) {
    long n = in.read(block.get(), kBlock);
    if (n < 0) return failed(CodingFailure::Stage::reading, in.error());
    if (n == 0) break;
    size_t size = encode_stored(block.get(), static_cast<size_t>(n), key, stored.get());
    if (!out.write(stored.get(), size)) return write_failure(out);
    report(progress, done += static_cast<uint64_t>(n));
  }
  if (CodingFailure failure = read_to_end(in)) return failure;
  return commit(out);
}

CodingFailure decode_stream(files::InputFile& in, const ByteSink& sink, uint8_t key,
                            Progress* progress) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[kBlock]);
  std::unique_ptr<uint8_t[]> plain(new uint8_t[kBlock + 1]);
  EncodedReader reader;
  uint64_t done = 0;
  for (;;) {
    long n = in.read(block.get(), kBlock);
    if (n < 0) return failed(CodingFailure::Stage::reading, in.error());
    if (n == 0) break;
    size_t size = reader.decode(block.get(), static_cast<size_t>(n), key, plain.get());
    if (size > 0 && !sink(plain.get(), size)) return failed(CodingFailure::Stage::writing, 0);
    report(progress, done += static_cast<uint64_t>(n));
  }
  if (CodingFailure failure = read_to_end(in)) return failure;
  size_t size = reader.finish(key, plain.get());
  if (size > 0 && !sink(plain.get(), size)) return failed(CodingFailure::Stage::writing, 0);
  return {};
}

CodingFailure decode_to_file(files::InputFile& in, files::OutputFile& out, uint8_t key,
                             Progress* progress) {
  CodingFailure failure = decode_stream(in, file_sink(out), key, progress);
  if (failure.stage == CodingFailure::Stage::writing) return write_failure(out);
  if (failure) return failure;
  return commit(out);
}

CodingFailure encode_text_to_file(const std::string& text, files::OutputFile& out, uint8_t key) {
  std::string plain(text);
  std::string stored(2 * text.size(), '\0');
  stored.resize(encode_stored(reinterpret_cast<uint8_t*>(plain.data()), plain.size(), key,
                              reinterpret_cast<uint8_t*>(stored.data())));
  if (!out.write(reinterpret_cast<const uint8_t*>(stored.data()), stored.size())) {
    return write_failure(out);
  }
  return commit(out);
}

}  // namespace cipher
