// COM references and COM objects of our own, for every Windows part: one owner of a reference,
// and one template for a callback object (a lambda behind an interface's single Invoke).
// mingw-w64 has no WRL implementation headers, and the interfaces we declare ourselves carry
// no __uuidof, so each interface's IID is passed along with it. Header only.
#pragma once

#include <objbase.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace base::com {

// Owns one reference. Constructing from a raw pointer adopts it; `out()` is for a function
// that returns a new reference through its last parameter.
template <class T>
class Ptr {
public:
    Ptr() = default;
    explicit Ptr(T* adopted) : p_(adopted) {}
    Ptr(const Ptr& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    Ptr(Ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ptr& operator=(Ptr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ptr() { reset(); }
    // A reference of its own to a pointer someone else holds.
    static Ptr share(T* p) {
        if (p) p->AddRef();
        return Ptr(p);
    }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    T** out() {
        reset();
        return &p_;
    }
    // For the functions that return an interface chosen by an IID through a void**.
    void** out_void() { return reinterpret_cast<void**>(out()); }
    [[nodiscard]] T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // The same object's interface `U`, or none.
    template <class U>
    [[nodiscard]] Ptr<U> query(const IID& iid) const {
        Ptr<U> result;
        if (p_) p_->QueryInterface(iid, result.out_void());
        return result;
    }

private:
    T* p_ = nullptr;
};

// The reference count and IUnknown of a class implementing `Interface` (and IUnknown), which
// also answers for the interfaces `kAlso` (IID_IAgileObject for a handler that may be called
// on any thread). COM interfaces have no destructor: the object deletes itself through its
// own, in Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface, const IID& kIid, const IID&... kAlso>
class Object : public Interface {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, kIid) || IsEqualIID(iid, IID_IUnknown) || (IsEqualIID(iid, kAlso) || ...)) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};
#pragma GCC diagnostic pop

template <class Method>
struct InvokeOf;
template <class C, class A, class B>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE C::*)(A, B)> {
    using Fn = std::function<HRESULT(A, B)>;
    template <class Base>
    struct Impl : Base {
        Fn fn;
        HRESULT STDMETHODCALLTYPE Invoke(A a, B b) override { return fn ? fn(a, b) : S_OK; }
    };
};

// A handler whose Invoke calls `fn`: an event's (sender, arguments) or a completion's
// (result, object). The handler holds `fn` and whatever it captured until its caller lets go.
template <class Interface, const IID& kIid, const IID&... kAlso, class Fn>
Ptr<Interface> handler(Fn&& fn) {
    using Invoke = InvokeOf<decltype(&Interface::Invoke)>;
    auto* object = new typename Invoke::template Impl<Object<Interface, kIid, kAlso...>>();
    object->fn = std::forward<Fn>(fn);
    return Ptr<Interface>(object);
}

}  // namespace base::com
