// The command table against what the window and the document actually do with it.
#include "CommandTable.h"
#include "ShellTestSupport.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <map>
#include <set>
#include <variant>

namespace kevo::test {
namespace {

using CommandTableTest = ShellTest;

QString U(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The table is the only way a command reaches its handler: every row that names one must find
// its owner among the window's parts (the document as the mail document included), and no row
// may run without it.
TEST_F(CommandTableTest, EveryHandlerIsReachedThroughItsOwnerOnly) {
    ASSERT_TRUE(Start());
    const CommandTargets all{View(), Doc(), Frame(), m_app.get()};
    for (const CommandInfo& c : Commands()) {
        SCOPED_TRACE(c.name.data());
        const bool hasHandler = !std::holds_alternative<std::monostate>(c.handler);
        CCmdUI ui(c.id);
        EXPECT_EQ(DispatchCommand(all, c.id, &ui), hasHandler);
        CCmdUI none(c.id);
        EXPECT_FALSE(DispatchCommand({}, c.id, &none));
    }
    // Every recent-file entry goes through the one row, enabled while the list reaches it.
    const std::string path = WriteFile("recent.txt", "x");
    ASSERT_TRUE(m_app->OpenDocumentFile(path));
    for (unsigned id : {unsigned(ID_FILE_MRU_FILE1), ID_FILE_MRU_FILE1 + 1, unsigned(ID_FILE_MRU_FILE16)}) {
        CCmdUI ui(id);
        EXPECT_TRUE(DispatchCommand(all, id, &ui)) << id;
        EXPECT_EQ(ui.m_bEnabled, id == ID_FILE_MRU_FILE1) << id;
    }
}

TEST_F(CommandTableTest, EveryKeyRunsOneCommandAndTheMenuShowsTheFirst) {
    std::map<QKeySequence, unsigned> owner;
    for (const CommandInfo& c : Commands()) {
        SCOPED_TRACE(c.name.data());
        for (std::string_view k : c.keys) {
            if (k.empty())
                continue;
            const QKeySequence seq(U(k));
            EXPECT_EQ(seq.count(), 1) << k;
            EXPECT_FALSE(seq.isEmpty()) << k;
            EXPECT_TRUE(owner.emplace(seq, c.id).second) << k << " is taken";
        }
        // The text after the tab is what the user is told to press.
        const auto tab = c.menuText.find('\t');
        if (tab != std::string_view::npos) {
            EXPECT_EQ(QKeySequence(U(c.menuText.substr(tab + 1))), QKeySequence(U(c.keys[0])));
        }
    }
}

TEST_F(CommandTableTest, ButtonsAreNumberedWithoutGapsOneImageEach) {
    std::set<int> buttons;
    for (const CommandInfo& c : Commands())
        if (c.button > 0) {
            EXPECT_TRUE(buttons.insert(c.button).second) << c.name;
        }
    ASSERT_FALSE(buttons.empty());
    EXPECT_EQ(*buttons.begin(), 1);
    EXPECT_EQ(*buttons.rbegin(), int(buttons.size()));
}

// Whatever the user can reach must do something; what only has a string must be unreachable.
TEST_F(CommandTableTest, ReachableCommandsHaveHandlersAndTheWindowOffersExactlyThem) {
    ASSERT_TRUE(Start());
    std::set<unsigned> inMenus;
    for (QAction* top : Frame()->menuBar()->actions())
        for (QAction* a : top->menu()->actions())
            if (!a->isSeparator())
                inMenus.insert(a->data().toUInt());
    for (const CommandInfo& c : Commands()) {
        SCOPED_TRACE(c.name.data());
        const bool reachable = !c.menuText.empty() || !c.keys[0].empty() || c.button > 0;
        if (reachable && c.id != ID_FILE_MRU_FILE1) {
            EXPECT_FALSE(std::holds_alternative<std::monostate>(c.handler));
        }
        EXPECT_EQ(Frame()->Action(c.id) != nullptr, reachable);
        EXPECT_EQ(inMenus.count(c.id) == 1, !c.menuText.empty());
        if (!c.strings.empty() && reachable) {
            EXPECT_EQ(Frame()->Action(c.id)->statusTip(), U(CommandPrompt(c.id)));
        }
    }
    EXPECT_EQ(CommandPrompt(ID_FILE_MRU_FILE1 + 5), CommandPrompt(ID_FILE_MRU_FILE1));
    EXPECT_EQ(CommandTooltip(ID_FILE_MRU_FILE1), "");
}

} // namespace
} // namespace kevo::test
