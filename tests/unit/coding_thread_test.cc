#include "cipher/coding_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace cipher {
namespace {

// Doubles each byte and says where it ran, with which signals blocked.
class Doubling final : public BlockCoder {
 public:
  size_t code(uint8_t* in, size_t size, uint8_t* out) override {
    for (size_t i = 0; i < size; ++i) out[2 * i] = out[2 * i + 1] = in[i];
    on = pthread_self();
    sigset_t mask;
    blocks_ending_signals = pthread_sigmask(SIG_BLOCK, nullptr, &mask) == 0 &&
                            sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 &&
                            sigismember(&mask, SIGWINCH) == 1;
    // A fault here must reach the handler that restores the terminal: blocked, it would kill
    // the program at once.
    lets_faults_through = sigismember(&mask, SIGSEGV) == 0 && sigismember(&mask, SIGBUS) == 0 &&
                          sigismember(&mask, SIGABRT) == 0;
    return 2 * size;
  }
  pthread_t on{};
  bool blocks_ending_signals = false;
  bool lets_faults_through = false;
};

TEST(CodingThread, EachBlockIsCodedInOrderOnTheThreadAskedForWithSignalsLeftToTheProgram) {
  for (CodingThread::Kind kind : {CodingThread::Kind::separate, CodingThread::Kind::caller}) {
    const bool separate = kind == CodingThread::Kind::separate;
    Doubling doubling;
    CodingThread thread(kind);
    EXPECT_EQ(thread.finish(), 0u) << separate;  // nothing started yet
    std::vector<uint8_t> blocks[2] = {{1, 2, 3}, {4, 5}};
    std::vector<uint8_t> out[2] = {std::vector<uint8_t>(6), std::vector<uint8_t>(4)};
    thread.start(doubling, blocks[0].data(), 3, out[0].data());
    EXPECT_EQ(thread.finish(), 6u) << separate;
    EXPECT_EQ(thread.finish(), 0u) << separate;  // a count is given once
    thread.start(doubling, blocks[1].data(), 2, out[1].data());
    EXPECT_EQ(thread.finish(), 4u) << separate;
    EXPECT_EQ(out[0], (std::vector<uint8_t>{1, 1, 2, 2, 3, 3})) << separate;
    EXPECT_EQ(out[1], (std::vector<uint8_t>{4, 4, 5, 5})) << separate;
    EXPECT_EQ(pthread_equal(doubling.on, pthread_self()) == 0, separate);
    // The program's handlers and its waits hear every signal on its own thread only.
    if (separate) {
      EXPECT_TRUE(doubling.blocks_ending_signals);
    }
    EXPECT_TRUE(doubling.lets_faults_through) << separate;
  }
}

// Slow enough that an end which did not wait would find it unfinished.
class Slow final : public BlockCoder {
 public:
  size_t code(uint8_t*, size_t size, uint8_t*) override {
    timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    done.store(true);
    return size;
  }
  std::atomic<bool> done{false};
};

TEST(CodingThread, ItsEndWaitsForTheBlockUnderWay) {
  Slow slow;
  uint8_t byte = 0;
  {
    CodingThread thread;
    thread.start(slow, &byte, 1, &byte);
  }
  EXPECT_TRUE(slow.done.load());
}

}  // namespace
}  // namespace cipher
