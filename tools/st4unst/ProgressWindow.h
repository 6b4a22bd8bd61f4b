#pragma once
// The removal utility's progress window: what is being removed and a bar.
#include <QWidget>

class QLabel;
class QProgressBar;

namespace st4unst {

class ProgressWindow : public QWidget {
  public:
    explicit ProgressWindow(const QString& title);
    // Shows step done of total, naming what is removed now; repaints at once.
    void step(int done, int total, const QString& what);

  protected:
    void closeEvent(QCloseEvent* e) override;  // the work decides when it ends

  private:
    QLabel* what_;
    QProgressBar* bar_;
};

}  // namespace st4unst
