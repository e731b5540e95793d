// Tray menu items.
#include "shell/menu.h"

namespace shell {

std::shared_ptr<MenuItem> MenuItem::normal(std::string id, std::string label) {
    return std::make_shared<MenuItem>(Kind::Normal, std::move(id), std::move(label), false);
}

std::shared_ptr<MenuItem> MenuItem::check(std::string id, std::string label, bool checked) {
    return std::make_shared<MenuItem>(Kind::Check, std::move(id), std::move(label), checked);
}

std::shared_ptr<MenuItem> MenuItem::separator() {
    return std::make_shared<MenuItem>(Kind::Separator, std::string(), std::string(), false);
}

Result<void> MenuItem::set_checked(bool checked) {
    if (kind_ != Kind::Check) return fail("menu item `" + id_ + "` is not a check item");
    checked_ = checked;
    // The backend mirrors the mark to the desktop's menu; tell it even when the value is the
    // same, since the desktop may have flipped its own copy on the click.
    if (observer_) observer_();
    return {};
}

}  // namespace shell
