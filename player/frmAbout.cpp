#include "player/frmAbout.h"

namespace player {

frmAbout::frmAbout(PlayerContext& ctx, WindowHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), ctx_(ctx), host_(host) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("About Vexalon");
}

void frmAbout::load() {
    show();
}

}  // namespace player
