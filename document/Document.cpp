#include "Document.h"

#include "AtomicFile.h"
#include "CommandIds.h"
#include "FileTexts.h"
#include "Strings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kevo {

namespace {

// Why a file-system entry that is not a regular file cannot be edited.
const char* NotAFileCause(mode_t mode) {
    if (S_ISDIR(mode))
        return res::kIsFolder.data();
    if (S_ISFIFO(mode))
        return res::kIsFifo.data();
    if (S_ISSOCK(mode))
        return res::kIsSocket.data();
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return res::kIsDevice.data();
    return res::kIsNotRegular.data();
}

// Why `path` cannot be saved to, or null when it can be tried.
const char* NotAPlaceForFiles(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return NotAFileCause(st.st_mode);
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::absolute(path, ec).parent_path();
    if (ec)
        return nullptr;
    std::filesystem::path real = std::filesystem::weakly_canonical(parent, ec);
    if (ec)
        real = parent.lexically_normal();
    const std::string dir = real.string();
    for (const char* pseudo : {"/proc", "/sys"}) {
        const std::size_t n = std::strlen(pseudo);
        if (dir.compare(0, n, pseudo) == 0 && (dir.size() == n || dir[n] == '/'))
            return res::kIsSystemFolder.data();
    }
    return nullptr;
}

class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser() { ::close(m_fd); }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int m_fd;
};

} // namespace

bool CDocument::IsModified() const {
    return m_bModified;
}

void CDocument::SetModifiedFlag(bool modified) {
    const bool changed = m_bModified != modified;
    m_bModified = modified;
    if (changed && onModifiedChanged)
        onModifiedChanged();
}

void CDocument::SetPathName(const std::string& path, bool addToMru) {
    // The recent-file list and later saves need the full path, whatever the caller was given.
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    m_strPathName = ec ? path : full.lexically_normal().string();
    std::string name = std::filesystem::path(m_strPathName).filename().string();
    m_strTitle = name.empty() ? m_strPathName : name;
    if (onTitleChanged)
        onTitleChanged();
    if (addToMru && onAddToRecentFiles)
        onAddToRecentFiles(m_strPathName);
}

void CDocument::SetTitle(const std::string& title) {
    m_strTitle = title;
    if (onTitleChanged)
        onTitleChanged();
}

bool CDocument::OnNewDocument() {
    m_strPathName.clear();
    SetModifiedFlag(false);
    SetTitle(std::string(res::kUntitled));
    return true;
}

bool CDocument::OnOpenDocument(const std::string& path) {
    // O_NONBLOCK: opening a FIFO without a writer must not wait; the entry is refused right after.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        struct stat st {};
        // A socket cannot be opened at all (ENXIO); say what it is rather than what open said.
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            ReportFileError(path, NotAFileCause(st.st_mode));
        else
            ReportFileError(path, std::strerror(err));
        return false;
    }
    FdCloser closer(fd);

    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ReportFileError(path, std::strerror(errno));
        return false;
    }
    // A folder, a pipe or a device has no end to read to; refuse before reading anything, so the
    // document stays as it was.
    if (!S_ISREG(st.st_mode)) {
        ReportFileError(path, NotAFileCause(st.st_mode));
        return false;
    }

    // Back to blocking reads, so a regular file is read like any other and EAGAIN never spins.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    // From here a failure has begun to replace the document: it ends as an empty untitled one.
    SetModifiedFlag(true);
    // A text file opens up to the view's capacity; a file whose start says it may be longer (a
    // saved message, shown as it reads) up to kMaxLargeBytes.
    std::size_t limit = kMaxTextBytes;
    auto tooLarge = [&] {
        std::string detail(res::kMoreThanBytes);
        detail.replace(detail.find("%1"), 2, std::to_string(limit));
        m_pUi->ErrorBox(std::string(res::kFileTooLarge), path + ": " + detail);
        ResetAfterFailedLoad();
        return false;
    };
    if (static_cast<unsigned long long>(st.st_size) > kMaxLargeBytes) {
        limit = kMaxLargeBytes;
        return tooLarge();
    }

    m_loadedBytes.clear();
    m_loadedBytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kMaxTextBytes) + 1);
    bool headChecked = false;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            m_pUi->ErrorBox(std::string(res::kCannotRead), path + ": " + std::strerror(err));
            ResetAfterFailedLoad();
            return false;
        }
        if (n == 0)
            break;
        m_loadedBytes.append(buffer, static_cast<std::size_t>(n));
        // Decided once, on a head long enough for any header block; the file may have grown
        // since fstat.
        if (!headChecked && (m_loadedBytes.size() >= kLargeHead ||
                             m_loadedBytes.size() > kMaxTextBytes)) {
            headChecked = true;
            if (MayBeLarge(m_loadedBytes))
                limit = kMaxLargeBytes;
        }
        if (m_loadedBytes.size() > limit)
            return tooLarge();
    }

    if (!m_loadedBytes.empty()) {
        CArchive ar{m_loadedBytes, path};
        Serialize(ar);
    }
    SetModifiedFlag(false);
    SetPathName(path);
    return true;
}

bool CDocument::OnSaveDocument(const std::string& path) {
    if (!WriteFileReplacing(path, m_pView->GetWindowText()))
        return false;
    SetModifiedFlag(false);
    return true;
}

void CDocument::Serialize(CArchive& ar) {
    m_pView->SerializeRaw(ar);
}

void CDocument::OnFileSave() {
    DoFileSave();
}

void CDocument::OnFileSaveAs() {
    DoSave(std::string());
}

bool CDocument::DoFileSave() {
    // A file that cannot be written any more is saved elsewhere, as the user would choose.
    if (m_strPathName.empty() || !SavesInPlace() ||
        (::access(m_strPathName.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS)))
        return DoSave(std::string());
    return DoSave(m_strPathName);
}

bool CDocument::DoSave(const std::string& path, bool replace) {
    std::string newName = path;
    if (newName.empty()) {
        FileDialogRequest request;
        request.open = false;
        request.initialName = m_strPathName.empty() ? m_strTitle : m_strPathName;
        if (!SavesInPlace()) {
            // What is shown is not the file's content: a text file beside it is proposed, not
            // the file itself.
            std::string& name = request.initialName;
            const std::size_t slash = name.rfind('/'), dot = name.rfind('.');
            if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                name.erase(dot);
            name += ".txt";
        }
        request.defaultExt.clear();
        request.filterDescription = std::string(res::kAllFilesDescription);
        request.filterPattern = std::string(res::kAllFilesPattern);
        request.overwritePrompt = true;
        request.chooseEncoding = true;
        request.encoding = m_pView ? m_pView->GetEncoding() : TextEncoding::ShiftJis;
        std::optional<std::string> chosen = m_pUi->SaveAsDialog(request);
        if (!chosen || chosen->empty())
            return false;
        newName = *chosen;
        m_saveAsEncoding = request.encoding;
    }
    // A pipe or a device would block the writer or take the bytes away, and /proc and /sys hold
    // no files: refused before anything is written.
    if (const char* cause = NotAPlaceForFiles(newName)) {
        m_saveAsEncoding.reset();
        m_pUi->ErrorBox(std::string(res::kOpenError), newName + ": " + cause);
        return false;
    }
    // A failed save leaves the earlier file untouched, so there is nothing to clean up here.
    if (!OnSaveDocument(newName))
        return false;
    if (replace)
        SetPathName(newName);
    return true;
}

bool CDocument::SaveModified() {
    if (!IsModified())
        return true;
    switch (m_pUi->AskSaveChanges(m_strTitle)) {
    case SaveChangesAnswer::Cancel:
        return false;
    case SaveChangesAnswer::Yes:
        return DoFileSave();
    case SaveChangesAnswer::No:
        return true;
    }
    return false;
}

void CDocument::ResetAfterFailedLoad() {
    m_loadedBytes.clear();
    m_loadedBytes.shrink_to_fit();
    SetTitle(std::string(res::kUntitled));
    OnNewDocument();
}

void CDocument::ReportFileError(const std::string& path, const std::string& cause) {
    m_pUi->ErrorBox(std::string(res::kCannotOpen), path + ": " + cause);
}

bool CDocument::WriteFileReplacing(const std::string& path, std::string_view bytes) {
    AtomicFileWriter writer(path);
    if (!writer.Open()) {
        m_pUi->ErrorBox(std::string(res::kOpenError), writer.Error());
        return false;
    }
    if (!writer.Write(bytes) || !writer.Commit()) {
        m_pUi->ErrorBox(std::string(res::kCannotWrite), writer.Error());
        return false;
    }
    return true;
}

} // namespace kevo
