/*
 * A widget with a tab bar above a stack of pages, where only some pages get a tab. tabPages_ maps
 * each tab's position to the page's stack index. A click on a tab goes through setActivePage, and
 * syncTab then moves the tab highlight to match the shown page. A page without a tab can still be
 * shown by code; the tab bar then keeps its previous highlight.
 */
#include "shell/PageControl.h"

#include "shell/Pictures.h"

#include <QPainter>

namespace pb::shell {

namespace {
constexpr int kTabHeight = 20;
}

PageControl::PageControl(QWidget* parent) : QWidget(parent) {
    tabs_ = new QTabBar(this);
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    tabs_->setStyleSheet(QStringLiteral(
        "QTabBar::tab { background: #0067CE; color: white; border: 1px solid #5A9BE0;"
        " border-bottom: none; padding: 1px 10px; height: 18px; }"
        "QTabBar::tab:selected { background: #1C7AD8; }"));
    stack_ = new QStackedWidget(this);
    // A click outside any tab reports -1, and the range check drops it. Example: pages A (tab), B
    // (no tab) and C (tab) give tabPages_ {0, 2}, so tab 1 shows page 2.
    connect(tabs_, &QTabBar::tabBarClicked, this, [this](int tab) {
        if (tab >= 0 && tab < tabPages_.size())
            setActivePage(tabPages_[tab]);
    });
}

int PageControl::addPage(QWidget* page, const QString& caption, bool tabVisible) {
    // The returned index is the stack index, whether or not the page gets a tab.
    const int index = stack_->addWidget(page);
    if (tabVisible) {
        tabs_->addTab(caption);
        tabPages_.append(index);
    }
    syncTab();
    return index;
}

void PageControl::setActivePage(int index) {
    if (index < 0 || index >= stack_->count())
        return;
    // Taken before the switch, so selecting the page already shown emits no signal.
    const bool changed = index != stack_->currentIndex();
    stack_->setCurrentIndex(index);
    syncTab();
    if (changed)
        emit activePageChanged(index);
}

void PageControl::syncTab() {
    // A page without a tab gives -1, and the tab highlight stays where it was.
    const int tab = static_cast<int>(tabPages_.indexOf(stack_->currentIndex()));
    if (tab >= 0)
        tabs_->setCurrentIndex(tab);
}

void PageControl::resizeEvent(QResizeEvent*) {
    tabs_->setGeometry(2, 0, width() - 4, kTabHeight);
    // The pages start one pixel below the frame line drawn at y = 20, and stay inside its edges.
    stack_->setGeometry(2, kTabHeight + 1, width() - 4, height() - kTabHeight - 3);
}

void PageControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kWindowBlue);
    p.setPen(QColor(0x5A, 0x9B, 0xE0));
    p.drawRect(QRect(0, kTabHeight, width() - 1, height() - kTabHeight - 1));
}

} // namespace pb::shell
