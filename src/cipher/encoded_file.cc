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

// Bytes go a run of blocks at a time, then a block at a time, while two blocks are left past
// them: the stores for a block write up to two blocks past its start, and read as far, which
// the input and the output's room then still hold. The rest go from line feed to line feed. A
// run without a line feed is copied whole: text under most keys.
constexpr size_t kBlock = kBlockBytes;
constexpr size_t kRunBlocks = 8;
constexpr size_t kRun = kRunBlocks * kBlock;

// Past every bit of a block's mask: where "no such byte" points.
constexpr uint64_t kPast = uint64_t{1} << kBlock;

size_t first_bit(uint64_t bits) {
  return static_cast<size_t>(std::countr_zero(bits));
}

// A block with two or more line feeds, the less common case even in text: each becomes 0x0D 0x0A,
// the block stored whole, then again from each line feed on, a byte further, over the carriage
// return put before it.
uint8_t* expand_many(const uint8_t* in, uint8_t* o, uint64_t bits) {
  std::memcpy(o, in, kBlock);
  for (; bits != 0; bits &= bits - 1) {
    size_t at = first_bit(bits);
    o[at] = '\r';
    std::memcpy(o + at + 1, in + at, kBlock);
    ++o;
  }
  return o + kBlock;
}

// At most one line feed without a branch on where it falls, the common case in text and in
// random data: a missing one points past the block, where its stores land in room the next
// block overwrites.
uint8_t* expand_block(const uint8_t* in, uint8_t* o, uint64_t bits) {
  if ((bits & (bits - 1)) != 0) return expand_many(in, o, bits);
  size_t first = first_bit(bits | kPast);
  std::memcpy(o, in, kBlock);
  o[first] = '\r';
  std::memcpy(o + first + 1, in + first, kBlock);
  return o + kBlock + (bits != 0);
}

// After this many runs in a row with no line feed, the bytes up to the next are found by the
// C library and copied at once: a long stretch without one (text under most keys) then goes at
// its pace, while random data (a line feed in 256 bytes) never pays for the call. A piece
// starts as if after such runs, so that one with no line feed at all is copied at once.
constexpr size_t kClearRuns = 4;

// How many bytes a run with no line feed takes at `at`: the run, or after kClearRuns of them
// the whole blocks before the next line feed, at most `room`.
size_t clear_stretch(const uint8_t* at, size_t room, size_t& clear_runs) {
  if (++clear_runs < kClearRuns) return kRun;
  const void* found = std::memchr(at, '\n', room);
  size_t clear = found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - at) : room;
  return clear / kBlock * kBlock;
}

uint8_t* copy_clear(const uint8_t* in, uint8_t* o, size_t size) {
  if (size == kRun) {
    std::memcpy(o, in, kRun);  // a fixed size the compiler copies inline
  } else {
    std::memcpy(o, in, size);
  }
  return o + size;
}

// A run with no line feed is copied whole with the bytes after it up to the next (the bits
// then say nothing); else each block of it goes on its own, with its bits.
uint8_t* expand_run(const uint8_t* in, uint8_t* o, size_t room, size_t& done, size_t& clear_runs) {
  uint64_t bits[kRunBlocks];
  uint64_t any = 0;
  for (size_t k = 0; k < kRunBlocks; ++k) any |= bits[k] = block_bits(in + k * kBlock, '\n');
  if (any == 0) {
    done = clear_stretch(in, room, clear_runs);
    return copy_clear(in, o, done);
  }
  for (size_t k = 0; k < kRunBlocks; ++k) o = expand_block(in + k * kBlock, o, bits[k]);
  clear_runs = 0;
  done = kRun;
  return o;
}

// The last bytes of a piece, too few for blocks, from one line feed to the next.
uint8_t* expand_tail(const uint8_t* in, const uint8_t* end, uint8_t* o) {
  while (in < end) {
    const void* found = std::memchr(in, '\n', static_cast<size_t>(end - in));
    const uint8_t* lf = found ? static_cast<const uint8_t*>(found) : end;
    std::memcpy(o, in, static_cast<size_t>(lf - in));
    o += lf - in;
    if (lf == end) break;
    *o++ = '\r';
    *o++ = '\n';
    in = lf + 1;
  }
  return o;
}

size_t expand_line_feeds(const uint8_t* in, size_t size, uint8_t* out) {
  uint8_t* o = out;
  size_t i = 0;
  const size_t runs_end = size > 2 * kBlock ? size - 2 * kBlock : 0;
  for (size_t done = 0, clear_runs = kClearRuns - 1; i + kRun <= runs_end; i += done) {
    o = expand_run(in + i, o, runs_end - i, done, clear_runs);
  }
  for (; i + 3 * kBlock <= size; i += kBlock) o = expand_block(in + i, o, block_bits(in + i, '\n'));
  return static_cast<size_t>(expand_tail(in + i, in + size, o) - out);
}

// The line feeds of the block at `in` just after a carriage return: bit j for its byte j. The
// byte before the block is read, so a pair across two blocks is found in the second.
uint64_t pairs_ending_in(const uint8_t* in) {
  return block_bits(in, '\n') & block_bits(in - 1, '\r');
}

// Each carriage return just before a line feed is dropped: the block stored whole, then again
// from each such line feed on, a byte back, over the carriage return.
uint8_t* collapse_many(const uint8_t* in, uint8_t* o, uint64_t bits) {
  std::memcpy(o, in, kBlock);
  for (; bits != 0; bits &= bits - 1) {
    size_t at = first_bit(bits);
    std::memcpy(o + at - 1, in + at, kBlock);
    --o;
  }
  return o + kBlock;
}

// At most one pair without a branch on where it falls; a missing one points past the block
// far enough that its store starts past what the block keeps.
uint8_t* collapse_block(const uint8_t* in, uint8_t* o, uint64_t bits) {
  if ((bits & (bits - 1)) != 0) return collapse_many(in, o, bits);
  size_t first = first_bit(bits | kPast << 1);
  std::memcpy(o, in, kBlock);
  std::memcpy(o + first - 1, in + first, kBlock);
  return o + kBlock - (bits != 0);
}

uint8_t* collapse_run(const uint8_t* in, uint8_t* o, size_t room, size_t& done,
                      size_t& clear_runs) {
  if (!blocks_hold(in, kRunBlocks, '\n')) {
    done = clear_stretch(in, room, clear_runs);
    return copy_clear(in, o, done);
  }
  clear_runs = 0;
  for (size_t k = 0; k < kRunBlocks; ++k) {
    o = collapse_block(in + k * kBlock, o, pairs_ending_in(in + k * kBlock));
  }
  done = kRun;
  return o;
}

// The same for reading; the byte before `in` is readable, and kept or dropped already.
uint8_t* collapse_tail(const uint8_t* in, const uint8_t* end, uint8_t* o) {
  while (in < end) {
    const void* found = std::memchr(in, '\n', static_cast<size_t>(end - in));
    const uint8_t* lf = found ? static_cast<const uint8_t*>(found) : end;
    std::memcpy(o, in, static_cast<size_t>(lf - in));
    o += lf - in;
    if (lf == end) break;
    if (lf[-1] == '\r') --o;
    *o++ = '\n';
    in = lf + 1;
  }
  return o;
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
  // The carriage return held back is data unless a line feed follows; the first byte is kept
  // either way, and the blocks after it see the byte before them.
  if (held_cr_ && in[0] != '\n') *o++ = '\r';
  *o++ = in[0];
  size_t i = 1;
  const size_t runs_end = size > 2 * kBlock ? size - 2 * kBlock : 0;
  for (size_t done = 0, clear_runs = kClearRuns - 1; i + kRun <= runs_end; i += done) {
    o = collapse_run(in + i, o, runs_end - i, done, clear_runs);
  }
  for (; i + 3 * kBlock <= size; i += kBlock)
    o = collapse_block(in + i, o, pairs_ending_in(in + i));
  o = collapse_tail(in + i, in + size, o);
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
