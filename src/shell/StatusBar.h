#pragma once

#include <QLabel>
#include <QList>
#include <QWidget>

namespace pb::shell {

// The window's status bar: four text panels of fixed widths.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);
    static constexpr int kPanels = 4;

    void setPanelText(int panel, const QString& text);
    QString panelText(int panel) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<QLabel*> panels_;
};

} // namespace pb::shell
