#pragma once

#include <QImage>
#include <QList>
#include <QTextDocument>
#include <QWidget>

namespace pb::shell {

// A document that shows only the pictures it was given: names in outside
// HTML never make it read a file.
class ClosedDocument : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// Shows a piece of HTML and reports clicks on its links. Pictures named by a
// number ("0") or by "IDX:" and a number come from the image list it is given.
class HtmlLabel : public QWidget {
    Q_OBJECT
public:
    explicit HtmlLabel(QWidget* parent = nullptr);

    void setImages(const QList<QImage>& images);
    void setHtml(const QString& html);
    QString html() const { return html_; }
    QString plainText() const { return document_.toPlainText(); }
    void setMargins(int x, int y);
    // Height the text needs at the given width, margins included.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    // The link target at a point of the widget; empty when there is none.
    QString anchorAt(const QPoint& pos) const;
    // Where the first link is drawn, for a click; null when there is none.
    QRect firstAnchorRect() const;

signals:
    void anchorClicked(const QString& anchor);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void rebuild();

    mutable ClosedDocument document_;
    QString html_;
    QList<QImage> images_;
    int marginX_ = 0, marginY_ = 0;
};

} // namespace pb::shell
