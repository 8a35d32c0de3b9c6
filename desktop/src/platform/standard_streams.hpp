#pragma once
// The three standard streams of this process.

namespace tavrel::desktop::platform {

// Opens /dev/null on each of descriptors 0-2 that is closed, so that no pipe or file opened later
// takes a standard stream's number: a child given such a pipe as one stream would have it
// replaced by another, and its messages would be lost. Called first thing at start; a stream that
// cannot be opened is left as it is.
void open_closed_standard_streams();

}  // namespace tavrel::desktop::platform
