/*
 * Paints a text-only button by hand. The enter, leave and focus overrides set two flags and call
 * update. paintEvent uses the flags to draw a translucent white rounded frame (hover or press), a
 * dotted focus frame, or nothing, beneath the centred text.
 */
#include "shell/FlatButton.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace pb::shell {

FlatButton::FlatButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // TabFocus means a mouse click never focuses the button; only keyboard navigation does, which
    // fits the focus frame being drawn only for keyboard reasons.
    setFocusPolicy(Qt::TabFocus);
}

QSize FlatButton::sizeHint() const {
    // Adds 16 pixels of width and 10 of height around the single-line text: 8 on each side, 5
    // above and below.
    return fontMetrics().size(Qt::TextSingleLine, text()) + QSize(16, 10);
}

void FlatButton::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void FlatButton::leaveEvent(QEvent* e) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void FlatButton::focusInEvent(QFocusEvent* e) {
    // The focus frame is for keyboard users, as on the desktop it imitates.
    keyboardFocus_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
                     e->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(e);
}

void FlatButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the antialiased 1-pixel outline on pixel centres, so it is not
    // smeared across two pixels.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isEnabled() && (hovered_ || isDown())) {
        QPainterPath path;
        path.addRoundedRect(frame, 3, 3);
        QLinearGradient g(0, 0, 0, height());
        // Pressed is fainter than hover. An alpha of 40 gives the stops 80, 20 and 40; an alpha of
        // 80 gives 120, 40 and 80.
        const int a = isDown() ? 40 : 80;
        g.setColorAt(0.0, QColor(255, 255, 255, a + 40));
        g.setColorAt(0.5, QColor(255, 255, 255, a / 2));
        g.setColorAt(1.0, QColor(255, 255, 255, a));
        p.fillPath(path, g);
        p.setPen(QColor(255, 255, 255, 150));
        p.drawPath(path);
    } else if (hasFocus() && keyboardFocus_) {
        p.setPen(QPen(QColor(255, 255, 255, 90), 1, Qt::DotLine));
        p.drawRoundedRect(frame.adjusted(2, 2, -2, -2), 3, 3);
    }
    p.setFont(font());
    p.setPen(isEnabled() ? QColor(Qt::white) : QColor(255, 255, 255, 110));
    p.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace pb::shell
