#pragma once

#include "presentation/DetailsLog.h"
#include "presentation/ListModel.h"
#include "presentation/Modules.h"
#include "presentation/View.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pb {

// The core's side of the screen: keeps the model of the modules and the log,
// turns the modules into the list's five cells (the one place of their texts)
// and forwards every change to the view. Thread-safe; the view is called
// outside the lock.
class Presenter {
public:
    explicit Presenter(View& view) : view_(&view) {}

    void setView(View& view) { view_ = &view; }
    View& view() { return *view_; }

    // The modules
    void setModules(ModuleList list);
    // Changes the module at index (0 for the first module, the list's row 1).
    void updateModule(std::size_t index, const std::function<void(Module&)>& change);
    ModuleList modules() const;
    // The name shown in row (1 for the first module); "" for the header or no row.
    std::string nameAt(int row) const;
    // The list as shown: row 0 the headers, then one row per module.
    ListModel snapshot() const;
    // The five cells of a module's row.
    static ListModel::Row cellsOf(const Module& module);

    // How a download shows its percentage p: the last log line and the tray
    // hint read label + p + "%"; onRow (when given) shows it in the module's row.
    std::function<void(int)> downloadProgress(std::string label,
                                              std::function<void(int)> onRow = {});

    // Details log
    void log(const std::string& line);
    void replaceLastLog(const std::string& line);
    void clearLog();
    std::vector<std::string> logLines() const;

    // Everything else goes straight to the view.
    void setTrayHint(const std::string& text);
    void addAlert(const std::vector<std::string>& lines);
    void setButtonEnabled(Button button, bool enabled);
    void showMessage(const std::string& text);
    void showError(const std::string& text);
    void setStatusPanel(int panel, const std::string& text);
    void showDescription(const std::string& html);
    void selectListPage();
    void setTimerEnabled(bool enabled);

private:
    static ListModel render(const ModuleList& modules);
    // Tells the view what differs between two renderings; every row when the
    // list was rebuilt.
    void show(const ListModel& before, const ListModel& after, bool rebuilt);

    mutable std::mutex mutex_;
    View* view_;
    ModuleList modules_;
    ListModel list_;
    DetailsLog log_;
};

} // namespace pb
