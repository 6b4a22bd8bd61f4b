// frmWelcome: the greeting with OK and Exit.
#include <QFontMetrics>
#include <algorithm>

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

namespace {}  // namespace

// The order of the steps matters: the title may widen the dialog, and the frame and buttons are
// then centred by the resulting width.
frmWelcome::frmWelcome(SetupRun& run, QWidget* parent) : SetupForm(run, parent) {
    const SetupState& s = run.state;
    const QFont plain = SansSerifFont(8.25);
    const QFont bold = SansSerifFont(8.25, true);
    setFont(bold);
    setSizeTwips(6435, 3255);

    imgWelcome = new QLabel(this);
    imgWelcome->setPixmap(SetupIcon());
    placeTwips(imgWelcome, 630, 330, 480, 480);
    lblWelcome = new QLabel(this);
    lblRunning = new QLabel(this);
    cmdOK = new QPushButton(this);
    cmdExit = new QPushButton(this);
    // The dialog's own font is bold and children inherit it, so each of these is set back to
    // plain.
    for (QWidget* w : {static_cast<QWidget*>(lblWelcome), static_cast<QWidget*>(lblRunning),
                       static_cast<QWidget*>(cmdOK), static_cast<QWidget*>(cmdExit)})
        w->setFont(plain);

    // 1. Captions.
    cmdExit->setText(WinText(LoadSetupText(703)));
    cmdOK->setText(WinText(LoadSetupText(714)));
    lblRunning->setText(WinText(LoadSetupText(718)));
    autoSizeLabel(lblRunning, 435, 915, 5535);
    setWindowTitle(WinText(s.SetupTitle));
    // A first placement that gives the buttons their size; the width calculation below reads it,
    // and step 5 sets the final left edges.
    placeTwips(cmdOK, 1470, 2655, 1440, 420);
    placeTwips(cmdExit, 3705, 2655, 1440, 420);
    cmdOK->setDefault(true);
    setCancelButton(cmdExit);

    // 2. A title wider than the dialog widens it, up to the screen's width.
    const long titleWidth = twips::fromPixels(QFontMetrics(bold).horizontalAdvance(windowTitle()));
    // Leaves two button widths beside the title: a title of 4000 twips with buttons of 1440 needs
    // 6880, more than 6435, so the dialog grows to 6880 if the screen allows.
    const int needed = static_cast<int>(titleWidth) + 2 * controlWidthTwips(cmdOK);
    int width = 6435;
    if (needed > width) {
        // The outer max keeps the designed width even on a screen narrower than that.
        width = std::max(width, std::min(needed, static_cast<int>(twips::screenWidth())));
        setSizeTwips(width, 3255);
    }

    // 3. The greeting.
    lblWelcome->setText(WinText(LoadSetupText(200, {{"|1", s.AppName}})));
    autoSizeLabel(lblWelcome, 1305, 330, 4800);

    // 4. The frame centred.
    shpLeft = (widthTwips() - shpWidth) / 2;
    // At the designed width the left edge is (6435 - 6015) / 2 = 210; a wider dialog moves the
    // frame right without stretching it.
    addOutline(shpLeft, shpTop, shpWidth, shpHeight, 2);

    // 5. The buttons centred as a pair, half a button apart.
    const double okWidth = controlWidthTwips(cmdOK);
    // The pair takes 1.5 + 1 button widths. With 6435 and buttons of 1440, OK starts at 1417.5 and
    // Exit at 3577.5, leaving a gap of 720 and equal margins outside.
    const double okLeft = (widthTwips() - 1.5 * okWidth - controlWidthTwips(cmdExit)) / 2;
    placeTwips(cmdOK, okLeft, 2655, 1440, 420);
    placeTwips(cmdExit, okLeft + 1.5 * okWidth, 2655, 1440, 420);

    // 6. The groove between the frame and the buttons.
    DrawGroove(this, shpLeft - 50, topTwips(cmdOK) - controlHeightTwips(cmdOK) / 2, shpWidth + 100);

    connect(cmdOK, &QPushButton::clicked, this, [this] { unload(); });
    connect(cmdExit, &QPushButton::clicked, this,
            [this] { QuitSetup(this->run(), this, QuitUserExit); });

    // 7.
    PlaceDialog(run, this);
    cmdOK->setFocus();
}

// Closing the window takes the same way out as the Exit button, so it cannot pass for an OK.
void frmWelcome::closeRequested() {
    QuitSetup(run(), this, QuitUserExit);
}

// The form lives on the stack and is destroyed on return, so it is never entered in RunWindows.
void ShowWelcome(SetupRun& run) {
    frmWelcome form(run, WindowsOf(run).frmSetup1);
    form.exec();
}

}  // namespace installer
