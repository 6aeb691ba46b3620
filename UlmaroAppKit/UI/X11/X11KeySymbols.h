#pragma once

#include <cstdint>
#include <optional>

struct _XCBKeySymbols;

namespace ulmaro {

/// The X server's keyboard map, read on Qt's own xcb connection: the keysym a key code
/// types without Shift, as the global hot key grabs it. Empty off X11. GUI thread only.
class X11KeySymbols {
public:
    X11KeySymbols();
    ~X11KeySymbols();
    X11KeySymbols(const X11KeySymbols&) = delete;
    X11KeySymbols& operator=(const X11KeySymbols&) = delete;

    /// The first keysym of the key code (Shift+1 is 1; the key that types "z" on a German
    /// layout is Z); none off X11, for key code 0, or for a key code without one.
    std::optional<std::uint32_t> unshifted(std::uint32_t keyCode) const;

private:
    _XCBKeySymbols* symbols_ = nullptr;
};

} // namespace ulmaro
