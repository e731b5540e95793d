// One move-only owner for GObject references, for every file that talks to GLib. The choice between taking over a reference
// and adding one is spelled out at the call site, and GTK 3's floating references are sunk,
// so every owner holds exactly one real reference.
#pragma once

#include <glib-object.h>

#include <utility>

namespace base {

template <class T>
class GPtr {
public:
    GPtr() = default;
    ~GPtr() { reset(); }
    GPtr(const GPtr&) = delete;
    GPtr& operator=(const GPtr&) = delete;
    GPtr(GPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    GPtr& operator=(GPtr&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }

    // Takes over a reference the caller already owns (a *_new() result that is not floating).
    static GPtr adopt(T* p) {
        GPtr g;
        g.p_ = p;
        return g;
    }
    // Adds a reference of our own; sinks a floating one instead of adding to it.
    static GPtr ref(T* p) {
        GPtr g;
        if (p) g.p_ = static_cast<T*>(g_object_ref_sink(p));
        return g;
    }

    [[nodiscard]] T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (p_) g_object_unref(std::exchange(p_, nullptr));
    }
    [[nodiscard]] T* release() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

}  // namespace base
