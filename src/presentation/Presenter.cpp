/*
 * Owns the module list, its rendered ListModel and the details log behind one mutex. Each module
 * change re-renders the whole list under the lock and takes copies of the renderings before and
 * after. Then, outside the lock, show compares the two and sends the view only the row count,
 * cells and progress bars that differ. Log calls update the DetailsLog first and then make the
 * same call on the view. The remaining calls pass straight through to the view.
 */
#include "presentation/Presenter.h"

namespace pb {

namespace {

// Column indexes in the order of ListModel::headers.
constexpr int kFlag = 0, kName = 1, kInstalled = 2, kState = 3, kRemote = 4;
const char* const kNoModules = "Nessuna applicazione installata";

std::string flagText(ModuleFlag flag) {
    switch (flag) {
    case ModuleFlag::Pending:
        // The flag cell holds a code, not a picture: "0" for pending (red), "1" for current
        // (green), empty for none.
        return "0";
    case ModuleFlag::Current:
        return "1";
    case ModuleFlag::None:
        break;
    }
    return "";
}

std::string stateText(const Module& module) {
    switch (module.state) {
    case ModuleState::Installed:
        return "Installato";
    case ModuleState::Checking:
        return "Verifica...";
    case ModuleState::Downloading:
        // While downloading, the state cell shows the bare last percentage, such as "42", once one
        // arrived. show relies on this text to recognise a bar's percentage.
        return module.percent ? std::to_string(*module.percent) : "Download...";
    case ModuleState::UpToDate:
        return "Aggiornato";
    case ModuleState::UpdateReady:
        return "Aggiornamento";
    case ModuleState::Error:
        return "Errore";
    case ModuleState::Unknown:
        break;
    }
    return "";
}

} // namespace

ListModel::Row Presenter::cellsOf(const Module& module) {
    ListModel::Row row;
    row[kFlag] = flagText(module.flag);
    row[kName] = module.name;
    row[kInstalled] = module.installed;
    row[kState] = stateText(module);
    row[kRemote] = module.remote;
    return row;
}

ListModel Presenter::render(const ModuleList& modules) {
    ListModel list;
    // Anything but a non-empty Listed list renders as the default two rows: headers and one empty
    // row. Only NoneInstalled fills that row with a red flag and the message.
    if (modules.listing != ModuleListing::Listed || modules.modules.empty()) {
        if (modules.listing == ModuleListing::NoneInstalled) {
            list.setCell(1, kFlag, "0");
            list.setCell(1, kName, kNoModules);
        }
        return list;
    }
    list.setRowCount(static_cast<int>(modules.modules.size()) + 1);
    for (std::size_t i = 0; i < modules.modules.size(); ++i) {
        const Module& m = modules.modules[i];
        const int row = static_cast<int>(i) + 1;
        const ListModel::Row cells = cellsOf(m);
        for (int col = 0; col < ListModel::kColumns; ++col)
            list.setCell(row, col, cells[static_cast<std::size_t>(col)]);
        // Bars live only in the state column.
        if (m.bar)
            list.setProgress(row, kState, *m.bar);
    }
    return list;
}

void Presenter::show(const ListModel& before, const ListModel& after, bool rebuilt) {
    // A bar that goes, goes before its row.
    for (int row = 1; row < before.rowCount(); ++row)
        if (before.hasProgress(row, kState) &&
            (row >= after.rowCount() || !after.hasProgress(row, kState)))
            view_->setProgress(row, kState, -1);
    // The row count reaches the view before any cell, so every row written below exists there. A
    // rebuild always resends it.
    if (rebuilt || before.rowCount() != after.rowCount())
        view_->setRowCount(after.rowCount());
    for (int row = 1; row < after.rowCount(); ++row)
        for (int col = 0; col < ListModel::kColumns; ++col) {
            const std::string& text = after.cell(row, col);
            // Example: a module with bar 42 and state text "42" skips this cell, and the number
            // reaches the view through setProgress below. "Download..." or "Errore" is written as
            // an ordinary cell.
            const bool changed =
                rebuilt || row >= before.rowCount() || before.cell(row, col) != text;
            // A bar's percentage reaches the view with the bar.
            const bool percentOfBar = col == kState && after.hasProgress(row, col) &&
                                      text == std::to_string(after.progress(row, col));
            if (changed && !percentOfBar)
                view_->setCell(row, col, text);
        }
    for (int row = 1; row < after.rowCount(); ++row) {
        const int bar = after.progress(row, kState);
        // A bar is sent when it is new or its percentage changed. Bars equal in both renderings
        // are not resent.
        if (bar >= 0 && (row >= before.rowCount() || before.progress(row, kState) != bar))
            view_->setProgress(row, kState, bar);
    }
}

void Presenter::setModules(ModuleList list) {
    ListModel before, after;
    {
        std::lock_guard lock(mutex_);
        modules_ = std::move(list);
        before = list_;
        list_ = render(modules_);
        after = list_;
    }
    // A rebuild resends every cell, even unchanged ones.
    show(before, after, true);
}

void Presenter::updateModule(std::size_t index, const std::function<void(Module&)>& change) {
    ListModel before, after;
    {
        std::lock_guard lock(mutex_);
        // An index past the list is ignored without a view call. change runs while the
        // non-recursive mutex is held, so it must not call back into this presenter.
        if (index >= modules_.modules.size())
            return;
        change(modules_.modules[index]);
        before = list_;
        list_ = render(modules_);
        after = list_;
    }
    show(before, after, false);
}

std::function<void(int)> Presenter::downloadProgress(std::string label,
                                                     std::function<void(int)> onRow) {
    // The callable captures this, so it must not outlive the presenter. Example: label "Download:
    // " and 42 replace the last log line with "Download: 42%" and set the same tray hint.
    return [this, label = std::move(label), onRow = std::move(onRow)](int percent) {
        const std::string text = label + std::to_string(percent) + "%";
        replaceLastLog(text);
        if (onRow)
            onRow(percent);
        setTrayHint(text);
    };
}

std::string Presenter::nameAt(int row) const {
    std::lock_guard lock(mutex_);
    // With no modules installed, row 1 names the message shown there.
    if (modules_.listing == ModuleListing::NoneInstalled)
        return row == 1 ? kNoModules : "";
    const auto& modules = modules_.modules;
    return row >= 1 && row <= static_cast<int>(modules.size())
               ? modules[static_cast<std::size_t>(row - 1)].name
               : std::string();
}

ModuleList Presenter::modules() const {
    std::lock_guard lock(mutex_);
    return modules_;
}

ListModel Presenter::snapshot() const {
    std::lock_guard lock(mutex_);
    return list_;
}

void Presenter::log(const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        // The view is called only after the lock is released, so a view callback that uses the
        // presenter does not block on this mutex.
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

// Straight pass-through: no lock and no state kept.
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
void Presenter::showError(const std::string& text) {
    view_->showError(text);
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
