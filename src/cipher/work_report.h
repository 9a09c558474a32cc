// What the encoder and decoder tell of their file work: why an output was not created, and what
// went wrong and what became of the output when the work failed.
#pragma once

#include <functional>
#include <string>

#include "cipher/file_coding.h"
#include "dialogue/context.h"
#include "files/files.h"

namespace cipher {

// Says why the output was not created: the dialogue's own message for it, why when the state
// folder for the copy was refused, the temporary `out` could not remove, then a key pressed
// after the message.
void say_not_created(dialogue::Context& io, const files::OutputFile& out,
                     const process::Result<files::Created>& created, const char* cannot_create,
                     const char* same_file);

// Why the state folder was refused and what to do, or nothing for any other failure.
std::string state_folder_refusal(const process::Outcome& outcome);
// After a commit that worked: the one line saying the new content did not get the old file's
// set-id bits or capability, or nothing.
std::string privileges_withheld(const files::OutputFile& out);
// Why a file in a shared folder was refused, or nothing for any other failure.
std::string shared_folder_refusal(const process::Outcome& outcome);
// Why a name ending in "/" was refused (what it names is no folder, or it names no file to make
// or read), or nothing for any other failure.
std::string folder_name_refusal(const process::Outcome& outcome);
// After a create that failed: the temporary it made and could not remove, or nothing.
std::string temporary_left(const files::OutputFile& out);
// After a create that failed: every reason above that applies, and the temporary left.
std::string why_not_created(const process::Outcome& created, const files::OutputFile& out);

// What a failed run left of its output, taken from the output before it closes: the dialogue
// tells it once the output is gone.
struct OutputLeft {
  files::Remains remains = files::Remains::old_file;
  std::string kept_result;  // the file holding the whole result, or the temporary left
  process::Outcome removal = process::Outcome::worked();  // why the temporary stayed
};
OutputLeft left_of(const files::OutputFile& out);

// What went wrong (a coding run's failure, at one of file_coding.h's steps) and what became of
// the output, in words.
// `changed` is the dialogue's own message for an input that changed while it was read.
std::string failure_message(const process::Outcome& failure, const OutputLeft& left,
                            const char* changed);
// Tells the user what went wrong and what became of the output, then waits for a key pressed
// after the message.
// `changed` is the dialogue's own message for an input that changed while it was read.
void report_failure(dialogue::Context& io, const process::Outcome& failure, const OutputLeft& left,
                    const char* changed);

// Runs a dialogue's file work. A failed allocation anywhere in it is a failure of that work:
// once everything it opened is undone (the old output intact), it is reported like any other.
void run_file_work(dialogue::Context& io, const std::function<void()>& work);

}  // namespace cipher
