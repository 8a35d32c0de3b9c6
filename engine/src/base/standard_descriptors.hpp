#pragma once
// Standard input, output and error as descriptors 0 to 2, whatever the caller left closed.

namespace tavrel::engine {

// Opens the null device onto each of descriptors 0 to 2 that is closed, before the engine opens
// anything, so that no file it opens later becomes standard output or error and receives
// progress lines. False when the null device cannot be opened.
bool reserve_standard_descriptors() noexcept;

}  // namespace tavrel::engine
