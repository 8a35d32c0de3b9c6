#pragma once
// OUTPUT as this run created it. Every way the run can end before success (a failure, a
// signal that asks the engine to stop) removes it again, but only while its name still names
// the file created here: another file put at that name meanwhile is never touched, and a folder
// renamed during the write does not hide the file from removal (the folder stays open).
#include <filesystem>

#include "platform_file.hpp"

namespace tavrel::engine {

// Called once at the start of the program: SIGINT, SIGTERM and SIGHUP (unless the engine was
// started with them ignored) remove the created OUTPUT and then end the engine with the
// signal's own status; SIGXFSZ is ignored, so a write past the file-size limit fails with its
// system text and cleans up like any other failure.
void install_interrupt_cleanup();

// Creates OUTPUT as a new file (an existing file of any kind is refused), open for writing and
// reading back. From here on until the process ends, removal (by the functions below or by a
// signal) applies to this file. Interrupt signals wait while the file is created and recorded.
File create_output(const std::filesystem::path& path);

// Flushes the folder entry of the created OUTPUT.
void sync_output_folder();

// Removes the created OUTPUT if its name still names it; a failure is ignored (the first
// failure is the one to report). Safe inside a signal handler.
void remove_created_output() noexcept;

}  // namespace tavrel::engine
