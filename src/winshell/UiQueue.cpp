/*
 * Moves a std::function across threads by boxing it on the heap and posting the pointer as
 * kRunOnUi's lParam; ownership passes to the message on success and ends in run when handled or in
 * drop when discarded.
 */
#include "winshell/UiQueue.h"

#include "winshell/Ids.h"

#include <memory>

namespace pb::winshell {

using Call = std::function<void()>;

bool UiQueue::post(Call call) const {
    auto boxed = std::make_unique<Call>(std::move(call));
    if (!window_ || !PostMessageW(window_, kRunOnUi, 0, reinterpret_cast<LPARAM>(boxed.get())))
        return false;
    // On failure the unique_ptr still owns the box and frees it on return.
    boxed.release(); // owned by the message now
    return true;
}

void UiQueue::run(LPARAM lParam) {
    const std::unique_ptr<Call> call(reinterpret_cast<Call*>(lParam));
    if (call && *call)
        (*call)();
}

void UiQueue::drop(HWND window) {
    MSG message;
    while (PeekMessageW(&message, window, kRunOnUi, kRunOnUi, PM_REMOVE))
        delete reinterpret_cast<Call*>(message.lParam);
}

} // namespace pb::winshell
