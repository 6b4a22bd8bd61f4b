// frmDskSpace: the drives' free and required space, with Install Now, Change
// Directory and Exit.
#include <cmath>

#include "installer/core/Quit.h"
#include "installer/core/Texts.h"
#include "installer/ui/Boxes.h"
#include "installer/ui/RunWindows.h"
#include "installer/ui/Wizard.h"
#include "installer/ui/WizardForms.h"
#include "platform/common/AnsiText.h"
#include "platform/ui/Twips.h"

namespace installer {

namespace twips = platform::ui::twips;

// ---- frmDskSpace ----

QString FormatKilobytes(double bytes) {
    // Rounds to the nearest kilobyte, halves away from zero: 1536 bytes gives "2 K" and 511 bytes
    // gives "0 K". A shortfall under 512 bytes therefore shows as none.
    const double k = std::round(bytes / 1024.0);
    return QString::number(static_cast<long long>(k == 0 ? 0 : k)) + " K";
}

// Builds the rows once, from the run's state as it stands now. DriveTable and DriveLetters must be
// filled before the form is made, as nothing here refreshes the labels later.
frmDskSpace::frmDskSpace(SetupRun& run, QWidget* parent) : SetupForm(run, parent) {
    const SetupState& s = run.state;
    setSizeTwips(5355, 2550);
    auto label = [this](Qt::Alignment align) {
        auto* l = new QLabel(this);
        l->setAlignment(align);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    lblNoSpace = label(Qt::AlignLeft | Qt::AlignTop);
    lblDiskH = label(Qt::AlignLeft | Qt::AlignTop);
    lblReqH = label(Qt::AlignCenter);
    lblAvailH = label(Qt::AlignCenter);
    lblNeedH = label(Qt::AlignCenter);
    for (QLabel* h : {lblReqH, lblAvailH, lblNeedH})
        h->setWordWrap(true);
    cmdChgDrv = new QPushButton(this);
    cmdInstall = new QPushButton(this);
    cmdExit = new QPushButton(this);

    // The template row (index 0), invisible.
    lblDisk.push_back(label(Qt::AlignLeft | Qt::AlignVCenter));
    lblReq.push_back(label(Qt::AlignRight | Qt::AlignVCenter));
    lblAvail.push_back(label(Qt::AlignRight | Qt::AlignVCenter));
    lblNeed.push_back(label(Qt::AlignRight | Qt::AlignVCenter));
    // These twips also place the rows made below: each copy repeats the template's column
    // positions, widths and height and changes only its top.
    const int templateTop = 1308, templateHeight = 216;
    placeTwips(lblDisk[0], 240, templateTop, 504, templateHeight);
    placeTwips(lblReq[0], 804, templateTop, 1260, templateHeight);
    placeTwips(lblAvail[0], 2340, templateTop, 1260, templateHeight);
    placeTwips(lblNeed[0], 3888, templateTop, 1260, templateHeight);
    // Hidden explicitly, since a child that was not would appear together with the form.
    for (QLabel* t : {lblDisk[0], lblReq[0], lblAvail[0], lblNeed[0]})
        t->hide();

    // 1. Captions.
    cmdExit->setText(WinText(LoadSetupText(703)));
    cmdInstall->setText(WinText(LoadSetupText(707)));
    cmdChgDrv->setText(WinText(LoadSetupText(708)));
    lblDiskH->setText(WinText(LoadSetupText(709)));
    lblAvailH->setText(WinText(LoadSetupText(710)));
    lblNeedH->setText(WinText(LoadSetupText(711)));
    lblReqH->setText(WinText(LoadSetupText(712)));
    lblNoSpace->setText(WinText(LoadSetupText(713)));
    setWindowTitle(WinText(s.SetupTitle));
    // The auto-sized labels are measured from their text, so this has to follow the captions.
    autoSizeLabel(lblNoSpace, 195, 150, 4980);
    autoSizeLabel(lblDiskH, 240, 1005);
    placeTwips(lblReqH, 804, 804, 1260, 408);
    placeTwips(lblAvailH, 2352, 804, 1260, 408);
    placeTwips(lblNeedH, 3888, 804, 1260, 408);
    addOutline(192, 744, 4980, 480);

    // 2. Row height and the first row's top (the template's borders are
    // off, and so are the copies').
    const int rowHeight = static_cast<int>(std::lround(templateHeight * 1.6));
    // A row takes 1.6 times the label height: 216 * 1.6 = 345.6, rounded to 346 twips. The second
    // row thus starts at 1308 + 346 = 1654.
    int top = templateTop;

    // 3. One row per drive.
    for (size_t i = 0; i < s.DriveTable.size(); ++i) {
        // DriveTable and DriveLetters run in parallel: entry i of both describes the same drive,
        // so there must be a letter for each row.
        const DriveRow& row = s.DriveTable[i];
        QLabel* disk = label(lblDisk[0]->alignment());
        QLabel* req = label(lblReq[0]->alignment());
        QLabel* avail = label(lblAvail[0]->alignment());
        QLabel* need = label(lblNeed[0]->alignment());
        disk->setText(WinText(std::string(1, s.DriveLetters[i]) + ":"));
        req->setText(FormatKilobytes(row.RequiredBytes));
        avail->setText(FormatKilobytes(row.FreeBytes));
        // The shortfall, zero when the space suffices. With 3145728 bytes required and 1048576
        // free it is 2097152, shown as "2048 K".
        const double needed =
            row.FreeBytes < row.RequiredBytes ? double(row.RequiredBytes) - row.FreeBytes : 0.0;
        need->setText(FormatKilobytes(needed));
        placeTwips(disk, 240, top, 504, templateHeight);
        placeTwips(req, 804, top, 1260, templateHeight);
        placeTwips(avail, 2340, top, 1260, templateHeight);
        placeTwips(need, 3888, top, 1260, templateHeight);
        // Index 0 holds the template, so the labels of DriveTable[i] end up at index i + 1 in all
        // four vectors.
        lblDisk.push_back(disk);
        lblReq.push_back(req);
        lblAvail.push_back(avail);
        lblNeed.push_back(need);
        top += rowHeight;
    }

    // 4. The body box.
    spaceHeight = rowHeight * static_cast<int>(s.DriveTable.size());
    // The box is as high as its rows together: three drives give 3 * 346 = 1038 twips. The buttons
    // and the form's height follow from it.
    addOutline(192, spaceTop, 4980, spaceHeight);

    // 5. The buttons one button height below the box.
    const int buttonHeight = 420;
    const int buttonTop = spaceTop + spaceHeight + buttonHeight;
    placeTwips(cmdChgDrv, 192, buttonTop, 1560, buttonHeight);
    placeTwips(cmdInstall, 1875, buttonTop, 1560, buttonHeight);
    placeTwips(cmdExit, 3570, buttonTop, 1560, buttonHeight);
    cmdChgDrv->setDefault(true);
    setCancelButton(cmdExit);

    // 6, 7. The height, and the groove above the buttons.
    setSizeTwips(5355, buttonTop + 2.5 * buttonHeight);
    // The groove runs half a button height, 210 twips, above the buttons. Its length is read back
    // from the form's width, so the size must be set first.
    DrawGroove(this, 100, static_cast<int>(std::lround(buttonTop - buttonHeight / 2.0)),
               static_cast<int>(std::lround(widthTwips() - 200.0)));

    // unload() ends the form with the same dialog code for either button, so the choice travels in
    // state.DialogResult: 1 to install, 2 to change the directory. It is stored before the form
    // closes.
    connect(cmdInstall, &QPushButton::clicked, this, [this] {
        this->run().state.DialogResult = 1;
        unload();
    });
    connect(cmdChgDrv, &QPushButton::clicked, this, [this] {
        this->run().state.DialogResult = 2;
        unload();
    });
    // Escape comes here too, as cmdExit is the cancel button. DialogResult is left alone.
    connect(cmdExit, &QPushButton::clicked, this,
            [this] { QuitSetup(this->run(), this, QuitUserExit); });

    // 8.
    PlaceDialog(run, this);
    cmdChgDrv->setFocus();
}

// The close box takes the same way out as the Exit button.
void frmDskSpace::closeRequested() {
    QuitSetup(run(), this, QuitUserExit);
}

// Returns true only for Install Now. The result is cleared first so that a 1 left by an earlier
// dialog is not taken for an answer; Change Directory, or an end without a choice, gives false.
bool ShowDiskSpaceDialog(SetupRun& run) {
    run.state.DialogResult = 0;
    {
        // The block destroys the form before the result is read, which works because the answer
        // lives in the run's state and not in the form.
        frmDskSpace form(run, WindowsOf(run).frmSetup1);
        form.exec();
    }
    return run.state.DialogResult == 1;
}

}  // namespace installer
