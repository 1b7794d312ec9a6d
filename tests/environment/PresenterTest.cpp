/*
 * Checks Presenter, which turns a ModuleList into a five-column ListModel whose row 0 is the
 * header. It sends changes to a RecordingView and keeps a log whose last line can be replaced in
 * place.
 */
#include "presentation/Presenter.h"

#include "RecordingView.h"

#include <gtest/gtest.h>

using namespace pb;

// A listed module per row; the presenter's texts for each state and flag.
TEST(Presenter, ModulesBecomeTheFiveCells) {
    test::RecordingView view;
    Presenter ui(view);
    // Before any modules are set, the model holds the header and one empty row.
    EXPECT_EQ(ui.snapshot().rowCount(), 2);
    EXPECT_EQ(ui.snapshot().cell(0, 3), "Stato");

    struct Case {
        ModuleState state;
        ModuleFlag flag;
        std::string stateText, flagText;
    };
    // Expected texts: the flag shows 1 for Current, 0 for Pending and nothing for None, and
    // Unknown shows no state text.
    const std::vector<Case> cases{
        {ModuleState::Unknown, ModuleFlag::None, "", ""},
        {ModuleState::Installed, ModuleFlag::Current, "Installato", "1"},
        {ModuleState::Checking, ModuleFlag::Current, "Verifica...", "1"},
        {ModuleState::Downloading, ModuleFlag::Current, "Download...", "1"},
        {ModuleState::UpToDate, ModuleFlag::Current, "Aggiornato", "1"},
        {ModuleState::UpdateReady, ModuleFlag::Pending, "Aggiornamento", "0"},
        {ModuleState::Error, ModuleFlag::Current, "Errore", "1"},
    };
    ModuleList list;
    list.listing = ModuleListing::Listed;
    for (const Case& c : cases) {
        Module m;
        m.key = "K";
        m.name = "KORDAX";
        m.installed = "1.0.0.0";
        m.remote = "1.0.0.1";
        m.state = c.state;
        m.flag = c.flag;
        list.modules.push_back(m);
    }
    ui.setModules(list);
    const ListModel shown = ui.snapshot();
    ASSERT_EQ(shown.rowCount(), static_cast<int>(cases.size()) + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Row i+1, because row 0 is the header; the columns are flag, name, installed version,
        // state and remote version.
        const auto& row = shown.row(static_cast<int>(i) + 1);
        EXPECT_EQ(row[0], cases[i].flagText);
        EXPECT_EQ(row[1], "KORDAX");
        EXPECT_EQ(row[2], "1.0.0.0");
        EXPECT_EQ(row[3], cases[i].stateText);
        EXPECT_EQ(row[4], "1.0.0.1");
    }
    EXPECT_EQ(shown.cell(0, 1), "Applicazione");
    EXPECT_EQ(ui.nameAt(1), "KORDAX");
    // Index 0 is the header row, which yields no name even though its name cell reads
    // Applicazione.
    EXPECT_EQ(ui.nameAt(0), "");

    // Only what changed reaches the view.
    const auto before = view.events().size();
    // Index 0 is the first module, shown in row 1. Changing one field sends exactly one cell event
    // carrying the new text.
    ui.updateModule(0, [](Module& m) { m.remote = "2.0"; });
    const auto events = view.events();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().kind, "cell");
    EXPECT_EQ(events.back().text, "2.0");

    // Without modules: one row that says so, or one empty row.
    ui.setModules({ModuleListing::NoneInstalled, {}});
    EXPECT_EQ(ui.snapshot().row(1),
              (ListModel::Row{"0", "Nessuna applicazione installata", "", "", ""}));
    EXPECT_EQ(ui.nameAt(1), "Nessuna applicazione installata");
    ui.setModules({});
    EXPECT_EQ(ui.snapshot().row(1), (ListModel::Row{"", "", "", "", ""}));
}

TEST(Presenter, ReplaceLastLogOnEmptyLogAddsFirstLine) {
    test::RecordingView view;
    Presenter ui(view);
    // On an empty log the first replace adds a line and the second replaces it.
    ui.replaceLastLog("Download x 33%");
    ui.replaceLastLog("Download x 66%");
    ui.log("fine");
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{"Download x 66%", "fine"}));
}

TEST(Presenter, ProgressCellHoldsLastPercentage) {
    test::RecordingView view;
    Presenter ui(view);
    ModuleList list;
    list.listing = ModuleListing::Listed;
    list.modules.resize(1);
    list.modules[0].state = ModuleState::Downloading;
    ui.setModules(list);
    EXPECT_EQ(ui.snapshot().cell(1, 3), "Download...");
    ui.updateModule(0, [](Module& m) { m.bar = m.percent = 38; });
    EXPECT_TRUE(ui.snapshot().hasProgress(1, 3));
    EXPECT_EQ(ui.snapshot().cell(1, 3), "38");
    // With the bar gone the progress drawing goes too, but the cell keeps the last percentage
    // rather than returning to the state text.
    ui.updateModule(0, [](Module& m) { m.bar.reset(); });
    EXPECT_FALSE(ui.snapshot().hasProgress(1, 3));
    EXPECT_EQ(ui.snapshot().cell(1, 3), "38");
}
