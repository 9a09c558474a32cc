#include "cipher/encoded_file.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "cipher/byte_words.h"
#include "cipher/transform.h"

namespace cipher {
namespace {

// Small enough to stay in the first-level cache between the two passes.
constexpr size_t kPiece = 16 << 10;

// Bytes are looked at a chunk of eight words at a time while two chunks are left: the stores
// for a line feed read and write up to a chunk past it, which the input and the output's room
// then still hold. The rest go a word at a time while two words are left, then a byte at a
// time.
constexpr size_t kWord = 8;
constexpr size_t kChunk = 8 * kWord;

// Whether the chunk at `in` holds a line feed: a plain loop over its bytes, which the compiler
// makes vector code of, far cheaper than finding where they are.
bool has_line_feed(const uint8_t* in) {
  uint8_t any = 0;
  for (size_t j = 0; j < kChunk; ++j) any |= static_cast<uint8_t>(in[j] == '\n');
  return any != 0;
}

// The line feeds of the chunk at `in`: bit j for its byte j.
uint64_t chunk_line_feeds(const uint8_t* in) {
  uint64_t bits = 0;
  for (size_t j = 0; j < 8; ++j) {
    bits |= marks_to_bits(line_feeds(load_word(in + kWord * j))) << (kWord * j);
  }
  return bits;
}

// Each line feed becomes 0x0D 0x0A: the chunk is stored whole, then stored again from each line
// feed on, a byte further, over the carriage return put before it.
uint8_t* expand_chunk(const uint8_t* in, uint8_t* o) {
  std::memcpy(o, in, kChunk);
  if (!has_line_feed(in)) return o + kChunk;
  for (uint64_t bits = chunk_line_feeds(in); bits != 0; bits &= bits - 1) {
    size_t at = static_cast<size_t>(std::countr_zero(bits));
    o[at] = '\r';
    std::memcpy(o + at + 1, in + at, kChunk);
    ++o;
  }
  return o + kChunk;
}

// The same for one word, the second store from the word itself, moved.
uint8_t* expand_word(uint64_t word, uint8_t* o) {
  store_word(o, word);
  for (uint64_t m = line_feeds(word); m != 0; m = without_first(m)) {
    size_t k = first_marked(m);
    o[k] = '\r';
    store_word(o + k + 1, from_offset(word, k));
    ++o;
  }
  return o + kWord;
}

size_t expand_line_feeds(const uint8_t* in, size_t size, uint8_t* out) {
  uint8_t* o = out;
  size_t i = 0;
  for (; i + 2 * kChunk <= size; i += kChunk) o = expand_chunk(in + i, o);
  for (; i + 2 * kWord <= size; i += kWord) o = expand_word(load_word(in + i), o);
  for (; i < size; ++i) {
    if (in[i] == '\n') *o++ = '\r';
    *o++ = in[i];
  }
  return static_cast<size_t>(o - out);
}

// Whether the byte before `at` is a carriage return that was stored: the one before a block's
// first byte is the one held back, which was not.
bool cr_before(const uint8_t* in, size_t at) {
  return at > 0 && in[at - 1] == '\r';
}

// A carriage return just before a line feed is dropped: the chunk is stored whole, then stored
// again from each such line feed on, a byte back, over the carriage return.
uint8_t* collapse_chunk(const uint8_t* block, size_t i, uint8_t* o) {
  const uint8_t* in = block + i;
  std::memcpy(o, in, kChunk);
  if (!has_line_feed(in)) return o + kChunk;
  for (uint64_t bits = chunk_line_feeds(in); bits != 0; bits &= bits - 1) {
    size_t at = static_cast<size_t>(std::countr_zero(bits));
    if (cr_before(block, i + at)) {
      std::memcpy(o + at - 1, in + at, kChunk);
      --o;
    }
  }
  return o + kChunk;
}

uint8_t* collapse_word(const uint8_t* block, size_t i, uint8_t* o) {
  uint64_t word = load_word(block + i);
  store_word(o, word);
  for (uint64_t m = line_feeds(word); m != 0; m = without_first(m)) {
    size_t k = first_marked(m);
    if (cr_before(block, i + k)) {
      store_word(o + k - 1, from_offset(word, k));
      --o;
    }
  }
  return o + kWord;
}

}  // namespace

size_t encode_stored(uint8_t* plain, size_t size, uint8_t key, uint8_t* out) {
  size_t stored = 0;
  for (size_t at = 0; at < size; at += kPiece) {
    size_t piece = std::min(kPiece, size - at);
    encode_block(plain + at, piece, key);
    stored += expand_line_feeds(plain + at, piece, out + stored);
  }
  return stored;
}

size_t EncodedReader::collapse(const uint8_t* in, size_t size, uint8_t* out) {
  if (size == 0) return 0;
  uint8_t* o = out;
  if (held_cr_ && in[0] != '\n') *o++ = '\r';
  size_t i = 0;
  for (; i + 2 * kChunk <= size; i += kChunk) o = collapse_chunk(in, i, o);
  for (; i + 2 * kWord <= size; i += kWord) o = collapse_word(in, i, o);
  for (; i < size; ++i) {
    if (in[i] == '\n' && cr_before(in, i)) --o;
    *o++ = in[i];
  }
  // A carriage return at the end waits for the next block to show what follows it.
  held_cr_ = in[size - 1] == '\r';
  return static_cast<size_t>(o - out) - held_cr_;
}

size_t EncodedReader::decode(const uint8_t* stored, size_t size, uint8_t key, uint8_t* out) {
  size_t plain = 0;
  for (size_t at = 0; at < size; at += kPiece) {
    size_t piece = collapse(stored + at, std::min(kPiece, size - at), out + plain);
    decode_block(out + plain, piece, key);
    plain += piece;
  }
  return plain;
}

size_t EncodedReader::finish(uint8_t key, uint8_t* out) {
  if (!held_cr_) return 0;
  held_cr_ = false;
  *out = decode_byte('\r', key);
  return 1;
}

}  // namespace cipher
