#include "winshell/AlertWindow.h"

#include <deque>

namespace pb::winshell {

// Placeholder until the fading window lands: keeps the queue only.
struct AlertWindow::Impl {
    std::deque<std::vector<std::string>> messages;
};

AlertWindow::AlertWindow(HINSTANCE, HIMAGELIST) : impl_(std::make_unique<Impl>()) {}
AlertWindow::~AlertWindow() = default;

void AlertWindow::addMessage(const std::vector<std::string>& lines) {
    impl_->messages.push_back(lines);
}

int AlertWindow::messageCount() const {
    return static_cast<int>(impl_->messages.size());
}

void AlertWindow::clear() {
    impl_->messages.clear();
}

HWND AlertWindow::window() const {
    return nullptr;
}

} // namespace pb::winshell
