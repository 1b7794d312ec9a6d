/*
 * Renders an HTML string through a ClosedDocument and turns link clicks into anchorClicked. Every
 * setter, and every font or palette change, calls rebuild. rebuild clears the document, then
 * reapplies font, style sheet, images and HTML, so no earlier content survives. The layout width
 * follows the widget width minus twice marginX_. heightForWidth lays out at a trial width and then
 * restores it. Mouse positions are shifted back by the margins before hit-testing, matching the
 * translation paintEvent applies.
 */
#include "shell/HtmlLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace pb::shell {

HtmlLabel::HtmlLabel(QWidget* parent) : QWidget(parent) {
    // Mouse tracking delivers mouseMoveEvent with no button held, which the cursor switch over
    // links needs.
    setMouseTracking(true);
    // With no inner document margin, marginX_ and marginY_ are the only spacing around the text.
    document_.setDocumentMargin(0);
}

void HtmlLabel::setImages(const QList<QImage>& images) {
    images_ = images;
    rebuild();
}

void HtmlLabel::setHtml(const QString& html) {
    html_ = html;
    rebuild();
}

void HtmlLabel::setMargins(int x, int y) {
    marginX_ = x;
    marginY_ = y;
    rebuild();
}

void HtmlLabel::rebuild() {
    document_.clear();
    document_.setDefaultFont(font());
    // Text and links both take the palette's WindowText colour; a later palette change reaches
    // here through changeEvent.
    document_.setDefaultStyleSheet(QStringLiteral("body { color: %1; } a { color: %1; }")
                                       .arg(palette().windowText().color().name()));
    for (int i = 0; i < images_.size(); ++i) {
        // Each image is registered under two names, its index ("0") and "IDX:" with the index,
        // both pointing to the same picture.
        document_.addResource(QTextDocument::ImageResource, QUrl(QString::number(i)), images_[i]);
        document_.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("IDX:%1").arg(i)),
                              images_[i]);
    }
    // The HTML is set after the default style sheet, because a default style sheet applies only to
    // HTML inserted afterwards.
    document_.setHtml(html_);
    // std::max keeps the text width at least 1 when the widget is narrower than both margins
    // together.
    document_.setTextWidth(std::max(1, width() - 2 * marginX_));
    // A new text can need a different height for the same width, so the layout is told to ask
    // again.
    updateGeometry();
    update();
}

int HtmlLabel::heightForWidth(int width) const {
    // document_ is mutable so this const method can lay out at the asked width. Example: width 300
    // with marginX_ 4 gives 292; a height of 40.3 rounds up to 41, and adding marginY_ 1 twice
    // gives 43.
    document_.setTextWidth(std::max(1, width - 2 * marginX_));
    const int h = static_cast<int>(std::ceil(document_.size().height())) + 2 * marginY_;
    // Restores the width the widget actually has, so the next paint uses the real layout, not the
    // trial one.
    document_.setTextWidth(std::max(1, this->width() - 2 * marginX_));
    return h;
}

QString HtmlLabel::anchorAt(const QPoint& pos) const {
    // Subtracts the same offset paintEvent translates by, so a widget point maps to the document
    // point drawn there.
    return document_.documentLayout()->anchorAt(QPointF(pos - QPoint(marginX_, marginY_)));
}

QRect HtmlLabel::firstAnchorRect() const {
    // Walks blocks and their fragments in document order and returns the first fragment that is a
    // text link with a laid-out line.
    for (QTextBlock b = document_.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // Image links are skipped, so only a text link is reported.
            if (!f.charFormat().isAnchor() || f.charFormat().isImageFormat())
                continue;
            const QTextLayout* layout = b.layout();
            // Layout positions are relative to their block, hence the subtraction of the block's
            // start.
            const QTextLine line = layout->lineForTextPosition(f.position() - b.position());
            if (!line.isValid())
                continue;
            const qreal x1 = line.cursorToX(f.position() - b.position());
            const qreal x2 = line.cursorToX(f.position() + f.length() - b.position());
            const QPointF origin = layout->position();
            // The block origin and the margins are added so the rectangle is in widget
            // coordinates, the same ones anchorAt takes.
            return QRectF(origin.x() + x1 + marginX_, origin.y() + line.y() + marginY_, x2 - x1,
                          line.height())
                .toAlignedRect();
        }
    }
    // A null rectangle means the document has no text link.
    return {};
}

void HtmlLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.translate(marginX_, marginY_);
    // The clip rectangle is the area inside the margins, in the translated coordinates.
    document_.drawContents(&p, QRectF(0, 0, width() - 2 * marginX_, height() - 2 * marginY_));
}

void HtmlLabel::resizeEvent(QResizeEvent*) {
    // Keeps the layout width in step with the widget, so wrapping follows resizes before the next
    // paint.
    document_.setTextWidth(std::max(1, width() - 2 * marginX_));
}

void HtmlLabel::mouseMoveEvent(QMouseEvent* e) {
    // Recomputed on every move, so the cursor changes as soon as the pointer enters or leaves a
    // link.
    setCursor(anchorAt(e->position().toPoint()).isEmpty() ? Qt::ArrowCursor
                                                          : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(e);
}

void HtmlLabel::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        const QString anchor = anchorAt(e->position().toPoint());
        if (!anchor.isEmpty())
            emit anchorClicked(anchor);
    }
    QWidget::mouseReleaseEvent(e);
}

void HtmlLabel::changeEvent(QEvent* e) {
    if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange)
        rebuild();
    QWidget::changeEvent(e);
}

} // namespace pb::shell
