// Asks the window whose title is the given one (or starts with it and a space, as when the
// title adds a count) to close, as a window manager's close button would
// (a WM_DELETE_WINDOW client message), so that the program under test ends normally.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstring>

namespace {

Window find_window(Display* display, Window parent, const char* title) {
    char* name = nullptr;
    if (XFetchName(display, parent, &name) && name) {
        const std::size_t length = std::strlen(title);
        const bool match =
            std::strncmp(name, title, length) == 0 && (name[length] == '\0' || name[length] == ' ');
        XFree(name);
        if (match) {
            return parent;
        }
    }
    Window root = 0, parent_of = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, parent, &root, &parent_of, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            found = find_window(display, children[i], title);
        }
        if (children) {
            XFree(children);
        }
    }
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: close_window TITLE\n");
        return 64;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "close_window: no display\n");
        return 1;
    }
    const Window window = find_window(display, DefaultRootWindow(display), argv[1]);
    if (!window) {
        std::fprintf(stderr, "close_window: no window named %s\n", argv[1]);
        XCloseDisplay(display);
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return 0;
}
