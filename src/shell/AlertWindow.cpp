/*
 * Shows HTML messages one at a time in a frameless tool window at the bottom right of the primary
 * screen's work area. addMessage appends to messages_, and starts showNext only when the queue was
 * empty. showNext lays out the front message, resets the opacity and starts the repeating fade
 * timer. Once alpha_ reaches its end value, the single-shot display timer runs. When it fires,
 * expire hides the window, pops the front message and calls showNext again, so queued messages
 * appear in the order they were added.
 */
#include "shell/AlertWindow.h"

#include "shell/HtmlLabel.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace pb::shell {

namespace {
constexpr int kMarginX = 4;
constexpr int kMarginY = 1;

// Platforms without windows of their own cannot fade; the window just shows.
void setOpacity(QWidget& w, int alpha) {
    // On the "offscreen" and "minimal" platforms only the opacity call is skipped; alpha_, the
    // timers and the signals still advance exactly as elsewhere.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        w.setWindowOpacity(alpha / 255.0);
}
} // namespace

AlertWindow::AlertWindow(const QList<QImage>& images)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    label_ = new HtmlLabel(this);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, QColor(21, 66, 139));
    label_->setPalette(pal);
    label_->setImages(images);
    label_->setMargins(kMarginX, kMarginY);
    // Link clicks inside a message are passed on unchanged as this window's own anchorClicked
    // signal.
    connect(label_, &HtmlLabel::anchorClicked, this, &AlertWindow::anchorClicked);

    fade_.setInterval(kFadeTimeMs);
    connect(&fade_, &QTimer::timeout, this, &AlertWindow::fadeStep);
    // Single-shot, so the display time runs once per message; fade_ repeats and is stopped by
    // fadeStep itself.
    display_.setSingleShot(true);
    display_.setInterval(kDisplayTimeMs);
    connect(&display_, &QTimer::timeout, this, &AlertWindow::expire);
}

void AlertWindow::setTimings(int fadeTimeMs, int displayTimeMs) {
    fade_.setInterval(fadeTimeMs);
    display_.setInterval(displayTimeMs);
}

void AlertWindow::addMessage(const QStringList& lines) {
    messages_.append(lines);
    // Only a message added to an empty queue starts the show. Example: three quick calls give
    // sizes 1, 2 and 3; only the first shows, and the others wait for expire.
    if (messages_.size() == 1)
        showNext();
}

QString AlertWindow::currentHtml() const {
    return messages_.isEmpty() ? QString() : messages_.front().join(QString());
}

void AlertWindow::showNext() {
    if (messages_.isEmpty())
        return;
    label_->setHtml(currentHtml());
    // 300 x 100 at least, taller when the text needs it.
    const int height = std::max(kHeight, label_->heightForWidth(kWidth));
    resize(kWidth, height);
    // The label fills the whole window at the height just computed, so the text laid out by
    // heightForWidth matches what is painted.
    label_->setGeometry(0, 0, kWidth, height);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // QRect's right and bottom are inclusive, hence the +1. Example: right 1919 and width 300
        // give x 1620, so the last column is 1919.
        move(area.right() - kWidth + 1, area.bottom() - height + 1);
    }
    // Every message, including one shown straight after expire, fades in from the starting alpha.
    alpha_ = kAlphaStart;
    setOpacity(*this, alpha_);
    show();
    fade_.start();
    emit messageShown();
}

void AlertWindow::fadeStep() {
    // std::min keeps a last step that would overshoot at the end value.
    alpha_ = std::min(kAlphaEnd, alpha_ + kFadeStep);
    setOpacity(*this, alpha_);
    if (alpha_ >= kAlphaEnd) {
        fade_.stop();
        // The display time is counted from full opacity, not from when the message first appeared.
        display_.start();
    }
}

void AlertWindow::expire() {
    hide();
    if (!messages_.isEmpty())
        messages_.pop_front();
    emit messageDeleted();
    // With nothing left in the queue, showNext returns at once and the window stays hidden.
    showNext();
}

void AlertWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0.0, QColor(0xE3, 0xEF, 0xFF));
    g.setColorAt(1.0, QColor(0xAF, 0xD2, 0xFF));
    p.fillRect(rect(), g);
    p.setPen(QColor(0x65, 0x8C, 0xC4));
    // The rectangle is shrunk by one pixel on the right and bottom so that the 1-pixel border
    // stays inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace pb::shell
