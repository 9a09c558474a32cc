/*
 * Flushes standard output before each key wait and picks the wait by whether a failure was just
 * told.
 */
#include "dialogue/key_wait.h"

#include <string>

#include "dialogue/failure_text.h"

namespace dialogue {

bool tell_output_failure(Context& io, std::string_view more) {
  if (io.output_failure_told) return false;
  io.output_failure_told = true;
  io.screen.put_plain("\n Errore di scrittura sull'output standard: " +
                      describe_failure(io.streams.output().error()) + "." + std::string(more));
  return true;
}

void tell_input_failure(Context& io) {
  io.screen.put_plain("\n Errore di lettura dall'input standard: " +
                      describe_failure(io.streams.input_failure().error()) + ".");
}

bool deliver_output(Context& io) {
  // After the first failure is told, later failed flushes give false, so read_key goes back to its
  // ordinary wait.
  return !io.streams.flush_output().ok() && tell_output_failure(io);
}

int read_key(Context& io) {
  return deliver_output(io) ? io.keys.read_key_after_message() : io.keys.read_key();
}

int read_key_after_message(Context& io) {
  // The result is not needed: both outcomes lead to the same wait.
  deliver_output(io);
  return io.keys.read_key_after_message();
}

}  // namespace dialogue
