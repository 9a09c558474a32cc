#include "sound/server_address.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "process/descriptor.h"

namespace sound {
namespace {

constexpr size_t kMostConfig = 1 << 16;  // far more than a client.conf holds

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string_view trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A file or socket that cannot be looked at is one libpulse cannot use either.
bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool is_socket(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// A folder's *.conf files by name; none from a folder that cannot be read, as libpulse then
// reads none of them either.
std::vector<std::string> configs_in(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().extension() == ".conf") found.push_back(entry->path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A config file's text; what cannot be read says nothing, as it says nothing to libpulse. Opened
// without blocking and read only when it is a plain file: a fifo there holds nothing up.
std::string text_of(const std::string& path) {
  process::Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info;
  if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  std::string text(kMostConfig, '\0');
  size_t length = 0;
  while (length < text.size()) {
    ssize_t got = read(fd.get(), text.data() + length, text.size() - length);
    if (got <= 0) break;  // the end, or a read that failed: the rest says nothing
    length += static_cast<size_t>(got);
  }
  text.resize(length);
  return text;
}

}  // namespace

ServerPlaces server_places() {
  ServerPlaces places;
  places.pulse_server = environment("PULSE_SERVER");
  places.runtime_folder = environment("XDG_RUNTIME_DIR");
  std::string chosen = environment("PULSE_CLIENTCONFIG");
  if (!chosen.empty()) {
    places.client_configs = {chosen};
    return places;
  }
  std::string config_home = environment("XDG_CONFIG_HOME");
  std::string home = environment("HOME");
  if (config_home.empty() && !home.empty()) config_home = home + "/.config";
  std::string user = config_home.empty() ? "" : config_home + "/pulse/client.conf";
  places.client_configs = {!user.empty() && exists(user) ? user : "/etc/pulse/client.conf"};
  std::vector<std::string> folders = {"/etc/pulse/client.conf.d"};
  if (!user.empty()) folders.push_back(user + ".d");
  for (const std::string& folder : folders) {
    std::vector<std::string> more = configs_in(folder);
    places.client_configs.insert(places.client_configs.end(), more.begin(), more.end());
  }
  return places;
}

std::string default_server(std::string_view config, std::string before) {
  while (!config.empty()) {
    size_t end = config.find('\n');
    std::string_view line = config.substr(0, end);
    config = end == std::string_view::npos ? std::string_view() : config.substr(end + 1);
    line = line.substr(0, line.find_first_of(";#"));
    size_t equals = line.find('=');
    if (equals != std::string_view::npos && trimmed(line.substr(0, equals)) == "default-server") {
      before = std::string(trimmed(line.substr(equals + 1)));
    }
  }
  return before;
}

process::Result<std::string> server_to_reach(const ServerPlaces& places) {
  if (!places.pulse_server.empty()) return {places.pulse_server};
  std::string configured;
  for (const std::string& path : places.client_configs) {
    configured = default_server(text_of(path), configured);
  }
  if (!configured.empty()) return {configured};
  if (!places.runtime_folder.empty() && is_socket(places.runtime_folder + "/pulse/native")) {
    return {"unix:" + places.runtime_folder + "/pulse/native"};
  }
  if (is_socket(places.system_socket)) return {"unix:" + places.system_socket};
  return {"", process::Outcome::failed(kNoServerStep, ENOENT)};
}

}  // namespace sound
