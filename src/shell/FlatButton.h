#pragma once

#include <QAbstractButton>

namespace pb::shell {

// A flat button: only its text on the window's colour, a glassy frame under
// the mouse and when pressed; dimmed text when disabled.
class FlatButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit FlatButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    bool hovered_ = false;
    bool keyboardFocus_ = false;
};

} // namespace pb::shell
