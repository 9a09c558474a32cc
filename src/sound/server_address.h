// Which sound server to connect to, decided before connecting, by the places libpulse looks in.
// Asked for its own default where none of them holds a server (a login without a desktop
// session: no XDG_RUNTIME_DIR, no PULSE_SERVER), libpulse makes a runtime folder for a server
// of the user's own, ~/.config/pulse/<machine-id>-runtime linked to a new /tmp/pulse-XXXXXX,
// and may start a server there. So the program names the server itself, and connects to none
// when there is none to reach.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "process/outcome.h"

namespace sound {

// The step at which no server is found: nothing names one and no socket is there (ENOENT).
inline constexpr std::string_view kNoServerStep = "no sound server to reach";

// Where libpulse looks, in its order of precedence.
struct ServerPlaces {
  std::string pulse_server;  // $PULSE_SERVER, a server string
  // The client.conf files libpulse reads, in the order it reads them: a later default-server
  // overrides an earlier one.
  std::vector<std::string> client_configs;
  std::string runtime_folder;                           // $XDG_RUNTIME_DIR: its pulse/native
  std::string system_socket = "/var/run/pulse/native";  // a system-wide server's
};

// The places, as the environment says: $PULSE_CLIENTCONFIG alone when set, else the user's
// client.conf ($XDG_CONFIG_HOME, by default ~/.config, then pulse/) or, without one,
// /etc/pulse/client.conf, then the *.conf files of /etc/pulse/client.conf.d and the user's
// client.conf.d, each folder's in the order of their names.
ServerPlaces server_places();

// The default-server a client.conf's text names, after `before`, the one named by the files
// read earlier: an empty value unsets it. Comments start at ; or #.
std::string default_server(std::string_view config, std::string before);

// The server string for libpulse, or a failure at kNoServerStep.
process::Result<std::string> server_to_reach(const ServerPlaces& places);

}  // namespace sound
