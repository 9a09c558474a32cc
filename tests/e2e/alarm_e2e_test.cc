// The countdown's alarm as it is heard: a private sound server records what the program plays,
// and without a server the terminal's bell rings alone, on time. The tones are measured on the
// recording's own samples and placed on the test's clock by its rate; a bell or the words were
// written between when the terminal was last seen without them and when they were read, and
// each check holds against the end of that span most in the program's favour. A busy machine
// that delays the test's looks widens the span but moves nothing out of it, so these cases run
// beside the other tests.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

#include "support/pty_session.h"
#include "support/sound_server.h"

namespace {

using testing_support::kRecordingRate;
using testing_support::Moment;
using testing_support::now_ms;
using testing_support::PtySession;
using testing_support::SessionOptions;
using testing_support::SoundServer;
using testing_support::SoundServerKind;
using testing_support::TempFolder;

constexpr const char* kAlarm = "E' scaduto il tempo";
constexpr int kPerMs = kRecordingRate / 1000;

// A tone in a recording, in samples: from its first sound to its last.
struct Tone {
  size_t start, end;
  int first_ms_peak;  // the loudest sample of its first millisecond
  int level;          // the loudest sample of its steady middle
  double hz;
};

// The frequency from rising zero crossings, placed between samples, over a stretch.
double frequency(const std::vector<int16_t>& samples, size_t from, size_t to) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from; i + 1 < to; ++i) {
    if (samples[i] < 0 && samples[i + 1] >= 0) {
      double at =
          static_cast<double>(i) + static_cast<double>(-samples[i]) / (samples[i + 1] - samples[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings < 2 ? 0 : (crossings - 1) * double{kRecordingRate} / (last - first);
}

int loudest(const std::vector<int16_t>& samples, size_t from, size_t to) {
  int peak = 0;
  for (size_t i = from; i < std::min(to, samples.size()); ++i) {
    peak = std::max(peak, std::abs(int{samples[i]}));
  }
  return peak;
}

Tone measure(const std::vector<int16_t>& samples, size_t start, size_t end) {
  // Away from the fades, where the tone is steady.
  size_t middle_from = start + 10 * kPerMs, middle_to = end - 10 * kPerMs;
  return {start, end, loudest(samples, start, start + kPerMs),
          loudest(samples, middle_from, middle_to), frequency(samples, middle_from, middle_to)};
}

// The RMS of the samples around each one, over a period of the tone: it does not dip at the
// tone's zero crossings as the samples do, and stays near zero in silence.
constexpr size_t kEnvelopeSamples = kRecordingRate / 3000;

std::vector<double> rms_envelope(const std::vector<int16_t>& samples) {
  std::vector<double> envelope(samples.size());
  int64_t sum = 0;  // of the squares in the window: exact, so silence stays at zero
  auto square = [&](size_t i) { return int64_t{samples[i]} * samples[i]; };
  for (size_t i = 0; i < samples.size() + kEnvelopeSamples / 2; ++i) {
    if (i < samples.size()) sum += square(i);
    if (i >= kEnvelopeSamples) sum -= square(i - kEnvelopeSamples);
    if (i >= kEnvelopeSamples / 2) {
      envelope[i - kEnvelopeSamples / 2] =
          std::sqrt(static_cast<double>(sum) / double{kEnvelopeSamples});
    }
  }
  return envelope;
}

// Sound is where the envelope is above a thousandth of its loudest (60 dB down); tones are apart
// by 10 ms without sound.
std::vector<Tone> find_tones(const std::vector<int16_t>& samples) {
  std::vector<double> envelope = rms_envelope(samples);
  const double quiet = *std::max_element(envelope.begin(), envelope.end()) / 1000;
  std::vector<Tone> tones;
  size_t start = 0, last_sound = 0;
  bool in_tone = false;
  for (size_t i = 0; i < envelope.size(); ++i) {
    if (envelope[i] <= quiet) continue;
    if (in_tone && i - last_sound > 10 * kPerMs) {
      tones.push_back(measure(samples, start, last_sound + 1));
      in_tone = false;
    }
    if (!in_tone) start = i;
    in_tone = true;
    last_sound = i;
  }
  if (in_tone) tones.push_back(measure(samples, start, last_sound + 1));
  return tones;
}

double ms(size_t samples) {
  return static_cast<double>(samples) / kPerMs;
}

std::string describe(const std::vector<Tone>& tones) {
  std::ostringstream out;
  for (size_t i = 0; i < tones.size(); ++i) {
    const Tone& t = tones[i];
    out << "at " << ms(t.start) << " ms: " << ms(t.end - t.start) << " ms, first ms at "
        << 100 * t.first_ms_peak / std::max(1, t.level) << "% of its level " << t.level << ", "
        << t.hz << " Hz";
    if (i > 0) out << ", after a gap of " << ms(t.start - tones[i - 1].end) << " ms";
    out << "\n";
  }
  return out.str();
}

// Places the recording's samples on the test's clock. The server records at its rate however
// busy the machine is, and a sample is on file only after it was recorded: each look at how much
// is on file bounds when the recording began, by the time of the look less what it holds. The
// earliest bound is that of the look that came soonest after its samples; a look delayed by a
// busy machine only gives a later one, and one prompt look among many is enough.
class RecordingClock {
 public:
  explicit RecordingClock(const SoundServer& server) : server_(server) {}

  void look() {
    size_t samples = server_.samples_recorded();
    double bound = static_cast<double>(now_ms()) - ms(samples);
    if (samples > 0 && (!began_ || bound < *began_)) began_ = bound;
  }
  // On the test's clock, when the sample at this place in the recording was recorded.
  double at_ms(size_t sample) const { return began_.value_or(0) + ms(sample); }
  bool started() const { return began_.has_value(); }

 private:
  const SoundServer& server_;
  std::optional<double> began_;
};

// Waits for the condition, looking at the recording all the while.
bool wait_looking(PtySession& s, RecordingClock& clock, const std::function<bool()>& condition,
                  int timeout_ms) {
  return s.wait_until(
      [&] {
        clock.look();
        return condition();
      },
      timeout_ms);
}

void keep_looking(PtySession& s, RecordingClock& clock, int ms) {
  wait_looking(
      s, clock, [] { return false; }, ms);
}

// From the menu to the key that starts a countdown of one second.
void start_one_second(PtySession& s) {
  ASSERT_TRUE(s.reach_menu());
  s.send("4\r");
  ASSERT_TRUE(s.wait_for_row(12, " Inserisci in secondi interi il tempo che deve passare :"));
  s.send("1\r");
  ASSERT_TRUE(s.wait_for_row(14, " Premi ora invio per attivare il conto alla rovescia ..."));
}

std::string describe(const Moment& moment) {
  return std::to_string(moment.earliest) + "..." + std::to_string(moment.latest);
}

std::string describe(const std::vector<Moment>& moments) {
  std::string all;
  for (const Moment& moment : moments) all += describe(moment) + " ";
  return all;
}

// The least and the most time there can have been from one moment to a later one.
int64_t least_between(const Moment& from, const Moment& to) {
  return to.latest - from.earliest;
}
int64_t most_between(const Moment& from, const Moment& to) {
  return to.earliest - from.latest;
}

struct Countdown {
  Moment start_key;  // when the program could first read it
  Moment words;
};

// From the menu to the alarm of a countdown of one second.
Countdown count_one_second(PtySession& s) {
  start_one_second(s);
  Countdown countdown;
  countdown.start_key.earliest = now_ms();
  s.send("\r");
  countdown.start_key.latest = now_ms() + 1;
  EXPECT_TRUE(s.wait_for_text(2, 22, kAlarm, 6000)) << s.screen().dump();
  countdown.words = s.last_output();
  return countdown;
}

// The bells from `first` on, one after another at the pace of the beeps (a tone and its
// silence, 150 ms, which the program waits out after each bell), more only as far as the program
// itself is late on a busy machine.
void expect_paced(const std::vector<Moment>& bells, size_t first) {
  for (size_t i = first + 1; i < bells.size(); ++i) {
    EXPECT_GE(least_between(bells[i - 1], bells[i]), 140) << i << ": " << describe(bells);
    EXPECT_LE(most_between(bells[i - 1], bells[i]), 450) << i << ": " << describe(bells);
  }
}

// Six bells, one after another, at the pace of the beeps.
void expect_six_paced_bells(PtySession& s) {
  ASSERT_TRUE(s.wait_until([&] { return s.screen().bells() == 6; }, 3000)) << s.screen().bells();
  const std::vector<Moment>& bells = s.bell_moments();
  expect_paced(bells, 0);
  EXPECT_GE(least_between(bells.front(), bells.back()), 5 * 150 - 10) << describe(bells);
  EXPECT_LE(most_between(bells.front(), bells.back()), 5 * 150 + 400) << describe(bells);
}

// Only the countdown's own texts are on the screen: no message about the sound.
void expect_only_the_countdown(PtySession& s) {
  for (int row = 1; row <= 25; ++row) {
    if (row == 10 || row == 12 || row == 14 || row == 20 || row == 22) continue;
    EXPECT_EQ(s.screen().row(row), "") << row << "\n" << s.screen().dump();
  }
  EXPECT_EQ(s.screen().row(20), " Mancano 0 secondi allo scadere del tempo");
  EXPECT_EQ(s.screen().row(22), std::string(" ") + kAlarm);
}

// The key after the alarm, back to the menu, and out through the farewell with status 0.
void expect_a_clean_end(PtySession& s) {
  s.send("x");
  ASSERT_TRUE(s.wait_for_row(18, " Scrivi il numero :")) << s.screen().dump();
  s.send("5\r");
  ASSERT_TRUE(s.wait_for_text(2, 23, "Per uscire basta che schiacciate invio"))
      << s.screen().dump();
  s.send("x");
  int status = s.wait_exit(6000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The first tone comes with the 0 line and its first bell, not before and not a beep later.
// The 20 ms before are for the recording's clock, not the test's lateness: a server may render
// a block of samples ahead of its time.
void expect_the_first_tone_with_the_first_bell(PtySession& s, const RecordingClock& clock,
                                               const std::vector<Tone>& tones) {
  ASSERT_FALSE(tones.empty());
  ASSERT_TRUE(clock.started());
  ASSERT_FALSE(s.bell_moments().empty());
  const Moment& bell = s.bell_moments()[0];
  double tone = clock.at_ms(tones[0].start);
  std::string when = "bell " + describe(bell) + ", tone at " + std::to_string(tone) + "\n";
  EXPECT_GE(tone - static_cast<double>(bell.earliest), -20) << when << describe(tones);
  EXPECT_LE(tone - static_cast<double>(bell.latest), 150) << when << describe(tones);
}

// Six whole tones, fades and all, a beep's silence apart.
void expect_six_whole_tones(const std::vector<int16_t>& recording) {
  ASSERT_GT(loudest(recording, 0, recording.size()), 1000) << "nothing was heard";
  std::vector<Tone> tones = find_tones(recording);
  ASSERT_EQ(tones.size(), 6u) << describe(tones);
  for (size_t i = 0; i < tones.size(); ++i) {
    const Tone& tone = tones[i];
    EXPECT_NEAR(tone.hz, 3000, 30) << i << "\n" << describe(tones);
    EXPECT_GE(ms(tone.end - tone.start), 98) << i << "\n" << describe(tones);
    EXPECT_LE(ms(tone.end - tone.start), 102) << i << "\n" << describe(tones);
    // It fades in: a tone that starts loud lost its start.
    EXPECT_LT(tone.first_ms_peak, tone.level / 4) << i << "\n" << describe(tones);
    if (i == 0) continue;
    EXPECT_GE(ms(tone.start - tones[i - 1].end), 48) << i << "\n" << describe(tones);
    EXPECT_LE(ms(tone.start - tones[i - 1].end), 52) << i << "\n" << describe(tones);
  }
}

// The words show once the sixth tone has been heard: not with its bell, and soon after the tone.
void expect_the_words_after_the_last_tone(PtySession& s, const RecordingClock& clock,
                                          const std::vector<Tone>& tones, const Moment& words) {
  ASSERT_EQ(tones.size(), 6u) << describe(tones);
  ASSERT_EQ(s.bell_moments().size(), 6u);
  std::string when = "bells " + describe(s.bell_moments()) + ", words " + describe(words) + "\n";
  // The sixth tone starts no sooner than its bell and lasts 100 ms.
  EXPECT_GE(least_between(s.bell_moments()[5], words), 100) << when;
  double last_tone_ends = clock.at_ms(tones[5].end);
  EXPECT_GE(static_cast<double>(words.latest), last_tone_ends - 60) << when << describe(tones);
  EXPECT_LE(static_cast<double>(words.earliest), last_tone_ends + 250) << when << describe(tones);
}

std::string name_of(SoundServerKind kind) {
  return kind == SoundServerKind::pulseaudio ? "PulseAudio" : "PipeWire";
}

class AlarmHeard : public ::testing::TestWithParam<SoundServerKind> {};

TEST_P(AlarmHeard, SixWholeTonesOfThreeThousandHertz) {
  if (GetParam() == SoundServerKind::pipewire) {
    std::string missing = SoundServer::missing(SoundServerKind::pipewire);
    if (!missing.empty()) GTEST_SKIP() << "PipeWire's Pulse server is not installed: " << missing;
  }
  SoundServer server(GetParam());
  ASSERT_EQ(server.error(), "");
  SessionOptions options;
  options.env = {{"PULSE_SERVER", server.address()}};
  PtySession s(options);
  // While the title screen shows: nothing is played before the countdown.
  ASSERT_TRUE(server.start_recording()) << server.error();
  RecordingClock clock(server);
  start_one_second(s);
  s.send("\r");
  ASSERT_TRUE(wait_looking(
      s, clock, [&] { return s.screen().bells() > 0; }, 6000));
  EXPECT_EQ(s.screen().row(20), " Mancano 0 secondi allo scadere del tempo");
  const int alarm_length = static_cast<int>(std::strlen(kAlarm));
  ASSERT_TRUE(wait_looking(
      s, clock, [&] { return s.screen().text(2, 22, alarm_length) == kAlarm; }, 3000))
      << s.screen().dump();
  Moment words = s.last_output();
  expect_six_paced_bells(s);
  // The last tone and its silence, through the server's buffers.
  keep_looking(s, clock, 1000);
  std::vector<int16_t> recording = server.stop_recording();
  expect_six_whole_tones(recording);
  std::vector<Tone> tones = find_tones(recording);
  expect_the_first_tone_with_the_first_bell(s, clock, tones);
  expect_the_words_after_the_last_tone(s, clock, tones, words);
  expect_only_the_countdown(s);
  expect_a_clean_end(s);
}

INSTANTIATE_TEST_SUITE_P(Servers, AlarmHeard,
                         ::testing::Values(SoundServerKind::pulseaudio, SoundServerKind::pipewire),
                         [](const auto& server) { return name_of(server.param); });

// With the sound server at this address, the countdown's bells ring alone, on time, with no word
// about the sound, and the program ends cleanly.
void expect_the_bell_alone_on_time(const std::string& server) {
  SessionOptions options;
  options.env = {{"PULSE_SERVER", server}};
  PtySession s(options);
  Countdown countdown = count_one_second(s);
  EXPECT_GE(least_between(countdown.start_key, countdown.words), 1000 + 5 * 150 - 400)
      << describe(countdown.words);
  EXPECT_LE(most_between(countdown.start_key, countdown.words), 1000 + 5 * 150 + 400)
      << describe(countdown.words);
  expect_six_paced_bells(s);
  expect_only_the_countdown(s);
  // Nothing still waiting on the server holds the program's end.
  expect_a_clean_end(s);
}

TEST(Alarm, WithoutAServerTheBellRingsAloneOnTime) {
  TempFolder nowhere;
  expect_the_bell_alone_on_time("unix:" + nowhere.file("missing.sock"));
}

// A login without a desktop session: no XDG_RUNTIME_DIR, no PULSE_SERVER, no server anywhere.
// The bells ring alone, and nothing is made for a server that is not there: no runtime folder
// in HOME/.config/pulse nor in TMPDIR (libpulse's pulse-XXXXXX), a folder of the test's own.
TEST(Alarm, WithoutASessionNothingIsMadeForAServer) {
  TempFolder home;
  TempFolder temporary;
  SessionOptions options;
  options.env = {{"HOME", home.path()}, {"TMPDIR", temporary.path()}};
  options.unset = {"XDG_RUNTIME_DIR", "PULSE_SERVER", "PULSE_CLIENTCONFIG", "XDG_CONFIG_HOME"};
  PtySession s(options);
  count_one_second(s);
  expect_six_paced_bells(s);
  expect_only_the_countdown(s);
  expect_a_clean_end(s);
  EXPECT_FALSE(home.exists(".config/pulse")) << testing_support::names_in(home.path()).size();
  EXPECT_EQ(testing_support::names_in(temporary.path()), std::vector<std::string>{});
}

// A desktop session's server, found where libpulse looks with no PULSE_SERVER: the socket
// pulse/native in XDG_RUNTIME_DIR. The tones are heard.
TEST(Alarm, TheSessionsServerInItsRuntimeFolderIsHeard) {
  SoundServer server;
  ASSERT_EQ(server.error(), "");
  ASSERT_TRUE(server.start_recording()) << server.error();
  TempFolder run;
  ASSERT_EQ(mkdir(run.file("pulse").c_str(), 0700), 0);
  ASSERT_EQ(symlink(server.address().substr(std::strlen("unix:")).c_str(),
                    run.file("pulse/native").c_str()),
            0);
  SessionOptions options;
  options.env = {{"XDG_RUNTIME_DIR", run.path()}};
  options.unset = {"PULSE_SERVER", "PULSE_CLIENTCONFIG"};
  PtySession s(options);
  count_one_second(s);
  expect_six_paced_bells(s);
  s.settle(1000);  // the last tone, through the server's buffers
  std::vector<int16_t> recording = server.stop_recording();
  EXPECT_EQ(find_tones(recording).size(), 6u) << describe(find_tones(recording));
  expect_a_clean_end(s);
}

// A socket that takes connections but never answers: connecting would wait for ever.
class SilentServer {
 public:
  explicit SilentServer(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             listen(fd_, 8) == 0;
  }
  ~SilentServer() { close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

TEST(Alarm, AServerThatNeverAnswersDelaysNothing) {
  TempFolder folder;
  SilentServer silent(folder.file("pulse.sock"));
  ASSERT_TRUE(silent.bound());
  expect_the_bell_alone_on_time("unix:" + folder.file("pulse.sock"));
}

size_t threads_of(pid_t pid) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path("/proc") /
                                                               std::to_string(pid) / "task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Its connection waits on in the sound library's threads long after the countdown: the
// countdowns after it wait on no other.
TEST(Alarm, AServerThatNeverAnswersHoldsOneConnectionCountdownAfterCountdown) {
  TempFolder folder;
  SilentServer silent(folder.file("pulse.sock"));
  ASSERT_TRUE(silent.bound());
  SessionOptions options;
  options.env = {{"PULSE_SERVER", "unix:" + folder.file("pulse.sock")}};
  PtySession s(options);
  size_t threads = 0;
  for (int countdown = 0; countdown < 3; ++countdown) {
    count_one_second(s);
    ASSERT_TRUE(s.wait_until([&] { return s.screen().bells() == 6 * (countdown + 1); }, 3000));
    s.send("x");
    ASSERT_TRUE(s.reach_menu()) << s.screen().dump();
    // The first countdown's threads are the count the later ones must keep.
    if (countdown == 0) {
      threads = threads_of(s.pid());
    } else {
      EXPECT_EQ(threads_of(s.pid()), threads) << "after countdown " << countdown + 1;
    }
  }
  s.send("5\r");
  ASSERT_TRUE(s.wait_for_text(2, 23, "Per uscire basta che schiacciate invio"));
  s.send("x");
  int status = s.wait_exit(6000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A server that took the connection and then stopped, as SIGSTOP does, never takes the
// samples: that countdown's thread stays stuck in the sound library, and the countdowns after
// it start no other, nor does the library. Every countdown's bells ring at their pace, the words at
// most a second after them, and right after them once no tone can play.
TEST(Alarm, AStoppedServerHoldsOneThreadCountdownAfterCountdown) {
  SoundServer server;
  ASSERT_EQ(server.error(), "");
  SessionOptions options;
  options.env = {{"PULSE_SERVER", server.address()}};
  PtySession s(options);
  size_t threads = 0;
  for (int countdown = 0; countdown < 3; ++countdown) {
    start_one_second(s);
    s.send("\r");
    if (countdown == 0) {
      s.settle(400);  // connected, waiting for the first beep
      server.freeze(true);
    }
    ASSERT_TRUE(s.wait_for_text(2, 22, kAlarm, 6000)) << s.screen().dump();
    Moment words = s.last_output();
    ASSERT_TRUE(s.wait_until([&] { return s.screen().bells() == 6 * (countdown + 1); }, 3000));
    const std::vector<Moment>& bells = s.bell_moments();
    expect_paced(bells, bells.size() - 6);
    EXPECT_LE(most_between(bells.back(), words), countdown == 0 ? 1200 : 200)
        << countdown << ": " << describe(words);
    s.send("x");
    ASSERT_TRUE(s.reach_menu()) << s.screen().dump();
    // The first countdown's threads are the count the later ones must keep.
    if (countdown == 0) {
      threads = threads_of(s.pid());
    } else {
      EXPECT_EQ(threads_of(s.pid()), threads) << "after countdown " << countdown + 1;
    }
  }
  server.freeze(false);
  s.send("5\r");
  ASSERT_TRUE(s.wait_for_text(2, 23, "Per uscire basta che schiacciate invio"));
  s.send("x");
  int status = s.wait_exit(6000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
