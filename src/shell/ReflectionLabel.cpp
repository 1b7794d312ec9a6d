/*
 * Paints the text into an offscreen image of the widget's upper part, flips a copy upside down,
 * and fades it with an alpha gradient. It then draws the text and the top reflection_ rows of the
 * flipped copy below it.
 */
#include "shell/ReflectionLabel.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace pb::shell {

ReflectionLabel::ReflectionLabel(const QString& text, int reflection, QWidget* parent)
    : QWidget(parent), text_(text), reflection_(reflection) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void ReflectionLabel::paintEvent(QPaintEvent*) {
    // Clamped to 1 so that the image is never empty when the reflection is as tall as the widget.
    const int textHeight = std::max(1, height() - reflection_);
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels and tagged with the ratio, so the text stays sharp on high-density
    // screens while painting uses logical units.
    QImage text(QSize(width(), textHeight) * dpr, QImage::Format_ARGB32_Premultiplied);
    text.setDevicePixelRatio(dpr);
    text.fill(Qt::transparent);
    {
        QPainter tp(&text);
        tp.setRenderHint(QPainter::TextAntialiasing);
        tp.setFont(font());
        tp.setPen(Qt::white);
        tp.drawText(QRect(0, 0, width(), textHeight), Qt::AlignHCenter | Qt::AlignBottom, text_);
    }
    // The mirror image, faded from half opacity to nothing.
    QImage mirror = text.mirrored(false, true);
    {
        QPainter mp(&mirror);
        // DestinationIn keeps the mirror's pixels scaled by the gradient's alpha: 110/255 at the
        // top, 0 from reflection_ on.
        mp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, 0, reflection_);
        fade.setColorAt(0.0, QColor(0, 0, 0, 110));
        fade.setColorAt(1.0, QColor(0, 0, 0, 0));
        mp.fillRect(QRect(0, 0, width(), textHeight), fade);
    }
    QPainter p(this);
    p.drawImage(QPoint(0, 0), text);
    p.drawImage(QRect(0, textHeight, width(), reflection_), mirror,
                QRect(0, 0, mirror.width(), static_cast<int>(reflection_ * dpr)));
}

} // namespace pb::shell
