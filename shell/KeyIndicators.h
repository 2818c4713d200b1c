#pragma once
// The state of the lock keys, for the status bar's indicator panes. Read from the X keyboard
// extension where the window system is X; unknown elsewhere (the panes then stay blank).

namespace kevo {

struct LockKeyState {
    bool known = false;
    bool kana = false;
    bool caps = false;
    bool num = false;
    bool scroll = false;
};

LockKeyState ReadLockKeyState();

} // namespace kevo
