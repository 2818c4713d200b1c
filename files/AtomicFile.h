#pragma once
// Writes a file so that a failure never harms the file it replaces: the bytes go to a new file in
// the same folder (unnamed where the file system allows, else created exclusively under a random
// name; readable only by the owner), which is flushed to disk and renamed over the target only
// when everything was written. The target's permissions are kept; a symbolic link stays a link and
// the file it points to is replaced. Targets that are not regular files (folders, devices, FIFOs)
// are refused, since renaming over them would replace the node.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kevo {

class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string path);
    ~AtomicFileWriter(); // removes the temporary file unless committed
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool Open();
    bool Write(std::string_view bytes);
    bool Commit();
    void Abort();

    // "<path>: <cause>" of the first failure.
    const std::string& Error() const { return m_error; }
    int ErrorNumber() const { return m_errno; }
    const std::string& Path() const { return m_path; }
    // The name of the temporary file while it has one, else empty.
    const std::string& TempPath() const { return m_tempPath; }

    // Test seam: called before each write with the bytes written so far; a non-zero errno value
    // makes that write fail with it. While set, writes go in pieces of at most 4096 bytes so that
    // a fault can fall part way through one Write().
    static std::function<int(std::size_t written)> s_writeFault;
    // Test seam: gives the random part of the temporary name for each attempt (0, 1, ...), so a
    // test can plant something at the name the writer will try first.
    static std::function<std::string(int attempt)> s_tempSuffix;
    // Test seam: skip the unnamed temporary file and use the named one, as on file systems
    // without O_TMPFILE.
    static bool s_namedTempOnly;

private:
    bool Fail(int err, const char* cause = nullptr);
    bool LinkUnnamed();
    void RemoveTemp();

    std::string m_path;
    std::string m_target;   // m_path with a symbolic link resolved
    std::string m_dir;      // m_target's folder
    std::string m_stem;     // temporary names start with this
    std::string m_tempPath; // empty while the temporary file has no name
    std::string m_error;
    int m_errno = 0;
    int m_fd = -1;
    std::size_t m_written = 0;
    unsigned m_mode = 0;
    bool m_committed = false;
};

// One-call form. On failure `error` is "<path>: <cause>" and the target is as it was.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error);

} // namespace kevo
