#pragma once

#include <QWidget>

namespace pb::shell {

// Centred text with a mirrored copy below it that fades out (AdvReflectionLabel1).
class ReflectionLabel : public QWidget {
    Q_OBJECT
public:
    ReflectionLabel(const QString& text, int reflection, QWidget* parent = nullptr);
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    int reflection_;
};

} // namespace pb::shell
