/*
 * Holds an xcb key symbol table made on Qt's connection and maps key codes to their column-0
 * keysym; off X11 the table stays null and every lookup gives none.
 */
#include "UlmaroAppKit/UI/X11/X11KeySymbols.h"

#include <QGuiApplication>
#include <xcb/xcb_keysyms.h>

namespace ulmaro {

X11KeySymbols::X11KeySymbols() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) symbols_ = xcb_key_symbols_alloc(x11->connection());
}

X11KeySymbols::~X11KeySymbols() {
    if (symbols_) xcb_key_symbols_free(symbols_);
}

std::optional<std::uint32_t> X11KeySymbols::unshifted(std::uint32_t keyCode) const {
    // X key codes fit in 8 bits; a larger value would wrap when cast to xcb_keycode_t, so it is
    // refused.
    if (!symbols_ || keyCode == 0 || keyCode > 255) return std::nullopt;
    const xcb_keysym_t first =
        xcb_key_symbols_get_keysym(symbols_, static_cast<xcb_keycode_t>(keyCode), 0);
    if (first == XCB_NO_SYMBOL) return std::nullopt;
    return first;
}

} // namespace ulmaro
