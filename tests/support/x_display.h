// A private X server for end-to-end tests of the installed console: Xvfb on
// a free display number, and through it what a person at the screen does
// and sees: windows found by their title, the pointer moved and clicked,
// keys typed (XTest), and the screen's pixels counted by colour.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/install_root.h"

namespace qv::test {

class XDisplay {
public:
    // Starts Xvfb (1280 x 1024, 24 bits) and connects to it; check ok().
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const { return display_ != nullptr; }
    const std::string& name() const { return name_; }  // ":N", for DISPLAY

    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // A mapped top-level window with exactly this title (UTF-8).
    std::optional<Rect> FindWindow(const std::string& title);
    void Click(int x, int y);
    // Types ASCII text; `keysym` names a key ("Tab", "Return", "BackSpace").
    void Type(const std::string& text);
    void Key(const std::string& keysym, bool withControl = false);
    // How many pixels of the screen have the colour 0xRRGGBB.
    long CountPixels(std::uint32_t rgb);

private:
    void KeyCode(unsigned code, bool shift, bool control);

    std::string name_;
    ChildProcess server_;
    void* display_ = nullptr;  // Display*
};

}  // namespace qv::test
