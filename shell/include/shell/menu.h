// Tray menus. Items are shared handles: the menu and whoever holds an item (for example
// the tray menu handler keeping its check item) share it; the backend observes changes.
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell {

class MenuItem {
public:
    enum class Kind { Normal, Check, Separator };

    static std::shared_ptr<MenuItem> normal(std::string id, std::string label);
    static std::shared_ptr<MenuItem> check(std::string id, std::string label, bool checked);
    static std::shared_ptr<MenuItem> separator();

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const std::string& id() const { return id_; }
    [[nodiscard]] const std::string& label() const { return label_; }
    [[nodiscard]] bool enabled() const { return enabled_; }
    [[nodiscard]] bool checked() const { return checked_; }

    Result<void> set_checked(bool checked);

    // For the backend: called after every change of the item's state.
    void set_observer(std::function<void()> observer) { observer_ = std::move(observer); }

    MenuItem(Kind kind, std::string id, std::string label, bool checked)
        : kind_(kind), id_(std::move(id)), label_(std::move(label)), checked_(checked) {}

private:
    Kind kind_;
    std::string id_;
    std::string label_;
    bool enabled_ = true;
    bool checked_ = false;
    std::function<void()> observer_;
};

struct Menu {
    std::vector<std::shared_ptr<MenuItem>> items;
};

}  // namespace shell
