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

namespace dialogue {

struct Context {
  console::Screen& screen;
  console::Keyboard& keys;
  console::EventLoop& loop;
  console::Bell& bell;
  streams::StandardStreams& streams;
  sound::Server& alarm_server;
  // Standard output's failure was told to the user; it is not told again.
  bool output_failure_told = false;
};

}  // namespace dialogue
