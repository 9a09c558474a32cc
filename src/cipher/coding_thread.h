// The coding of one block at a time on a thread of its own, while the caller reads the next
// block and writes the one before: the transform and the line-feed rule then cost no time
// beside the kernel's copies. The thread makes no system call; every read and write stays on
// the caller's thread, in the same order whatever the thread's pace.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace cipher {

// What the thread does with a block: `size` bytes at `in` (which it may change) into `out`,
// returning how many it put there.
class BlockCoder {
 public:
  virtual size_t code(uint8_t* in, size_t size, uint8_t* out) = 0;

 protected:
  ~BlockCoder() = default;
};

class CodingThread {
 public:
  enum class Kind { separate, caller };

  // `separate` asks for a thread of its own; where none can be had (an address-space limit),
  // the blocks are coded on the caller's thread as start() is called, to the same bytes.
  explicit CodingThread(Kind kind = Kind::separate);
  // Waits for the block under way.
  ~CodingThread();
  CodingThread(const CodingThread&) = delete;
  CodingThread& operator=(const CodingThread&) = delete;

  // Codes the block; the buffers are the thread's until finish() returns. One block at a time.
  void start(BlockCoder& coder, uint8_t* in, size_t size, uint8_t* out);
  // The count the last block's coding returned, once it is done; 0 if none was started.
  size_t finish();

 private:
  static void* run(void* self);
  void serve();

  enum State : int { kIdle, kQueued, kQuit };
  std::atomic<int> state_{kIdle};
  bool running_ = false;
  pthread_t thread_{};
  BlockCoder* coder_ = nullptr;
  uint8_t* in_ = nullptr;
  size_t size_ = 0;
  uint8_t* out_ = nullptr;
  size_t coded_ = 0;
};

}  // namespace cipher
