#pragma once

#include <QString>

#include <cstdint>

namespace braxel {

// An exclusive operating-system lock on a file (flock; LockFileEx on Windows).
// The system drops it when the process ends, however it ends: a lock that can be
// taken belongs to nobody alive.
class FileLock {
public:
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the file when missing and takes the lock without waiting. False when
    // another process holds it, or the file cannot be made (`error` says which).
    bool tryLock(const QString& path, QString* error = nullptr);
    bool locked() const;
    // Drops the lock; with `remove`, deletes the file first (while still holding it).
    void release(bool remove = false);

private:
    QString m_path;
    // The descriptor (Linux) or handle (Windows) that holds the lock; -1: none.
    std::intptr_t m_lock = -1;
};

// A file made in a folder shared by a group (setgid, as the station folder is)
// gets the group's write permission too, whatever the umask: the next operator
// of the station writes the same record and takes the same locks.
// Never through a link, and only a file of this user's.
void shareWithFolderGroup(const QString& file);

} // namespace braxel
