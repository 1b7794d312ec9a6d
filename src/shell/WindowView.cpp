/*
 * Turns the core's View calls into work on the window's thread. Setters that carry text convert it
 * to QString on the calling thread, then hand a lambda to post(), which queues it on the form
 * under mutex_ unless detach() has run. Message boxes go through showBox. On the window's thread
 * it shows the box at once; elsewhere it queues the box and blocks on answered_ until the queued
 * call sets its shared flag or detach() wakes it. detached_ and that flag are read and written
 * only under mutex_, so a wake-up between check and wait cannot be lost.
 */
#include "shell/WindowView.h"

#include "shell/AlertWindow.h"
#include "shell/FlatButton.h"
#include "shell/MainForm.h"
#include "shell/PageControl.h"
#include "shell/StatusBar.h"
#include "shell/UpdateGrid.h"

#include <QStringDecoder>
#include <QThread>

#include <memory>

namespace pb::shell {

namespace {
// Invalid UTF-8 from outside data becomes replacement characters.
QString q(const std::string& text) {
    // The explicit size keeps any zero bytes inside the string instead of stopping at the first
    // one.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
// A page from the server: in the charset it declares, else UTF-8; bytes that
// are neither are read as Latin-1, as pages written on Windows often are.
QString decodeHtml(const std::string& bytes) {
    const QByteArray data = QByteArray::fromStdString(bytes);
    // The decoder follows a byte order mark or a meta charset; it is invalid when the declared
    // charset is one the converter does not support.
    QStringDecoder decoder = QStringDecoder::decoderForHtml(data);
    if (decoder.isValid()) {
        QString text = decoder.decode(data);
        if (!decoder.hasError())
            return text;
    }
    // Latin-1 maps every byte to a character, so this fallback cannot fail; it also takes a page
    // whose declared charset decoded with errors.
    return QString::fromLatin1(data);
}

} // namespace

void WindowView::detach() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock that the showBox wait also tests under, so a woken waiter is sure to
        // see it.
        detached_ = true;
    }
    // Wakes every worker blocked in showBox; its predicate now holds, so it returns without the
    // box having been closed.
    answered_.notify_all();
}

void WindowView::post(std::function<void(TMainForm&)> f) {
    // Holding the lock while queuing means detach() cannot fall between the check and the queuing.
    std::lock_guard lock(mutex_);
    if (detached_)
        return;
    TMainForm* form = form_;
    // The window is the context: the call is dropped if it is gone by then.
    QMetaObject::invokeMethod(
        form, [form, f = std::move(f)] { f(*form); }, Qt::QueuedConnection);
}

void WindowView::setRowCount(int rows) {
    post([rows](TMainForm& w) { w.LISTAUPDATE2->setGridRowCount(rows); });
}

void WindowView::setCell(int row, int col, const std::string& text) {
    post([row, col, t = q(text)](TMainForm& w) { w.LISTAUPDATE2->setCell(row, col, t); });
}

void WindowView::setProgress(int row, int col, int percent) {
    post([row, col, percent](TMainForm& w) { w.LISTAUPDATE2->setProgress(row, col, percent); });
}

void WindowView::appendLog(const std::string& line) {
    post([t = q(line)](TMainForm& w) { w.applyLogLine(t, false); });
}

void WindowView::replaceLastLog(const std::string& line) {
    post([t = q(line)](TMainForm& w) { w.applyLogLine(t, true); });
}

void WindowView::clearLog() {
    post([](TMainForm& w) { w.applyClearLog(); });
}

void WindowView::setTrayHint(const std::string& text) {
    post([t = q(text)](TMainForm& w) { w.applyTrayHint(t); });
}

void WindowView::addAlert(const std::vector<std::string>& lines) {
    QStringList l;
    for (const auto& line : lines)
        l.append(q(line));
    // The list is built on the caller's thread and the lambda holds its own copy of it.
    post([l](TMainForm& w) { w.AdvAlertWindow1->addMessage(l); });
}

void WindowView::setButtonEnabled(Button button, bool enabled) {
    // Any Button other than Check drives SCARICA.
    post([button, enabled](TMainForm& w) {
        (button == Button::Check ? w.CERCA : w.SCARICA)->setEnabled(enabled);
    });
}

void WindowView::showBox(const std::string& text, bool error) {
    const QString t = q(text);
    // On the window's thread the box is shown directly: queuing it and then waiting would block
    // the very thread that must run it.
    if (QThread::currentThread() == form_->thread()) {
        {
            std::lock_guard lock(mutex_);
            if (detached_)
                return;
        }
        form_->showMessageBox(t, error);
        return;
    }
    // Shared, so the flag stays alive if the queued call runs after a detach has already let this
    // call return.
    auto closed = std::make_shared<bool>(false);
    post([this, t, error, closed](TMainForm& w) {
        w.showMessageBox(t, error);
        {
            std::lock_guard lock(mutex_);
            *closed = true;
        }
        answered_.notify_all();
    });
    std::unique_lock lock(mutex_);
    // Returns once the box is closed or detach() has run; if detach() came first, post queued
    // nothing and detached_ already holds, so the wait ends at once.
    answered_.wait(lock, [&] { return *closed || detached_; });
}

void WindowView::showMessage(const std::string& text) {
    showBox(text, false);
}

void WindowView::showError(const std::string& text) {
    showBox(text, true);
}

void WindowView::setStatusPanel(int panel, const std::string& text) {
    post([panel, t = q(text)](TMainForm& w) { w.statusbar->setPanelText(panel, t); });
}

void WindowView::showDescription(const std::string& html) {
    post([t = decodeHtml(html)](TMainForm& w) { w.applyDescription(t); });
}

void WindowView::selectListPage() {
    post([](TMainForm& w) { w.W7SpeedButton1Click(); });
}

void WindowView::setTimerEnabled(bool enabled) {
    post([enabled](TMainForm& w) { w.applyTimerEnabled(enabled); });
}

} // namespace pb::shell
