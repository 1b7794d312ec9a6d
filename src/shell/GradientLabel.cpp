/*
 * Paints a label from its stored text, style and two colours. Each setter stores its value and
 * repaints. A left-button release inside the widget emits clicked.
 */
#include "shell/GradientLabel.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace pb::shell {

GradientLabel::GradientLabel(const QString& text, Style style, QColor from, QColor to,
                             QWidget* parent)
    : QWidget(parent), text_(text), style_(style), from_(from), to_(to) {}

void GradientLabel::setTextColour(QColor c) {
    textColour_ = c;
    update();
}

void GradientLabel::setAlignment(Qt::Alignment a) {
    alignment_ = a;
    update();
}

void GradientLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0.0, from_);
    g.setColorAt(1.0, to_);
    if (style_ == Style::Background) {
        p.fillRect(rect(), g);
    } else {
        // In BottomLine style, the background is plain to_, and the gradient covers only the
        // bottom 2 pixels.
        p.fillRect(rect(), to_);
        p.fillRect(QRect(0, height() - 2, width(), 2), g);
    }
    p.setFont(font());
    p.setPen(textColour_);
    // In BottomLine style the text rectangle loses its bottom 2 pixels, so the text is aligned
    // above the line rather than over it.
    p.drawText(rect().adjusted(0, 0, 0, style_ == Style::BottomLine ? -2 : 0), alignment_, text_);
}

void GradientLabel::mouseReleaseEvent(QMouseEvent* e) {
    // The release must fall inside the widget, so pressing and then dragging out does not count as
    // a click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(e);
}

} // namespace pb::shell
