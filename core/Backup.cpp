/*
 * Copies the notes table's three files into the "Backup" folder so that the old backup survives
 * until the new one is complete. CopyFileTo streams one file to disk and flushes it, and WriteAll
 * handles partial writes. BackupNotesFiles first copies every file that NotesBackupFiles lists to
 * a ".new" name. Only after every copy succeeds does it rename each one over its old copy and sync
 * the folder. The caller's step callback runs after each copy and each rename, and any temporaries
 * left after a failure are removed.
 */
#include "core/Backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/NoteTables.h"
#include "platform/File.h"

namespace pinnix::core {

namespace {

// write may accept fewer bytes than asked, so the loop advances past what was written until
// nothing is left. A signal interruption (EINTR) retries, and any other error gives false.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The name without its extension ("notes.dbf" -> "notes").
std::string Stem(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// O_CLOEXEC keeps both descriptors out of child processes. The target is opened with O_TRUNC, so a
// shorter new copy leaves no stale tail from the old one.
bool CopyFileTo(const std::string& source, const std::string& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    // An interrupted read is retried. A real error ends the loop with ok false, and a zero read
    // (end of file) ends it with ok still true.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, buffer.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  // fsync makes sure the bytes are on disk before the caller renames this file over an older copy.
  // The close result is checked too, because a failed close can report a lost write.
  if (ok && ::fsync(out) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  ::close(in);
  // A failed copy never leaves a partial target behind.
  if (!ok) ::unlink(target.c_str());
  return ok;
}

// The source stem comes from NoteTableFileName with its extension removed. The three files, .dbf,
// .dbt and .mdx, then share that stem, while their backup names stay fixed.
std::vector<TBackupFile> NotesBackupFiles(const std::string& programDir) {
  // The table's own files (their names follow the table's name) go to the backup names the
  // program has always used.
  const std::string stem = programDir + Stem(NoteTableFileName(NoteTable::Notes));
  const std::string backup = programDir + "Backup/";
  return {{stem + ".dbf", backup + "Notes.dbf"},
          {stem + ".dbt", backup + "Notes.dbt"},
          {stem + ".mdx", backup + "Notes.mdx"}};
}

bool BackupNotesFiles(const std::string& programDir, const std::function<void()>& step) {
  const std::string folder = programDir + "Backup";
  // An existing folder is accepted. The stat check then rejects a path that exists but is not a
  // directory, for example a plain file named "Backup".
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;

  const std::vector<TBackupFile> files = NotesBackupFiles(programDir);
  std::vector<std::string> written;
  bool ok = true;
  for (const TBackupFile& f : files) {
    const std::string temporary = f.target + ".new";
    // Each copy goes to the target name plus ".new", so the previous backup file is untouched
    // while copying.
    if (!CopyFileTo(f.source, temporary)) {
      ok = false;
      break;
    }
    written.push_back(temporary);
    if (step) step();
  }
  if (ok) {
    // Renames start only after all three copies succeed. The index i lines up written with files,
    // because written has an entry for every file when ok is still true.
    for (size_t i = 0; i < files.size() && ok; ++i) {
      ok = platform::RenameFile(written[i], files[i].target) == 0;
      if (ok && step) step();
    }
    // Syncing the folder makes the renames themselves durable, not just the file contents.
    if (ok) ok = platform::SyncFolderOf(files[0].target) == 0;
  }
  if (!ok) {
    // After a failure, the temporary copies are deleted.
    for (const std::string& t : written) (void)platform::RemoveFile(t);
  }
  return ok;
}

}  // namespace pinnix::core
