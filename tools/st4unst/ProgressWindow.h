#pragma once
// The removal utility's progress window: what is being removed and a bar.
#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace st4unst {

class ProgressWindow : public QWidget {
  public:
    explicit ProgressWindow(const QString& title);
    // Whether a step shown now would be drawn: the window draws at most 30
    // times a second (the first step, and the last two, always), so a
    // removal of many small files is not held up by painting each one.
    bool due(int done, int total) const;
    // Shows step done of total, naming what is removed now, and lets the
    // window paint and handle its events.
    void step(int done, int total, const QString& what);

  protected:
    void closeEvent(QCloseEvent* e) override;  // the work decides when it ends

  private:
    QLabel* what_;
    QProgressBar* bar_;
    QElapsedTimer sinceDrawn_;
};

}  // namespace st4unst
