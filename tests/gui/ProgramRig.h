#pragma once

#include "FixtureServer.h"
#include "TestPaths.h"
#include "WindowRig.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace pb::test {

// The built patchbay program, copied into a workstation of its own, started as
// separate processes (a first and a second copy) on the Qt platform given,
// with a fixture server as its service; what still runs at the end is killed.
class ProgramRig : public ::testing::Test {
protected:
    explicit ProgramRig(const QString& platform) {
        fs::copy_file(kPatchbay, exe());
        env.insert("QT_QPA_PLATFORM", platform);
        env.insert("PATCHBAY_REGISTRY", QString::fromStdString(ws.registryRoot().string()));
        env.insert("PATCHBAY_LOCK_DIR", QString::fromStdString(ws.lockDir().string()));
        env.insert("PATCHBAY_SERVICE_URL", QString::fromStdString(server.url()));
        env.insert("PATCHBAY_DOWNLOAD_URL", QString::fromStdString(server.url()));
    }
    ~ProgramRig() override { stopAll(); }
    // Kills what still runs (a fixture that owns a display calls it first).
    void stopAll() {
        for (QProcess* p : {&first, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }
    fs::path exe() const { return ws.program() / "patchbay"; }
    void start(QProcess& p) {
        p.setProcessEnvironment(env);
        p.setProgram(QString::fromStdString(exe().string()));
        p.start();
        ASSERT_TRUE(p.waitForStarted(10000));
    }

    Workstation ws;
    FixtureServer server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess first, second;
};

} // namespace pb::test
