#pragma once
// Placeholder until the window lands: an empty window with its caption.
#include <QWidget>

#include "player/PlayerContext.h"
#include "player/WindowHost.h"

namespace player {

class frmAbout : public QWidget {
    Q_OBJECT
  public:
    explicit frmAbout(PlayerContext& ctx, WindowHost& host, QWidget* parent = nullptr);
    void load();

  private:
    [[maybe_unused]] PlayerContext& ctx_;
    [[maybe_unused]] WindowHost& host_;
};

}  // namespace player
