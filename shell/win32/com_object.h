// COM for the embedded browser: the reference owner and the handler template of
// base/win32/com.h under the names the host uses, and the browser's task-memory strings.
#pragma once

#include <objbase.h>

#include <algorithm>
#include <string>
#include <utility>

#include "base/win32/com.h"

namespace shell::win32::com {

using base::com::handler;
using base::com::Object;
using base::com::Ptr;

// A string the browser hands over with CoTaskMemAlloc, freed when it goes.
class TaskString {
public:
    TaskString() = default;
    TaskString(const TaskString&) = delete;
    TaskString& operator=(const TaskString&) = delete;
    ~TaskString() { CoTaskMemFree(p_); }
    LPWSTR* out() {
        CoTaskMemFree(std::exchange(p_, nullptr));
        return &p_;
    }
    [[nodiscard]] std::wstring wide() const { return p_ ? std::wstring(p_) : std::wstring(); }

private:
    LPWSTR p_ = nullptr;
};

// A copy of `text` in CoTaskMemAlloc's memory, as a property getter returns it.
inline HRESULT task_copy(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
    return S_OK;
}

}  // namespace shell::win32::com
