#pragma once

#include "winshell/Gdi.h"

namespace pb::winshell {

// The images of the list and the alert window, 14 x 14 at 96 dpi: a red ball,
// a green ball, a globe, a note, a notepad.
inline constexpr int kImageSize = 14;
inline constexpr int kRedBall = 0;
inline constexpr int kGreenBall = 1;

// The five images drawn at size x size pixels.
ImageList makeImages(int size);
// The tray picture (a grey database cylinder with a green badge holding an
// arrow pointing down) as an icon of size x size pixels.
Icon makeTrayIcon(int size);

} // namespace pb::winshell
