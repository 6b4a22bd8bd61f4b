#pragma once
// The wizard's dialogs with their controls, for the routines of Wizard.h and
// DiskSpace.h and for the tests that drive them. Each dialog sets itself up
// in its constructor (its load) and is shown by the routine that owns it.
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "installer/engine/Destination.h"
#include "installer/ui/Forms.h"

namespace installer {

// ---- frmWelcome ----

class frmWelcome : public SetupForm {
    Q_OBJECT
  public:
    frmWelcome(SetupRun& run, QWidget* parent);

    QLabel* imgWelcome;
    QLabel* lblWelcome;
    QLabel* lblRunning;
    QPushButton* cmdOK;
    QPushButton* cmdExit;
    // shpWelcome, in twips (drawn as a persistent outline).
    int shpLeft = 210, shpTop = 135, shpWidth = 6015, shpHeight = 2250;

  protected:
    void closeRequested() override;
};

// ---- frmBegin and its picture button ----

class frmBegin;

// The picture of the picture button: a 32 by 32 icon that takes the focus
// and reports mouse and keys to its dialog.
class PictureButton : public QWidget {
    Q_OBJECT
  public:
    explicit PictureButton(QWidget* container);
    QString Tag;
    // Left and top in container pixels (the place the frame is drawn for).
    int left = 2, top = 2;
    void moveTo(int x, int y);

  signals:
    void pressed(QMouseEvent* e);
    void moved(QMouseEvent* e);
    void released(QMouseEvent* e);
    void keyDown(QKeyEvent* e);
    void keyUp(QKeyEvent* e);
    void focusIn();
    void focusOut();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

// The container of the picture button: a borderless area whose drawings (the
// frame and the focus mark) are kept in an image. Its drawing origin lies
// kMargin pixels inside the widget, so the focus mark, which reaches three
// pixels beyond the picture, stays visible.
class PictureContainer : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMargin = 3;
    explicit PictureContainer(QWidget* parent);
    QImage image;  // the container's drawings, in widget pixels
    // The designed size in pixels (without the margin).
    int scaleWidth = 36, scaleHeight = 36;
    void setScaleSize(int w, int h);
    // The colour of container pixel (x, y) (drawing coordinates).
    QColor pixel(int x, int y) const;

  protected:
    void paintEvent(QPaintEvent*) override;
};

class frmBegin : public SetupForm {
    Q_OBJECT
  public:
    frmBegin(SetupRun& run, QWidget* parent);

    QLabel* lblBegin;
    PictureContainer* picInstallContainer;
    PictureButton* picInstall;
    QLabel* lblInstallMsg;
    QGroupBox* fraDir;
    QLabel* lblDestDir;
    QPushButton* cmdChDir;
    QPushButton* cmdExit;
    static constexpr int linTopOfExitButtonIfNoDestDir = 2280;
    bool MouseHeld = false;

    // The picture button's routines.
    static bool IsButtonPressed(const PictureButton* picture);
    void DrawButtonFrame(PictureButton* picture, PictureContainer* container, int x, int y);
    void RedrawButton(PictureButton* picture, bool takeFocus, bool drawFrame);
    void PressButton(PictureButton* picture, PictureContainer* container);
    void ReleaseButton(PictureButton* picture, PictureContainer* container);
    void ResetButton(PictureButton* picture);
    static bool IsInsideButton(const PictureButton* picture, int x, int y);

    // The install button's click.
    void installClicked();

  protected:
    void closeRequested() override;

  private:
    void onPress(QMouseEvent* e);
    void onMove(QMouseEvent* e);
    void onRelease(QMouseEvent* e);
    void onKeyDown(QKeyEvent* e);
    void onKeyUp(QKeyEvent* e);
    void changeDirectory();
};

// ---- frmPath: text box, drive list and directory list over the machine ----

// The machine's drives (letter drives only) in letter order, shown as "c:"
// (a fixed drive with a label as "c: [SYSTEM]"); changed() is emitted when
// the chosen drive changes, by the user or by setDrive.
class MachineDriveList : public QComboBox {
    Q_OBJECT
  public:
    MachineDriveList(SetupRun& run, QWidget* parent);
    // "c:" (lower case, as shown).
    QString drive() const;
    // Chooses the drive of the first two characters of text (no change when
    // the machine has no such drive).
    void setDrive(const QString& text);

  signals:
    void changed();

  private:
    int last_ = -1;
};

// A directory list: the open path's levels from the drive root down, then
// the folders inside it. Opening a folder (double click, Enter) makes it the
// list's path; changed() follows every change of path.
class MachineDirList : public QListWidget {
    Q_OBJECT
  public:
    MachineDirList(SetupRun& run, QWidget* parent);
    // The open directory, with a trailing backslash.
    QString path() const { return path_; }
    // Opens a directory ("C:" alone is that drive's current directory): 0, or
    // the Windows error of the listing; the list is unchanged on failure.
    uint32_t setPath(const QString& path);
    // The full path of the folder of row i.
    QString rowPath(int row) const;

  signals:
    void changed();

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    SetupRun& run_;
    QString path_;
    std::vector<QString> rowPaths_;
};

class frmPath : public SetupForm {
    Q_OBJECT
  public:
    frmPath(SetupRun& run, QWidget* parent);

    QLabel* lblPrompt;
    QLabel* lblPath;
    QLineEdit* txtPath;
    QLabel* lblDirs;
    MachineDirList* dirDirs;
    QLabel* lblDrives;
    MachineDriveList* drvDrives;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    bool InDirChange = false;
    bool InDriveChange = false;
    QString LastGoodDrive;

    void dirChanged();
    void driveChanged();
    void okClicked();
    void cancelClicked();

  protected:
    void closeRequested() override;
};

// ---- frmDskSpace ----

class frmDskSpace : public SetupForm {
    Q_OBJECT
  public:
    frmDskSpace(SetupRun& run, QWidget* parent);

    QLabel* lblNoSpace;
    QLabel *lblDiskH, *lblReqH, *lblAvailH, *lblNeedH;
    // Row 0 is the invisible template; rows 1..n are the table's drives.
    std::vector<QLabel*> lblDisk, lblReq, lblAvail, lblNeed;
    QPushButton* cmdChgDrv;
    QPushButton* cmdInstall;
    QPushButton* cmdExit;
    // shpSpace, in twips.
    int spaceTop = 1224, spaceHeight = 0;

  protected:
    void closeRequested() override;
};

// "######0 K": bytes / 1024 rounded to a whole number of kilobytes.
QString FormatKilobytes(double bytes);

// ---- frmCopy ----

// The bar of the copy dialog: an image the percentage is painted into.
class ProgressPicture : public QWidget {
    Q_OBJECT
  public:
    explicit ProgressPicture(QWidget* parent);
    QImage image;
    void resizeImage();

  protected:
    void paintEvent(QPaintEvent*) override;
};

class frmCopy : public SetupForm {
    Q_OBJECT
  public:
    frmCopy(SetupRun& run, QWidget* parent);

    QLabel* lblCopy;
    QLabel* lblDestFile;
    ProgressPicture* picStatus;
    QPushButton* cmdExit;

    // The file being written, and the bar at fraction (exact: 0% and 100%
    // may show). Both are drawn at most 30 times a second: at once when a
    // frame is due, otherwise when it is, so that a copy of many small files
    // is not held up by painting each one, and what is shown is never more
    // than a frame behind.
    void showFile(const QString& path);
    void showProgress(float fraction, bool exact);

  protected:
    void closeRequested() override;

  private:
    void drawSoon();
    void drawNow();
    QString file_;
    float fraction_ = 0;
    bool exact_ = false;
    bool fileDue_ = false, barDue_ = false;
    QElapsedTimer sinceDrawn_;
    QTimer frame_;
};

// A path in a one-line label, shortened in the middle when it does not fit.
void ShowPathInLabel(QLabel* label, const QString& path);

// The text PaintProgress writes for fraction ("0%" ... "100%").
QString ProgressText(float fraction, bool exact);

}  // namespace installer
