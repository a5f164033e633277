/*
 * Answers access questions on Windows by trying: the attributes tell whether a path exists and is
 * a folder, then a handle is opened to learn whether it may be read, or a short-lived file is made
 * to learn whether a folder takes new ones. Refusals are worded from GetLastError() through
 * systemWords.
 */
#include "common/Access.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

namespace braxel {

QString systemWords(unsigned long error) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER Windows allocates the text and stores its address in
    // `text`, hence the cast here and the LocalFree below. Inserts are ignored because no
    // arguments are passed for them.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString words = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(error);
    LocalFree(text);
    if (words.endsWith(u'.')) words.chop(1);
    return words;
}

namespace {
std::wstring native(const QString& path) { return QDir::toNativeSeparators(path).toStdWString(); }
} // namespace

Access systemAccess(const QString& path, bool folder, QString* why) {
    const DWORD attributes = GetFileAttributesW(native(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME) return Access::Missing;
        if (why) *why = systemWords(e);
        return Access::Denied;
    }
    if (folder && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Access::NotAFolder;
    // Rights are known only by asking: a folder is listed, a file opened.
    HANDLE h = CreateFileW(native(path).c_str(), folder ? FILE_LIST_DIRECTORY : GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (why) *why = systemWords(GetLastError());
        return Access::Denied;
    }
    CloseHandle(h);
    return Access::Readable;
}

QString folderNotWritable(const QString& folder) {
    // Windows' rights say whether a file may be made only by making one.
    const QString probe = folder + QStringLiteral("/.braxel-write-%1").arg(GetCurrentProcessId());
    HANDLE h = CreateFileW(native(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        // CREATE_NEW refuses a name that is already taken; that is not counted as a lack of
        // rights.
        return e == ERROR_FILE_EXISTS ? QString() : systemWords(e);
    }
    // Closing the handle also deletes the probe, through FILE_FLAG_DELETE_ON_CLOSE.
    CloseHandle(h);
    return {};
}

} // namespace braxel
