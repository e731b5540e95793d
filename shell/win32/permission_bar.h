// The bar across the top of a window's browser area that asks the user whether the page may
// have their location, camera, microphone or clipboard: the question, Deny and Allow. Its
// buttons take a press only once the question has been on screen a moment (AnswerDelay), so
// a click meant for the page never lands on it. UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/answer_delay.h"
#include "shell/result.h"

namespace shell::win32 {

class PermissionBar {
public:
    // Told the user's answer to the question on show.
    using Answered = std::function<void(bool allowed)>;
    // A hidden bar, a child of `parent`.
    [[nodiscard]] static Result<std::unique_ptr<PermissionBar>> create(HWND parent, Answered answered);
    ~PermissionBar();
    PermissionBar(const PermissionBar&) = delete;
    PermissionBar& operator=(const PermissionBar&) = delete;

    // Shows `question`; another question than the one on show waits its moment again.
    void show(const std::string& question);
    void hide();
    [[nodiscard]] bool shown() const { return shown_; }
    // Its height in the parent's pixels while shown, else 0.
    [[nodiscard]] int height() const;
    // Across the top of `area` (the parent's client coordinates).
    void place(const RECT& area);
    // Alt+A (allow) or Alt+D (deny) from the browser's keys: answers once the buttons take
    // presses. False while nothing is shown, so the key stays the page's.
    bool key(bool allow);

private:
    PermissionBar(HWND parent, Answered answered);
    [[nodiscard]] Result<void> create_windows();
    void answer(bool allow);
    void arm();
    void update_buttons();
    static LRESULT CALLBACK bar_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

    HWND parent_;
    Answered answered_;
    HWND bar_ = nullptr;
    HWND text_ = nullptr;
    HWND deny_ = nullptr;
    HWND allow_ = nullptr;
    HFONT font_ = nullptr;
    std::string question_;
    bool shown_ = false;
    AnswerDelay delay_;
};

}  // namespace shell::win32
