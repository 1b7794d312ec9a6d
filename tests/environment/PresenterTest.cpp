#include "environment/Presenter.h"

#include "RecordingView.h"

#include <gtest/gtest.h>

using namespace pb;

TEST(Presenter, ListKeepsHeaderRowAndForwardsCells) {
    test::RecordingView view;
    Presenter ui(view);
    EXPECT_EQ(ui.rowCount(), 2);
    EXPECT_EQ(ui.cell(0, 3), "Stato");
    ui.setRowCount(301);
    ui.setCell(300, 1, "KORDAX");
    EXPECT_EQ(ui.cell(300, 1), "KORDAX");
    EXPECT_EQ(ui.cell(0, 1), "Applicazione");
    EXPECT_THROW(ui.setCell(301, 0, "x"), std::out_of_range);
    const auto events = view.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, "cell");
    EXPECT_EQ(events[1].text, "KORDAX");
}

TEST(Presenter, ReplaceLastLogOnEmptyLogAddsFirstLine) {
    test::RecordingView view;
    Presenter ui(view);
    ui.replaceLastLog("Download x 33%");
    ui.replaceLastLog("Download x 66%");
    ui.log("fine");
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{"Download x 66%", "fine"}));
}

TEST(Presenter, ProgressCellHoldsLastPercentage) {
    test::RecordingView view;
    Presenter ui(view);
    ui.setCell(1, 3, "Download...");
    ui.showProgress(1, 3, 38);
    EXPECT_TRUE(ui.snapshot().hasProgress(1, 3));
    EXPECT_EQ(ui.cell(1, 3), "38");
    ui.removeProgress(1, 3);
    EXPECT_FALSE(ui.snapshot().hasProgress(1, 3));
}
