#include "player/SkipForm.h"

namespace player {

SkipForm::SkipForm(PlayerContext& ctx, QWidget* parent) : QWidget(parent, Qt::Window), ctx_(ctx) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Skip To Song");
}

void SkipForm::load() {
    show();
}

}  // namespace player
