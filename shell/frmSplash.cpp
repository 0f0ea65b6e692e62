/*
 * Draws the start-up window and hands over to the main one. Loading builds the window, reads the
 * suppress setting, fills the branding, paints everything into one pixmap and starts a repeating
 * timer. The ticks advance intTemp until it meets kHandOverCount; that tick loads the main form,
 * shows it if allowed and hides this window. The branding has to be filled before the painting,
 * which writes it into the picture.
 */
#include "shell/frmSplash.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QtDebug>

#include "core/mRegistry.h"
#include "core/modQuindle.h"
#include "core/platform/Errors.h"
#include "shell/ShellImages.h"
#include "shell/Twips.h"
#include "shell/frmMain.h"
#include "shell/modShutdown.h"
#include "shell/modSkin.h"

namespace {
// Must be even: the counter steps by 2 and is tested for equality, so an odd value would be
// stepped over. 150 means 75 ticks, about 150 ms at the default interval of 2 ms.
constexpr qint16 kHandOverCount = 150;
constexpr double kWidthTwips = 7665;
constexpr double kHeightTwips = 2055;

int& Interval() {
    static int milliseconds = 2;
    return milliseconds;
}
}  // namespace

frmSplash& frmSplash::Default() {
    static frmSplash* const instance = new frmSplash;
    return *instance;
}

frmSplash::frmSplash() : platform::Form(QStringLiteral("frmSplash")) {}

// Zero and negative values fall back to 2. The value is read in CreateWindow, so a change does not
// reach a timer that already exists.
void frmSplash::SetTickInterval(int milliseconds) { Interval() = milliseconds > 0 ? milliseconds : 2; }

QTimer* frmSplash::Timer2() const { return timer2_; }

QWidget* frmSplash::CreateWindow() {
    // A window created again after an unload counts from the start again.
    intTemp = 0;
    auto* w = new QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    w->setWindowTitle(modQuindle::GenericTitle());
    const QSize size = Twips::ToPixels(kWidthTwips, kHeightTwips);
    w->setFixedSize(size);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        w->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    image1_ = new QLabel(w);
    image1_->setGeometry(0, 0, size.width(), size.height());
    image1_->setScaledContents(true);
    timer2_ = new QTimer(w);
    timer2_->setInterval(Interval());
    // The window is the connection's context, so the connection ends with it.
    QObject::connect(timer2_, &QTimer::timeout, w, [this] { Timer2_Timer(); });
    AddControl(QStringLiteral("Image1"), QStringLiteral("Image"), image1_);
    AddControl(QStringLiteral("Timer2"), QStringLiteral("Timer"), timer2_);
    return w;
}

void frmSplash::OnLoad() {
    QString chkSplash = QStringLiteral("0");
    try {
        chkSplash = mRegistry::GetRegSetting(modQuindle::VersionInfo().productName, mRegistry::kSettingsSection,
                                             mRegistry::kChkSplash, QStringLiteral("0"));
    } catch (const platform::VbError& e) {
        // A damaged machine-wide value must not keep the program from starting.
        qWarning().noquote() << "chkSplash could not be read, the splash window shows:" << e.what();
    }
    // Exactly "1" suppresses the window; other text, and a failed read, let it show.
    suppressed_ = chkSplash == QLatin1String("1");
    modQuindle::InitBranding();
    PaintPicture();
    modShutdown::RaiseAtTestPoint("splash-show");
    if (!suppressed_) Show();
    // The skin component is not part of this program; a skinned build would start it here.
    if (modQuindle::UseSkin) modSkin::SkinForm(*this);
    // Started for a suppressed window too, because the hand-over to the main window hangs on these
    // ticks.
    timer2_->start();
}

// An unloaded splash hands over no more: its timer lives until its window is deleted,
// and the program may be ending (a signal while it counts).
void frmSplash::OnUnload() {
    if (timer2_) timer2_->stop();
}

void frmSplash::PaintPicture() {
    const QSize size = image1_->size();
    // The canvas is made in device pixels but painted in label coordinates: at a ratio of 2, a 500
    // by 100 label gets a 1000 by 200 canvas and stays sharp.
    const qreal ratio = image1_->devicePixelRatioF() > 1.0 ? image1_->devicePixelRatioF() : 1.0;
    QPixmap picture = ShellImages::Splash();
    QPixmap canvas(size * ratio);
    canvas.setDevicePixelRatio(ratio);
    // This colour is the whole background when the picture could not be loaded.
    canvas.fill(QColor(0x12, 0x5e, 0x66));
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (!picture.isNull()) p.drawPixmap(QRect(QPoint(0, 0), size), picture);
    // The product's name and version are written over the picture's empty right part.
    const int left = static_cast<int>(size.width() * 0.36);
    QFont name = p.font();
    name.setPixelSize(std::max(12, size.height() * 30 / 100));
    name.setBold(true);
    p.setFont(name);
    p.setPen(Qt::white);
    // The three text bands are shares of the height that do not overlap: 16 to 56 %, 58 to 72 %
    // and 74 to 88 %. Keep them apart when changing one.
    const QRect nameRect(left, size.height() * 16 / 100, size.width() - left - 16, size.height() * 40 / 100);
    p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, modQuindle::ProgramName);
    QFont small = p.font();
    small.setPixelSize(std::max(9, size.height() * 10 / 100));
    small.setBold(false);
    p.setFont(small);
    p.setPen(QColor(0xe0, 0xf2, 0xf1));
    const QRect lineRect(left, size.height() * 58 / 100, size.width() - left - 16, size.height() * 14 / 100);
    p.drawText(lineRect, Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Feeds and podcasts  \u00b7  Version ") + modQuindle::VersionText());
    const QRect companyRect(left, size.height() * 74 / 100, size.width() - left - 16, size.height() * 14 / 100);
    p.drawText(companyRect, Qt::AlignLeft | Qt::AlignVCenter, modQuindle::CompanyName);
    // Painting must be finished before the pixmap is handed to the label.
    p.end();
    image1_->setPixmap(canvas);
}

void frmSplash::Timer2_Timer() {
    intTemp = static_cast<qint16>(intTemp + 2);
    if (intTemp == 2) modShutdown::RaiseAtTestPoint("splash-count");
    if (intTemp != kHandOverCount) return;
    // Stopped first: the main window's load may wait in a dialog, and the hand-over runs once.
    if (timer2_) timer2_->stop();
    frmMain& main = frmMain::Default();
    main.Load();
    modShutdown::RaiseAtTestPoint("main-show");
    // The load may end with the main window unloaded again, so that is checked before showing it.
    if (main.IsLoaded() && !main.IsInTray()) main.Show();
    Hide();
    modShutdown::RaiseAtTestPoint("main-up");
}
