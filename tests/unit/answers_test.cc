/*
 * Pins the Italian text describe_failure gives for errno values, the accented e being one byte,
 * 0xE8; 12345 yields its bare number.
 */
#include "cipher/answers.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace cipher {
namespace {

TEST(Failures, AreDescribedInItalian) {
  EXPECT_EQ(describe_failure(ENOSPC), "il disco \xe8 pieno");
  EXPECT_EQ(describe_failure(EFBIG), "il file \xe8 troppo grande");
  EXPECT_EQ(describe_failure(EACCES), "permesso negato");
  EXPECT_EQ(describe_failure(12345), "errore di sistema numero 12345");
}

}  // namespace
}  // namespace cipher
