// What the dialogues work with, made once at the program's start and passed down: the console's
// parts (the screen, the keys, the clock and waits, which file work hears signals through, and
// the bell), standard input and output, and the sound server the countdown's alarm plays
// through.
#pragma once

#include "console/bell.h"
#include "console/event_loop.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "sound/sound.h"
#include "streams/text_streams.h"

namespace platform {

struct Context {
  Screen& screen;
  Keyboard& keys;
  EventLoop& loop;
  Bell& bell;
  StandardStreams& streams;
  sound::Connect alarm_server;
};

}  // namespace platform
