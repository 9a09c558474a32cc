/*
 * Checks how numbers, words and lines are taken from typed input, and what each read leaves for
 * the next. A queue of strings takes the place of standard input: the stream asks for more through
 * refill, which hands over one string per call and notes the echo that was asked for. The tests
 * compare the result, the field and whatever is read afterwards, so a read that takes too much or
 * too little shows in the next one. The count of calls tells whether an answer came from bytes
 * already there or had to be waited for.
 */
#include "engine/input_rules.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace engine {
namespace {

// Standard input as a queue of typed lines; counts how often a read had to wait for one.
class TypedLines {
 public:
  explicit TypedLines(std::deque<std::string> lines) : lines_(std::move(lines)) {}
  // The function returned holds a pointer to this object, so the object must outlive the stream
  // that calls it. The tests declare it before the stream, which makes it the later of the two to
  // be destroyed.
  InputStream::Refill refill() {
    return [this](std::string& chunk, Echo echo) {
      // An empty queue is the end of input and is not counted as a wait.
      if (lines_.empty()) return false;
      ++waits;
      echoes.push_back(echo);
      // Appends, so bytes the stream still holds in chunk are kept.
      chunk += lines_.front();
      lines_.pop_front();
      return true;
    };
  }
  int waits = 0;
  std::vector<Echo> echoes;  // what each wait asked of the typed line's echo

 private:
  std::deque<std::string> lines_;
};

// The piece may be several bytes long, so times counts pieces: 15 of "\xc3\xa0" are 15 characters
// in 30 bytes.
std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct NumberCase {
  const char* input;
  ReadResult result;
  int32_t value;  // 77 is the value before the read
  int next;       // the byte that stays pending, or -1
};

TEST(ReadNumber, FollowsTheScanRules) {
  // A number out of range is still ok and is clamped: 2147483648 is one above the largest int32_t
  // and gives 2147483647, while -2147483648 is the smallest and fits as it is. Where no number is
  // found, value keeps its 77, even when a sign was already consumed.
  const NumberCase cases[] = {
      {"42\n", ReadResult::ok, 42, '\n'},
      {"  \t-3\n", ReadResult::ok, -3, '\n'},
      {"+7x", ReadResult::ok, 7, 'x'},
      {"3 4\n", ReadResult::ok, 3, ' '},
      {"abc\n", ReadResult::no_number, 77, 'a'},
      {"-abc\n", ReadResult::no_number, 77, 'a'},  // the sign is consumed
      {"-\n", ReadResult::no_number, 77, '\n'},
      {"99999999999999999999\n", ReadResult::ok, std::numeric_limits<int32_t>::max(), '\n'},
      {"-99999999999999999999\n", ReadResult::ok, std::numeric_limits<int32_t>::min(), '\n'},
      {"2147483648\n", ReadResult::ok, std::numeric_limits<int32_t>::max(), '\n'},
      {"-2147483648\n", ReadResult::ok, std::numeric_limits<int32_t>::min(), '\n'},
      {"1\r2\n", ReadResult::ok, 12, '\n'},  // carriage returns are dropped
      {"5\x1a"
       "6\n",
       ReadResult::ok, 5, -1},  // 0x1A ends the input
      {"", ReadResult::end, 77, -1},
      {"  \n\n", ReadResult::end, 77, -1},
  };
  for (const NumberCase& c : cases) {
    TypedLines lines({c.input});
    InputStream in(lines.refill());
    int32_t value = 77;
    EXPECT_EQ(read_number_from(in, value), c.result) << c.input;
    EXPECT_EQ(value, c.value) << c.input;
    // peek shows the pending byte. When the input ran out, as after "5" followed by 0x1A, it gives
    // -1.
    EXPECT_EQ(in.peek(Echo::shown), c.next) << c.input;
  }
}

// A line feed is white space before a number, so an empty answer makes the read wait for another
// line instead of reporting no_number.
TEST(ReadNumber, SkipsLineEndsIntoTheNextLine) {
  TypedLines lines({"\n", "  12\n"});
  InputStream in(lines.refill());
  int32_t value = 0;
  EXPECT_EQ(read_number_from(in, value), ReadResult::ok);
  EXPECT_EQ(value, 12);
}

TEST(ReadWord, TakesOneWordAndLeavesTheRestPending) {
  TypedLines lines({"  out.txt secret 2\n"});
  InputStream in(lines.refill());
  std::string name, password;
  int32_t mode = 1;
  // Each word stops at the space after it. That space stays pending, and the next read skips it.
  EXPECT_EQ(read_word_from(in, name, 15, Echo::shown), ReadResult::ok);
  EXPECT_EQ(read_word_from(in, password, 19, Echo::shown), ReadResult::ok);
  EXPECT_EQ(read_number_from(in, mode), ReadResult::ok);
  EXPECT_EQ(name, "out.txt");
  EXPECT_EQ(password, "secret");
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(lines.waits, 1);  // all three answers came from one line
}

TEST(ReadWord, ReportsAWordLongerThanItsFieldAndConsumesIt) {
  // The words are 15 and 16 characters long, the last that fits and the first that does not. The
  // refused one leaves field as it was, and is consumed whole; otherwise its remains would be read
  // in place of "next".
  TypedLines lines({"exactly15chars_ sixteen_chars_16 next\n"});
  InputStream in(lines.refill());
  std::string field = "before";
  EXPECT_EQ(read_word_from(in, field, 15, Echo::shown), ReadResult::ok);
  EXPECT_EQ(field, "exactly15chars_");
  EXPECT_EQ(read_word_from(in, field, 15, Echo::shown), ReadResult::too_long);
  EXPECT_EQ(field, "exactly15chars_");
  EXPECT_EQ(read_word_from(in, field, 15, Echo::shown), ReadResult::ok);
  EXPECT_EQ(field, "next");
}

TEST(ReadWord, AWordLeftByANumberReadIsTakenWithoutWaiting) {
  TypedLines lines({"abc\n"});
  InputStream in(lines.refill());
  int32_t choice = 1;
  // The failed number read leaves the "a" pending, so the same bytes can still be read as a word.
  EXPECT_EQ(read_number_from(in, choice), ReadResult::no_number);
  std::string name;
  EXPECT_EQ(read_word_from(in, name, 15, Echo::shown), ReadResult::ok);
  EXPECT_EQ(name, "abc");
  EXPECT_EQ(lines.waits, 1);
}

TEST(ReadWord, EndsAtTheEndOfInput) {
  TypedLines lines({"last"});
  InputStream in(lines.refill());
  std::string word;
  // A word closed by the end of input is as good as one closed by white space. The end is reported
  // by the read after it, which leaves word alone.
  EXPECT_EQ(read_word_from(in, word, 15, Echo::shown), ReadResult::ok);
  EXPECT_EQ(word, "last");
  EXPECT_EQ(read_word_from(in, word, 15, Echo::shown), ReadResult::end);
  EXPECT_EQ(word, "last");
}

TEST(ReadLine, TakesSpacesAndConsumesTheLineFeed) {
  TypedLines lines({" ciao  mondo \n", "\n", "tail"});
  InputStream in(lines.refill());
  std::string line;
  EXPECT_EQ(read_line_from(in, line, 199), ReadResult::ok);
  // Spaces at both ends are part of a line, where a word read would skip those in front.
  EXPECT_EQ(line, " ciao  mondo ");
  EXPECT_EQ(read_line_from(in, line, 199), ReadResult::ok);
  // An empty line is ok with an empty field, which differs from the end of input reported last.
  EXPECT_EQ(line, "");
  EXPECT_EQ(read_line_from(in, line, 199), ReadResult::ok);
  EXPECT_EQ(line, "tail");
  EXPECT_EQ(read_line_from(in, line, 199), ReadResult::end);
}

TEST(ReadLine, RefusesALineLongerThanItsField) {
  TypedLines lines({std::string(199, 'a') + "\n", std::string(200, 'b') + "\n", "ok\n"});
  InputStream in(lines.refill());
  std::string line;
  EXPECT_EQ(read_line_from(in, line, 199), ReadResult::ok);
  EXPECT_EQ(line.size(), 199u);
  EXPECT_EQ(read_line_from(in, line, 199), ReadResult::too_long);
  // Still the 199 letters of the line before: a refused line does not touch the field. Its 200
  // letters are consumed all the same, so the next read finds "ok".
  EXPECT_EQ(line.size(), 199u);
  EXPECT_EQ(read_line_from(in, line, 199), ReadResult::ok);
  EXPECT_EQ(line, "ok");
}

// A line is passed over in runs up to its line feed, however its chunks are cut: what fits the
// field is kept across the cuts, the rest goes, with the text-mode rules applied to it too.
TEST(ReadLine, TakesALineCutAcrossChunksAtAnyBoundary) {
  struct Case {
    const char* name;
    std::deque<std::string> chunks;
    size_t capacity;
    ReadResult result;
    std::string field;  // "before" when refused
    std::string next;   // the word read after it, "" at the end
  };
  const std::string wide = repeated("\xf0\x9f\x98\x80", 15);  // 60 bytes, 15 characters
  // The cut "\xc3" and "\xa9" make one character, so "perch\xc3\xa9" fits 6; counted apart they
  // would make 7 and be refused. wide fills 15 characters with 60 bytes, and one "x" more is too
  // long. In "ci\r\rao\r" the carriage returns are dropped before counting, which leaves 4
  // characters for a field of 4. After 0x1A the input has ended, so the "next" behind it is not
  // read.
  const Case cases[] = {
      {"a_character_cut_by_a_chunk",
       {"perch\xc3", "\xa9\nnext\n"},
       6,
       ReadResult::ok,
       "perch\xc3\xa9",
       "next"},
      {"line_feed_ending_a_chunk", {"ciao\n", "next\n"}, 15, ReadResult::ok, "ciao", "next"},
      {"line_feed_starting_a_chunk", {"ciao", "\nnext\n"}, 15, ReadResult::ok, "ciao", "next"},
      {"an_empty_line_alone", {"\n", "next\n"}, 15, ReadResult::ok, "", "next"},
      {"the_field_full_at_a_cut", {wide, "\nnext\n"}, 15, ReadResult::ok, wide, "next"},
      {"one_over_after_a_cut", {wide, "x\nnext\n"}, 15, ReadResult::too_long, "before", "next"},
      {"past_the_byte_bound_across_chunks",
       {std::string(64, 'a'), std::string(70000, 'b'), std::string(70000, 'c') + "\nnext\n"},
       15,
       ReadResult::too_long,
       "before",
       "next"},
      {"carriage_returns_in_the_part_passed_over",
       {std::string(100, 'a') + "\r", "\r\r\n", "next\r\n"},
       15,
       ReadResult::too_long,
       "before",
       "next"},
      {"carriage_returns_before_it_fits",
       {"ci\r\rao\r", "\r\nnext\n"},
       4,
       ReadResult::ok,
       "ciao",
       "next"},
      {"control_z_in_the_part_passed_over",
       {std::string(100, 'a'), std::string(100, 'b') + "\x1a\nnext\n"},
       15,
       ReadResult::too_long,
       "before",
       ""},
      {"control_z_right_after_it", {"ciao\x1a", "\nnext\n"}, 15, ReadResult::ok, "ciao", ""},
      {"the_end_of_input_without_a_line_feed", {"ciao"}, 15, ReadResult::ok, "ciao", ""},
  };
  for (const Case& c : cases) {
    TypedLines lines(c.chunks);
    InputStream in(lines.refill());
    std::string field = "before";
    EXPECT_EQ(read_line_from(in, field, c.capacity), c.result) << c.name;
    EXPECT_EQ(field, c.field) << c.name;
    std::string next;
    ReadResult after = read_word_from(in, next, 15, Echo::shown);
    // An empty next stands for the end of input. Otherwise the following word shows that the line
    // was consumed up to its line feed and no further.
    EXPECT_EQ(after, c.next.empty() ? ReadResult::end : ReadResult::ok) << c.name;
    EXPECT_EQ(next, c.next) << c.name;
  }
}

// A word is passed over in runs up to the white space after it, however its chunks are cut:
// what fits the field is kept across the cuts, the rest goes, and what follows it is read next.
TEST(ReadWord, TakesAWordCutAcrossChunksAtAnyBoundary) {
  struct Case {
    const char* name;
    std::deque<std::string> chunks;
    ReadResult result;
    std::string field;  // "before" when refused
    std::string next;   // the word read after it, "" at the end
  };
  const std::string wide = repeated("\xf0\x9f\x98\x80", 15);  // 60 bytes, 15 characters
  // 31 letters put the space in the last byte of a 32-byte stretch, 64 put the tab in the first
  // byte of the third, and 40 put the form feed among the bytes left over after one whole stretch.
  // "abcdefg" puts the space eighth, "abcdefgh" the vertical tab ninth. The second byte of
  // "\xc3\xa0" is a space with its high bit set (0xa0 is 0x20 + 0x80), so a search that ignored
  // that bit would cut the word there.
  const Case cases[] = {
      {"a_character_cut_by_a_chunk",
       {"  perch\xc3", "\xa9 next\n"},
       ReadResult::ok,
       "perch\xc3\xa9",
       "next"},
      {"space_ending_a_chunk", {"ciao ", "next\n"}, ReadResult::ok, "ciao", "next"},
      {"tab_starting_a_chunk", {"ciao", "\tnext\n"}, ReadResult::ok, "ciao", "next"},
      {"the_field_full_at_a_cut", {wide, "\nnext\n"}, ReadResult::ok, wide, "next"},
      {"one_over_after_a_cut", {wide, "x next\n"}, ReadResult::too_long, "before", "next"},
      {"past_the_byte_bound_across_chunks",
       {std::string(64, 'a'), std::string(70000, 'b'), std::string(70000, 'c') + "\vnext\n"},
       ReadResult::too_long,
       "before",
       "next"},
      {"control_z_in_the_part_passed_over",
       {std::string(100, 'a'), "b\x1a next\n"},
       ReadResult::too_long,
       "before",
       ""},
      {"the_end_of_input_right_after_it", {"ciao"}, ReadResult::ok, "ciao", ""},
      // White space found 32 bytes at a time, the rest a byte at a time: at the end of a
      // stretch, at the start of the next, in the bytes after the last stretch, after a control
      // byte that is no space, and after bytes of multibyte characters, which may be marked.
      {"space_ending_a_stretch",
       {std::string(31, 'a') + " next\n"},
       ReadResult::too_long,
       "before",
       "next"},
      {"space_starting_a_stretch",
       {std::string(64, 'a') + "\tnext\n"},
       ReadResult::too_long,
       "before",
       "next"},
      {"space_past_the_last_stretch",
       {std::string(40, 'a') + "\fnext\n"},
       ReadResult::too_long,
       "before",
       "next"},
      {"accented_letters_through_stretches",
       {repeated("\xc3\xa0", 40) + " next\n"},
       ReadResult::too_long,
       "before",
       "next"},
      {"space_after_accented_letters_in_a_stretch",
       {repeated("\xc3\xa0", 8) + " next " + std::string(40, 'b') + "\n"},
       ReadResult::ok,
       repeated("\xc3\xa0", 8),
       "next"},
      {"space_ending_eight_bytes", {"abcdefg next\n"}, ReadResult::ok, "abcdefg", "next"},
      {"space_starting_eight_bytes", {"abcdefgh\vnext\n"}, ReadResult::ok, "abcdefgh", "next"},
      {"a_control_byte_before_it",
       {"ab\x01"
        "cdefghij\fnext\n"},
       ReadResult::ok,
       "ab\x01"
       "cdefghij",
       "next"},
      {"accented_letters_before_it",
       {"citt\xc3\xa0"
        "citt\xc3\xa0 next\n"},
       ReadResult::ok,
       "citt\xc3\xa0"
       "citt\xc3\xa0",
       "next"},
  };
  for (const Case& c : cases) {
    TypedLines lines(c.chunks);
    InputStream in(lines.refill());
    std::string field = "before";
    EXPECT_EQ(read_word_from(in, field, 15, Echo::shown), c.result) << c.name;
    EXPECT_EQ(field, c.field) << c.name;
    std::string next;
    // The separator itself may stay pending after the first word; this read skips it. It would
    // return the tail of a refused word if any of that had been left behind.
    ReadResult after = read_word_from(in, next, 15, Echo::shown);
    EXPECT_EQ(after, c.next.empty() ? ReadResult::end : ReadResult::ok) << c.name;
    EXPECT_EQ(next, c.next) << c.name;
  }
}

TEST(Discard, DropsTheRestOfTheLineSoTheNextReadWaits) {
  TypedLines lines({"2 extra words\n", "the text\n"});
  InputStream in(lines.refill());
  int32_t mode = 1;
  read_number_from(in, mode);
  // After the 2, " extra words" is still pending. Without this call the line read would take it at
  // once, and waits would stay at 1.
  in.discard();
  std::string line;
  EXPECT_EQ(read_line_from(in, line, 199), ReadResult::ok);
  EXPECT_EQ(line, "the text");
  EXPECT_EQ(lines.waits, 2);
}

TEST(InputStream, NothingIsReadAfterAnEndOfFileByte) {
  // The literal is in two parts because a "b" directly after \x1a would be read as one more hex
  // digit of the escape.
  TypedLines lines(
      {"a\x1a"
       "b\n",
       "never\n"});
  InputStream in(lines.refill());
  std::string word;
  EXPECT_EQ(read_word_from(in, word, 15, Echo::shown), ReadResult::ok);
  EXPECT_EQ(word, "a");
  EXPECT_EQ(read_word_from(in, word, 15, Echo::shown), ReadResult::end);
  // A second line is still queued, so a count of 1 shows that the stream did not ask for more
  // after the end byte.
  EXPECT_EQ(lines.waits, 1);
}

TEST(Echo, AHiddenWordHidesEveryLineTypedForItAndOnlyThose) {
  TypedLines lines({"\n", "   \n", "segreta resto\n", "3\n", "testo\n"});
  InputStream in(lines.refill());
  std::string word;
  EXPECT_EQ(read_word_from(in, word, 19, Echo::hidden), ReadResult::ok);
  EXPECT_EQ(word, "segreta");
  // "resto" is already there, so this read asks for no line and adds nothing to echoes.
  EXPECT_EQ(read_word_from(in, word, 19, Echo::shown), ReadResult::ok);  // from the same line
  int32_t number = 0;
  EXPECT_EQ(read_number_from(in, number), ReadResult::ok);
  std::string line;
  // Drops the line feed after the 3, which the line read would otherwise take as an empty line.
  in.discard();
  EXPECT_EQ(read_line_from(in, line, 199), ReadResult::ok);
  // Five lines, five entries: the two blank ones and "segreta resto" were asked for by the hidden
  // word, then one each by the number and by the line.
  EXPECT_EQ(lines.echoes, (std::vector<Echo>{Echo::hidden, Echo::hidden, Echo::hidden, Echo::shown,
                                             Echo::shown}));
}

struct CapacityCase {
  const char* name;
  std::string answer;
  size_t capacity;
  ReadResult result;
};

// Fields hold characters, not bytes: a valid UTF-8 sequence is one, any other byte one too.
TEST(Capacities, CountCharactersForWordsAndLinesAlike) {
  // In "perch\xe9" the last byte is no valid UTF-8 and counts as one, which makes 6. "\xe2\x82" is
  // a three-byte sequence without its end, so it counts as two: seven of them and an "x" make 15,
  // eight make 16. The last row is 2000 bytes long, far more than 15 characters can take at 4
  // bytes each.
  const CapacityCase cases[] = {
      {"utf8_password", "perch\xc3\xa9", 6, ReadResult::ok},
      {"cp1252_password", "perch\xe9", 6, ReadResult::ok},
      {"utf8_one_over", "perch\xc3\xa9x", 6, ReadResult::too_long},
      {"fifteen_accented", repeated("\xc3\xa0", 15), 15, ReadResult::ok},
      {"sixteen_accented", repeated("\xc3\xa0", 16), 15, ReadResult::too_long},
      {"four_byte_characters", repeated("\xf0\x9f\x98\x80", 19), 19, ReadResult::ok},
      {"four_byte_one_over", repeated("\xf0\x9f\x98\x80", 20), 19, ReadResult::too_long},
      {"broken_bytes_count_one_each", repeated("\xe2\x82", 7) + "x", 15, ReadResult::ok},
      {"broken_bytes_one_over", repeated("\xe2\x82", 8), 15, ReadResult::too_long},
      {"long_past_the_byte_bound", repeated("\xf0\x9f\x98\x80", 500), 15, ReadResult::too_long},
  };
  for (const CapacityCase& c : cases) {
    // None of the answers contains white space, so the word and line readers have to agree on each
    // of them.
    for (bool word : {true, false}) {
      TypedLines lines({c.answer + "\nnext\n"});
      InputStream in(lines.refill());
      std::string field = "before";
      // The two readers leave different things behind: the line read consumes the line feed, while
      // a word read may leave it for the next read to skip.
      ReadResult result = word ? read_word_from(in, field, c.capacity, Echo::shown)
                               : read_line_from(in, field, c.capacity);
      EXPECT_EQ(result, c.result) << c.name << (word ? " word" : " line");
      EXPECT_EQ(field, c.result == ReadResult::ok ? c.answer : "before") << c.name;
      // The whole answer was taken, however long.
      EXPECT_EQ(read_word_from(in, field, 15, Echo::shown), ReadResult::ok) << c.name;
      EXPECT_EQ(field, "next") << c.name;
    }
  }
}

}  // namespace
}  // namespace engine
