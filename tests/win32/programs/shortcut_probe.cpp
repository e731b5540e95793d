// Reads a shortcut (.lnk) the way the shell does and prints what the tests check, one
// "key value" line each, in UTF-8: its target, working directory, icon and the application
// user model id. The id comes from the shell's property store of the link; where the shell
// cannot read it (Wine's property store answers E_NOTIMPL), from the property-store block of
// the file itself. "app_id_from" says which.
//
//   shortcut_probe.exe LINK.lnk
#include <windows.h>
#include <objbase.h>
#include <propkey.h>
#include <propvarutil.h>
#include <shlobj.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "base/utf16.h"
#include "link_properties.h"

namespace {

void print(const char* key, const std::wstring& value) {
    std::printf("%s %s\n", key, base::wide_to_utf8(value).c_str());
}

template <typename T>
struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p != nullptr) p->Release();
    }
};

int probe(const std::wstring& path) {
    Com<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link.p)))) return 1;
    Com<IPersistFile> file;
    if (FAILED(link.p->QueryInterface(IID_PPV_ARGS(&file.p))) || FAILED(file.p->Load(path.c_str(), STGM_READ))) {
        std::printf("error cannot load the link\n");
        return 1;
    }
    wchar_t text[MAX_PATH * 4] = {};
    if (SUCCEEDED(link.p->GetPath(text, static_cast<int>(std::size(text)), nullptr, SLGP_RAWPATH)))
        print("target", text);
    if (SUCCEEDED(link.p->GetWorkingDirectory(text, static_cast<int>(std::size(text)))))
        print("working_directory", text);
    if (SUCCEEDED(link.p->GetArguments(text, static_cast<int>(std::size(text))))) print("arguments", text);
    int icon_index = 0;
    if (SUCCEEDED(link.p->GetIconLocation(text, static_cast<int>(std::size(text)), &icon_index)))
        print("icon", std::wstring(text) + L"," + std::to_wstring(icon_index));

    Com<IPropertyStore> store;
    if (SUCCEEDED(link.p->QueryInterface(IID_PPV_ARGS(&store.p)))) {
        PROPVARIANT value;
        PropVariantInit(&value);
        const HRESULT status = store.p->GetValue(PKEY_AppUserModel_ID, &value);
        if (SUCCEEDED(status)) {
            if (value.vt == VT_LPWSTR && value.pwszVal != nullptr) print("app_id", value.pwszVal);
            std::printf("app_id_from shell\n");
            PropVariantClear(&value);
            return 0;
        }
        if (status != E_NOTIMPL) {
            std::printf("error the property store answered 0x%08lX\n", static_cast<unsigned long>(status));
            return 1;
        }
    }
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ormel::setup::LinkAppId found = ormel::setup::read_link_app_id(bytes);
    if (!found.readable) {
        std::printf("error the file is not a link\n");
        return 1;
    }
    if (found.app_id) print("app_id", std::wstring(found.app_id->begin(), found.app_id->end()));
    std::printf("app_id_from file\n");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: shortcut_probe LINK.lnk\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    const int status = probe(argv[1]);
    CoUninitialize();
    return status;
}
