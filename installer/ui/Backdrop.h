#pragma once
// frmSetup1: the full-screen backdrop behind every dialog, with its two
// hidden labels. It keeps no image of what it shows. On an X display its
// pixels live in the X server: the window's background pixmap holds the
// gradient's bands and caption, the server repaints the window from it, and
// Qt paints nothing (so the program holds no buffer of the screen's size).
// Elsewhere each repaint paints the bands straight onto the window, and the
// rows with the caption through an image of theirs made for that repaint
// (text is drawn at the machine's resolution there).
#include <QImage>
#include <QWidget>

#include "installer/core/SetupState.h"
#include "installer/core/SetupUi.h"

class QLabel;
class QPainter;

namespace installer {

class frmSetup1 : public QWidget, public SetupWindow {
    Q_OBJECT
  public:
    explicit frmSetup1(SetupRun& run);

    // What the window shows, the gradient and caption, as an image of the
    // window's size (painted for the asking); null before newCanvas().
    QImage canvas() const;
    QLabel* lblDDE = nullptr;     // Program Manager conversation endpoint (hidden)
    QLabel* lblModify = nullptr;  // developer note (hidden)

    // The window's size and caption taken for what it shows from now on.
    void newCanvas();

    // What the window shows lives in the X server (its background pixmap)
    // rather than in what Qt paints.
    bool drawnByServer() const { return serverDrawn_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // Draws what the window shows into a new background pixmap of the X
    // window and has the server repaint it; false where the display is not
    // X, its pixels are not 32-bit 0x00RRGGBB words or the screen is scaled.
    bool drawOnServer();

    SetupRun& run_;
    bool painted_ = false;      // newCanvas() has been called
    int captionRows_ = 0;       // the top rows that hold the caption
    bool serverDrawn_ = false;  // Qt's painting of the window is turned off
};

// "Times New Roman" 24 point bold italic, mapped to a font of the machine's.
QFont BackdropFont();

// Caption = SetupTitle; shown maximised; PaintBackdrop; repainted.
void ShowBackdrop(SetupRun& run);
// Paints the gradient in bands of two rows and the caption with its shadow
// into image (W by H pixels).
void PaintBackdrop(QImage& image, const QString& caption);
// The same for a backdrop of W by H pixels through p (its bands only where
// caption is null).
void PaintBackdrop(QPainter& p, int W, int H, const QString* caption);

}  // namespace installer
