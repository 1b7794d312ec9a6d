#pragma once

#include <QColor>
#include <QImage>
#include <QList>

namespace pb::shell {

// The window's colours.
inline const QColor kWindowBlue{0, 103, 206};
inline const QColor kPanel2Colour{0xD9, 0xE8, 0xF9};

// ImageList1: five 14 x 14 pictures with transparency, drawn here so that no
// picture file ships with the program. 0 red ball, 1 green ball, 2 globe,
// 3 yellow note, 4 notepad.
QList<QImage> makeImageList1();
inline constexpr int kImageList1Size = 14;
inline constexpr int kRedBall = 0;
inline constexpr int kGreenBall = 1;

// The tray picture (ImageList2 image 0): a grey database cylinder with a
// green round badge holding a white-edged arrow that points down. 48 x 48.
QImage makeTrayPicture();

} // namespace pb::shell
