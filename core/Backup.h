// Backup: the copy of the notes table files into the "Backup" folder at shutdown. A new backup
// never destroys the previous one before it is complete: each file is copied to a temporary
// name, flushed, and only then renamed over the old copy.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pinnix::core {

// Copies every byte of source into target (created or truncated) and flushes it to disk. False
// on any failure; a partial target is removed.
bool CopyFileTo(const std::string& source, const std::string& target);

// The notes table's files in the program folder (with its trailing '/') and their names in the
// backup folder, in copy order.
struct TBackupFile {
  std::string source;
  std::string target;
};
std::vector<TBackupFile> NotesBackupFiles(const std::string& programDir);

// Backs up the notes table files into programDir + "Backup/": every file first to a temporary
// name beside its target, then, once all are complete, each renamed over its old copy. step is
// called after each copy and each rename (six steps: the progress bar); the old copies stay whole
// until the renames.
// False when a step failed (temporary files are removed; the previous backup is untouched).
bool BackupNotesFiles(const std::string& programDir, const std::function<void()>& step);

}  // namespace pinnix::core
