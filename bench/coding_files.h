// The input and output of one coding run in a benchmark, made as the program makes them.
#pragma once

#include <string>

#include "files/files.h"

// Opens `from` as `in` and creates `to` as `out`, over `in`: what failed, or "" when both are
// ready.
inline std::string open_for_coding(files::InputFile& in, const std::string& from,
                                   files::OutputFile& out, const std::string& to) {
  if (!in.open(from).ok()) return "cannot open " + from;
  process::Result<files::Created> created = out.create(to, &in);
  if (!created.ok() || created.value != files::Created::ready) return "cannot create " + to;
  return "";
}
