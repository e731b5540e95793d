/*
 * Keeps one small text file in a folder under the user's roaming application data. The constructor
 * resolves that folder once, and an empty folder_ then makes loading yield nothing and saving
 * fail. Saving creates the folder when needed, writes and flushes a temporary file, closes it and
 * moves it over the target. Loading reads through a single open handle, after checking on that
 * handle what was opened and how large it is.
 */
#include "desktop/win32/text_store_roaming.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "base/text.h"
#include "desktop/win32/wide.h"

namespace ormel::desktop::win32 {

namespace {

constexpr std::wstring_view kTemporarySuffix = L".tmp";

// Closes the file on every return path. CreateFileW reports failure as INVALID_HANDLE_VALUE, not
// null, so that is the empty state; copying is deleted because two owners would close one handle
// twice.
struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE h) : value(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
    [[nodiscard]] bool valid() const { return value != INVALID_HANDLE_VALUE; }
};

shell::Unexpected<shell::Error> fail_last(const std::string& what) {
    return shell::fail(what, status_error(GetLastError()));
}

// Makes `folder` and every missing parent.
bool make_folders(const std::wstring& folder) {
    if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
    // Only a missing parent is worth recursing for. With just C:\A present, C:\A\B\C fails here,
    // the call for C:\A\B succeeds, and the last line then creates C.
    if (GetLastError() != ERROR_PATH_NOT_FOUND) return false;
    const auto slash = folder.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash == 0) return false;
    if (!make_folders(folder.substr(0, slash))) return false;
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Writes `text` as the whole new file at `path`, on disk before it returns: 0, or the error.
DWORD write_file(const std::wstring& path, std::string_view text) {
    // Share mode 0 keeps others out while writing. It also means the handle must be closed, as it
    // is on return, before save() can move the file.
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return GetLastError();
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD wrote = 0;
        if (!WriteFile(file.value, text.data() + done, static_cast<DWORD>(text.size() - done), &wrote, nullptr))
            return GetLastError();
        // A successful write of no bytes would otherwise repeat this loop forever.
        if (wrote == 0) return ERROR_WRITE_FAULT;
        done += wrote;
    }
    // The data must reach the disk before the move, or a crash could leave the new name on
    // incomplete contents.
    if (!FlushFileBuffers(file.value)) return GetLastError();
    return 0;
}

}  // namespace

shell::Result<std::wstring> roaming_folder(std::string_view identifier) {
    // Also rules out "\": the identifier names one folder and nothing else.
    if (!base::is_safe_file_name(identifier) || identifier.find('\\') != std::string_view::npos ||
        identifier.find(':') != std::string_view::npos)
        return shell::fail("unusable application identifier");
    wchar_t* roaming = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming);
    if (FAILED(result) || roaming == nullptr) {
        CoTaskMemFree(roaming);
        return shell::fail("no roaming application-data folder");
    }
    std::wstring folder(roaming);
    CoTaskMemFree(roaming);
    if (folder.empty()) return shell::fail("no roaming application-data folder");
    if (folder.back() != L'\\') folder += L'\\';
    return folder + widen(identifier);
}

RoamingTextStore::RoamingTextStore(std::string_view identifier, StoredFile file)
    : folder_(roaming_folder(identifier).value_or(std::wstring())), file_(file) {}

// Callers check folder_ first; with an empty one this would name a file in the current drive's
// root.
std::wstring RoamingTextStore::path() const { return folder_ + L'\\' + widen(file_.name); }

std::string RoamingTextStore::location() const {
    if (folder_.empty()) return {};
    return narrow(path());
}

std::optional<std::string> RoamingTextStore::load() {
    if (folder_.empty()) return std::nullopt;
    // Opens a link itself rather than its target, so the attribute check below can see it.
    Handle file(CreateFileW(path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return std::nullopt;
    // Only this program writes the file, always as a plain file: a link or anything else in
    // its place is not ours and is ignored like a damaged file.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.value, &info)) return std::nullopt;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
    const unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // Checked before allocating, so an oversized file costs no memory.
    if (size > file_.max_bytes) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD got = 0;
        if (!ReadFile(file.value, text.data() + done, static_cast<DWORD>(text.size() - done), &got, nullptr))
            return std::nullopt;
        // The file ended earlier than its reported size; the resize below drops the unread zero
        // bytes.
        if (got == 0) break;
        done += got;
    }
    text.resize(done);
    return text;
}

shell::Result<void> RoamingTextStore::save(std::string_view text) {
    if (folder_.empty()) return shell::fail("no configuration folder");
    if (!make_folders(folder_)) return fail_last("cannot create " + narrow(folder_));
    const std::wstring target = path();
    // Only one instance saves, so a temporary file left by a killed save is simply replaced.
    const std::wstring temporary = target + std::wstring(kTemporarySuffix);
    // The target is still untouched here, so a failed write loses only the temporary file.
    if (const DWORD error = write_file(temporary, text); error != 0) {
        DeleteFileW(temporary.c_str());
        return shell::fail("cannot save " + location(), status_error(error));
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Read before DeleteFileW, which may overwrite the thread's last error.
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        return shell::fail("cannot save " + location(), status_error(error));
    }
    return {};
}

}  // namespace ormel::desktop::win32
