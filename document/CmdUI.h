#pragma once
// What a command's update handler decides: whether the command is enabled, and checked.

namespace kevo {

class CCmdUI {
public:
    explicit CCmdUI(unsigned id) : m_nID(id) {}
    void Enable(bool on = true) { m_bEnabled = on; }
    void SetCheck(bool on = true) { m_bChecked = on; }

    unsigned m_nID;
    bool m_bEnabled = false;
    bool m_bChecked = false;
};

} // namespace kevo
