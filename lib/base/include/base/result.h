// Errors as values: one error type and a small stand-in for std::expected, which C++20 lacks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

// What went wrong, in words for a person; for a failed system call also the platform's code.
struct Error {
    // The whole text: an OS error's reads "<the system's text> (os error N)".
    std::string message;
    // errno on Linux; on Windows the status as an HRESULT (HRESULT_FROM_WIN32 of the error).
    std::optional<int> os_code;
    // Set by the platform binding for the codes that mean "not allowed here" (EACCES, EPERM
    // and EROFS on Linux), which some rules answer with a fallback.
    bool access_denied = false;
};

// The error of a failed system call: "<description> (os error N)", e.g.
// "Permission denied (os error 13)".
[[nodiscard]] inline Error os_error(int code, std::string_view description, bool access_denied = false) {
    Error error{std::string(description), code, access_denied};
    error.message += " (os error " + std::to_string(code) + ")";
    return error;
}

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<E> unexpected(E error) {
    return {std::move(error)};
}

inline Unexpected<Error> fail(std::string message) { return {Error{std::move(message), std::nullopt, false}}; }

// `cause` with what was being done in front ("cannot save x: Permission denied (os error 13)"),
// its code kept.
inline Unexpected<Error> fail(std::string_view context, const Error& cause) {
    return {Error{std::string(context) + ": " + cause.message, cause.os_code, cause.access_denied}};
}

template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
    template <class E2>
    requires std::is_constructible_v<E, E2> Result(Unexpected<E2> u)
        : v_(std::in_place_index<1>, E(std::move(u.error))) {}  // NOLINT

    [[nodiscard]] bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

    template <class U>
    T value_or(U&& fallback) const& {
        return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <class E2>
    requires std::is_constructible_v<E, E2> Result(Unexpected<E2> u)
        : error_(E(std::move(u.error))), ok_(false) {}  // NOLINT

    [[nodiscard]] bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_{};
    bool ok_ = true;
};

namespace detail {
template <class T, class E>
T try_value(Result<T, E>&& r) {
    return std::move(r).value();
}
template <class E>
void try_value(Result<void, E>&&) {}
}  // namespace detail

}  // namespace base

// Forwards the error of a failed Result out of the enclosing function (which must return a
// Result with the same error type); otherwise yields the value (nothing for Result<void>).
//     auto file = TRY(open_state_file(path));
#define TRY(expression)                                                                   \
    __extension__({                                                                       \
        auto&& try_result_ = (expression);                                                \
        if (!try_result_.ok()) return ::base::unexpected(std::move(try_result_).error()); \
        ::base::detail::try_value(std::move(try_result_));                                \
    })
