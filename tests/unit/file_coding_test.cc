#include "cipher/file_coding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/transform.h"
#include "cipher/work_report.h"
#include "files/state_folder.h"
#include "support/known_encodings.h"
#include "support/saved_env.h"
#include "support/temp_folder.h"

namespace cipher {
namespace {

bool ready(const process::Result<files::Created>& created) {
  return created.ok() && created.value == files::Created::ready;
}

using testing_support::TempFolder;

// Files here are read and written without a console to hear signals through.
process::PlainWaiter waiter;

// The standard fixes what mt19937 yields for a seed, so a failing size and key fail again with the
// same bytes.
std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

process::Outcome encode(const TempFolder& folder, const char* from, const char* to, uint8_t key) {
  files::InputFile in(waiter);
  EXPECT_TRUE(in.open(folder.file(from)).ok());
  files::OutputFile out(waiter);
  EXPECT_TRUE(ready(out.create(folder.file(to), &in)));
  return encode_to_file(in, out, key, nullptr);
}

process::Outcome decode(const TempFolder& folder, const char* from, const char* to, uint8_t key) {
  files::InputFile in(waiter);
  EXPECT_TRUE(in.open(folder.file(from)).ok());
  files::OutputFile out(waiter);
  EXPECT_TRUE(ready(out.create(folder.file(to), &in)));
  return decode_to_file(in, out, key, nullptr);
}

TEST(FileCoding, EveryFileComesBackWhole) {
  const size_t block = 512 << 10;  // the blocks files are read in
  const size_t sizes[] = {0, 1, 2, 1000, block - 1, block, block + 1, 3 * block + 12345};
  TempFolder folder;
  unsigned seed = 1;
  for (size_t size : sizes) {
    for (uint8_t key : std::initializer_list<uint8_t>{1, 8, 13, 19}) {
      std::string plain = random_bytes(size, seed++);
      folder.write("plain", plain);
      ASSERT_TRUE(encode(folder, "plain", "coded", key).ok());
      ASSERT_TRUE(decode(folder, "coded", "back", key).ok());
      ASSERT_EQ(folder.read("back"), plain) << size << " bytes, key " << int(key);
    }
  }
}

// Records what it is given, a write at a time.
class RecordingSink final : public streams::ByteSink {
 public:
  process::Outcome write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return process::Outcome::worked();
  }
  std::vector<std::string> writes;
};

// Coded blocks are a little shorter or longer than they came under a line-feed key: what goes
// out is carried across them so that every write but the last is of whole 64 KiB stretches,
// and nothing is lost or given twice.
TEST(FileCoding, DecodedBytesGoOutInWholeStretchesAcrossBlocks) {
  const size_t stretch = 64 << 10;
  TempFolder folder;
  std::string text;
  for (size_t line = 0; text.size() < 3 * (512 << 10) + 777; ++line) {
    text += std::string(line % 87, static_cast<char>('a' + line % 26)) + "\n";
  }
  folder.write("plain", text);
  ASSERT_TRUE(encode(folder, "plain", "coded", 4).ok());  // key 4: each line feed stays one
  files::InputFile in(waiter);
  ASSERT_TRUE(in.open(folder.file("coded")).ok());
  RecordingSink sink;
  ASSERT_TRUE(decode_stream(in, sink, 4, nullptr).ok());
  std::string all;
  for (size_t i = 0; i < sink.writes.size(); ++i) {
    if (i + 1 < sink.writes.size()) {
      EXPECT_EQ(sink.writes[i].size() % stretch, 0u) << i;
    }
    EXPECT_FALSE(sink.writes[i].empty()) << i;
    all += sink.writes[i];
  }
  EXPECT_EQ(all, text);
}

// A stored 0x0D that ends a block waits for the next block, read and coded apart on the coding
// thread; one that ends the file is data.
TEST(FileCoding, ACarriageReturnAtABlocksEndOrAtTheEndComesBack) {
  const size_t block = 512 << 10;  // the blocks files are read in
  const uint8_t key = 7;
  const char cr = static_cast<char>(decode_byte('\r', key));
  const char lf = static_cast<char>(decode_byte('\n', key));
  std::string plain(3 * block + 10, 'a');  // 'a' is stored as 'o': no other 0x0D or 0x0A
  plain[block - 1] = cr;                   // the first block ends in a lone 0x0D
  plain[2 * block - 1] = cr;               // the second too, and the third starts with 0x0D 0x0A
  plain[2 * block] = lf;
  plain.back() = cr;
  TempFolder folder;
  folder.write("plain", plain);
  ASSERT_TRUE(encode(folder, "plain", "coded", key).ok());
  std::string coded = folder.read("coded");
  ASSERT_EQ(coded.size(), plain.size() + 1);
  EXPECT_EQ(coded.substr(2 * block - 1, 3), "\r\r\n");
  ASSERT_TRUE(decode(folder, "coded", "back", key).ok());
  EXPECT_EQ(folder.read("back"), plain);
}

class FailingSink final : public streams::ByteSink {
 public:
  process::Outcome write(std::string_view) override {
    ++writes;
    return process::Outcome::failed("write", EIO);
  }
  int writes = 0;
};

// A write that fails while the next block is being coded ends the work there, at the writing
// step, with the coding thread's block finished first.
TEST(FileCoding, AFailedWriteEndsTheWorkWhileTheNextBlockIsCoded) {
  TempFolder folder;
  folder.write("plain", random_bytes(3 * (512 << 10), 9));
  ASSERT_TRUE(encode(folder, "plain", "coded", 5).ok());
  files::InputFile in(waiter);
  ASSERT_TRUE(in.open(folder.file("coded")).ok());
  FailingSink sink;
  process::Outcome decoded = decode_stream(in, sink, 5, nullptr);
  EXPECT_TRUE(failed_at(decoded, kWritingStep));
  EXPECT_EQ(decoded.error(), EIO);
  EXPECT_EQ(sink.writes, 1);
}

TEST(FileCoding, TheEncodedFileHasOneByteEachAndCrLfForEncodedLineFeeds) {
  TempFolder folder;
  std::string plain;
  for (int b = 0; b < 256; ++b) plain += static_cast<char>(b);
  folder.write("plain", plain);
  ASSERT_TRUE(encode(folder, "plain", "coded", 8).ok());
  EXPECT_EQ(folder.read("coded"), testing_support::known_stored_form(plain, 8));
}

TEST(FileCoding, AFileWrittenByHandInTheOldFormStillDecodes) {
  TempFolder folder;
  // "a\nb" under a password of 8: the line feed encodes to 0x1A, stored as it is.
  folder.write("coded",
               "a\x1a"
               "b");
  ASSERT_TRUE(decode(folder, "coded", "back", 8).ok());
  EXPECT_EQ(folder.read("back"), "a\nb");
}

TEST(FileCoding, TypedTextIsEncodedByteForByte) {
  TempFolder folder;
  files::OutputFile out(waiter);
  ASSERT_TRUE(ready(out.create(folder.file("coded"), nullptr)));
  ASSERT_TRUE(encode_text_to_file("abc", out, 3).ok());
  EXPECT_EQ(folder.read("coded"), "\x67\x66\x65");
}

TEST(FileCoding, AnInputThatChangesWhileReadLeavesTheOldOutputAndSaysSo) {
  using Coder = process::Outcome (*)(files::InputFile&, files::OutputFile&, uint8_t, Progress*);
  const Coder coders[] = {encode_to_file, decode_to_file};
  const size_t block = 512 << 10;  // the blocks files are read in
  TempFolder folder;
  for (Coder code : coders) {
    for (off_t cut : {off_t{0}, off_t{block + 7}, off_t{3 * block}}) {
      folder.write("input", random_bytes(2 * block + 100, 5));
      folder.write("output", "old output");
      files::InputFile in(waiter);
      ASSERT_TRUE(in.open(folder.file("input")).ok());
      files::OutputFile out(waiter);
      ASSERT_TRUE(ready(out.create(folder.file("output"), &in)));
      ASSERT_EQ(truncate(folder.file("input").c_str(), cut), 0);
      EXPECT_TRUE(failed_at(code(in, out, 7, nullptr), kChangedStep)) << cut;
      EXPECT_EQ(folder.read("output"), "old output") << cut;
    }
  }
}

// The copy of a file written in place finds every name beside it taken only at the commit, and
// the state folder that would take it instead is refused: the run fails at the state folder's own
// step, which its dialogue says in that refusal's words, and the old file is as it was.
TEST(FileCoding, ARefusedStateFolderAtTheCommitKeepsItsReason) {
  TempFolder folder;
  testing_support::SavedEnv kept("XDG_STATE_HOME");
  ASSERT_EQ(setenv("XDG_STATE_HOME", folder.file("state").c_str(), 1), 0);  // under /tmp
  folder.write("out", "old");
  ASSERT_EQ(link(folder.file("out").c_str(), folder.file("other").c_str()), 0);
  files::OutputFile out(waiter);
  ASSERT_TRUE(ready(out.create(folder.file("out"), nullptr)));
  folder.write("out~", "taken");
  for (int number = 1; number < 1000; ++number) {
    folder.write("out~" + std::to_string(number) + "~", "taken");
  }
  process::Outcome failed = encode_text_to_file("new", out, 3);
  EXPECT_TRUE(failed_at(failed, files::kEmptiedAtBoot)) << failed.step();
  std::string refusal = state_folder_refusal(failed);
  EXPECT_NE(refusal, "");
  EXPECT_NE(failure_message(failed, left_of(out), "").find(refusal), std::string::npos);
  const std::string words = "\n La cartella " + folder.file("state") +
                            "/marrowtindale, dove va la copia del file,\n si svuota a ogni "
                            "riavvio: imposta XDG_STATE_HOME su una cartella tua\n su un disco.";
  EXPECT_EQ(refusal, words);
  EXPECT_NE(failure_message(failed, left_of(out), "").find(words), std::string::npos);
  EXPECT_EQ(folder.read("out"), "old");
}

}  // namespace
}  // namespace cipher
