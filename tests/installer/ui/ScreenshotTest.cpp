// Screenshots of the backdrop and of every wizard dialog, written to
// build/screenshots/ (PW_BINARY_DIR) for a look by eye. Each dialog is also
// checked for controls that overlap or texts cut by their control.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "installer/ui/Backdrop.h"
#include "installer/ui/Wizard.h"
#include "installer/ui/WizardForms.h"
#include "tests/installer/support/WizardSupport.h"

namespace {

using namespace installer;

// Falls back to the current directory when PW_BINARY_DIR is not set. mkpath also succeeds when the
// folder is already there, so this can be called for every picture.
QString shotDir() {
    const char* bin = std::getenv("PW_BINARY_DIR");
    const QString dir = QString(bin ? bin : ".") + "/screenshots";
    QDir().mkpath(dir);
    return dir;
}

// Visible labels and buttons whose text does not fit, and visible siblings
// that overlap.
void expectTidy(QWidget* form) {
    for (QPushButton* b : form->findChildren<QPushButton*>()) {
        // isVisibleTo asks whether the control would show once the form does, so the check also
        // works on dialogs that have not been shown yet.
        if (!b->isVisibleTo(form))
            continue;
        // The '&' only marks the shortcut letter and takes no room. The extra 8 pixels leave space
        // for the button's edges.
        EXPECT_LE(b->fontMetrics().horizontalAdvance(QString(b->text()).remove('&')) + 8,
                  b->width())
            << b->text().toStdString();
    }
    for (QLabel* l : form->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(form) || l->text().isEmpty())
            continue;
        // Wrapped text can only be cut at the bottom, so its height is checked at the present
        // width; a single line is checked for width. A label treats '&' as a shortcut mark only if
        // it has a buddy, otherwise the character is drawn and counts.
        if (l->wordWrap())
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
        else
            EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(
                                      l->buddy() ? QString(l->text()).remove('&') : l->text()))
                << l->text().toStdString();
    }
    // Only direct children are compared: their positions share the form's coordinates, while a
    // deeper control would naturally overlap the container it lies in.
    const QList<QWidget*> kids = form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (int i = 0; i < kids.size(); ++i)
        for (int j = i + 1; j < kids.size(); ++j) {
            QWidget *a = kids[i], *b = kids[j];
            if (!a->isVisibleTo(form) || !b->isVisibleTo(form))
                continue;
            EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                << a->metaObject()->className() << " " << a->objectName().toStdString() << " / "
                << b->metaObject()->className();
        }
}

void save(QWidget* w, const char* name) {
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(shotDir() + "/" + name));
}

TEST(Screenshots, BackdropAndDialogs) {
    auto f = wizardtest::makeRun("[Drive C]\n[Drive D]\nType=cdrom\n");
    ASSERT_EQ(f->machine().createDirectory("C:\\Program Files"), 0u);
    ASSERT_EQ(f->machine().createDirectory("C:\\Program Files\\Plinkwell"), 0u);
    ASSERT_EQ(f->machine().createDirectory("C:\\Program Files\\Common Files"), 0u);
    f->state().DestDir = "C:\\Program Files\\Plinkwell\\";

    frmSetup1 backdrop(*f->run);
    ShowBackdrop(*f->run);
    EXPECT_TRUE(backdrop.canvas().save(shotDir() + "/installer-backdrop.png"));

    frmWelcome welcome(*f->run, nullptr);
    expectTidy(&welcome);
    save(&welcome, "installer-welcome.png");
    // The welcome dialog where it stands on the backdrop.
    {
        // Painted on a copy, so the backdrop's own canvas stays without the dialog.
        QImage screen = backdrop.canvas().copy();
        QPainter p(&screen);
        p.drawPixmap(welcome.pos(), welcome.grab());
        // The painter must let go of the image before it is saved.
        p.end();
        EXPECT_TRUE(screen.save(shotDir() + "/installer-backdrop-welcome.png"));
    }
    welcome.unload();

    {
        frmBegin begin(*f->run, nullptr);
        expectTidy(&begin);
        begin.activateWindow();
        save(&begin, "installer-begin.png");
        begin.unload();
    }
    {
        // Set before the form is built and cleared afterwards, so that the dialogs that follow see
        // the usual state.
        f->state().ForceUseDefDir = true;
        frmBegin begin(*f->run, nullptr);
        expectTidy(&begin);
        save(&begin, "installer-begin-forced.png");
        begin.unload();
        f->state().ForceUseDefDir = false;
    }
    {
        frmPath path(*f->run, nullptr);
        expectTidy(&path);
        save(&path, "installer-path.png");
        path.unload();
    }
    {
        auto& s = f->state();
        s.DriveLetters = "CD";
        // Large values test the width of the columns: 2147483647 free bytes on D: show as "2097152
        // K", while C: is far short.
        s.DriveTable = {{1600, 5000000, 4096}, {2147483647, 700, 512}};
        frmDskSpace space(*f->run, nullptr);
        expectTidy(&space);
        save(&space, "installer-diskspace.png");
        space.unload();
    }
    {
        ShowCopyDialog(*f->run);
        // ShowCopyDialog creates the form itself, so it is fetched through the run's ui; the cast
        // gives null if another kind of form is there.
        auto* copy = qobject_cast<frmCopy*>(f->ui->frmCopy);
        ASSERT_NE(copy, nullptr);
        CopyDialogShowFile(*f->run, "C:\\Program Files\\Plinkwell\\PLINKWELL.EXE");
        CopyDialogProgress(*f->run, 0.5f);
        // Both are drawn within a frame.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return copy->lblDestFile->text().endsWith("PLINKWELL.EXE"); }, 2000));
        // Half progress must colour a pixel near the top left corner of the bar. Waiting for it,
        // up to two seconds, keeps the picture from being taken before the bar is drawn.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return copy->picStatus->image.pixel(2, 2) == qRgb(0, 0, 128); }, 2000));
        expectTidy(copy);
        save(copy, "installer-copy.png");
        CloseCopyDialog(*f->run);
    }
    backdrop.hide();
}

}  // namespace
