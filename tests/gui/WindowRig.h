#pragma once

#include "../discovery/Workstation.h"
#include "shell/MainForm.h"

#include <QString>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace pb::test {

// Waits for cond while the window's events run; false when it did not hold in time.
inline bool waitFor(const std::function<bool()>& cond, int ms = 15000) {
    return QTest::qWaitFor(cond, ms);
}

// The real window over the real core, on a workstation of its own: message
// boxes and opened links are recorded instead of shown.
struct WindowRig {
    explicit WindowRig(Workstation& ws, const std::string& url = "http://127.0.0.1:9")
        : WindowRig(ws, ws.settings(url)) {}
    WindowRig(Workstation& ws, Settings settings)
        : state(std::move(settings), noView), services(makeServices(state)), core(state, services),
          form(core) {
        state.exe_dir = ws.program();
        form.setMessageBox([this](const QString& text) {
            messagesOnUiThread = messagesOnUiThread && QThread::currentThread() == form.thread();
            messages.push_back(text);
            if (onMessage)
                onMessage(text);
        });
        form.setUrlOpener([this](const QUrl& url) { opened.push_back(url); });
    }

    // The AggTable of the program folder, open as the start-up leaves it.
    void openAggTable() {
        auto table = std::make_shared<AggTable>(state.exe_dir);
        table->prepare();
        services.aggTable = table;
    }

    // Rows as the update check writes them (through the core's presenter).
    void setRows(const std::vector<std::vector<std::string>>& rows) {
        state.ui.setRowCount(static_cast<int>(rows.size()) + 1);
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                state.ui.setCell(static_cast<int>(r + 1), static_cast<int>(c), rows[r][c]);
    }

    NullView noView;
    AppState state;
    Services services;
    Core core;
    std::vector<QString> messages;
    bool messagesOnUiThread = true;
    std::function<void(const QString&)> onMessage;
    std::vector<QUrl> opened;
    shell::TMainForm form; // last: gone before what it works on
};

} // namespace pb::test
