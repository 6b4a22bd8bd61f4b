#pragma once
// frmSetup1: the full-screen backdrop behind every dialog, painted once into
// an image that it keeps across repaints, with its two hidden labels.
#include <QImage>
#include <QWidget>

#include "installer/core/SetupState.h"
#include "installer/core/SetupUi.h"

class QLabel;

namespace installer {

class frmSetup1 : public QWidget, public SetupWindow {
    Q_OBJECT
  public:
    explicit frmSetup1(SetupRun& run);

    // What the window shows: the painted gradient and caption.
    QImage canvas;
    QLabel* lblDDE = nullptr;     // Program Manager conversation endpoint (hidden)
    QLabel* lblModify = nullptr;  // developer note (hidden)

    // A canvas of the window's size, painted with its caption.
    void newCanvas();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    SetupRun& run_;
};

// "Times New Roman" 24 point bold italic, mapped to a font of the machine's.
QFont BackdropFont();

// Caption = SetupTitle; shown maximised; PaintBackdrop; repainted.
void ShowBackdrop(SetupRun& run);
// Paints the gradient in bands of two rows and the caption with its shadow
// into image (W by H pixels).
void PaintBackdrop(QImage& image, const QString& caption);

}  // namespace installer
