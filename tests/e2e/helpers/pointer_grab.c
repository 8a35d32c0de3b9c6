/* Prints "grabbed" when another client holds the pointer grab, else "free": a move left waiting
   with its grab keeps every other program from the pointer. */
#include <X11/Xlib.h>
#include <stdio.h>

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "pointer_grab: cannot open the display\n");
        return 1;
    }
    const int status = XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask, GrabModeAsync,
                                    GrabModeAsync, None, None, CurrentTime);
    if (status == GrabSuccess) XUngrabPointer(display, CurrentTime);
    XCloseDisplay(display);
    puts(status == AlreadyGrabbed ? "grabbed" : "free");
    return 0;
}
