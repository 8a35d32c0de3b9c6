#pragma once
// OUTPUT as this run makes it. Where the file system allows, the file is written without a name
// (an unnamed file in OUTPUT's folder) and gets OUTPUT's name only once it is complete and
// verified, so no signal, crash or power loss can leave a partial OUTPUT. Elsewhere it is
// created under its name at once, and every way the run can end early that a program can see (a
// failure, any catchable signal that ends the process) removes it again, but only while the name
// still names the file made here: another file put at that name is never touched, and a folder
// renamed during the write does not hide the file from removal (the folder stays open). Once the
// run has reported OUTPUT, it stays.
#include <filesystem>

#include "platform_file.hpp"

namespace tavrel::engine {

// Called once at the start of the program: every catchable signal that would end the engine
// (unless the engine was started with it ignored) removes a named OUTPUT of this run and then
// ends the engine as the signal would have; SIGXFSZ is ignored, so a write past the file-size
// limit fails with its system text and cleans up like any other failure.
void install_interrupt_cleanup();

// Makes OUTPUT's file, open for writing and reading back; an existing file of any kind at
// OUTPUT is refused first, with the system's text. The file carries a shared lock while this
// run holds it, which tells anyone cleaning up the folder that its owner is alive.
File create_output(const std::filesystem::path& path);

// Gives the written file (`output`, as create_output made it) OUTPUT's name where it has none
// yet (refused when the name was taken meanwhile), makes the name durable, and then checks that
// OUTPUT names this very file: a file moved away, replaced or put into a renamed folder fails
// with the system's text for what is at OUTPUT instead ("File exists", "No such file").
void name_output(const std::filesystem::path& path, const File& output);

// Gives OUTPUT up to the caller once the run has reported it: from here on nothing removes it,
// neither a signal nor remove_created_output.
void keep_created_output() noexcept;

// Removes the named OUTPUT of this run if its name still names it; a failure is ignored (the
// first failure is the one to report). Safe inside a signal handler.
void remove_created_output() noexcept;

}  // namespace tavrel::engine
