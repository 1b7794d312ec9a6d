#pragma once

#include <QColor>
#include <QWidget>

namespace pb::shell {

// A label on a left-to-right gradient: either the whole background or, as the
// title strip has it, a line along the bottom on a plain background.
class GradientLabel : public QWidget {
    Q_OBJECT
public:
    enum class Style { Background, BottomLine };

    GradientLabel(const QString& text, Style style, QColor from, QColor to,
                  QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setTextColour(QColor c);
    void setAlignment(Qt::Alignment a);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QString text_;
    Style style_;
    QColor from_, to_;
    QColor textColour_ = Qt::white;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace pb::shell
