// Presses keys in the game's window of an X server as a keyboard does: each
// press goes through the server (its XTEST extension), so the window gets
// the same key events a person's keys bring, repeats and text included.
//
//   tarmac_x_keys DISPLAY WINDOW-NAME STEP...
//     tap KEY        the key down and up at once (a quick tap)
//     hold KEY MS    the key down for MS milliseconds, then up
//     type TEXT      each character's key held 40 ms, 20 ms apart
//     wait MS        nothing for MS milliseconds
//   KEY is an X key name (Return, Down, Escape, z, ...). The window is found
//   by its name and given the input focus first. Exit 0 when every step was
//   sent, 1 with a message when the server, its XTEST or the window is not
//   there, 2 for a step it does not know.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

Window FindNamed(Display* display, Window from, const char* name) {
    char* own = nullptr;
    if (XFetchName(display, from, &own) != 0 && own != nullptr) {
        const bool match = std::strcmp(own, name) == 0;
        XFree(own);
        if (match) return from;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, from, &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i)
        found = FindNamed(display, children[i], name);
    if (children != nullptr) XFree(children);
    return found;
}

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool Key(Display* display, const std::string& name, bool down) {
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym != NoSymbol ? XKeysymToKeycode(display, sym) : 0;
    if (code == 0) return false;
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XFlush(display);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tarmac_x_keys DISPLAY WINDOW-NAME STEP...\n");
        return 2;
    }
    Display* display = XOpenDisplay(argv[1]);
    if (display == nullptr) {
        std::fprintf(stderr, "tarmac_x_keys: no X server at %s\n", argv[1]);
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "tarmac_x_keys: the X server has no XTEST\n");
        return 1;
    }
    const Window window = FindNamed(display, DefaultRootWindow(display), argv[2]);
    if (window == 0) {
        std::fprintf(stderr, "tarmac_x_keys: no window named %s\n", argv[2]);
        return 1;
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    for (int i = 3; i < argc; ++i) {
        const std::string step = argv[i];
        const bool hasArgument = i + 1 < argc;
        if (step == "tap" && hasArgument) {
            const std::string key = argv[++i];
            if (!Key(display, key, true) || !Key(display, key, false)) {
                std::fprintf(stderr, "tarmac_x_keys: no key %s\n", key.c_str());
                return 2;
            }
        } else if (step == "hold" && i + 2 < argc) {
            const std::string key = argv[++i];
            const int ms = std::atoi(argv[++i]);
            if (!Key(display, key, true)) {
                std::fprintf(stderr, "tarmac_x_keys: no key %s\n", key.c_str());
                return 2;
            }
            Sleep(ms);
            Key(display, key, false);
        } else if (step == "type" && hasArgument) {
            for (const char* c = argv[++i]; *c != '\0'; ++c) {
                const std::string key(1, *c);
                if (!Key(display, key, true)) {
                    std::fprintf(stderr, "tarmac_x_keys: no key %s\n", key.c_str());
                    return 2;
                }
                Sleep(40);
                Key(display, key, false);
                Sleep(20);
            }
        } else if (step == "wait" && hasArgument) {
            Sleep(std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "tarmac_x_keys: unknown step %s\n", step.c_str());
            return 2;
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
