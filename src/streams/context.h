// What the dialogues work with, made once at the program's start and passed down: the console
// (the screen, the keys, the clock, and the waiter file work hears signals through), standard
// input and output, and the sound server the countdown's alarm plays through.
#pragma once

#include "console/console.h"
#include "sound/sound.h"
#include "streams/text_streams.h"

namespace platform {

struct Context {
  Console& console;
  StandardStreams& streams;
  sound::Connect alarm_server;
};

}  // namespace platform
