// A tiny stand-in for the editor, so that the fault tests can kill a save or an export at any
// moment, or watch an open that must not hang: the document with an in-memory view, its dialogs
// answered from the command line, and every message it shows written to stderr.
//
//   kevo_fault_driver save TARGET SOURCE     the text in SOURCE saved as TARGET
//   kevo_fault_driver save-slowly TARGET SOURCE   the same, an in-place write taking its time
//   kevo_fault_driver export TARGET SOURCE   the base64 text in SOURCE exported to TARGET
//   kevo_fault_driver open PATH              PATH opened; its text written to stdout
// Exit status 0 when the operation succeeded, 1 when the document reported a failure. Saves that
// earlier runs left interrupted are reported first, as the editor does when it starts.

#include "AtomicFile.h"
#include "KEVODoc.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <chrono>
#include <thread>

namespace {

class CDriverView : public kevo::CEditViewBase {
public:
    std::string GetWindowText() const override { return m_text; }
    void SetWindowText(std::string_view text) override { m_text = text; }
    void SerializeRaw(kevo::CArchive& ar) override { m_text = ar.bytes; }
    std::string m_text;
};

class CDriverUi : public kevo::CUiServices {
public:
    void MessageBox(const std::string& text) override {
        std::cerr << text << '\n';
        m_failed = true;
    }
    void ErrorBox(const std::string& text, const std::string& detail) override {
        std::cerr << text << '\n' << detail << '\n';
        m_failed = true;
    }
    std::optional<std::string> FileDialog(const kevo::FileDialogRequest&) override {
        return m_answer;
    }
    kevo::SaveChangesAnswer AskSaveChanges(const std::string&) override {
        return kevo::SaveChangesAnswer::No;
    }
    std::optional<std::string> m_answer;
    bool m_failed = false;
};

bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return static_cast<bool>(in) || in.eof();
}

} // namespace

int main(int argc, char** argv) {
    // An open that hangs must end the test, not stall it.
    alarm(20);
    if (argc < 3) {
        std::cerr << "usage: kevo_fault_driver save|export TARGET SOURCE | open PATH\n";
        return 2;
    }
    for (const kevo::InterruptedSave& save : kevo::FindInterruptedSaves())
        std::cerr << kevo::DescribeInterruptedSave(save) << '\n';
    std::string verb = argv[1];
    if (verb == "save-slowly") {
        // Long enough in the middle of an in-place write for a kill to land there often.
        kevo::AtomicFileWriter::s_inPlaceStep = [](std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return 0;
        };
        verb = "save";
    }
    kevo::CKEVODoc doc;
    CDriverView view;
    CDriverUi ui;
    doc.SetView(&view);
    doc.SetUiServices(&ui);

    if (verb == "open") {
        const bool ok = doc.OnOpenDocument(argv[2]);
        std::cout << view.m_text;
        return ok && !ui.m_failed ? 0 : 1;
    }
    std::string source;
    if (argc < 4 || !ReadFile(argv[3], source)) {
        std::cerr << "cannot read the source\n";
        return 2;
    }
    view.m_text = source;
    if (verb == "save")
        return doc.OnSaveDocument(argv[2]) && !ui.m_failed ? 0 : 1;
    if (verb == "export") {
        ui.m_answer = argv[2];
        doc.OnConvertBase64Binary();
        return ui.m_failed ? 1 : 0;
    }
    return 2;
}
