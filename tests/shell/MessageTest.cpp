// Whole messages in the window: the reading form on Open and from the automatic repair, and their
// attachments saved through the export.
#include "ShellTestSupport.h"

#include "AttachmentsDlg.h"
#include "Charsets.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace kevo::test {
namespace {

// A fixture that can't be opened fails the test but doesn't stop it, since an ASSERT can't be used
// in a function that returns a value; the caller then works on an empty string.
std::string MailFixture(const char* name) {
    QFile f(QStringLiteral(KEVO_FIXTURES_DIR "/../mail/fixtures/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll().toStdString();
}

class MessageTest : public ShellTest {
protected:
    // Commands go through the frame's QAction, which does nothing while disabled, so a test that
    // relies on a command's effect also relies on it being enabled.
    void Trigger(unsigned id) { Frame()->Action(id)->trigger(); }
    // Read as UTF-8 whatever encoding the document has, so the result compares directly with the
    // Japanese literals in the tests.
    std::string Shown() const { return View()->GetWindowTextAs(TextEncoding::Utf8); }
};

TEST_F(MessageTest, AnOpenedMessageShowsItsReadingFormAndSaveNeverOverwritesIt) {
    const std::string bytes = MailFixture("attachment-names.eml");
    const std::string path = WriteFile("names.eml", bytes);
    ASSERT_TRUE(Start({path}));
    const std::string shown = Shown();
    EXPECT_NE(shown.find("Subject: names"), std::string::npos) << shown;
    EXPECT_NE(shown.find("添付が三つ。"), std::string::npos) << shown;
    EXPECT_NE(shown.find("資料.pdf (application/pdf, 12 バイト)"), std::string::npos) << shown;
    // This header stands in the raw message, so its absence tells the reading form from the raw
    // lines, which would also contain the subject.
    EXPECT_EQ(shown.find("Content-Transfer-Encoding"), std::string::npos) << shown;
    EXPECT_FALSE(Doc()->IsModified());
    // Revert brings back the reading form, not the message's raw lines.
    QTest::keyClick(View(), Qt::Key_X);
    Trigger(ID_REVERT_TO_LOADED);
    EXPECT_EQ(Shown(), shown);

    // Save asks for a name: the message file keeps its bytes.
    const std::string text = Path("names.txt");
    // The scripted answer has to be queued before the command runs, because the command asks for
    // it while it is being triggered.
    m_ui.fileAnswers.push_back(text);
    Trigger(ID_FILE_SAVE);
    ASSERT_EQ(m_ui.fileRequests.size(), 1u);
    EXPECT_EQ(m_ui.fileRequests[0].initialName, text); // proposed beside it, not over it
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_EQ(ReadFile(text), shown);
    // The text file saved is a text file like any other from then on.
    QTest::keyClick(View(), Qt::Key_X);
    Trigger(ID_FILE_SAVE);
    // No answer was queued for this second save; the count staying at 1 shows that it went
    // straight to the text file without asking.
    EXPECT_EQ(m_ui.fileRequests.size(), 1u);
    // The key was typed with the cursor at the start of the text, so one byte is enough to tell
    // the new contents from the first save.
    EXPECT_EQ(ReadFile(text).substr(0, 1), "x");
}

TEST_F(MessageTest, ExportSavesTheChosenAttachmentsUnderSafeNamesNeverReplacingAFile) {
    const std::string path = WriteFile("names.eml", MailFixture("attachment-names.eml"));
    const std::string dir = Path("parts");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
    // Takes the first attachment's name in advance, so that the export meets a collision and has
    // to find another name.
    WriteFile("parts/資料.pdf", "already here");
    ASSERT_TRUE(Start({path}));

    // The numbers are positions in the list offered to the user. Leaving out 2 gives an attachment
    // that must not appear on disk.
    m_ui.attachmentAnswers.push_back(AttachmentsAnswer{{0, 1, 3}, dir});
    Trigger(ID_CONVERT_BASE64_BINARY);
    EXPECT_TRUE(m_ui.fileRequests.empty()); // not the base64 export's file dialog
    ASSERT_EQ(m_ui.attachmentLists.size(), 1u);
    const std::vector<AttachmentItem>& items = m_ui.attachmentLists[0];
    ASSERT_EQ(items.size(), 4u);
    // Sizes are of the decoded contents, not of their encoded form: "%PDF-1.4 one" is 12 bytes and
    // "four" is 4. Names are listed as the message gives them, even one that holds a path.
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
    // The file already there keeps both its name and its contents, and the attachment gets a
    // number before the extension.
    EXPECT_EQ(ReadFile(Path("parts/資料 (2).pdf")), "%PDF-1.4 one");
    EXPECT_EQ(ReadFile(Path("parts/写真.png")), "\x89PNG two");
    EXPECT_EQ(ReadFile(Path("parts/表.xls")), "<missing>"); // not chosen
    // The name listed as "../../evil" becomes a plain file name, so the attachment stays inside
    // the chosen folder.
    EXPECT_EQ(ReadFile(Path("parts/____evil")), "four");
    EXPECT_EQ(ReadFile(Path("evil")), "<missing>");
    ASSERT_FALSE(m_ui.statuses.empty());
    // The status counts the three attachments saved, including the two whose names had to change.
    EXPECT_NE(m_ui.statuses.back().find("3 個の添付ファイル"), std::string::npos);

    // Cancelled: nothing written. A folder that cannot be made is said, with its cause.
    m_ui.attachmentAnswers.push_back(std::nullopt);
    Trigger(ID_CONVERT_BASE64_BINARY);
    // "資料.pdf" and "資料 (2).pdf" are both taken by now, so a further export of the first attachment
    // would have shown up as (3).
    EXPECT_EQ(ReadFile(Path("parts/資料 (3).pdf")), "<missing>");
    // The folder asked for lies beneath names.eml, which is a regular file, so creating it must
    // fail on any system.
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
    // Each LF becomes CR LF and other characters are copied as they are. The result is kept
    // because the check after Undo compares against these exact characters.
    for (char c : pasted)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    View()->SetWindowTextAs(crlf, TextEncoding::Utf8);
    Trigger(ID_AUTO_REPAIR);
    const std::string shown = Shown();
    EXPECT_NE(shown.find("添付が三つ。"), std::string::npos) << shown;
    EXPECT_NE(shown.find("表.xls (application/octet-stream, 6 バイト)"), std::string::npos);
    // Unlike opening a message, which leaves the document unmodified, a repair that puts the
    // reading form in place of the text counts as an edit.
    EXPECT_TRUE(Doc()->IsModified());

    m_ui.attachmentAnswers.push_back(std::nullopt);
    Trigger(ID_CONVERT_BASE64_BINARY);
    ASSERT_EQ(m_ui.attachmentLists.size(), 1u);
    EXPECT_EQ(m_ui.attachmentLists[0].size(), 4u);

    Trigger(ID_EDIT_UNDO);
    EXPECT_EQ(Shown(), crlf);
    // The message went with its reading form: Export is the base64 export again.
    m_ui.fileAnswers.push_back(std::nullopt);
    Trigger(ID_CONVERT_BASE64_BINARY);
    // The same command has two outcomes, told apart by which list grows: attachmentLists for a
    // message, fileRequests for the base64 export. Here the first stays at 1 and the second goes
    // from 0 to 1.
    EXPECT_EQ(m_ui.attachmentLists.size(), 1u);
    EXPECT_EQ(m_ui.fileRequests.size(), 1u);
    // And Redo brings both back.
    Trigger(ID_EDIT_REDO);
    EXPECT_EQ(Shown(), shown);
    m_ui.attachmentAnswers.push_back(std::nullopt);
    Trigger(ID_CONVERT_BASE64_BINARY);
    EXPECT_EQ(m_ui.attachmentLists.size(), 2u);
}

// A message whose text part is labelled UTF-8 and holds mojibake (UTF-8 once read as code page
// 932): the reading form shows it as the label says, and F5 repairs inside that part.
std::string GarbledMessage(const std::string& japanese) {
    // The UTF-8 bytes of the Japanese text are read as code page 932 and the result is stored as
    // UTF-8, so the charset label is true of the bytes although the words are garbled. The
    // attachment's base64 stands for the five bytes 0 to 4.
    return "From: a@example.jp\nTo: b@example.jp\nSubject: garbled\nMIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=B\n\n"
           "--B\nContent-Type: text/plain; charset=utf-8\n\n" +
           DecodeToUtf8(Charset::Cp932, japanese) +
           "\n--B\nContent-Type: application/octet-stream; name=\"data.bin\"\n"
           "Content-Transfer-Encoding: base64\n\nAAECAwQ=\n--B--\n";
}

TEST_F(MessageTest, F5OnAnOpenedMessageRepairsInsideItsPartsAndKeepsItsAttachments) {
    const std::string japanese = "こんにちは、世界";
    const std::string path = WriteFile("garbled.eml", GarbledMessage(japanese));
    const std::string parts = Path("parts");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(parts)));
    ASSERT_TRUE(Start({path}));
    const std::string loaded = Shown();
    // Guards the premise: were the Japanese readable already, the repair below would prove
    // nothing.
    ASSERT_EQ(loaded.find(japanese), std::string::npos) << loaded;
    // Counts the lines that start with "--- ", the titles in the reading form. Comparing counts
    // before and after a repair shows that no part was lost or added.
    auto titles = [](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = text.find("\n--- "); at != std::string::npos;
             at = text.find("\n--- ", at + 1))
            ++n;
        return n;
    };
    // Exports the first attachment and returns what was written. The file is removed afterwards,
    // so that the next call finds "data.bin" free again; otherwise the export would pick a
    // numbered name and this would read the old file.
    auto exportedBytes = [&] {
        const std::size_t lists = m_ui.attachmentLists.size();
        m_ui.attachmentAnswers.push_back(AttachmentsAnswer{{0}, parts});
        Trigger(ID_CONVERT_BASE64_BINARY);
        EXPECT_EQ(m_ui.attachmentLists.size(), lists + 1); // never the base64 export
        EXPECT_TRUE(m_ui.fileRequests.empty());
        const std::string bytes = ReadFile(parts + "/data.bin");
        QFile::remove(QString::fromStdString(parts + "/data.bin"));
        return bytes;
    };
    // The length is given because the data begins with a zero byte; built from the literal alone,
    // the string would be empty.
    const std::string attachment("\0\1\2\3\4", 5);
    EXPECT_NE(loaded.find("data.bin (application/octet-stream, 5 バイト)"), std::string::npos);

    Trigger(ID_AUTO_REPAIR);
    const std::string repaired = Shown();
    EXPECT_NE(repaired.find(japanese), std::string::npos) << repaired;
    EXPECT_EQ(titles(repaired), titles(loaded)) << repaired;
    // Everything up to the first blank line, the message's own headers, must come through the
    // repair unchanged.
    EXPECT_EQ(repaired.substr(0, repaired.find("\n\n")), loaded.substr(0, loaded.find("\n\n")));
    EXPECT_EQ(exportedBytes(), attachment);
    // Once more: nothing left to repair, nothing added.
    m_ui.statuses.clear();
    Trigger(ID_AUTO_REPAIR);
    EXPECT_EQ(Shown(), repaired);
    ASSERT_FALSE(m_ui.statuses.empty());
    EXPECT_EQ(m_ui.statuses.back(), "修復するところはありません。");

    // One Undo reaches the loaded text, so the second repair, which found nothing, left no undo
    // step of its own.
    Trigger(ID_EDIT_UNDO);
    EXPECT_EQ(Shown(), loaded);
    EXPECT_EQ(exportedBytes(), attachment);
    Trigger(ID_EDIT_REDO);
    // Redo comes first so that Revert starts from the repaired text and has something to take
    // back.
    Trigger(ID_REVERT_TO_LOADED);
    EXPECT_EQ(Shown(), loaded);
    EXPECT_EQ(exportedBytes(), attachment);
}

// Over the text files' limit, a message opens all the same: its reading form and attachments.
TEST_F(MessageTest, AMessageLargerThanATextFileOpensWithItsAttachments) {
    // 3 << 20 is 3,145,728 bytes, the size the reading form is expected to show below.
    std::string photo(3 << 20, '\0');
    // i * 7 alone repeats every 256 bytes; adding i >> 9 shifts the pattern by one every 512, so a
    // block dropped or moved in decoding would be noticed.
    for (std::size_t i = 0; i < photo.size(); ++i)
        photo[i] = char(i * 7 + (i >> 9));
    std::string base64 = QByteArray::fromStdString(photo).toBase64().toStdString();
    std::string lines;
    // substr stops at the end of the string, so the last line may be short: 4,194,304 characters
    // make 55,188 lines of 76 and one of 16.
    for (std::size_t i = 0; i < base64.size(); i += 76)
        lines += base64.substr(i, 76) + "\n";
    const std::string message =
        "From: a@example.jp\nTo: b@example.jp\nSubject: photo\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain; "
        "charset=utf-8\n\n写真です。\n--B\nContent-Type: image/jpeg; name=\"photo.jpg\"\n"
        "Content-Transfer-Encoding: base64\n\n" +
        lines + "--B--\n";
    // Without this the test could pass on a message that fits the ordinary limit.
    ASSERT_GT(message.size(), kMaxTextBytes);
    const std::string path = WriteFile("photo.eml", message);
    ASSERT_TRUE(Start({path}));
    EXPECT_TRUE(m_ui.messages.empty());
    EXPECT_NE(Shown().find("写真です。"), std::string::npos);
    EXPECT_NE(Shown().find("photo.jpg (image/jpeg, 3,145,728 バイト)"), std::string::npos);
    const std::string parts = Path("parts");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(parts)));
    m_ui.attachmentAnswers.push_back(AttachmentsAnswer{{0}, parts});
    Trigger(ID_CONVERT_BASE64_BINARY);
    // Compared inside EXPECT_TRUE so that a failure doesn't print megabytes of binary data.
    EXPECT_TRUE(ReadFile(parts + "/photo.jpg") == photo);

    // A text file of that size is still refused.
    const std::string text = WriteFile("big.txt", std::string(kMaxTextBytes + 1, 'a'));
    EXPECT_FALSE(m_app->OpenDocumentFile(text));
    ASSERT_EQ(m_ui.messages.size(), 1u);
    EXPECT_NE(m_ui.messages[0].find("1048575 バイトを超えています"), std::string::npos);
}

TEST_F(MessageTest, TheDialogListsNamesTypesAndSizesAndAnswersWhatIsTicked) {
    ASSERT_TRUE(Start());
    const std::vector<AttachmentItem> items = {
        {"資料.pdf", "application/pdf", 1234567}, {"", "image/png", 8}};
    // The dialog is never shown here; its widgets are reached by object name, so those names are
    // part of what the test depends on.
    CAttachmentsDlg dialog(items, QStringLiteral("/tmp/parts"));
    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("attachmentList"));
    auto* folder = dialog.findChild<QLineEdit*>(QStringLiteral("attachmentFolder"));
    ASSERT_TRUE(list && folder);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("資料.pdf"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("application/pdf"));
    EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("1,234,567 バイト"));
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("(名前なし)"));
    // All rows start ticked, so accepting the dialog untouched saves everything.
    EXPECT_EQ(dialog.Answer().chosen, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(dialog.Answer().folder, "/tmp/parts");

    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    folder->setText(QStringLiteral("/tmp/其処"));
    // Answer reads the widgets anew at each call, and chosen holds positions in the items given,
    // not among the ticked rows: with row 0 cleared it is {1}, not {0}.
    EXPECT_EQ(dialog.Answer().chosen, (std::vector<std::size_t>{1}));
    EXPECT_EQ(dialog.Answer().folder, "/tmp/其処");
    // Nothing ticked: nothing to save.
    auto* save = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    EXPECT_TRUE(save->isEnabled());
    list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(save->isEnabled());
}

// The dialog is as wide as its rows: a long type never pushes the sizes out of sight.
TEST_F(MessageTest, TheAttachmentsDialogShowsEveryColumnWhole) {
    ASSERT_TRUE(Start());
    const std::vector<AttachmentItem> items = {
        {"四半期の売上と見込み.xlsx",
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", 123456789},
        {"a.png", "image/png", 8}};
    CAttachmentsDlg dialog(items, QStringLiteral("/tmp"));
    // Column and viewport widths mean something only once the window has been laid out, hence the
    // wait for it to be exposed.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("attachmentList"));
    ASSERT_NE(list, nullptr);
    for (int column = 0; column < 3; ++column) {
        SCOPED_TRACE(column);
        // The column must be strictly wider than its text, since the cell needs some room around
        // it.
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            EXPECT_GT(list->columnWidth(column),
                      list->fontMetrics().horizontalAdvance(list->topLevelItem(row)->text(column)));
        // The column's right edge, its start plus its width, must lie within the viewport;
        // otherwise the user would have to scroll sideways to see it.
        EXPECT_LE(list->header()->sectionViewportPosition(column) + list->columnWidth(column),
                  list->viewport()->width());
    }
}

} // namespace
} // namespace kevo::test
