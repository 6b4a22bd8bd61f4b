#pragma once
// The short list shown when several releases match the disc: album, artist,
// year, country and number of tracks; the first is preselected.
#include <QWidget>
#include <vector>

#include "platform/lookup/Release.h"

class QPushButton;
class QTreeWidget;

namespace player {

class ReleaseChoice : public QWidget {
    Q_OBJECT
  public:
    explicit ReleaseChoice(const std::vector<platform::lookup::Release>& releases,
                           QWidget* parent = nullptr);

    // Places and shows the window.
    void load();
    // Proposes the selected release and closes.
    void useClick();
    void cancelClick() { close(); }

    QTreeWidget* List = nullptr;
    QPushButton* Use = nullptr;
    QPushButton* Cancel = nullptr;

  signals:
    void chosen(int index);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace player
