/*
 * Keeps the list and log models under one mutex and mirrors each change to the view. Every mutator
 * updates its model inside a scoped lock and calls the view only after releasing it, so a view
 * that reads back through cell() or logLines() cannot deadlock on the non-recursive mutex. The
 * readers lock and copy without touching the view. The remaining methods hold no state and forward
 * straight to the view without locking.
 */
#include "environment/Presenter.h"

namespace pb {

void Presenter::setRowCount(int rows) {
    {
        std::lock_guard lock(mutex_);
        list_.setRowCount(rows);
    }
    view_->setRowCount(rows);
}

void Presenter::setCell(int row, int col, const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        list_.setCell(row, col, text);
    }
    view_->setCell(row, col, text);
}

std::string Presenter::cell(int row, int col) const {
    std::lock_guard lock(mutex_);
    return list_.cell(row, col);
}

int Presenter::rowCount() const {
    std::lock_guard lock(mutex_);
    return list_.rowCount();
}

void Presenter::beginProgress(int row, int col) {
    {
        std::lock_guard lock(mutex_);
        list_.setProgress(row, col, true);
    }
    // The view gets 0 while the model's cell text stays as it was.
    view_->setProgress(row, col, 0);
}

void Presenter::showProgress(int row, int col, int percent) {
    {
        std::lock_guard lock(mutex_);
        list_.setProgress(row, col, true);
        // The percentage also becomes the cell's text, so 42 is stored as "42".
        list_.setCell(row, col, std::to_string(percent));
    }
    view_->setProgress(row, col, percent);
}

void Presenter::removeProgress(int row, int col) {
    {
        std::lock_guard lock(mutex_);
        list_.setProgress(row, col, false);
    }
    // Removal reaches the view as a percentage of -1.
    view_->setProgress(row, col, -1);
}

ListModel Presenter::snapshot() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so rows and cells belong to one moment.
    return list_;
}

void Presenter::log(const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        log_.append(line);
    }
    view_->appendLog(line);
}

void Presenter::replaceLastLog(const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        log_.replaceLast(line);
    }
    view_->replaceLastLog(line);
}

void Presenter::clearLog() {
    {
        std::lock_guard lock(mutex_);
        log_.clear();
    }
    view_->clearLog();
}

std::vector<std::string> Presenter::logLines() const {
    std::lock_guard lock(mutex_);
    return log_.lines();
}

// View-only state; nothing here is kept for readers.
void Presenter::setTrayHint(const std::string& text) {
    view_->setTrayHint(text);
}
void Presenter::addAlert(const std::vector<std::string>& lines) {
    view_->addAlert(lines);
}
void Presenter::setButtonEnabled(Button button, bool enabled) {
    view_->setButtonEnabled(button, enabled);
}
void Presenter::showMessage(const std::string& text) {
    view_->showMessage(text);
}
void Presenter::setStatusPanel(int panel, const std::string& text) {
    view_->setStatusPanel(panel, text);
}
void Presenter::showDescription(const std::string& html) {
    view_->showDescription(html);
}
void Presenter::selectListPage() {
    view_->selectListPage();
}
void Presenter::setTimerEnabled(bool enabled) {
    view_->setTimerEnabled(enabled);
}

} // namespace pb
