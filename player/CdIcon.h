#pragma once
// The player's compact-disc icon, drawn in code: 16 x 16 pixels in the
// 16 colours of the classic palette.
#include <QIcon>
#include <QImage>

namespace player {

QImage cdIconImage();
QIcon cdIcon();

}  // namespace player
