// Whole messages in the window: the reading form on Open and from the automatic repair, and their
// attachments saved through the export.
#include "ShellTestSupport.h"

#include "AttachmentsDlg.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace kevo::test {
namespace {

std::string MailFixture(const char* name) {
    QFile f(QStringLiteral(KEVO_FIXTURES_DIR "/../mail/fixtures/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll().toStdString();
}

class MessageTest : public ShellTest {
protected:
    void Trigger(unsigned id) { Frame()->Action(id)->trigger(); }
    std::string Shown() const { return View()->GetWindowTextAs(TextEncoding::Utf8); }
};

TEST_F(MessageTest, AnOpenedMessageShowsItsReadingFormAndSaveNeverOverwritesIt) {
    const std::string bytes = MailFixture("attachment-names.eml");
    const std::string path = WriteFile("names.eml", bytes);
    ASSERT_TRUE(Start({path}));
    const std::string shown = Shown();
    EXPECT_NE(shown.find("Subject: names"), std::string::npos) << shown;
    EXPECT_NE(shown.find("添付が三つ。"), std::string::npos) << shown;
    EXPECT_NE(shown.find("資料.pdf (application/pdf, 12 bytes)"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Content-Transfer-Encoding"), std::string::npos) << shown;
    EXPECT_FALSE(Doc()->IsModified());
    // Revert brings back the reading form, not the message's raw lines.
    QTest::keyClick(View(), Qt::Key_X);
    Trigger(ID_REVERT_TO_LOADED);
    EXPECT_EQ(Shown(), shown);

    // Save asks for a name: the message file keeps its bytes.
    const std::string text = Path("names.txt");
    m_ui.fileAnswers.push_back(text);
    Trigger(ID_FILE_SAVE);
    ASSERT_EQ(m_ui.fileRequests.size(), 1u);
    EXPECT_EQ(m_ui.fileRequests[0].initialName, text); // proposed beside it, not over it
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_EQ(ReadFile(text), shown);
    // The text file saved is a text file like any other from then on.
    QTest::keyClick(View(), Qt::Key_X);
    Trigger(ID_FILE_SAVE);
    EXPECT_EQ(m_ui.fileRequests.size(), 1u);
    EXPECT_EQ(ReadFile(text).substr(0, 1), "x");
}

TEST_F(MessageTest, ExportSavesTheChosenAttachmentsUnderSafeNamesNeverReplacingAFile) {
    const std::string path = WriteFile("names.eml", MailFixture("attachment-names.eml"));
    const std::string dir = Path("parts");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
    WriteFile("parts/資料.pdf", "already here");
    ASSERT_TRUE(Start({path}));

    m_ui.attachmentAnswers.push_back(AttachmentsAnswer{{0, 1, 3}, dir});
    Trigger(ID_CONVERT_BASE64_BINARY);
    EXPECT_TRUE(m_ui.fileRequests.empty()); // not the base64 export's file dialog
    ASSERT_EQ(m_ui.attachmentLists.size(), 1u);
    const std::vector<AttachmentItem>& items = m_ui.attachmentLists[0];
    ASSERT_EQ(items.size(), 4u);
    const std::pair<std::string, std::size_t> expected[] = {
        {"資料.pdf", 12}, {"写真.png", 8}, {"表.xls", 6}, {"../../evil", 4}};
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].name, expected[i].first);
        EXPECT_EQ(items[i].size, expected[i].second);
    }
    EXPECT_EQ(items[0].type, "application/pdf");
    // Proposed: the message's own folder.
    EXPECT_EQ(m_ui.attachmentFolders[0], Path("names.eml").substr(0, Path("names.eml").rfind('/')));

    EXPECT_EQ(ReadFile(Path("parts/資料.pdf")), "already here");
    EXPECT_EQ(ReadFile(Path("parts/資料 (2).pdf")), "%PDF-1.4 one");
    EXPECT_EQ(ReadFile(Path("parts/写真.png")), "\x89PNG two");
    EXPECT_EQ(ReadFile(Path("parts/表.xls")), "<missing>"); // not chosen
    EXPECT_EQ(ReadFile(Path("parts/____evil")), "four");
    EXPECT_EQ(ReadFile(Path("evil")), "<missing>");
    ASSERT_FALSE(m_ui.statuses.empty());
    EXPECT_NE(m_ui.statuses.back().find("3 個の添付ファイル"), std::string::npos);

    // Cancelled: nothing written. A folder that cannot be made is said, with its cause.
    m_ui.attachmentAnswers.push_back(std::nullopt);
    Trigger(ID_CONVERT_BASE64_BINARY);
    EXPECT_EQ(ReadFile(Path("parts/資料 (3).pdf")), "<missing>");
    m_ui.attachmentAnswers.push_back(AttachmentsAnswer{{2}, path + "/x"});
    Trigger(ID_CONVERT_BASE64_BINARY);
    ASSERT_FALSE(m_ui.messages.empty());
    EXPECT_NE(m_ui.messages.back().find("names.eml/x"), std::string::npos) << m_ui.messages.back();
}

TEST_F(MessageTest, AutoRepairOfAPastedMessageShowsItsReadingFormAndUndoTakesItBack) {
    ASSERT_TRUE(Start());
    std::string pasted = MailFixture("attachment-names.eml");
    // As a mail program's "view source" gives it: CR LF lines.
    std::string crlf;
    for (char c : pasted)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    View()->SetWindowTextAs(crlf, TextEncoding::Utf8);
    Trigger(ID_AUTO_REPAIR);
    const std::string shown = Shown();
    EXPECT_NE(shown.find("添付が三つ。"), std::string::npos) << shown;
    EXPECT_NE(shown.find("表.xls (application/octet-stream, 6 bytes)"), std::string::npos);
    EXPECT_TRUE(Doc()->IsModified());

    m_ui.attachmentAnswers.push_back(std::nullopt);
    Trigger(ID_CONVERT_BASE64_BINARY);
    ASSERT_EQ(m_ui.attachmentLists.size(), 1u);
    EXPECT_EQ(m_ui.attachmentLists[0].size(), 4u);

    Trigger(ID_EDIT_UNDO);
    EXPECT_EQ(Shown(), crlf);
}

TEST_F(MessageTest, TheDialogListsNamesTypesAndSizesAndAnswersWhatIsTicked) {
    ASSERT_TRUE(Start());
    const std::vector<AttachmentItem> items = {
        {"資料.pdf", "application/pdf", 1234567}, {"", "image/png", 8}};
    CAttachmentsDlg dialog(items, QStringLiteral("/tmp/parts"));
    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("attachmentList"));
    auto* folder = dialog.findChild<QLineEdit*>(QStringLiteral("attachmentFolder"));
    ASSERT_TRUE(list && folder);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("資料.pdf"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("application/pdf"));
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("1,234,567 バイト"));
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("(名前なし)"));
    EXPECT_EQ(dialog.Answer().chosen, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(dialog.Answer().folder, "/tmp/parts");

    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    folder->setText(QStringLiteral("/tmp/其処"));
    EXPECT_EQ(dialog.Answer().chosen, (std::vector<std::size_t>{1}));
    EXPECT_EQ(dialog.Answer().folder, "/tmp/其処");
    // Nothing ticked: nothing to save.
    auto* save = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    EXPECT_TRUE(save->isEnabled());
    list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(save->isEnabled());
}

} // namespace
} // namespace kevo::test
