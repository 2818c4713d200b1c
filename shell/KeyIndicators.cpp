#include "KeyIndicators.h"

#include <QGuiApplication>

#ifdef KEVO_HAVE_X11
#include <QtGui/qguiapplication_platform.h>
// After the Qt headers: Xlib defines macros (None, Bool, KeyPress) that clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace kevo {

#ifdef KEVO_HAVE_X11
namespace {

bool NamedIndicator(Display* display, const char* name, bool& on) {
    const Atom atom = XInternAtom(display, name, True);
    if (atom == 0)
        return false;
    Bool state = False;
    if (!XkbGetNamedIndicator(display, atom, nullptr, &state, nullptr, nullptr))
        return false;
    on = state;
    return true;
}

} // namespace
#endif

LockKeyState ReadLockKeyState() {
    LockKeyState state;
#ifdef KEVO_HAVE_X11
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return state;
    // Caps Lock decides whether the state can be known at all; a keymap without a Kana or Scroll
    // indicator simply shows those panes blank.
    state.known = NamedIndicator(display, "Caps Lock", state.caps);
    NamedIndicator(display, "Num Lock", state.num);
    NamedIndicator(display, "Scroll Lock", state.scroll);
    NamedIndicator(display, "Kana", state.kana);
#endif
    return state;
}

} // namespace kevo
