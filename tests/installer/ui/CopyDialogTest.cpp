// The copy dialog's percentage bar, read pixel by pixel, and the dialog.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QPainter>
#include <QTest>

#include "installer/ui/Backdrop.h"
#include "installer/ui/Wizard.h"
#include "installer/ui/WizardForms.h"
#include "tests/installer/support/WizardSupport.h"

namespace {

using namespace installer;

const QRgb kWhite = qRgb(255, 255, 255), kBlue = qRgb(0, 0, 128);

QImage barImage() {
    QImage image(373, 26, QImage::Format_RGB32);
    image.setDotsPerMeterX(3780);  // 96 dpi
    image.setDotsPerMeterY(3780);
    image.fill(Qt::red);  // whatever was there before
    return image;
}

// What the bar must look like: the text centred in blue on white, then every
// pixel left of the bar's end inverted against blue (not-xor).
QImage expectedBar(const QString& text, int barWidth) {
    QImage image = barImage();
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setFont(SansSerifFont(8.25));
        const QFontMetrics fm = p.fontMetrics();
        const int tw = fm.horizontalAdvance(text), th = fm.height();
        const int x = int(std::lround(image.width() / 2.0 - tw / 2.0));
        const int y = int(std::lround(image.height() / 2.0 - th / 2.0));
        p.setPen(QColor(0, 0, 128));
        p.drawText(QRect(x, y, tw, th), Qt::AlignLeft | Qt::AlignTop, text);
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < barWidth && x < image.width(); ++x) {
            const QRgb d = image.pixel(x, y);
            image.setPixel(
                x, y, qRgb(255 - (qRed(d) ^ 0), 255 - (qGreen(d) ^ 0), 255 - (qBlue(d) ^ 128)));
        }
    return image;
}

TEST(PaintProgress, ExactAndInexactByPixels) {
    struct Case {
        float fraction;
        bool exact;
        const char* text;
        int barWidth;  // of 373 pixels
    };
    const Case cases[] = {
        {0.0f, false, "1%", 0},      {0.004f, false, "1%", 1},  {0.5f, false, "50%", 187},
        {0.995f, false, "99%", 371}, {1.0f, false, "99%", 373}, {0.0f, true, "0%", 0},
        {1.0f, true, "100%", 373},   {0.004f, true, "0%", 1},   {0.995f, true, "100%", 371},
        {0.5f, true, "50%", 187},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fraction) + (c.exact ? " exact" : ""));
        EXPECT_EQ(ProgressText(c.fraction, c.exact).toStdString(), c.text);
        QImage image = barImage();
        PaintProgress(image, c.fraction, c.exact);
        const QImage expected = expectedBar(c.text, c.barWidth);
        EXPECT_TRUE(image == expected);
        // The bar: blue up to its end, white after it, on the top row (no text there).
        if (c.barWidth > 0) {
            EXPECT_EQ(image.pixel(c.barWidth - 1, 0), kBlue);
        }
        if (c.barWidth < image.width()) {
            EXPECT_EQ(image.pixel(c.barWidth, 0), kWhite);
        }
        // The text inverts under the bar: at 50 % the text's left half is
        // white on blue and its right half blue on white.
        if (c.barWidth == 187) {
            int whiteInk = 0, blueInk = 0;
            for (int y = 0; y < image.height(); ++y) {
                // Ink is smoothed at its edges: light ink on the bar, dark
                // ink off it.
                for (int x = 150; x < 187; ++x)
                    whiteInk += qRed(image.pixel(x, y)) > 180;
                for (int x = 187; x < 223; ++x)
                    blueInk += qRed(image.pixel(x, y)) < 100;
            }
            EXPECT_GT(whiteInk, 5);
            EXPECT_GT(blueInk, 5);
        }
    }
    // A different text is told apart.
    QImage image = barImage();
    PaintProgress(image, 0.995f, false);
    EXPECT_FALSE(image == expectedBar("100%", 371));
}

TEST(CopyDialog, ShowsTheFileAndTheBarAndClosesForTheProgram) {
    auto f = wizardtest::makeRun();
    ShowCopyDialog(*f->run);
    auto* d = qobject_cast<frmCopy*>(f->ui->frmCopy);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowTitle().toStdString(), "Plinkwell Setup");
    EXPECT_EQ(d->lblCopy->text().toStdString(), "Destination File:");
    EXPECT_TRUE(d->cmdExit->isDefault());
    EXPECT_EQ(d->cancelButton(), d->cmdExit);
    // Drawn within a frame (a thirtieth of a second).
    CopyDialogShowFile(*f->run, "C:\\PLINK\\PLINK.EXE");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return d->lblDestFile->text() == QString("C:\\PLINK\\PLINK.EXE"); }, 2000));
    // A long path keeps its start and its name.
    const std::string longPath =
        "C:\\Program Files\\A very long folder name\\Another very long folder name\\And one more "
        "folder\\PLINKWELL.EXE";
    CopyDialogShowFile(*f->run, longPath);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return d->lblDestFile->text().endsWith("PLINKWELL.EXE"); }, 2000));
    const QString shown = d->lblDestFile->text();
    EXPECT_TRUE(shown.startsWith("C:\\Program"));
    EXPECT_TRUE(shown.endsWith("PLINKWELL.EXE"));
    EXPECT_LE(d->lblDestFile->fontMetrics().horizontalAdvance(shown), d->lblDestFile->width());

    QImage expected = d->picStatus->image;
    PaintProgress(expected, 0.5f);
    CopyDialogProgress(*f->run, 0.5f);
    EXPECT_TRUE(QTest::qWaitFor([&] { return d->picStatus->image == expected; }, 2000));

    CloseCopyDialog(*f->run);
    EXPECT_EQ(f->ui->frmCopy, nullptr);
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(f->boxes().empty());
    // Nothing happens once it is closed.
    CopyDialogShowFile(*f->run, "C:\\X");
    CopyDialogProgress(*f->run, 1.0f, true);
    QTest::qWait(1);
}

// What a widget showed at its last paint: the picture's image or the
// label's text as they were when it was drawn.
struct PaintWatch : QObject {
    int paints = 0;
    QImage image;
    QString text;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            if (auto* picture = qobject_cast<ProgressPicture*>(o))
                image = picture->image;
            else if (auto* label = qobject_cast<QLabel*>(o))
                text = label->text();
        }
        return false;
    }
};

TEST(CopyDialog, DrawsAtMostThirtyTimesASecondAndAlwaysTheLastState) {
    auto f = wizardtest::makeRun();
    ShowCopyDialog(*f->run);
    auto* d = qobject_cast<frmCopy*>(f->ui->frmCopy);
    ASSERT_NE(d, nullptr);
    PaintWatch bar, name;
    d->picStatus->installEventFilter(&bar);
    d->lblDestFile->installEventFilter(&name);
    QElapsedTimer clock;
    clock.start();
    const int files = 400;
    for (int i = 1; i <= files; ++i) {
        CopyDialogShowFile(*f->run, "C:\\APP\\FILE" + std::to_string(i) + ".DAT");
        CopyDialogProgress(*f->run, float(i) / files);
        QCoreApplication::processEvents();
    }
    // A frame is a thirtieth of a second: one paint a frame, and the first.
    EXPECT_LE(bar.paints, clock.elapsed() / 33 + 2);
    EXPECT_LE(name.paints, clock.elapsed() / 33 + 2);
    // What is left undrawn is drawn within a frame.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.image == d->picStatus->image; }, 2000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return name.text == QString("C:\\APP\\FILE400.DAT"); }, 2000));
    CloseCopyDialog(*f->run);
}

TEST(CopyDialog, CancelAnsweredNoGoesOn) {
    auto f = wizardtest::makeRun("", {"No"});
    ShowCopyDialog(*f->run);
    auto* d = qobject_cast<frmCopy*>(f->ui->frmCopy);
    ASSERT_NE(d, nullptr);
    QTest::keyClick(d->cmdExit, Qt::Key_Escape);
    EXPECT_TRUE(d->isVisible());
    ASSERT_EQ(wizardtest::boxesWith(*f, "Are you sure you want to Exit?").size(), 1u);
    CloseCopyDialog(*f->run);
}

}  // namespace

// A fixed dialog that the window manager minimises all the same is shown
// again at once, and so is the backdrop it stands on.
TEST(CopyDialog, AMinimisedDialogComesBackWithItsBackdrop) {
    auto f = wizardtest::makeRun();
    frmSetup1 backdrop(*f->run);
    backdrop.show();
    ShowCopyDialog(*f->run);
    auto* d = qobject_cast<frmCopy*>(f->ui->frmCopy);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->controlBox());
    backdrop.setWindowState(Qt::WindowMinimized);
    d->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d->isMinimized(); }, 5000));
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(backdrop.isMinimized());
    CloseCopyDialog(*f->run);
    f->ui->frmSetup1 = nullptr;
}
