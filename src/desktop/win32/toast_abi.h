// The Windows Runtime interfaces the toasts use, declared here because mingw-w64's headers stop
// short of Windows.UI.Notifications and Windows.Data.Xml.Dom. Each interface has the interface
// ID and the method order of the Windows SDK's ABI headers (winrt/windows.ui.notifications.h,
// winrt/windows.data.xml.dom.h); tests/win32/test_toast_declarations.py compares them with the
// SDK's where its package is at hand. Methods the toasts never call keep their vtable slot with
// pointer-sized parameters of no named type.
#pragma once

#include <windows.h>
// after windows.h
#include <eventtoken.h>
#include <hstring.h>
#include <inspectable.h>

// COM interfaces have no destructor: an object is released, never deleted through them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// NOLINTBEGIN(cppcoreguidelines-virtual-class-destructor)

namespace ormel::desktop::win32::abi {

// ORMEL_ABI_IID(Name, ...) defines kIID_Name, written as the SDK's MIDL_INTERFACE spells it.
#define ORMEL_ABI_IID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr IID kIID_##name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

// "f7f3a506-1e87-42d6-bcfb-b8c809fa5494"
ORMEL_ABI_IID(IXmlDocument, 0xf7f3a506, 0x1e87, 0x42d6, 0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94);
// Only handed on; its own methods are not called.
struct IXmlDocument : IInspectable {};

// "6cd0e74e-ee65-4489-9ebf-ca43e87ba637"
ORMEL_ABI_IID(IXmlDocumentIO, 0x6cd0e74e, 0xee65, 0x4489, 0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37);
struct IXmlDocumentIO : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, IInspectable* settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable* file, IInspectable** operation) = 0;
};

struct IToastNotification;

// ITypedEventHandler<ToastNotification*, IInspectable*>: "ab54de2d-97d9-5528-b6ad-105afe156530"
ORMEL_ABI_IID(IToastActivatedHandler, 0xab54de2d, 0x97d9, 0x5528, 0xb6, 0xad, 0x10, 0x5a, 0xfe, 0x15, 0x65, 0x30);
struct IToastActivatedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IToastNotification* sender, IInspectable* args) = 0;

protected:
    ~IToastActivatedHandler() = default;  // implemented here, released through IUnknown
};

// "997e2675-059e-4e60-8b06-1760917c8b80"
ORMEL_ABI_IID(IToastNotification, 0x997e2675, 0x059e, 0x4e60, 0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80);
struct IToastNotification : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Activated(IToastActivatedHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Failed(IUnknown* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken token) = 0;
};

// "04124b20-82c6-4229-b109-fd9ed4662b53"
ORMEL_ABI_IID(IToastNotificationFactory, 0x04124b20, 0x82c6, 0x4229, 0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53);
struct IToastNotificationFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content, IToastNotification** value) = 0;
};

// "75927b93-03f3-41ec-91d3-6e5bac1b38e7"
ORMEL_ABI_IID(IToastNotifier, 0x75927b93, 0x03f3, 0x41ec, 0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7);
struct IToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Setting(int* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable* notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable* notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable** value) = 0;
};

// "50ac103f-d235-4598-bbef-98fe4d1a3ad4"
ORMEL_ABI_IID(IToastNotificationManagerStatics, 0x50ac103f, 0xd235, 0x4598, 0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a,
              0xd4);
struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id, IToastNotifier** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(int type, IXmlDocument** value) = 0;
};

#undef ORMEL_ABI_IID

// RoInitialize's RO_INIT_MULTITHREADED.
inline constexpr int kMultithreaded = 1;

inline constexpr wchar_t kXmlDocumentClass[] = L"Windows.Data.Xml.Dom.XmlDocument";
inline constexpr wchar_t kToastNotificationClass[] = L"Windows.UI.Notifications.ToastNotification";
inline constexpr wchar_t kToastNotificationManagerClass[] = L"Windows.UI.Notifications.ToastNotificationManager";

}  // namespace ormel::desktop::win32::abi

// NOLINTEND(cppcoreguidelines-virtual-class-destructor)
#pragma GCC diagnostic pop
