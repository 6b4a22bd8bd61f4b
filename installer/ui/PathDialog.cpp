// frmPath: the destination directory, typed or picked from the machine's
// drives and folders.
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cctype>

#include "installer/core/InstallerServices.h"
#include "installer/core/Texts.h"
#include "installer/engine/Destination.h"
#include "installer/engine/Paths.h"
#include "installer/log/Log.h"
#include "installer/ui/Boxes.h"
#include "installer/ui/RunWindows.h"
#include "installer/ui/Wizard.h"
#include "installer/ui/WizardForms.h"
#include "platform/common/AnsiText.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Twips.h"

namespace installer {

namespace twips = platform::ui::twips;
using platform::machine::DirEntry;
using platform::machine::FILE_ATTRIBUTE_DIRECTORY;

namespace {

// The reverse of WinText(): widget text back to the byte strings that the run and the machine
// services work with.
std::string ss(const QString& s) {
    return platform::ansi::fromUtf8(s.toStdString());
}
// Looks at the second character only: "C:\" passes, while "\\SERVER\SHARE\" and an empty string do
// not.
bool isLetterDrive(const std::string& root) {
    return root.size() >= 2 && root[1] == ':';
}

}  // namespace

// ---- drive list ----

MachineDriveList::MachineDriveList(SetupRun& run, QWidget* parent) : QComboBox(parent) {
    // In letter order, as the drive list of Windows shows them; a fixed
    // drive with a volume label shows it after the letter ("c: [SYSTEM]").
    auto drives = run.services.machine().drives();
    // Every root left has at least two characters, which the sort's root[0] and the letter taken
    // below rely on.
    std::erase_if(drives, [](const auto& d) { return !isLetterDrive(d.root); });
    std::stable_sort(drives.begin(), drives.end(), [](const auto& a, const auto& b) {
        // The cast matters because toupper is undefined for negative char values.
        return std::toupper(static_cast<unsigned char>(a.root[0])) <
               std::toupper(static_cast<unsigned char>(b.root[0]));
    });
    for (const auto& d : drives) {
        const QString letter = WinText(d.root.substr(0, 2)).toLower();
        QString shown = letter;
        if (d.type == platform::machine::DriveType::Fixed && !d.label.empty())
            shown += " [" + WinText(d.label) + "]";
        // The item carries the bare lower-case "c:" as its data, so drive() and setDrive() do not
        // depend on the volume label shown.
        addItem(shown, letter);
    }
    // Connected after the list is filled, so the automatic selection of the first entry sends no
    // changed().
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index != last_) {
            last_ = index;
            emit changed();
        }
    });
    last_ = currentIndex();
}

// Gives an empty string when the list has no selection, which driveChanged() checks for.
QString MachineDriveList::drive() const {
    return currentData().toString();
}

// Accepts a path as well as a drive: "C:\APPS" is cut to "c:". A drive not in the list leaves the
// selection as it was; a real change of selection emits changed().
void MachineDriveList::setDrive(const QString& text) {
    const QString letter = text.left(2).toLower();
    const int index = findData(letter);
    if (index >= 0)
        setCurrentIndex(index);
}

// ---- directory list ----

namespace {

// Draws each row of the directory list indented by its depth.
class IndentDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The option arrives const, so a copy is shifted. A folder at depth 2 starts 2 * 12 = 24
        // pixels further right.
        QStyleOptionViewItem o(option);
        o.rect.setLeft(o.rect.left() + kIndent * index.data(Qt::UserRole).toInt());
        QStyledItemDelegate::paint(painter, o, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Widens the row by the same shift that paint() applies, so that the indent does not eat
        // into the space for the text.
        s.rwidth() += kIndent * index.data(Qt::UserRole).toInt();
        return s;
    }
    static constexpr int kIndent = 12;
};

}  // namespace

MachineDirList::MachineDirList(SetupRun& run, QWidget* parent) : QListWidget(parent), run_(run) {
    setItemDelegate(new IndentDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // The path is copied out first, because setPath() clears the list and deletes the
        // activated item.
        const QString p = rowPath(row(item));
        if (!p.isEmpty())
            setPath(p);
    });
}

// Gives an empty string for a row outside the list, including the -1 of no selection.
QString MachineDirList::rowPath(int r) const {
    return r >= 0 && size_t(r) < rowPaths_.size() ? rowPaths_[size_t(r)] : QString();
}

// Opens a folder and rebuilds the list around it. Returns 0 on success, else the machine's error
// code; both error returns come before anything is changed, so the old list and path_ remain and
// callers can try another path.
uint32_t MachineDirList::setPath(const QString& requested) {
    auto& m = run_.services.machine();
    std::string qualified;
    uint32_t rc = m.qualify(ss(requested), qualified);
    if (rc != 0)
        return rc;
    // From here on the path ends in a backslash, as path_ and the row paths do. The search pattern
    // and the subfolder paths are made by plain appending.
    if (qualified.empty() || qualified.back() != '\\')
        qualified += '\\';
    std::vector<DirEntry> entries;
    rc = m.listDirectory(qualified + "*.*", entries);
    if (rc != 0)
        return rc;
    // The real case of each level, as the machine lists it.
    std::string longName;
    // Only a refinement: if the call fails or returns nothing, the qualified spelling is kept.
    if (m.longPathName(qualified, longName) == 0 && !longName.empty()) {
        qualified = longName;
        if (qualified.back() != '\\')
            qualified += '\\';
    }
    const QString newPath = WinText(qualified);

    std::vector<QString> subdirs;
    for (const DirEntry& e : entries)
        if (e.attributes & FILE_ATTRIBUTE_DIRECTORY)
            subdirs.push_back(WinText(e.name));
    std::sort(subdirs.begin(), subdirs.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });

    clear();
    rowPaths_.clear();
    // Each level indented under the one above it, the open ones with an
    // open folder, the folders inside with a closed one.
    // The root: "C:\" or, on a network share, "\\SERVER\SHARE\".
    qsizetype rootLength = 3;
    // For "\\SRV\PUB\APP\" share is 5 and end is 9, so the root is the first 10 characters,
    // "\\SRV\PUB\", and "APP" is left as a level. Without a backslash after the share the whole
    // path counts as the root.
    if (newPath.startsWith("\\\\")) {
        const qsizetype share = newPath.indexOf('\\', 2);
        const qsizetype end = share < 0 ? -1 : newPath.indexOf('\\', share + 1);
        rootLength = end < 0 ? newPath.size() : end + 1;
    }
    const QStringList parts = newPath.mid(rootLength).split('\\', Qt::SkipEmptyParts);
    QString level = newPath.left(rootLength);
    // The item adds itself to the list, which then owns it. Adding its path in the same place
    // keeps row r and rowPaths_[r] in step.
    auto add = [&](const QString& text, const QString& full, int depth,
                   QStyle::StandardPixmap which) {
        auto* item = new QListWidgetItem(style()->standardIcon(which), text, this);
        item->setData(Qt::UserRole, depth);
        item->setToolTip(full);
        rowPaths_.push_back(full);
    };
    add(level.toLower(), level, 0, QStyle::SP_DirOpenIcon);
    // "C:\Apps\Tools\" gives "c:\" at depth 0, "Apps" at 1 and "Tools" at 2; its subfolders then
    // all get depth 3.
    int depth = 1;
    for (const QString& part : parts) {
        level += part + '\\';
        add(part, level, depth++, QStyle::SP_DirOpenIcon);
    }
    // Taken before the subfolders are added, while the last row is still the open folder.
    const int current = count() - 1;
    for (const QString& sub : subdirs)
        add(sub, newPath + sub + '\\', depth, QStyle::SP_DirClosedIcon);
    setCurrentRow(current);
    scrollToItem(item(current));

    // Opening the same folder again refreshes the rows but sends no signal, which also stops the
    // directory and drive lists from setting each other off.
    const bool differs = newPath.compare(path_, Qt::CaseInsensitive) != 0;
    // Stored before the signal, since dirChanged() reads path(). The signal comes last because its
    // handlers may call setPath() again.
    path_ = newPath;
    if (differs)
        emit changed();
    return 0;
}

void MachineDirList::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && currentRow() >= 0) {
        // Enter opens the selected folder; on the open folder it reaches the
        // dialog (its OK button).
        const QString p = rowPath(currentRow());
        if (p.compare(path_, Qt::CaseInsensitive) != 0) {
            // If the folder cannot be opened, the list stays as it is, and the key is still used
            // up so that it does not press OK.
            setPath(p);
            return;
        }
        // An ignored key goes on to the parent, where the dialog presses its default button.
        e->ignore();
        return;
    }
    QListWidget::keyPressEvent(e);
}

// ---- frmPath ----

frmPath::frmPath(SetupRun& run, QWidget* parent) : SetupForm(run, parent) {
    SetupState& s = run.state;
    const QFont plain = SansSerifFont(8.25);
    // Child controls inherit the form's bold font, so each one is given the plain font below. That
    // has to happen before the labels are measured.
    setFont(SansSerifFont(8.25, true));
    setSizeTwips(5955, 4710);

    lblPrompt = new QLabel(this);
    lblPath = new QLabel(this);
    txtPath = new QLineEdit(this);
    txtPath->setMaxLength(240);
    lblDirs = new QLabel(this);
    dirDirs = new MachineDirList(run, this);
    lblDrives = new QLabel(this);
    drvDrives = new MachineDriveList(run, this);
    cmdOK = new QPushButton(this);
    cmdCancel = new QPushButton(this);
    for (QWidget* w : std::initializer_list<QWidget*>{lblPrompt, lblPath, txtPath, lblDirs, dirDirs,
                                                      lblDrives, drvDrives, cmdOK, cmdCancel})
        w->setFont(plain);
    // The buddies let a label's mnemonic key move the focus to the control it describes.
    lblPath->setBuddy(txtPath);
    lblDirs->setBuddy(dirDirs);
    lblDrives->setBuddy(drvDrives);

    // 1. The pointer, with any error of the load ignored.
    SetBusyPointer(run, 11);
    // An exception here skips the remaining captions, but the dialog is still laid out and usable.
    try {
        // 2. Captions.
        cmdOK->setText(WinText(LoadSetupText(714)));
        lblDrives->setText(WinText(LoadSetupText(715)));
        lblDirs->setText(WinText(LoadSetupText(716)));
        lblPath->setText(WinText(LoadSetupText(717)));
        setWindowTitle(WinText(LoadSetupText(304)));
        lblPrompt->setText(WinText(LoadSetupText(301)));
        cmdCancel->setText(WinText(LoadSetupText(705)));
    } catch (const std::exception&) {
    }
    autoSizeLabel(lblPrompt, 204, 204, 5532);
    autoSizeLabel(lblPath, 210, 750);
    placeTwips(txtPath, 204, 1056, 5532, 288);
    autoSizeLabel(lblDirs, 210, 1590);
    placeTwips(dirDirs, 204, 1896, 3510, 1605);
    autoSizeLabel(lblDrives, 210, 3870);
    // The height comes from the combo box itself, as it depends on the font and style.
    drvDrives->setGeometry(twips::toPixels(216), twips::toPixels(4140), twips::toPixels(3510),
                           drvDrives->sizeHint().height());
    placeTwips(cmdOK, 4170, 1890, 1560, 420);
    placeTwips(cmdCancel, 4170, 2640, 1560, 420);
    cmdOK->setDefault(true);
    setCancelButton(cmdCancel);

    // Connected before the first setPath(), so loading the list already runs dirChanged() and
    // writes the opened folder into the text box. Step 4 therefore has to come afterwards to put
    // the requested directory back.
    connect(dirDirs, &MachineDirList::changed, this, &frmPath::dirChanged);
    connect(drvDrives, &MachineDriveList::changed, this, &frmPath::driveChanged);
    connect(cmdOK, &QPushButton::clicked, this, &frmPath::okClicked);
    connect(cmdCancel, &QPushButton::clicked, this, &frmPath::cancelClicked);

    try {
        // 3. The list at DestDir, else its drive root, else a root the
        // machine has (that of its current directory, else its first drive).
        if (dirDirs->setPath(WinText(s.DestDir)) != 0) {
            // For a DestDir of "D:\APP" that cannot be listed this tries "D:\". A network path
            // fails the colon test and goes straight on to the machine's own roots.
            bool shown = s.DestDir.size() >= 2 && s.DestDir[1] == ':' &&
                         dirDirs->setPath(WinText(s.DestDir.substr(0, 2) + "\\")) == 0;
            if (!shown) {
                auto& m = run.services.machine();
                shown = dirDirs->setPath(WinText(m.currentDirectory().substr(0, 3))) == 0;
                // Stops at the first root that can be listed. Drives without a letter or not ready
                // are passed over, and a drive that fails gives way to the next.
                for (const auto& d : m.drives()) {
                    if (shown)
                        break;
                    if (isLetterDrive(d.root) && d.ready)
                        shown = dirDirs->setPath(WinText(d.root)) == 0;
                }
            }
        }
        // 4. The text box shows the requested directory.
        txtPath->setText(WinText(s.DestDir));
        // 5. The drive list follows the directory list. (A network share is
        // no drive of the list: the list stays on the share then.)
        if (isLetterDrive(ss(dirDirs->path()))) {
            drvDrives->setDrive(dirDirs->path().left(2));
            // Called directly because setDrive() sends nothing when the drive is already selected.
            // It checks the drive and records it in LastGoodDrive for a later fallback.
            driveChanged();
        }
    } catch (const std::exception&) {
    }
    // 6.
    SetBusyPointer(run, 0);
    PlaceDialog(run, this);
    // 7.
    txtPath->setFocus();
    // With everything selected, the first key typed replaces the proposed directory.
    txtPath->selectAll();
}

// The two lists update each other: setDrive() below can run driveChanged(), which calls setPath()
// and may emit changed() again. The flag ends that circle.
void frmPath::dirChanged() {
    if (InDirChange)
        return;
    InDirChange = true;
    // Made current before the drive list moves, because driveChanged() then opens the bare drive,
    // meaning its current directory. If it cannot be made current, the text box and the drive list
    // keep their values.
    if (run().services.machine().setCurrentDirectory(ss(dirDirs->path())) == 0) {
        txtPath->setText(dirDirs->path());
        drvDrives->setDrive(dirDirs->path().left(2));
    }
    InDirChange = false;
}

// The flag keeps the setDrive() calls made during this handler, here or through dirChanged(), from
// starting it again.
void frmPath::driveChanged() {
    if (InDriveChange)
        return;
    InDriveChange = true;
    const QString drive = drvDrives->drive();
    if (!drive.isEmpty() && DriveReadable(run(), ss(drive), ss(windowTitle()))) {
        LastGoodDrive = drive;
        // The drive's current directory, else its root.
        if (dirDirs->setPath(drive) != 0)
            dirDirs->setPath(drive + "\\");
    } else {
        // Returns to the last drive that could be read. While none is recorded yet the empty text
        // matches no entry and the selection stays.
        drvDrives->setDrive(LastGoodDrive);
    }
    InDriveChange = false;
}

void frmPath::okClicked() {
    SetupRun& r = run();
    const SetupState& s = r.state;
    SetBusyPointer(r, 11);
    // Restores the pointer on every way out, the early returns for a refused path included.
    struct Normal {
        SetupRun& r;
        ~Normal() { SetBusyPointer(r, 0); }
    } normal{r};
    // An empty result means the path was not accepted; the form stays open with the focus back in
    // the text box.
    const std::string path = ValidateDirPath(r, ss(txtPath->text()), false, true);
    if (path.empty()) {
        txtPath->setFocus();
        return;
    }
    // No file line may be installed on a network path (each one under the
    // destination would be an invalid line that ends the run): refused as
    // any other unusable path, asking for one with a drive letter.
    if (IsUncPath(path)) {
        SetupMessageBox(r,
                        LoadSetupText(428) + s.ParagraphBreak + ss(txtPath->text()) +
                            s.ParagraphBreak + LoadSetupText(429),
                        platform::ui::MB_ICONEXCLAMATION | platform::ui::MB_OK, LoadSetupText(431));
        txtPath->setFocus();
        return;
    }
    // An unchanged destination, compared without regard to case, skips both the question about a
    // missing directory and the check against the source.
    if (WinText(path).compare(WinText(s.DestDir), Qt::CaseInsensitive) != 0) {
        if (!DirectoryPresent(r, path)) {
            const int16_t answer = ShowMessageBox(
                r,
                LoadSetupText(302) + s.ParagraphBreak + path + s.ParagraphBreak +
                    LoadSetupText(303),
                platform::ui::MB_YESNO | platform::ui::MB_ICONQUESTION, s.SetupTitle);
            // Only No goes back to the text box. Yes goes on to the source check; the directory is
            // not created here.
            if (answer == platform::ui::IDNO) {
                txtPath->setFocus();
                return;
            }
        }
        // The path about to be accepted must lie outside the source.
        if (!IsOutsideSourceDirFor(r, path)) {
            txtPath->setFocus();
            return;
        }
    }
    // The path returned is the validated one, which may differ from what was typed. It and the
    // result are stored before unload(), as ShowPathDialog() reads both once the form is gone.
    r.state.Setup1Tag = path;
    r.state.DialogResult = 1;
    unload();
}

// Setup1Tag is not touched, so no path is handed back.
void frmPath::cancelClicked() {
    run().state.DialogResult = 2;
    unload();
}

void frmPath::closeRequested() {
    cancelClicked();
}

// Setup1Tag serves both ways: it holds kind while the form opens and the chosen path after OK. The
// result starts as 2, so an end without a choice counts as cancelled, and path is then left
// unchanged.
bool ShowPathDialog(SetupRun& run, const std::string& kind, std::string& path) {
    run.state.Setup1Tag = kind;
    run.state.DialogResult = 2;
    {
        // Destroyed at the end of the block, before the result is read and while its parent window
        // still exists.
        frmPath form(run, WindowsOf(run).frmSetup1);
        form.exec();
    }
    if (run.state.DialogResult != 1)
        return false;
    path = run.state.Setup1Tag;
    return true;
}

}  // namespace installer
