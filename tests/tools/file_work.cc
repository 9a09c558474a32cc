// One encode or decode of a file into a file, through the same functions the dialogues call,
// printing what came of it: "ok" (and, on the next line, that set-id bits or a capability were
// left off, if so), "cannot open", "cannot create" (and, on the next line, the step that failed
// and its errno's name, as "STEP ENAME", then the temporary it could not remove, if any), "same
// file", or "failed" and the failure's message on the next line. The host tests run it.
//
//   file_work encode|decode INPUT OUTPUT KEY
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cipher/file_coding.h"
#include "cipher/work_report.h"
#include "files/files.h"

namespace {

// The step a create failed at and its errno's name: what tells one refusal from another.
std::string step_said(const process::Outcome& failure) {
  const char* name = strerrorname_np(failure.error());
  return std::string(failure.step()) + " " + (name ? name : std::to_string(failure.error()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: file_work encode|decode INPUT OUTPUT KEY\n");
    return 2;
  }
  bool encoding = std::strcmp(argv[1], "encode") == 0;
  uint8_t key = static_cast<uint8_t>(std::atoi(argv[4]));
  process::PlainWaiter waiter;
  files::InputFile in(waiter);
  if (!in.open(argv[2]).ok()) {
    std::puts("cannot open");
    return 0;
  }
  process::Outcome failure = process::Outcome::worked();
  cipher::OutputLeft output_left;
  std::string withheld;
  {
    files::OutputFile out(waiter);
    process::Result<files::Created> created = out.create(argv[3], &in);
    if (!created.ok() || created.value == files::Created::same_as_input) {
      std::puts(created.ok() ? "same file" : "cannot create");
      if (!created.ok()) std::puts(step_said(created.outcome).c_str());
      std::string left = cipher::temporary_left(out);
      if (!left.empty()) std::puts(left.c_str() + 1);
      return 0;
    }
    failure = encoding ? cipher::encode_to_file(in, out, key, nullptr)
                       : cipher::decode_to_file(in, out, key, nullptr);
    withheld = cipher::privileges_withheld(out);
    output_left = cipher::left_of(out);
  }
  if (failure.ok()) {
    std::puts("ok");
    if (!withheld.empty()) std::puts(withheld.c_str() + 1);
  } else {
    std::printf("failed\n%s\n",
                cipher::failure_message(failure, output_left, "changed").c_str() + 1);
  }
  return 0;
}
