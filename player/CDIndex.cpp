#include "player/CDIndex.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "player/CdCommands.h"
#include "player/Titles.h"
#include "player/Twips.h"

namespace player {

namespace {
// The list's name of a track without a title (two blanks, unlike the text box's).
QString defaultTrackTitle(int i) {
    return QStringLiteral("Track  %1").arg(i);
}
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string trackKey(int n) {
    return std::string(" ").append(std::to_string(n));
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
    discId_ = ctx_.discId;
    const std::string title = ctx_.setting(discId_, "Title");
    // A disc without a stored title: the titles proposed for it (the disc's
    // own, or found for it) stand in for the defaults. Stored titles always win.
    useProposals_ = title.empty();
    if (useProposals_)
        ReadDiscText(ctx_);
    Title->setText(title.empty() ? q(proposedDisc()) : q(title));
    if (Title->text().isEmpty())
        Title->setText(QStringLiteral("CD Title"));
    for (int i = 1; i <= trackCount_; ++i)
        List1->addItem(listText(i));
    Text1->setText(proposal(1));
    // Titles proposed while the window is open take the place of the defaults
    // the user has not touched.
    listener_ = ctx_.titles.listen([this](const std::string& discId) {
        if (discId == discId_ && useProposals_)
            proposalsChanged();
    });
    twips::moveFrame(*this, 1410, 1380);
    show();
}

// A closed window hears no more proposals: it is deleted later, perhaps after
// the run's record is gone.
void CDIndex::stopListening() {
    if (listener_)
        ctx_.titles.unlisten(listener_);
    listener_ = 0;
}

CDIndex::~CDIndex() {
    stopListening();
}

void CDIndex::closeEvent(QCloseEvent* event) {
    stopListening();
    QWidget::closeEvent(event);
}

// Proposals count for the disc the window names, while it is the disc in the
// drive.
std::string CDIndex::proposedDisc() const {
    return useProposals_ && ctx_.discId == discId_ ? ctx_.titles.disc(discId_) : std::string();
}

std::string CDIndex::proposedTrack(int n) const {
    return useProposals_ && ctx_.discId == discId_ ? ctx_.titles.track(discId_, n) : std::string();
}

QString CDIndex::listText(int n) const {
    const std::string stored = ctx_.setting(discId_, trackKey(n));
    if (!stored.empty())
        return q(stored);
    const std::string proposed = proposedTrack(n);
    return proposed.empty() ? defaultTrackTitle(n) : q(proposed);
}

QString CDIndex::proposal(int n) const {
    // Stored track titles are proposed again only beside titles proposed for
    // the disc; without any, the text box counts "Track n" as it always has.
    if (useProposals_ && ctx_.titles.any(discId_)) {
        const std::string stored = ctx_.setting(discId_, trackKey(n));
        if (!stored.empty())
            return q(stored);
        const std::string proposed = proposedTrack(n);
        if (!proposed.empty())
            return q(proposed);
    }
    return q(DefaultTrackTitle(n));
}

void CDIndex::proposalsChanged() {
    if (!Title->isModified()) {
        const std::string disc = proposedDisc();
        if (!disc.empty())
            Title->setText(q(disc));
    }
    for (int i = 1; i <= trackCount_ && i <= List1->count(); ++i)
        List1->item(i - 1)->setText(listText(i));
    if (!done() && !Text1->isModified()) {
        Text1->setText(proposal(nextTrack_));
        if (Text1->hasFocus())
            Text1->setSelection(0, 100);
    }
}

void CDIndex::addClick() {
    List2->addItem(Text1->text());
    ++nextTrack_;
    ++entries_;
    if (entries_ != trackCount_) {
        Text1->setText(proposal(nextTrack_));
        Text1->setModified(false);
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
    // Tracks that have no entry yet keep the titles they had; those without
    // one take the title proposed for them, as the list shows it. The titles
    // go to the disc the window opened for: a disc put in meanwhile keeps its own.
    const std::string discId = discId_;
    std::vector<std::pair<std::string, std::string>> entries;
    entries.emplace_back("Title", Title->text().toStdString());
    for (int i = 1; i <= trackCount_ && i <= List2->count(); ++i)
        entries.emplace_back(trackKey(i), List2->item(i - 1)->text().toStdString());
    for (int i = List2->count() + 1; i <= trackCount_; ++i) {
        const std::string proposed = proposedTrack(i);
        if (!proposed.empty() && ctx_.setting(discId, trackKey(i)).empty())
            entries.emplace_back(trackKey(i), proposed);
    }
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
