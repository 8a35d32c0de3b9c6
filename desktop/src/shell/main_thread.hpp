#pragma once
// GTK and WebKit objects are touched only on the GTK main thread; work from other threads is
// handed to its main loop.
#include <functional>

namespace tavrel::desktop::shell {

// Runs the work on the main loop; at once when called on the main thread while it owns the loop.
void on_main_thread(std::function<void()> work);

// Drops a GObject reference on the main thread, from whichever thread lets go of it.
void unref_on_main_thread(void* object);

}  // namespace tavrel::desktop::shell
