/*
 * Draws the goodbye text from a fixed table, holds it until a key is read, then ends the program
 * with status 0.
 */
#include "shell/farewell.h"

#include "dialogue/key_wait.h"

namespace shell {
namespace {

struct FarewellLine {
  int row;
  const char* text;
};

constexpr int kFarewellColumn = 2;
// A 78-character line from column 2 ends at column 79, within the 80 the help asks for. The escape
// \xe8 is one byte, è in Latin-1, and the space after it ends the escape.
constexpr FarewellLine kFarewell[] = {
    {5, "Ringrazio tutti quelli che mi hano aiutato per lo sviluppo di questo programma"},
    {7, "Sopratutto a quelle persone alle quali ho fatto saltare i nervi per errori da "},
    {9, "Principiante , Spero che vi sia piaciuto il mio programma e sopratutto che vi "},
    {11, "Sia stato utile in qualche caso , inoltre se non vi funzia la decodificazione"},
    {13, "di un file codificato da file , \xe8 normale a causa delle discordanze dei caratt."},
    {15, "Tra windows e il dos , cmq se mi voleste conntattare potete farlo via irc:"},
    {17, "#dorlanthe Oppure per via mail : dorlanthe@example.org oppure via WEB: "},
    {19, "http://www.example.org/marrowtindale "},
    {23, "Per uscire basta che schiacciate invio o qualsiasi altro carattere , O revoir"},
};

}  // namespace

void run_farewell(dialogue::Context& io) {
  io.screen.clear_screen();
  io.screen.set_text_colour(10);
  for (const FarewellLine& line : kFarewell) {
    io.screen.move_cursor(kFarewellColumn, line.row);
    io.screen.write_text(line.text);
  }
  dialogue::read_key(io);
  // Must not return: case 5 in run_main_menu has no break after its call.
  io.loop.end_program(0);
}

}  // namespace shell
