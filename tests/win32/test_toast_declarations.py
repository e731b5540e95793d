"""The toasts' own Windows Runtime declarations (src/desktop/win32/toast_abi.h) against the
Windows SDK's ABI headers: each interface's ID and its methods in vtable order. The SDK's
package is large and the build does not need it, so this runs where it was restored
(ORMEL_WINDOWS_SDK_CPP=1 scripts/install-deps.sh windows, or ORMEL_WINDOWS_SDK_CPP_DIR naming
an unpacked copy) and is skipped elsewhere."""

from __future__ import annotations

import os
import re
from pathlib import Path

import pytest

from winetest import REPO

OURS = REPO / "src" / "desktop" / "win32" / "toast_abi.h"
# Where each interface is declared in the SDK, and its name there.
SDK_INTERFACES = {
    "IXmlDocument": ("windows.data.xml.dom.h", "IXmlDocument"),
    "IXmlDocumentIO": ("windows.data.xml.dom.h", "IXmlDocumentIO"),
    "IToastNotification": ("windows.ui.notifications.h", "IToastNotification"),
    "IToastNotificationFactory": ("windows.ui.notifications.h", "IToastNotificationFactory"),
    "IToastNotifier": ("windows.ui.notifications.h", "IToastNotifier"),
    "IToastNotificationManagerStatics": ("windows.ui.notifications.h", "IToastNotificationManagerStatics"),
}


def sdk_winrt_dir():
    given = os.environ.get("ORMEL_WINDOWS_SDK_CPP_DIR")
    if given:
        roots = [Path(given)]
    else:
        cache = Path(os.environ.get("ORMEL_NUGET_CACHE") or
                     Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "ormel" / "nuget")
        csproj = (REPO / "cmake" / "nuget" / "windows-sdk-cpp.csproj").read_text()
        version = re.search(r'Version="\[([0-9.]+)\]"', csproj).group(1)
        roots = [cache / "microsoft.windows.sdk.cpp" / version]
    for root in roots:
        found = sorted(root.glob("c/Include/*/winrt/windows.ui.notifications.h"))
        if found:
            return found[-1].parent
    return None


def methods(body: str) -> list:
    return re.findall(r"virtual\s+HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\(", body)


def our_declarations() -> dict:
    text = OURS.read_text()
    out = {}
    for name, words in re.findall(r"^ORMEL_ABI_IID\((\w+),([^;]*)\);", text, re.M):
        numbers = [int(w.strip(), 16) for w in words.split(",")]
        iid = "%08x-%04x-%04x-%02x%02x-%s" % (*numbers[:5], "".join("%02x" % b for b in numbers[5:]))
        body = re.search(rf"struct {name} : \w+ \{{([^{{}}]*)\}};", text)
        out[name] = (iid, methods(body.group(1)) if body else None)
    return out


def sdk_declaration(header: str, name: str) -> tuple:
    found = re.search(rf'MIDL_INTERFACE\("([0-9a-fA-F-]+)"\)\s*{name} : public IInspectable\s*\{{(.*?)\n\s*\}};',
                      header, re.S)
    assert found, f"{name} is not declared in the SDK's header"
    return found.group(1).lower(), methods(found.group(2))


def test_the_toast_declarations_match_the_windows_sdk():
    winrt = sdk_winrt_dir()
    if winrt is None:
        pytest.skip("the Windows SDK's headers are not restored (ORMEL_WINDOWS_SDK_CPP=1 scripts/install-deps.sh)")
    ours = our_declarations()
    headers = {}
    for name, (file, sdk_name) in SDK_INTERFACES.items():
        header = headers.setdefault(file, (winrt / file).read_text(errors="replace"))
        iid, sdk_methods = sdk_declaration(header, sdk_name)
        our_iid, our_methods = ours[name]
        assert our_iid == iid, name
        # An interface only handed on declares no methods of its own; the others all of them.
        assert our_methods in ([], sdk_methods) and (our_methods or name == "IXmlDocument"), (name, our_methods)
    # The Activated event's handler: the SDK's parameterised interface for these two types.
    notifications = headers["windows.ui.notifications.h"]
    handler = re.search(r'struct __declspec\(uuid\("([0-9a-f-]+)"\)\)\s*ITypedEventHandler<ABI::Windows::UI::'
                        r'Notifications::ToastNotification\*, IInspectable\*>', notifications)
    assert handler and ours["IToastActivatedHandler"][0] == handler.group(1)
    assert ours["IToastActivatedHandler"][1] == ["Invoke"]
    # add_Activated takes that handler, in the SDK as here.
    assert re.search(r"add_Activated\(\s*__FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_"
                     r"IInspectable\s*\*", notifications)
