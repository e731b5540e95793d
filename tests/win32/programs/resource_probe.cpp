// Reads an executable's resources the way Windows does and prints them as "name<TAB>hex"
// lines (the value's bytes in hexadecimal): the version block's strings and fixed numbers,
// the manifest, and the application icon group with the images it lists.
//
//   resource_probe.exe PROGRAM.exe
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/utf16.h"

namespace {

// The cast to unsigned char keeps a byte of 0x80 or more at two digits; as a negative char it
// would be widened and print as ffffff80. "A" prints as 41, and an empty value leaves nothing
// after the tab.
void print(const std::string& name, const std::string& value) {
    std::printf("%s\t", name.c_str());
    for (const char c : value) std::printf("%02x", static_cast<unsigned char>(c));
    std::printf("\n");
}

#pragma pack(push, 2)
// One image in the group resource, 4 + 4 + 4 + 2 = 14 bytes. Without the packing of 2 the DWORD
// would round the size up to 16, and every entry after the first would be read from the wrong
// offset.
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

// A program without a version block prints no line here at all. The pointers VerQueryValueW hands
// out lie inside block, so block has to live until the last print.
void version_block(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return;

    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        const auto dotted = [](DWORD ms, DWORD ls) {
            char text[64];
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{HIWORD(ms)}, unsigned{LOWORD(ms)},
                          unsigned{HIWORD(ls)}, unsigned{LOWORD(ls)});
            return std::string(text);
        };
        print("FixedFileVersion", dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
        print("FixedProductVersion", dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
    }
    // Only the first language and code page pair is used. 0x0409 and 0x04b0 become "040904b0",
    // which names the string table queried below.
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
        const auto* pair = static_cast<const WORD*>(value);
        char text[16];
        std::snprintf(text, sizeof text, "%04x%04x", unsigned{pair[0]}, unsigned{pair[1]});
        print("Translation", text);
        const std::wstring base = L"\\StringFileInfo\\" + base::utf8_to_wide(text) + L"\\";
        for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                    L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
            if (VerQueryValueW(block.data(), (base + name).c_str(), &value, &length) && length > 0) {
                print(base::wide_to_utf8(name), base::wide_to_utf8(static_cast<const wchar_t*>(value)));
            }
        }
    }
}

// Copies the bytes, because the locked data belongs to the module and is gone after FreeLibrary. A
// missing resource and an empty one both come back as an empty string.
std::string resource_bytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data == nullptr) return {};
    return std::string(static_cast<const char*>(data), SizeofResource(module, found));
}

void resources(const std::wstring& path) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return;
    print("Manifest", resource_bytes(module, MAKEINTRESOURCEW(1), RT_MANIFEST));

    const std::string group = resource_bytes(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    if (group.size() >= sizeof(GroupIconHeader)) {
        GroupIconHeader header;
        std::memcpy(&header, group.data(), sizeof header);
        std::string images;
        for (WORD i = 0; i < header.count; ++i) {
            const std::size_t at = sizeof header + i * sizeof(GroupIconEntry);
            // Stops at the end of the data when the header counts more entries than the resource
            // holds.
            if (at + sizeof(GroupIconEntry) > group.size()) break;
            GroupIconEntry entry;
            std::memcpy(&entry, group.data() + at, sizeof entry);
            // Each listed image must be there and be one Windows can make an icon of.
            const std::string image = resource_bytes(module, MAKEINTRESOURCEW(entry.id), RT_ICON);
            // A byte cannot hold 256, so 0 stands for it: a 0 by 0 entry of 32 bits prints
            // "256x256@32:ok".
            const int side = entry.width == 0 ? 256 : entry.width;
            HICON icon = image.empty() ? nullptr
                                       : CreateIconFromResourceEx(
                                             reinterpret_cast<PBYTE>(const_cast<char*>(image.data())),
                                             static_cast<DWORD>(image.size()), TRUE, 0x00030000, side, side, 0);
            char text[48];
            std::snprintf(text, sizeof text, "%s%dx%d@%d:%s", images.empty() ? "" : " ", side,
                          entry.height == 0 ? 256 : entry.height, entry.bit_count, icon ? "ok" : "bad");
            images += text;
            if (icon) DestroyIcon(icon);
        }
        print("IconGroup", images);
    }
    FreeLibrary(module);
}

}  // namespace

// Ends with 2 on a wrong argument count and otherwise with 0, even when nothing could be read, so
// a caller has to judge by the lines printed.
int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: resource_probe PROGRAM.exe\n");
        return 2;
    }
    version_block(argv[1]);
    resources(argv[1]);
    return 0;
}
