#pragma once

#include <QStackedWidget>
#include <QTabBar>
#include <QWidget>

namespace pb::shell {

// A page control whose pages may have hidden tabs (AdvPageControl1): a hidden
// page is still selected by code and shown.
class PageControl : public QWidget {
    Q_OBJECT
public:
    explicit PageControl(QWidget* parent = nullptr);

    // Adds a page; its tab is shown only when tabVisible.
    int addPage(QWidget* page, const QString& caption, bool tabVisible);
    void setActivePage(int index);
    int activePage() const { return stack_->currentIndex(); }
    QWidget* page(int index) const { return stack_->widget(index); }
    QTabBar* tabBar() const { return tabs_; }

signals:
    void activePageChanged(int index);

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void syncTab();

    QTabBar* tabs_;
    QStackedWidget* stack_;
    QList<int> tabPages_; // page index of each tab
};

} // namespace pb::shell
