#include "cipher/coding_thread.h"

#include <signal.h>
#include <stdlib.h>

#include <utility>

#include "process/thread_signals.h"

namespace cipher {
namespace {

// The thread needs little: its own calls go no deeper than the coding's.
constexpr size_t kStackBytes = 256 << 10;

}  // namespace

CodingThread::CodingThread(Kind kind) {
  if (kind != Kind::separate) return;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  // Signals are the program's thread's to hear: the new thread starts with every one blocked
  // but its own faults.
  sigset_t blocked = process::helper_thread_signals();
  sigset_t previous;
  if (pthread_attr_setstacksize(&attributes, kStackBytes) == 0 &&
      pthread_sigmask(SIG_SETMASK, &blocked, &previous) == 0) {
    running_ = pthread_create(&thread_, &attributes, &CodingThread::run, this) == 0;
    // Setting back a mask that was just read cannot fail; if it did, the signals would
    // stay blocked for the program's thread, and that must not pass unseen.
    if (pthread_sigmask(SIG_SETMASK, &previous, nullptr) != 0) abort();
  }
  pthread_attr_destroy(&attributes);
}

CodingThread::~CodingThread() {
  if (!running_) return;
  finish();
  state_.store(kQuit, std::memory_order_release);
  state_.notify_one();
  // Only a thread that is not this one's, or already joined, can refuse: a fault of the code.
  if (pthread_join(thread_, nullptr) != 0) abort();
}

void* CodingThread::run(void* self) {
  static_cast<CodingThread*>(self)->serve();
  return nullptr;
}

void CodingThread::serve() {
  for (;;) {
    state_.wait(kIdle, std::memory_order_acquire);
    if (state_.load(std::memory_order_acquire) == kQuit) return;
    coded_ = coder_->code(in_, size_, out_);
    state_.store(kIdle, std::memory_order_release);
    state_.notify_one();
  }
}

void CodingThread::start(BlockCoder& coder, uint8_t* in, size_t size, uint8_t* out) {
  if (!running_) {
    coded_ = coder.code(in, size, out);
    return;
  }
  coder_ = &coder;
  in_ = in;
  size_ = size;
  out_ = out;
  state_.store(kQueued, std::memory_order_release);
  state_.notify_one();
}

size_t CodingThread::finish() {
  if (running_) {
    while (state_.load(std::memory_order_acquire) == kQueued) {
      state_.wait(kQueued, std::memory_order_acquire);
    }
  }
  return std::exchange(coded_, 0);
}

}  // namespace cipher
