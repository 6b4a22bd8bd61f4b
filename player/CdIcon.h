#pragma once
// The player's compact-disc icon, drawn in code at any size from 1 to 256
// pixels: at 16 pixels one colour of the classic 16-colour palette a pixel,
// at other sizes the same shapes with smooth edges.
#include <QIcon>
#include <QImage>

namespace player {

inline constexpr int kMaxIconSize = 256;

// The icon as a side x side image (clamped to 1..256), transparent outside
// the disc and in its hole.
QImage cdIconImage(int side = 16);
// The icon for every size a tray or panel asks for.
QIcon cdIcon();

}  // namespace player
