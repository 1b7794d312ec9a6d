#pragma once

namespace pb {

// The alert window's settings, the same in every window system: its size, how
// long a message stays, and how it fades in.
struct AlertLook {
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 100;
    static constexpr int kDisplayTimeMs = 5000;
    static constexpr int kFadeTimeMs = 20;
    static constexpr int kAlphaStart = 0;
    static constexpr int kAlphaEnd = 180;
    static constexpr int kFadeStep = 2;
};

} // namespace pb
