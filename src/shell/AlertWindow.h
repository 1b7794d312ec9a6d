#pragma once

#include "presentation/AlertLook.h"

#include <QImage>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace pb::shell {

class HtmlLabel;

// The alert window (AdvAlertWindow1): a frameless window at the bottom right of
// the screen's work area that fades in, shows one message for a while, hides
// itself and drops the message. Messages that arrive meanwhile wait their turn.
// UI thread only.
class AlertWindow : public QWidget, public AlertLook {
    Q_OBJECT
public:
    explicit AlertWindow(const QList<QImage>& images);

    // Adds a message (lines of HTML) and shows it when no other is on screen.
    void addMessage(const QStringList& lines);
    // Messages added and not yet deleted, the one on screen included.
    int messageCount() const { return static_cast<int>(messages_.size()); }
    QString currentHtml() const;
    int alpha() const { return alpha_; }
    HtmlLabel* label() const { return label_; }

    // For tests: shorter fading and display times.
    void setTimings(int fadeTimeMs, int displayTimeMs);

signals:
    void anchorClicked(const QString& anchor);
    void messageShown();
    void messageDeleted();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void showNext();
    void fadeStep();
    void expire();

    HtmlLabel* label_;
    QList<QStringList> messages_;
    QTimer fade_;
    QTimer display_;
    int alpha_ = kAlphaStart;
};

} // namespace pb::shell
