#include "desktop/win32/autostart_registry.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "desktop/win32/wide.h"

namespace ormel::desktop::win32 {

namespace {

// The access rights each step asks for: read and write to make the Run value, write only to
// set the approval and to delete.
constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;  // 0x2001F
constexpr REGSAM kWrite = KEY_WRITE;                 // 0x20006
static_assert(kReadWrite == 0x2001F && kWrite == 0x20006);

// What the Explorer's switch reads as "approved": 0x02 and eleven zero bytes.
constexpr std::array<BYTE, 12> kApprovedValue{0x02};

class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    HKEY* out() { return &key_; }
    [[nodiscard]] HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

HKEY root_of(AutostartLocation where) {
    return where == AutostartLocation::MachineWide ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

shell::Unexpected<shell::Error> fail_status(LSTATUS status) {
    return shell::unexpected(status_error(static_cast<DWORD>(status)));
}

// A value's type and bytes; nullopt when the value does not exist.
struct Value {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};
shell::Result<std::optional<Value>> query(HKEY key, const std::wstring& name) {
    Value value;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size);
    // The value may grow between the two calls: ask again with the size then reported.
    for (int attempt = 0; status == ERROR_SUCCESS && attempt < 8; ++attempt) {
        value.bytes.resize(size);
        status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.bytes.data(), &size);
        if (status == ERROR_SUCCESS) {
            value.bytes.resize(size);
            return std::optional<Value>(std::move(value));
        }
        if (status == ERROR_MORE_DATA) status = ERROR_SUCCESS;
    }
    if (status == ERROR_FILE_NOT_FOUND) return std::optional<Value>();
    return fail_status(status);
}

// Whether string data is UTF-16: an even length and no unpaired surrogate.
bool is_utf16(const std::vector<BYTE>& bytes) {
    if (bytes.size() % 2 != 0) return false;
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t i) { return static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    for (std::size_t i = 0; i < units; ++i) {
        const wchar_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= units || unit(i + 1) < 0xDC00 || unit(i + 1) > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string run_command_line(const AutostartEntry& entry) {
    std::string line = "\"" + entry.executable + "\"";
    for (const std::string& argument : entry.arguments) line += " " + argument;
    return line;
}

shell::Result<StoredEntry> RegistryAutostartStore::read(AutostartLocation where, const AutostartEntry& entry) {
    Key key;
    const LSTATUS opened = RegOpenKeyExW(root_of(where), kRunKey, 0, KEY_READ, key.out());
    if (opened == ERROR_FILE_NOT_FOUND) return StoredEntry{};
    if (opened != ERROR_SUCCESS) return fail_status(opened);
    auto value = TRY(query(key.get(), widen(entry.name)));
    if (!value) return StoredEntry{};
    if (value->type != REG_SZ && value->type != REG_EXPAND_SZ)
        return StoredEntry{StoredEntry::State::Malformed,
                           "the start-at-login value is not a string (type " + std::to_string(value->type) + ")"};
    if (!is_utf16(value->bytes))
        return StoredEntry{StoredEntry::State::Malformed, "the start-at-login value is not UTF-16 text"};
    return StoredEntry{StoredEntry::State::Enabled, {}};
}

shell::Result<bool> RegistryAutostartStore::approved(AutostartLocation where, const AutostartEntry& entry) {
    Key key;
    const LSTATUS opened = RegOpenKeyExW(root_of(where), kApprovedKey, 0, KEY_READ, key.out());
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) return fail_status(opened);
    auto value = TRY(query(key.get(), widen(entry.name)));
    if (!value || value->bytes.size() < 8) return true;
    return std::all_of(value->bytes.end() - 8, value->bytes.end(), [](BYTE b) { return b == 0; });
}

shell::Result<void> RegistryAutostartStore::write(AutostartLocation where, const AutostartEntry& entry) {
    const std::wstring name = widen(entry.name);
    {
        Key run;
        const LSTATUS created = RegCreateKeyExW(root_of(where), kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                kReadWrite, nullptr, run.out(), nullptr);
        if (created != ERROR_SUCCESS) return fail_status(created);
        const std::wstring line = widen(run_command_line(entry));
        const LSTATUS set =
            RegSetValueExW(run.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                           static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)));
        if (set != ERROR_SUCCESS) return fail_status(set);
    }
    // Where the Explorer keeps no approvals there is nothing to switch back on.
    Key approved;
    const LSTATUS opened = RegOpenKeyExW(root_of(where), kApprovedKey, 0, kWrite, approved.out());
    if (opened == ERROR_FILE_NOT_FOUND) return {};
    if (opened != ERROR_SUCCESS) return fail_status(opened);
    const LSTATUS set = RegSetValueExW(approved.get(), name.c_str(), 0, REG_BINARY, kApprovedValue.data(),
                                       static_cast<DWORD>(kApprovedValue.size()));
    if (set != ERROR_SUCCESS) return fail_status(set);
    return {};
}

shell::Result<void> RegistryAutostartStore::remove(AutostartLocation where, const AutostartEntry& entry) {
    Key run;
    const LSTATUS opened = RegOpenKeyExW(root_of(where), kRunKey, 0, kWrite, run.out());
    if (opened == ERROR_FILE_NOT_FOUND) return {};
    if (opened != ERROR_SUCCESS) return fail_status(opened);
    const LSTATUS deleted = RegDeleteValueW(run.get(), widen(entry.name).c_str());
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) return fail_status(deleted);
    return {};
}

shell::Result<std::string> running_executable() {
    // Paths may be longer than MAX_PATH; grow until the whole one fits.
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return shell::fail("cannot find the program's executable", status_error(GetLastError()));
        if (length < path.size()) {
            path.resize(length);
            return narrow(path);
        }
        path.resize(path.size() * 2);
    }
    return shell::fail("cannot find the program's executable: its path is too long");
}

}  // namespace ormel::desktop::win32
