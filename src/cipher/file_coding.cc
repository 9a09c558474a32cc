#include "cipher/file_coding.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "cipher/coding_thread.h"
#include "cipher/encoded_file.h"
#include "files/state_folder.h"

namespace cipher {
namespace {

constexpr size_t kBlock = 512 << 10;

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

// Coded bytes go out in whole stretches of kStretch, what is left of each block carried to the
// front of the next: the page cache then takes whole large pages, where a write that starts or
// ends inside one costs more, and under a line-feed key every coded block is a little longer
// or shorter than it came.
constexpr size_t kStretch = 64 << 10;

// A block as read, and the room its coding fills, after room for what the block before left.
struct Slot {
  explicit Slot(size_t room) : in(new uint8_t[kBlock]), out(new uint8_t[kStretch + room]) {}
  uint8_t* coded() { return out.get() + kStretch; }
  std::unique_ptr<uint8_t[]> in;
  std::unique_ptr<uint8_t[]> out;
  size_t read = 0;
};

class Carry {
 public:
  Carry() : bytes_(new uint8_t[kStretch]) {}

  // The carried bytes and the `size` coded in `slot` after them: the whole stretches to `sink`,
  // the rest kept.
  process::Outcome give_whole(Slot& slot, size_t size, streams::ByteSink& sink) {
    uint8_t* from = slot.coded() - size_;
    std::memcpy(from, bytes_.get(), size_);
    size_t all = size_ + size;
    size_t whole = all / kStretch * kStretch;
    size_ = all - whole;
    std::memcpy(bytes_.get(), from + whole, size_);
    return give(sink, from, whole);
  }

  process::Outcome give_rest(streams::ByteSink& sink) {
    return give(sink, bytes_.get(), std::exchange(size_, 0));
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

// Every block of `in`, coded by `coder`, to `sink` in order. Each is coded on the coding thread
// while the next is read and the one before is given, in two slots that take turns.
process::Outcome code_blocks(files::InputFile& in, BlockCoder& coder, size_t room,
                             streams::ByteSink& sink, Progress* progress) {
  Slot slots[2] = {Slot(room), Slot(room)};
  Carry carry;
  // After the slots, so that it is gone, its block finished, before they are.
  CodingThread thread;
  Slot* coding = nullptr;
  uint64_t done = 0;
  for (size_t next = 0;; next ^= 1) {
    Slot& reading = slots[next];
    process::Result<size_t> n = in.read(reading.in.get(), kBlock);
    size_t coded = thread.finish();
    reading.read = n.ok() ? n.value : 0;
    if (reading.read > 0) thread.start(coder, reading.in.get(), reading.read, reading.coded());
    // What was read before a failed read still goes out, as it would have without the thread:
    // onto the screen, the text up to the failure shows before the failure is said.
    if (coding) {
      if (process::Outcome gave = carry.give_whole(*coding, coded, sink); !gave.ok()) return gave;
      report(progress, done += coding->read);
    }
    if (!n.ok() || reading.read == 0) {
      process::Outcome rest = carry.give_rest(sink);
      return n.ok() ? rest : reading_failed(n.outcome);
    }
    coding = &reading;
  }
}

class Encoding final : public BlockCoder {
 public:
  explicit Encoding(uint8_t key) : key_(key) {}
  size_t code(uint8_t* in, size_t size, uint8_t* out) override {
    return encode_stored(in, size, key_, out);
  }

 private:
  uint8_t key_;
};

class Decoding final : public BlockCoder {
 public:
  explicit Decoding(uint8_t key) : key_(key) {}
  size_t code(uint8_t* in, size_t size, uint8_t* out) override {
    return reader_.decode(in, size, key_, out);
  }
  size_t finish(uint8_t* out) { return reader_.finish(key_, out); }

 private:
  uint8_t key_;
  EncodedReader reader_;
};

}  // namespace

bool failed_at(const process::Outcome& outcome, std::string_view step) {
  return !outcome.ok() && outcome.step() == step;
}

process::Outcome encode_to_file(files::InputFile& in, files::OutputFile& out, uint8_t key,
                                Progress* progress) {
  Encoding encoding(key);
  FileSink sink(out);
  if (process::Outcome coded = code_blocks(in, encoding, 2 * kBlock, sink, progress); !coded.ok()) {
    return coded;
  }
  if (process::Outcome whole = read_to_end(in); !whole.ok()) return whole;
  return commit(out);
}

process::Outcome decode_stream(files::InputFile& in, streams::ByteSink& sink, uint8_t key,
                               Progress* progress) {
  Decoding decoding(key);
  if (process::Outcome coded = code_blocks(in, decoding, kBlock + 1, sink, progress); !coded.ok()) {
    return coded;
  }
  if (process::Outcome whole = read_to_end(in); !whole.ok()) return whole;
  uint8_t last;
  return give(sink, &last, decoding.finish(&last));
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
