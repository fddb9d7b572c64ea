#include "tests/support/x_display.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "platform/process/process.h"

namespace qv::test {

namespace {

using namespace std::chrono_literals;

Display* D(void* d) { return static_cast<Display*>(d); }

std::string TitleOf(Display* d, Window w) {
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False), netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &items, &after, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }
    return title;
}

}  // namespace

XDisplay::XDisplay() {
    for (int n = 90 + static_cast<int>(platform::CurrentProcessId() % 500); n < 1000; ++n) {
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (std::filesystem::exists(lock) || std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) continue;
        name_ = ":" + std::to_string(n);
        platform::SpawnOptions options;
        options.args = {name_, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
        options.stdoutPath = "/dev/null";
        options.stderrPath = "/dev/null";
        auto pid = platform::SpawnProcess("/usr/bin/Xvfb", options);
        if (!pid) return;
        server_ = ChildProcess(*pid);
        for (int tries = 0; tries < 200 && !display_ && server_.running(); ++tries) {
            display_ = XOpenDisplay(name_.c_str());
            if (!display_) std::this_thread::sleep_for(50ms);
        }
        if (display_) return;
        server_.Stop(5s);  // another test took the number meanwhile: the next one
    }
}

XDisplay::~XDisplay() {
    if (display_) XCloseDisplay(D(display_));
    server_.Stop(10s);
}

std::optional<XDisplay::Rect> XDisplay::FindWindow(const std::string& title) {
    Display* d = D(display_);
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Rect> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        if (TitleOf(d, children[i]) == title) found = Rect{a.x, a.y, a.width, a.height};
    }
    if (children) XFree(children);
    return found;
}

void XDisplay::Click(int x, int y) {
    Display* d = D(display_);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

void XDisplay::KeyCode(unsigned code, bool shift, bool control) {
    Display* d = D(display_);
    const unsigned shiftCode = XKeysymToKeycode(d, XK_Shift_L), controlCode = XKeysymToKeycode(d, XK_Control_L);
    if (shift) XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
    if (control) XTestFakeKeyEvent(d, controlCode, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (control) XTestFakeKeyEvent(d, controlCode, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(10ms);
}

void XDisplay::Type(const std::string& text) {
    Display* d = D(display_);
    for (char c : text) {
        const std::string name = c == ' ' ? "space" : std::string(1, c);
        KeySym sym = XStringToKeysym(name.c_str());
        if (sym == NoSymbol) continue;
        const unsigned code = XKeysymToKeycode(d, sym);
        // Upper case and the shifted signs sit on the second level of their key.
        const bool shift = XkbKeycodeToKeysym(d, static_cast<unsigned char>(code), 0, 0) != sym;
        KeyCode(code, shift, false);
    }
}

void XDisplay::Key(const std::string& keysym, bool withControl) {
    Display* d = D(display_);
    KeyCode(XKeysymToKeycode(d, XStringToKeysym(keysym.c_str())), false, withControl);
}

long XDisplay::CountPixels(std::uint32_t rgb) {
    Display* d = D(display_);
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a;
    XGetWindowAttributes(d, root, &a);
    XImage* image = XGetImage(d, root, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image) return -1;
    long count = 0;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) count += (XGetPixel(image, x, y) & 0xFFFFFF) == rgb;
    XDestroyImage(image);
    return count;
}

}  // namespace qv::test
