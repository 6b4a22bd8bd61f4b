#include "player/CDIndex.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "player/CdCommands.h"
#include "player/OnlineTitles.h"
#include "player/Twips.h"

namespace player {

namespace {
QString defaultTrackTitle(int i) {
    return QStringLiteral("Track  %1").arg(i);
}
}  // namespace

CDIndex::CDIndex(PlayerContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ctx_(ctx) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("CD Index");
    twips::setFixedSize(*this, 6690, 4455);

    Title = new QLineEdit(this);
    Title->setObjectName("Title");
    Title->setGeometry(twips::rect(225, 435, 6225, 375));
    Add = new QPushButton("&Add", this);
    Add->setObjectName("Add");
    Add->setGeometry(twips::rect(225, 915, 3000, 375));
    Text1 = new QLineEdit(this);
    Text1->setObjectName("Text1");
    Text1->setGeometry(twips::rect(3450, 915, 3000, 375));
    List1 = new QListWidget(this);
    List1->setObjectName("List1");
    List1->setGeometry(twips::rect(225, 1380, 3000, 2400));
    List2 = new QListWidget(this);
    List2->setObjectName("List2");
    List2->setGeometry(twips::rect(3450, 1380, 3000, 2400));
    Save = new QPushButton("&Save", this);
    Save->setObjectName("Save");
    Save->setGeometry(twips::rect(225, 3855, 3000, 375));
    Cancel = new QPushButton("&Cancel", this);
    Cancel->setObjectName("Cancel");
    Cancel->setGeometry(twips::rect(3450, 3855, 3000, 375));

    // Tab order follows the controls' order on the form.
    setTabOrder(Title, Add);
    setTabOrder(Add, Text1);
    setTabOrder(Text1, List1);
    setTabOrder(List1, List2);
    setTabOrder(List2, Save);
    setTabOrder(Save, Cancel);

    connect(Add, &QPushButton::clicked, this, &CDIndex::addClick);
    connect(Save, &QPushButton::clicked, this, &CDIndex::saveClick);
    connect(Cancel, &QPushButton::clicked, this, &CDIndex::cancelClick);
    onEscape(*this, [this] { cancelClick(); });

    // The window sees key presses before its controls, and the two text
    // boxes select their text when they receive the focus.
    for (QWidget* w :
         {static_cast<QWidget*>(Title), static_cast<QWidget*>(Add), static_cast<QWidget*>(Text1),
          static_cast<QWidget*>(List1), static_cast<QWidget*>(List2), static_cast<QWidget*>(Save),
          static_cast<QWidget*>(Cancel)}) {
        w->installEventFilter(this);
    }
}

void CDIndex::load() {
    trackCount_ = ReplyNumber(ctx_.trackCount);
    nextTrack_ = 1;
    entries_ = 0;
    const std::string title = ctx_.setting(ctx_.discId, "Title");
    // A disc without a stored title: the titles it carries itself, if any,
    // stand in for the defaults. Stored titles always win.
    discText_.reset();
    if (title.empty() && ctx_.discText)
        discText_ = ctx_.discText->read();
    Title->setText(discTitle());
    for (int i = 1; i <= trackCount_; ++i)
        List1->addItem(listTitle(i));
    Text1->setText(proposal(1));
    twips::moveFrame(*this, 1410, 1380);
    show();
}

const platform::lookup::Release* CDIndex::online() const {
    const platform::lookup::Release* r = ctx_.online ? ctx_.online->proposal() : nullptr;
    return r && r->trackCount() == trackCount_ ? r : nullptr;
}

QString CDIndex::discTitle() const {
    const std::string title = ctx_.setting(ctx_.discId, "Title");
    if (!title.empty())
        return QString::fromStdString(title);
    if (const auto* r = online(); r && !r->album.empty())
        return QString::fromStdString(r->album);
    if (discText_ && !discText_->album.empty())
        return QString::fromStdString(discText_->album);
    return QStringLiteral("CD Title");
}

QString CDIndex::listTitle(int i) const {
    const std::string t = ctx_.setting(ctx_.discId, std::string(" ").append(std::to_string(i)));
    if (!t.empty())
        return QString::fromStdString(t);
    if (const auto* r = online(); r && !r->tracks[size_t(i - 1)].empty())
        return QString::fromStdString(r->tracks[size_t(i - 1)]);
    if (discText_ && discText_->tracks.count(i))
        return QString::fromStdString(discText_->tracks.at(i));
    return defaultTrackTitle(i);
}

void CDIndex::proposalChanged() {
    // Only what the user has not typed over follows the new proposal.
    if (!Title->isModified() && ctx_.setting(ctx_.discId, "Title").empty())
        Title->setText(discTitle());
    for (int i = 1; i <= trackCount_ && i <= List1->count(); ++i)
        List1->item(i - 1)->setText(listTitle(i));
    if (Add->isEnabled() && !Text1->isModified()) {
        const bool selected = Text1->hasSelectedText();
        Text1->setText(proposal(nextTrack_));
        if (selected || Text1->hasFocus())
            Text1->setSelection(0, 100);
    }
}

QString CDIndex::proposal(int n) const {
    const auto* r = online();
    if (discText_ || r) {
        const std::string stored =
            ctx_.setting(ctx_.discId, std::string(" ").append(std::to_string(n)));
        if (!stored.empty())
            return QString::fromStdString(stored);
        if (r && n >= 1 && n <= r->trackCount() && !r->tracks[size_t(n - 1)].empty())
            return QString::fromStdString(r->tracks[size_t(n - 1)]);
    }
    if (discText_) {
        auto it = discText_->tracks.find(n);
        if (it != discText_->tracks.end())
            return QString::fromStdString(it->second);
    }
    return QStringLiteral("Track %1").arg(n);
}

void CDIndex::addClick() {
    List2->addItem(Text1->text());
    ++nextTrack_;
    ++entries_;
    if (entries_ != trackCount_) {
        Text1->setText(proposal(nextTrack_));
        Text1->setFocus();
        // The focus may already be here; select the proposal either way.
        Text1->setSelection(0, 100);
    } else {
        Text1->setText("Done");
        Text1->setEnabled(false);
        Add->setEnabled(false);
    }
}

void CDIndex::enterKey() {
    if (Add->isEnabled()) {
        Add->setFocus();
        addClick();
        if (!Add->isEnabled())
            saveClick();
    } else {
        saveClick();
    }
}

void CDIndex::saveClick() {
    // Tracks that have no entry yet keep the titles they had.
    const std::string discId = ctx_.discId;
    std::vector<std::pair<std::string, std::string>> entries;
    entries.emplace_back("Title", Title->text().toStdString());
    for (int i = 1; i <= trackCount_ && i <= List2->count(); ++i)
        entries.emplace_back(std::string(" ").append(std::to_string(i)),
                             List2->item(i - 1)->text().toStdString());
    // One rewrite of the settings file for the whole window, not one a key.
    const bool ok = ctx_.settings.saveSettings(kAppName, discId, entries);
    if (!ok) {
        // Closing would throw away what the user typed: say so and stay open.
        ctx_.boxes.messageBox(this,
                              "The disc index could not be saved to the settings file. "
                              "Your titles are still in the window.",
                              kAppName, platform::ui::MB_OK);
        return;
    }
    close();
}

void CDIndex::cancelClick() {
    close();
}

void CDIndex::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        enterKey();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CDIndex::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            enterKey();
            return true;
        }
    } else if (event->type() == QEvent::FocusIn && (watched == Text1 || watched == Title)) {
        QLineEdit* edit = static_cast<QLineEdit*>(watched);
        const int length = watched == Text1 ? 100 : 65000;
        // After the line edit's own focus handling (a mouse press places the
        // cursor), so the proposal stays selected and typing replaces it.
        QTimer::singleShot(0, edit, [edit, length] { edit->setSelection(0, length); });
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace player
