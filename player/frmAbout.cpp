/*
 * Shows a small fixed window with a drawn logo, a name with a shadow effect, and buttons that
 * close it or open the Options window. The constructor places the controls in twips; load() then
 * moves the window, shows it and gives OK the focus. The Options window is given no parent here,
 * so this class keeps a pointer to it, reuses it while it is open and deletes it in the
 * destructor.
 */
#include "player/frmAbout.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include "player/Twips.h"
#include "player/frmOptions.h"

namespace player {

// Needs a running QGuiApplication, as any QPixmap does. Later shapes cover earlier ones, so the
// drawing order counts.
QPixmap AboutLogo() {
    // A disc beside a note, on the window's grey.
    QPixmap pm(86, 47);
    pm.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The focal point (16, 14) lies up and left of the centre, which moves the bright spot there.
    QRadialGradient g(QPointF(22, 22), 22, QPointF(16, 14));
    g.setColorAt(0, QColor(250, 250, 255));
    g.setColorAt(0.5, QColor(170, 190, 230));
    g.setColorAt(1, QColor(110, 120, 170));
    p.setPen(QPen(QColor(64, 64, 96), 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(1.5, 1.5, 43, 43));
    // The hole is painted grey, not left transparent, so it blends in only because the constructor
    // gives the window the same colour.
    p.setBrush(QColor(0xC0, 0xC0, 0xC0));
    p.drawEllipse(QRectF(18, 18, 10, 10));
    p.setPen(QPen(QColor(255, 255, 255, 160), 1.5));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: this glint
    // runs from 100 to 160 degrees, at the upper left.
    p.drawArc(QRectF(7, 7, 32, 32), 100 * 16, 60 * 16);
    // The note.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    p.drawEllipse(QRectF(52, 31, 11, 8));
    p.drawEllipse(QRectF(70, 27, 11, 8));
    p.drawRect(QRectF(61, 9, 2, 26));
    p.drawRect(QRectF(79, 5, 2, 26));
    // The beam's corners meet the outer edges and tops of both stems, so it has to move with them.
    QPolygonF beam({QPointF(61, 9), QPointF(81, 5), QPointF(81, 10), QPointF(61, 14)});
    p.drawPolygon(beam);
    return pm;
}

frmAbout::frmAbout(PlayerContext& ctx, WindowHost& host, QWidget* parent)
    : QWidget(parent, kFixedToolWindow), ctx_(ctx), host_(host) {
    initFixedWindow(*this, "About Vexalon", 4755, 1485);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);

    logo_ = new QLabel(this);
    logo_->setGeometry(twips::rect(165, 210, 1290, 705));
    logo_->setPixmap(AboutLogo());
    logo_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Drawn in this order so the default-colour copy lies on top, the grey copy
    // 15 twips and the white copy 30 twips to the lower right of it.
    QFont nameFont("MS Sans Serif", 18);
    nameFont.setBold(true);
    struct Copy {
        int left, top;
        QColor colour;
    };
    const Copy copies[3] = {{1875, 150, QColor(0x80, 0x80, 0x80)},
                            {1890, 165, QColor(0xFF, 0xFF, 0xFF)},
                            {1860, 135, QColor()}};
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel("Plinkwell v1.0", this);
        l->setGeometry(twips::rect(copies[i].left, copies[i].top, 2850, 435));
        l->setFont(nameFont);
        l->setAttribute(Qt::WA_TranslucentBackground);
        // An invalid colour marks the copy that keeps the palette's own text colour.
        if (copies[i].colour.isValid()) {
            QPalette lp = l->palette();
            lp.setColor(QPalette::WindowText, copies[i].colour);
            l->setPalette(lp);
        }
        // Siblings created later lie higher, so the index is reversed: the last copy goes to
        // names_[0], the grey one to names_[2].
        names_[2 - i] = l;  // names_[0] is the copy on top, as Label1(0)
    }

    ok_ = new QPushButton("OK", this);
    ok_->setGeometry(twips::rect(1875, 630, 2805, 360));
    ok_->setDefault(true);
    // Closing also destroys the window, because initFixedWindow sets WA_DeleteOnClose; a frmAbout
    // must therefore be created with new.
    connect(ok_, &QPushButton::clicked, this, &QWidget::close);

    // Options sits in the free corner under OK, clear of the stated controls.
    options_ = new QPushButton("&Options...", this);
    options_->setGeometry(twips::rect(3480, 1065, 1200, 330));
    options_->setAutoDefault(false);
    connect(options_, &QPushButton::clicked, this, &frmAbout::openOptions);

    notice_ = new QLabel(QString::fromUtf8("\u00A9 The Plinkwell authors"), this);
    notice_->setGeometry(twips::rect(45, 1260, 2310, 165));
    QFont noticeFont("Arial");
    noticeFont.setPointSizeF(6.75);
    noticeFont.setBold(true);
    notice_->setFont(noticeFont);
}

frmAbout::~frmAbout() {
    // The Options window goes with the About window that opened it.
    delete options_window_.data();
}

void frmAbout::load() {
    twips::moveFrame(*this, 2415, 2955);
    show();
    ok_->setFocus();
}

void frmAbout::openOptions() {
    if (options_window_) {
        options_window_->raise();
        options_window_->activateWindow();
        return;
    }
    auto* o = new frmOptions(ctx_, host_);
    options_window_ = o;
    o->load();
}

// A default button answers Enter only inside a QDialog; this window is a plain QWidget, so the key
// is handled here.
void frmAbout::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace player
