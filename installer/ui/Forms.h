#pragma once
// The base of the installer's dialogs: places and sizes in twips, drawings
// that persist across repaints (grooves, shapes), and the close rule: a close
// asked for by the user (close box, Alt+F4) goes to closeRequested(), while
// unload() closes the form for the program. Escape presses the cancel button
// when the form has one and does nothing otherwise. The window manager is told
// that the form can be moved and (with its control box) closed, nothing else;
// a window manager that minimises it all the same sees it shown again, so the
// dialog and the backdrop behind it cannot vanish together.
#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "installer/core/SetupState.h"
#include "installer/core/SetupUi.h"

class QLabel;
class QPixmap;
class QPushButton;

namespace installer {

class SetupForm : public QDialog, public SetupWindow {
    Q_OBJECT
  public:
    SetupForm(SetupRun& run, QWidget* parent);

    SetupRun& run() const { return run_; }

    // The client size in twips.
    void setSizeTwips(double width, double height);
    int widthTwips() const;
    int heightTwips() const;
    // Places a child control in twips.
    static void placeTwips(QWidget* control, double left, double top, double width, double height);
    static int leftTwips(const QWidget* control);
    static int topTwips(const QWidget* control);
    static int controlWidthTwips(const QWidget* control);
    static int controlHeightTwips(const QWidget* control);
    // An auto-sized label at left, top: word-wrapping at widthTwips (its
    // height follows its text), or one line as wide as its text when
    // widthTwips is 0.
    static void autoSizeLabel(QLabel* label, double left, double top, double widthTwips = 0);

    // Without a control box the title bar offers no close button (and no
    // window menu); a fixed dialog never offers minimising or maximising.
    void setControlBox(bool on) { controlBox_ = on; }
    bool controlBox() const { return controlBox_; }

    // The button that Escape presses (none: Escape does nothing).
    void setCancelButton(QPushButton* button) { cancelButton_ = button; }
    QPushButton* cancelButton() const { return cancelButton_; }

    // Persistent drawings, in twips.
    void addGroove(int x, int y, int length);
    // A rectangle outline (black unless told), pen width in pixels.
    void addOutline(double left, double top, double width, double height, int penPixels = 1);
    void clearDrawings();

    // Closes the form for the program (no closeRequested()).
    void unload();
    bool unloading() const { return unloading_; }

  protected:
    // A close the user asked for; the form stays unless the handler unloads it.
    virtual void closeRequested() {}
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    struct Drawing {
        enum Kind { Groove, Outline } kind;
        double x, y, w, h;
        int pen;
    };
    SetupRun& run_;
    std::vector<Drawing> drawings_;
    bool unloading_ = false;
    bool controlBox_ = true;
    QPushButton* cancelButton_ = nullptr;
};

// Windows-1252 text of the run as the widgets show it.
QString WinText(const std::string& text);

// "MS Sans Serif" at the point size, mapped to a font of the machine's.
QFont SansSerifFont(double points, bool bold = false);

// The setup program's 32 by 32 pixel icon (a computer with a disc).
QPixmap SetupIcon();

}  // namespace installer
