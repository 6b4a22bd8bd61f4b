#pragma once
// Placeholder until the window lands: an empty window with its caption.
#include <QWidget>

#include "player/PlayerContext.h"

namespace player {

class Volume : public QWidget {
    Q_OBJECT
  public:
    explicit Volume(PlayerContext& ctx, QWidget* parent = nullptr);
    void load();

  private:
    [[maybe_unused]] PlayerContext& ctx_;
};

}  // namespace player
