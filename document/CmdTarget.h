#pragma once
// Command routing: each command target has a message map (command number -> handler, plus update
// handlers that decide whether a command is enabled). The shell offers a command to the view, the
// document, the frame and the application in that order; the first target that knows it wins.

#include <cstddef>

namespace kevo {

// What an update handler sets for one command.
class CCmdUI {
public:
    explicit CCmdUI(unsigned id) : m_nID(id) {}
    void Enable(bool on = true) { m_bEnabled = on; }
    void SetCheck(bool on = true) { m_bChecked = on; }

    unsigned m_nID;
    bool m_bEnabled = false;
    bool m_bChecked = false;
};

template <class T> struct MessageMapEntry {
    unsigned nID;
    void (T::*command)();       // null for an update entry
    void (T::*update)(CCmdUI*); // null for a command entry
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    // pCmdUI null: run the handler of nID. pCmdUI set: decide its state (an update handler, or
    // enabled because a command handler exists). Returns false when this target does not know nID.
    virtual bool OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) = 0;
};

// Looks nID up in a static map of T; the common body of every OnCmdMsg.
template <class T, std::size_t N>
bool DispatchMessageMap(T& self, const MessageMapEntry<T> (&map)[N], unsigned nID, CCmdUI* pCmdUI) {
    if (pCmdUI) {
        for (const auto& e : map)
            if (e.nID == nID && e.update) {
                (self.*e.update)(pCmdUI);
                return true;
            }
        for (const auto& e : map)
            if (e.nID == nID && e.command) {
                pCmdUI->Enable(true);
                return true;
            }
        return false;
    }
    for (const auto& e : map)
        if (e.nID == nID && e.command) {
            (self.*e.command)();
            return true;
        }
    return false;
}

} // namespace kevo
