/*
 * Builds four labels side by side, 125, 300, 300 and 50 pixels wide, each inset 4 pixels on either
 * side. It paints a blue gradient behind them, with a separator line after each panel.
 */
#include "shell/StatusBar.h"

#include <QLinearGradient>
#include <QPainter>

namespace pb::shell {

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
    static constexpr int kWidths[kPanels] = {125, 300, 300, 50};
    int x = 0;
    for (int w : kWidths) {
        auto* label = new QLabel(this);
        // Example: the second panel starts at x = 125, so its label covers 129 to 420.
        label->setGeometry(x + 4, 0, w - 8, 19);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, QColor(21, 66, 139));
        label->setPalette(pal);
        panels_.append(label);
        x += w;
    }
}

void StatusBar::setPanelText(int panel, const QString& text) {
    // Panels out of range are ignored.
    if (panel >= 0 && panel < panels_.size())
        panels_[panel]->setText(text);
}

QString StatusBar::panelText(int panel) const {
    return panel >= 0 && panel < panels_.size() ? panels_[panel]->text() : QString();
}

void StatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0.0, QColor(0xE4, 0xEF, 0xFC));
    g.setColorAt(1.0, QColor(0xBF, 0xD5, 0xF1));
    p.fillRect(rect(), g);
    p.setPen(QColor(0x8D, 0xB2, 0xE3));
    p.drawLine(0, 0, width(), 0);
    int x = 0;
    for (const QLabel* label : panels_) {
        // The first label's right edge is 4 + 117 - 1 = 120, so its separator lands at x = 124,
        // the last column of its 125-pixel panel.
        x = label->geometry().right() + 4;
        p.drawLine(x, 3, x, height() - 4);
    }
}

} // namespace pb::shell
