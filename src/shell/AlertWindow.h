#pragma once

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
class AlertWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 100;
    static constexpr int kDisplayTimeMs = 5000;
    static constexpr int kFadeTimeMs = 20;
    static constexpr int kAlphaStart = 0;
    static constexpr int kAlphaEnd = 180;
    static constexpr int kFadeStep = 2;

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
