#pragma once
// How every file KEVO writes is saved (the document and its export, kevo-repair's output files,
// the profile): one policy, so that a save never costs the user what they had.
//
// 1. The whole new content goes first into a temporary file of ours: beside the target when we may
//    write that folder, else in our state folder (StateFolder()). It is unnamed where the file
//    system allows, else created exclusively under a random name; readable only by the owner.
//    Nothing of the target is touched while it is written, so a failure or a kill up to here
//    leaves the target as it was.
// 2. When renaming it over the target keeps everything the target had, that is what happens: the
//    target is missing, or it is a regular file with one link, the new file can be given its owner,
//    group, mode and every extended attribute (ACLs included), and it sits in the target's folder.
//    The data is flushed to disk before the rename.
// 3. Otherwise (a second hard link, someone else's file we may write, a folder we may not write,
//    attributes we cannot copy) the target is written in place: the temporary file is kept under a
//    name as the backup, a record in the state folder says which target it belongs to, and only
//    then is the target overwritten, truncated to the new length and flushed; the backup and the
//    record go last. The target keeps its inode, and with it every name, owner, mode and attribute.
//    A crash at any moment leaves either the old content in the target or the complete new content
//    in the backup; FindInterruptedSaves() tells the next run where. If the in-place write fails
//    part way, the error says where the backup is and it is kept.
//
// A symbolic link is kept and the file it points to is written, as a save through the link would
// write it; only a dangling link is itself replaced (a writer told not to follow links refuses
// both). Targets that are not regular files (folders, devices, FIFOs) are refused, and so is a file
// we may not write, although a rename would get past its permissions.
//
// Open() opens the target's folder once and examines the target in it; everything after goes
// through that descriptor, and Commit() writes nothing unless the name still holds the very file
// examined (device and inode). So another user who swaps a folder for a link, or the file for a
// link to another, while a save runs, gets the save refused, never redirected; and a file that was
// moved or deleted meanwhile (a Maildir message read by a mail program) is not made anew.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace kevo {

// The process umask, read without changing it where the kernel tells it.
mode_t ProcessUmask();

class AtomicFileWriter {
public:
    enum class Method { None, Rename, InPlace };

    explicit AtomicFileWriter(std::string path);
    ~AtomicFileWriter(); // removes the temporary file unless committed
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Refuse a symbolic link at the name instead of writing the file it points to.
    void SetFollowLinks(bool follow) { m_followLinks = follow; }
    // Refuse the save when the target's size or times differ at Commit() from what Open() found:
    // whatever was added to the file meanwhile (mail delivered) would be lost under the result.
    void SetRequireUnchanged(bool require) { m_requireUnchanged = require; }
    // Skip the flushes to disk when the save replaces nothing: a kill still leaves nothing under
    // the name, only a power cut could. Batch runs write thousands of such files. A file that is
    // replaced is always flushed first.
    void SetDurable(bool durable) { m_durable = durable; }
    // The process umask, for a caller that writes many files and read it once (ProcessUmask());
    // else Open() reads it for each file.
    void SetUmask(mode_t mask) { m_umask = static_cast<int>(mask); }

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
    // How Commit put the content in place (None before it succeeded).
    Method CommittedBy() const { return m_method; }
    // Where the complete new content is after an in-place write that failed part way, else empty.
    const std::string& BackupPath() const { return m_backupPath; }
    // The file Open() found at the name, or null when there was none: a caller that read the
    // file first compares it with what it read.
    const struct stat* Examined() const { return m_targetExists ? &m_targetStat : nullptr; }
    // Whether Commit() refused because the target was changed, replaced, moved or removed
    // meanwhile; it is then as the other hand left it.
    bool ChangedMeanwhile() const { return m_changedMeanwhile; }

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
    // Test seam: called before each piece of an in-place write with the bytes of the target
    // written so far; while set, the pieces are at most 4096 bytes. A non-zero errno value fails
    // that piece, so a test can stop the writer (or kill it) with the target half written.
    static std::function<int(std::size_t copied)> s_inPlaceStep;
    // Test seam: called as Commit() begins, after the target was examined and before anything of
    // it is touched, with the path given; a test swaps what the name leads to there.
    static std::function<void(const std::string& path)> s_beforeCommit;

private:
    bool Fail(int err, const char* cause = nullptr);
    bool FailWith(int err, const std::string& message);
    bool OpenFolder(const std::string& path);
    bool OpenTemp(int dirFd, const std::string& dir, const std::string& stem);
    bool LinkUnnamed(const std::string& stem, std::string& name);
    bool StillTheTarget();
    bool KeepsEverythingByRename();
    bool CommitByRename();
    bool CommitInPlace();
    bool CopyIntoTarget(int targetFd, std::size_t size);
    void RemoveTemp();
    void CloseFolders();

    std::string m_path;
    std::string m_target;     // absolute: m_dir + "/" + m_name
    std::string m_dir;        // the target's folder, absolute, links resolved
    std::string m_name;       // m_target's last component
    std::string m_stem;       // temporary names (in m_tempDir) start with this
    std::string m_tempDir;    // where the temporary file is: m_dir or the state folder
    std::string m_tempName;   // its name in m_tempDir; empty while it has none
    std::string m_tempPath;   // m_tempDir + "/" + m_tempName, or empty
    std::string m_backupPath; // kept after a failed in-place write
    std::string m_error;
    int m_errno = 0;
    int m_fd = -1;
    int m_dirFd = -1;     // m_dir, opened once by Open()
    int m_tempDirFd = -1; // m_tempDir: m_dirFd itself or the state folder
    bool m_followLinks = true;
    int m_umask = -1; // -1: read at Open()
    bool m_durable = true;
    bool m_requireUnchanged = false;
    bool m_changedMeanwhile = false;
    bool m_replaceLink = false; // a dangling link at the name, replaced by the new file
    std::size_t m_written = 0;
    unsigned m_mode = 0;
    bool m_targetExists = false;
    struct stat m_targetStat {};
    Method m_method = Method::None;
    bool m_committed = false;
};

// One-call form. On failure `error` is "<path>: <cause>" and the target is as it was (or, after an
// in-place write that failed part way, the error names the backup holding the new content).
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error);

// Our state folder: $XDG_STATE_HOME/kevo, or ~/.local/state/kevo when that is unset or not
// absolute. Created (owner only) by a writer that needs it.
std::string StateFolder();

// A save that was killed while it wrote its target in place: `target` may hold only part of the
// new content, which is complete in `backup`.
struct InterruptedSave {
    std::string target;
    std::string backup;
};
// The interrupted saves recorded in the state folder. Records whose backup is gone, or whose
// target holds the backup's content after all, are removed on the way; those of a save still
// running are left alone.
std::vector<InterruptedSave> FindInterruptedSaves();
// "<target>: a save was interrupted while writing this file; its complete new content is in
// <backup>"
std::string DescribeInterruptedSave(const InterruptedSave& save);

} // namespace kevo
