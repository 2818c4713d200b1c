#pragma once
// The parts of a save that AtomicFile.cpp shares with the records of interrupted saves and with
// attribute copying; not for use outside files/.

#include "AtomicFile.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kevo {

// 12 random letters and digits, for names no one can guess in advance.
std::string RandomSuffix();

// Writes all of `bytes` at `offset`.
bool WriteWhole(int fd, std::string_view bytes, off_t offset);

// Flushes a folder's entries to disk; failures are ignored (only durability is at stake).
void SyncFolder(const std::string& dir);

// Makes the state folder (StateFolder()), owner only; false with errno set when it cannot be
// made or is not ours. `dir` is set either way.
bool MakeStateFolder(std::string& dir);

// Records in the state folder that `backup` holds the complete new content of `target`, and
// returns the record's descriptor, locked while the save lives. -1 with `err` set when the state
// folder cannot be made or the record written; `record` names the record in the second case and
// is empty in the first.
int CreateRecord(const std::string& target, const std::string& backup, std::string& state,
                 std::string& record, int& err);

// Goes through the records (see FindInterruptedSaves); `superseded` names a target just saved
// completely, whose records and backups go.
std::vector<InterruptedSave> ScanRecords(const std::string* superseded);

// Gives the file open as `fd` exactly the extended attributes of the file open as `targetFd`
// (access ACLs among them); false when any cannot be copied or an inherited one removed.
bool CopyAttributes(int targetFd, int fd);

} // namespace kevo
