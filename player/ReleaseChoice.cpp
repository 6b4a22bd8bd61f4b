/*
 * A small window that lists the matching releases and reports the picked one by its row number.
 * The constructor fills the list and load() places and shows it. The Use button, Enter and
 * activating a row lead to useClick(), which emits chosen() and closes; Cancel and Escape close
 * without a signal.
 */
#include "player/ReleaseChoice.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <algorithm>

#include "player/Twips.h"

namespace player {

ReleaseChoice::ReleaseChoice(const std::vector<platform::lookup::Release>& releases,
                             QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    // Closing destroys the window, so whoever keeps a pointer to it needs one that notices, such
    // as a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    // Closing this list must not end the program, even if no other window is showing.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle("Choose the Release");
    twips::setFixedSize(*this, 7500, 3300);

    List = new QTreeWidget(this);
    List->setObjectName("List");
    List->setGeometry(twips::rect(120, 120, 7260, 2520));
    List->setRootIsDecorated(false);
    List->setAllColumnsShowFocus(true);
    List->setHeaderLabels({"Album", "Artist", "Year", "Country", "Tracks"});
    // Rows are added in the order of releases and not sorted, so a row number is also the index
    // into the caller's vector.
    for (const auto& r : releases) {
        auto* item = new QTreeWidgetItem(
            List, {QString::fromStdString(r.album), QString::fromStdString(r.artist),
                   QString::fromStdString(r.year), QString::fromStdString(r.country),
                   QString::number(r.trackCount())});
        item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    }
    List->header()->setStretchLastSection(false);
    // The album column takes the width the other four leave over.
    List->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 5; ++c)
        List->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    if (List->topLevelItemCount() > 0)
        List->setCurrentItem(List->topLevelItem(0));

    Use = new QPushButton("&Use", this);
    Use->setObjectName("Use");
    Use->setGeometry(twips::rect(3000, 2760, 2100, 375));
    Use->setDefault(true);
    Cancel = new QPushButton("&Cancel", this);
    Cancel->setObjectName("Cancel");
    Cancel->setGeometry(twips::rect(5280, 2760, 2100, 375));
    connect(Use, &QPushButton::clicked, this, &ReleaseChoice::useClick);
    connect(Cancel, &QPushButton::clicked, this, &ReleaseChoice::cancelClick);
    connect(List, &QTreeWidget::itemActivated, this, [this] { useClick(); });
    onEscape(*this, [this] { cancelClick(); });
}

void ReleaseChoice::load() {
    // Below the disc index, whose fields the choice fills, kept on the screen.
    twips::moveFrame(*this, 1410, 5985);
    if (const QScreen* s = screen()) {
        const QRect free = s->availableGeometry();
        QPoint p = pos();
        // Only the height on the screen is corrected: with free.bottom() 1079 and a frame 250
        // high, a y of 900 becomes 829. The top limit is applied last, so a window taller than the
        // screen still shows its title bar.
        p.setY(std::max(free.top(), std::min(p.y(), free.bottom() - frameGeometry().height())));
        move(p);
    }
    show();
    raise();
    activateWindow();
    List->setFocus();
}

void ReleaseChoice::useClick() {
    const int index = List->indexOfTopLevelItem(List->currentItem());
    // With an empty list there is no current row and the index is -1; the window then just closes.
    if (index >= 0)
        emit chosen(index);
    close();
}

// A plain QWidget does not pass Enter to its default button as a QDialog does, so it is handled
// here.
void ReleaseChoice::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        useClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace player
