#include "player/Volume.h"

namespace player {

Volume::Volume(PlayerContext& ctx, QWidget* parent) : QWidget(parent, Qt::Window), ctx_(ctx) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Volume");
}

void Volume::load() {
    show();
}

}  // namespace player
