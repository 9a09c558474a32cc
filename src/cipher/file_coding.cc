#include "cipher/file_coding.h"

#include <memory>
#include <string_view>

#include "cipher/encoded_file.h"
#include "files/state_folder.h"

namespace cipher {
namespace {

constexpr size_t kBlock = 1 << 20;

process::Outcome reading_failed(const process::Outcome& why) {
  return process::Outcome::failed(kReadingStep, why.error());
}

process::Outcome writing_failed(const process::Outcome& why) {
  return process::Outcome::failed(kWritingStep, why.error());
}

// What was read is not the truth when the file changed meanwhile.
process::Outcome read_to_end(const files::InputFile& in) {
  process::Result<bool> unchanged = in.unchanged();
  if (!unchanged.ok()) return reading_failed(unchanged.outcome);
  return unchanged.value ? process::Outcome::worked() : process::Outcome::failed(kChangedStep, 0);
}

// A state folder refused at the commit (the copy's names beside the file were taken meanwhile)
// keeps its step, so that the dialogue can say why in that refusal's own words.
process::Outcome commit(files::OutputFile& out) {
  process::Outcome committed = out.commit();
  if (committed.ok() || committed.step() == files::kEmptiedAtBoot ||
      committed.step() == files::kNotPrivate) {
    return committed;
  }
  return writing_failed(committed);
}

class FileSink final : public streams::ByteSink {
 public:
  explicit FileSink(files::OutputFile& out) : out_(out) {}
  process::Outcome write(std::string_view bytes) override {
    return out_.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

 private:
  files::OutputFile& out_;
};

process::Outcome give(streams::ByteSink& sink, const uint8_t* data, size_t size) {
  if (size == 0) return process::Outcome::worked();
  process::Outcome wrote = sink.write(std::string_view(reinterpret_cast<const char*>(data), size));
  return wrote.ok() ? wrote : writing_failed(wrote);
}

void report(Progress* progress, uint64_t done) {
  if (progress) progress->update(done);
}

}  // namespace

bool failed_at(const process::Outcome& outcome, std::string_view step) {
  return !outcome.ok() && outcome.step() == step;
}

process::Outcome encode_to_file(files::InputFile& in, files::OutputFile& out, uint8_t key,
                                Progress* progress) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[kBlock]);
  std::unique_ptr<uint8_t[]> stored(new uint8_t[2 * kBlock]);
  uint64_t done = 0;
  for (;;) {
    process::Result<size_t> n = in.read(block.get(), kBlock);
    if (!n.ok()) return reading_failed(n.outcome);
    if (n.value == 0) break;
    size_t size = encode_stored(block.get(), n.value, key, stored.get());
    if (process::Outcome wrote = out.write(stored.get(), size); !wrote.ok()) {
      return writing_failed(wrote);
    }
    report(progress, done += n.value);
  }
  if (process::Outcome whole = read_to_end(in); !whole.ok()) return whole;
  return commit(out);
}

process::Outcome decode_stream(files::InputFile& in, streams::ByteSink& sink, uint8_t key,
                               Progress* progress) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[kBlock]);
  std::unique_ptr<uint8_t[]> plain(new uint8_t[kBlock + 1]);
  EncodedReader reader;
  uint64_t done = 0;
  for (;;) {
    process::Result<size_t> n = in.read(block.get(), kBlock);
    if (!n.ok()) return reading_failed(n.outcome);
    if (n.value == 0) break;
    size_t size = reader.decode(block.get(), n.value, key, plain.get());
    if (process::Outcome gave = give(sink, plain.get(), size); !gave.ok()) return gave;
    report(progress, done += n.value);
  }
  if (process::Outcome whole = read_to_end(in); !whole.ok()) return whole;
  return give(sink, plain.get(), reader.finish(key, plain.get()));
}

process::Outcome decode_to_file(files::InputFile& in, files::OutputFile& out, uint8_t key,
                                Progress* progress) {
  FileSink sink(out);
  if (process::Outcome decoded = decode_stream(in, sink, key, progress); !decoded.ok()) {
    return decoded;
  }
  return commit(out);
}

process::Outcome encode_text_to_file(const std::string& text, files::OutputFile& out, uint8_t key) {
  std::string plain(text);
  std::string stored(2 * text.size(), '\0');
  stored.resize(encode_stored(reinterpret_cast<uint8_t*>(plain.data()), plain.size(), key,
                              reinterpret_cast<uint8_t*>(stored.data())));
  if (process::Outcome wrote =
          out.write(reinterpret_cast<const uint8_t*>(stored.data()), stored.size());
      !wrote.ok()) {
    return writing_failed(wrote);
  }
  return commit(out);
}

}  // namespace cipher
