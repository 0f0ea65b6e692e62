#include "shell/frmNotification.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "core/mUtil.h"
#include "core/platform/MsgBox.h"
#include "core/platform/OsVersion.h"
#include "shell/SoundPlayer.h"
#include "shell/Twips.h"

// The pictures are compiled into the static shell library, whose resource registration
// nothing else references: it has to be called, or the linker leaves it out.
static void InitNotificationResources() { Q_INIT_RESOURCE(notification); }

namespace {

// The layout, in twips (1/1440 inch) inside the client area: left, top, width, height.
struct TwipsRect {
    int left, top, width, height;
};
constexpr int kClientWidth = 5505;
constexpr int kClientHeight = 1650;
constexpr int kFrameTwips = 45;  // a thin fixed frame on each side
constexpr TwipsRect kPicSide{0, 0, 1455, 1650};
constexpr TwipsRect kImgWeatherIcon{480, 360, 615, 720};  // inside picSide
constexpr TwipsRect kLblInfo0{1680, 120, 3375, 255};
constexpr TwipsRect kLblInfo1{1680, 480, 3135, 255};
constexpr TwipsRect kLstResult{1680, 720, 3735, 840};
constexpr TwipsRect kPicClose{5220, 120, 255, 255};
// Below the client area at the designed height, so it is never seen; the close picture
// is the way to close the popup.
constexpr TwipsRect kLblClose{1560, 2280, 3735, 255};

constexpr int kAnimateIntervalMs = 10;
constexpr double kStepTwips = 100;
constexpr double kRightMarginTwips = 75;

const QColor kBackColor(236, 233, 216);
const QColor kTitleColor(179, 53, 17);
const QColor kTextColor(64, 64, 64);
const QColor kListBackColor(243, 243, 243);
const QColor kLinkColor(19, 56, 142);

frmNotification::Translator& InstalledTranslator() {
    static frmNotification::Translator translator;
    return translator;
}

frmNotification::WorkAreaSource& InstalledWorkAreaSource() {
    static frmNotification::WorkAreaSource source;
    return source;
}

bool ScreenWorkArea(QRect& area, int& errorCode) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        errorCode = ENODEV;  // no screen to place the window on
        return false;
    }
    area = screen->availableGeometry();
    return true;
}

int ToPixels(double twips, double twipsPerPixel) { return static_cast<int>(std::lround(twips / twipsPerPixel)); }

QFont VerdanaFont(double points, bool bold = false, bool underline = false) {
    QFont font;
    font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

void SetColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

// A timer with the interval 0 never fires (it would fire on every pass of the event loop).
void EnableTimer(QTimer* timer, bool on) {
    if (timer == nullptr) return;
    if (on && timer->interval() > 0) timer->start();
    else timer->stop();
}

// The wait after the slide-in. Negative times count as 0 (the popup stands); times above
// 65535 ms are kept as given.
int WaitInterval(qint32 timeToLive) { return timeToLive > 0 ? timeToLive : 0; }

// A line of NotificationLine's form as it fits in width pixels: whole when it fits;
// otherwise the feed's name is cut at its end, between characters as they are seen, and
// marked "...", and the count after it shows whole.
QString FittedLine(const QString& line, const QFontMetricsF& metrics, int width) {
    // A list item lays its text out at fractional widths and takes the next whole pixel.
    const auto fitsIn = [&](const QString& text) { return std::ceil(metrics.horizontalAdvance(text)) <= width; };
    if (fitsIn(line)) return line;
    const NotificationLineParts parts = SplitNotificationLine(line);
    const QString tail = QStringLiteral("...") + parts.Count;
    std::vector<qsizetype> cuts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, parts.Caption);
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < parts.Caption.size(); at = finder.toNextBoundary()) {
        cuts.push_back(at);
    }
    const auto shownWith = [&](qsizetype cut) {
        QString name = parts.Caption.left(cut);
        while (!name.isEmpty() && name.back().isSpace()) name.chop(1);
        return name + tail;
    };
    // The longest start of the name that fits with the tail.
    const auto fits =
        std::partition_point(cuts.begin(), cuts.end(), [&](qsizetype cut) { return fitsIn(shownWith(cut)); });
    return shownWith(fits == cuts.begin() ? 0 : *std::prev(fits));
}

}  // namespace

frmNotification::frmNotification() : QObject(nullptr), platform::Form(QStringLiteral("frmNotification")) {}

frmNotification::~frmNotification() {
    // The window may still be loaded (the default instance at the end of the program);
    // it must not call back into this object while the base class deletes it.
    if (QWidget* window = Window()) window->removeEventFilter(this);
    if (picClose_) picClose_->removeEventFilter(this);
    if (lblClose_) lblClose_->removeEventFilter(this);
    if (tmrAnimate_) tmrAnimate_->stop();
    if (tmrWait_) tmrWait_->stop();
}

std::shared_ptr<frmNotification> frmNotification::New() {
    return std::shared_ptr<frmNotification>(new frmNotification);
}

frmNotification& frmNotification::Default() {
    // Never destroyed: its window may live until the very end of the program.
    static auto* instance = new std::shared_ptr<frmNotification>(new frmNotification);
    return **instance;
}

frmNotification::Translator frmNotification::SetTranslator(Translator translator) {
    Translator previous = std::move(InstalledTranslator());
    InstalledTranslator() = std::move(translator);
    return previous;
}

frmNotification::WorkAreaSource frmNotification::SetWorkAreaSource(WorkAreaSource source) {
    WorkAreaSource previous = std::move(InstalledWorkAreaSource());
    InstalledWorkAreaSource() = std::move(source);
    return previous;
}

QWidget* frmNotification::CreateWindow() {
    InitNotificationResources();
    twipsPerPixelX_ = Twips::TwipsPerPixelX();
    twipsPerPixelY_ = Twips::TwipsPerPixelY();
    const auto px = [this](const TwipsRect& r, int offset) {
        return QRect(offset + ToPixels(r.left, twipsPerPixelX_), offset + ToPixels(r.top, twipsPerPixelY_),
                     ToPixels(r.width, twipsPerPixelX_), ToPixels(r.height, twipsPerPixelY_));
    };
    const int frame = ToPixels(kFrameTwips, twipsPerPixelX_);

    // No title bar, not in the taskbar, no icon.
    auto* window = new QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    // The popup is never the active window, where tooltips show by default; a cut line's
    // tooltip shows it whole.
    window->setAttribute(Qt::WA_AlwaysShowToolTips);
    window->setWindowIcon(QIcon());
    window->setFrameStyle(QFrame::Panel | QFrame::Raised);
    window->setLineWidth(frame);
    window->setAutoFillBackground(true);
    SetColor(window, QPalette::Window, kBackColor);
    window->resize(ToPixels(kClientWidth, twipsPerPixelX_) + 2 * frame,
                   ToPixels(kClientHeight, twipsPerPixelY_) + 2 * frame);

    auto* picSide = new QLabel(window);
    picSide->setGeometry(px(kPicSide, frame));
    picSide->setAutoFillBackground(true);
    SetColor(picSide, QPalette::Window, QApplication::palette().color(QPalette::Base));

    auto* imgWeatherIcon = new QLabel(picSide);
    imgWeatherIcon->setGeometry(px(kImgWeatherIcon, 0));
    imgWeatherIcon->setScaledContents(true);
    imgWeatherIcon->setPixmap(QPixmap(QStringLiteral(":/notification/side.png")));

    auto* lblInfo0 = new QLabel(QStringLiteral("New Feed Items Found!!!"), window);
    lblInfo0->setGeometry(px(kLblInfo0, frame));
    lblInfo0->setFont(VerdanaFont(9.75, true));
    SetColor(lblInfo0, QPalette::WindowText, kTitleColor);

    auto* lblInfo1 = new QLabel(QStringLiteral("Following Feeds Updated:"), window);
    lblInfo1->setGeometry(px(kLblInfo1, frame));
    lblInfo1->setFont(VerdanaFont(8.25));
    SetColor(lblInfo1, QPalette::WindowText, kTextColor);

    lstResult_ = new QListWidget(window);
    lstResult_->setGeometry(px(kLstResult, frame));
    lstResult_->setFont(VerdanaFont(8.25));
    lstResult_->setSortingEnabled(false);
    lstResult_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Each line is cut to the list's width instead (FitResult), so nothing is out of sight
    // sideways.
    lstResult_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A vertical scroll bar narrows the lines' room: they are cut again.
    lstResult_->viewport()->installEventFilter(this);
    lstResult_->setFocusPolicy(Qt::NoFocus);  // the popup takes no keyboard input
    SetColor(lstResult_, QPalette::Base, kListBackColor);

    picClose_ = new QLabel(window);
    picClose_->setGeometry(px(kPicClose, frame));
    picClose_->setAlignment(Qt::AlignCenter);
    picClose_->setPixmap(QPixmap(QStringLiteral(":/notification/close.png")));
    picClose_->setCursor(Qt::PointingHandCursor);
    picClose_->installEventFilter(this);

    lblClose_ = new QLabel(QStringLiteral("Close Window"), window);
    lblClose_->setGeometry(px(kLblClose, frame));
    lblClose_->setFont(VerdanaFont(8.25, true, true));
    SetColor(lblClose_, QPalette::WindowText, kLinkColor);
    lblClose_->setCursor(Qt::PointingHandCursor);
    lblClose_->installEventFilter(this);

    tmrAnimate_ = new QTimer(window);
    tmrAnimate_->setInterval(kAnimateIntervalMs);
    connect(tmrAnimate_, &QTimer::timeout, this, &frmNotification::tmrAnimate_Timer);
    tmrWait_ = new QTimer(window);
    connect(tmrWait_, &QTimer::timeout, this, &frmNotification::tmrWait_Timer);

    window->installEventFilter(this);

    AddControl(QStringLiteral("picSide"), QStringLiteral("PictureBox"), picSide);
    AddControl(QStringLiteral("imgWeatherIcon"), QStringLiteral("Image"), imgWeatherIcon);
    AddControl(QStringLiteral("lblInfo"), QStringLiteral("Label"), lblInfo0, 0);
    AddControl(QStringLiteral("lblInfo"), QStringLiteral("Label"), lblInfo1, 1);
    AddControl(QStringLiteral("lstResult"), QStringLiteral("ListBox"), lstResult_);
    AddControl(QStringLiteral("picClose"), QStringLiteral("PictureBox"), picClose_);
    AddControl(QStringLiteral("lblClose"), QStringLiteral("Label"), lblClose_);
    AddControl(QStringLiteral("tmrAnimate"), QStringLiteral("Timer"), tmrAnimate_);
    AddControl(QStringLiteral("tmrWait"), QStringLiteral("Timer"), tmrWait_);
    return window;
}

void frmNotification::OnLoad() {
    QWidget* window = Window();
    self_ = weak_from_this().lock();
    previousForegroundWindow_ = QApplication::activeWindow();

    // Unless it may, the popup never takes the keyboard focus: it is shown without being
    // activated and the window system is told it takes no focus.
    window->setAttribute(Qt::WA_ShowWithoutActivating, !canGainFocus_);
    window->setWindowFlag(Qt::WindowDoesNotAcceptFocus, !canGainFocus_);
    SetTopMost(window, true);
    if (makeTransparent_ && IsLayeredWindowOS()) SetTransparency(window, transparencyPercentage_);
    lblClose_->setVisible(!autoClose_);
    workArea_ = GetWorkArea();
    fullHeight_ = std::nearbyint(HeightTwips());
    // Placed at height 0 before it is shown, so it never flashes up at full size.
    PositionWindow(workArea_, 0);
    window->show();
    if (canGainFocus_) window->activateWindow();
    animationState_ = 0;
    if (playSound_) PlaySoundFile(soundFilePath_);
    EnableTimer(tmrAnimate_, true);
    // Showing without activation raises no activation event: translate now.
    TranslateWindow();
}

void frmNotification::OnUnload() {
    EnableTimer(tmrAnimate_, false);
    EnableTimer(tmrWait_, false);
    if (QWidget* window = Window()) window->removeEventFilter(this);
    if (picClose_) picClose_->removeEventFilter(this);
    if (lblClose_) lblClose_->removeEventFilter(this);
    previousForegroundWindow_ = nullptr;
    pressed_ = nullptr;
    // Let go of the popup once the current event is over: this may be its own timer's.
    if (self_ && QCoreApplication::instance() != nullptr) {
        QTimer::singleShot(0, QCoreApplication::instance(), [keep = std::move(self_)] {});
    }
}

bool frmNotification::eventFilter(QObject* watched, QEvent* event) {
    const bool closeControl = watched != nullptr && (watched == picClose_.data() || watched == lblClose_.data());
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (watched == Window()) Form_Activate();
        break;
    case QEvent::Resize:
        if (lstResult_ && watched == lstResult_->viewport()) {
            for (int i = 0; i < lstResult_->count(); ++i) FitResult(lstResult_->item(i));
        }
        break;
    case QEvent::MouseButtonPress:
        if (closeControl && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) pressed_ = watched;
        break;
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (closeControl && watched == pressed_.data() && mouse->button() == Qt::LeftButton) {
            pressed_ = nullptr;
            // A click: pressed and released over the same control.
            if (static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) {
                if (watched == picClose_.data()) picClose_Click();
                else lblClose_Click();
            }
        }
        break;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void frmNotification::ClearResults() {
    Load();
    if (lstResult_) lstResult_->clear();
}

void frmNotification::AddResult(const QString& line) {
    Load();
    if (!lstResult_) return;
    auto* item = new QListWidgetItem;
    item->setData(Qt::ToolTipRole, line);
    lstResult_->addItem(item);
    FitResult(item);
}

QStringList frmNotification::Results() const {
    QStringList lines;
    if (lstResult_ == nullptr) return lines;
    for (int i = 0; i < lstResult_->count(); ++i) lines.append(lstResult_->item(i)->toolTip());
    return lines;
}

void frmNotification::FitResult(QListWidgetItem* item) const {
    const QString line = item->toolTip();
    // The room a list item gives its text: the row less the style's margin on each side.
    const int margin = lstResult_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lstResult_) + 1;
    const QString shown =
        FittedLine(line, QFontMetricsF(lstResult_->font()), lstResult_->viewport()->width() - 2 * margin);
    if (item->text() != shown) item->setText(shown);
}

void frmNotification::Show() { platform::Form::Show(); }

void frmNotification::Form_Activate() {
    TranslateWindow();
    // Hand the focus back to the window the user was working in.
    QWidget* previous = previousForegroundWindow_;
    if (!canGainFocus_ && previous != nullptr && previous != Window() && previous->isVisible()) {
        previous->activateWindow();
    }
}

void frmNotification::TranslateWindow() {
    if (InstalledTranslator()) InstalledTranslator()(*this);
}

void frmNotification::lblClose_Click() {
    animationState_ = 1;
    EnableTimer(tmrAnimate_, true);
}

void frmNotification::picClose_Click() { lblClose_Click(); }

void frmNotification::tmrAnimate_Timer() {
    if (!IsLoaded()) return;
    const double height = HeightTwips();
    switch (animationState_) {
    case 0:  // sliding in
        if (height < fullHeight_) {
            PositionWindow(workArea_, height + kStepTwips);
        } else {
            EnableTimer(tmrAnimate_, false);
            tmrWait_->setInterval(WaitInterval(timeToLive_));
            EnableTimer(tmrWait_, autoClose_);
        }
        break;
    case 1:  // sliding out
        if (height > kStepTwips) {
            PositionWindow(workArea_, height - kStepTwips);
        } else {
            EnableTimer(tmrAnimate_, false);
            Unload();
        }
        break;
    default: break;
    }
}

void frmNotification::tmrWait_Timer() {
    EnableTimer(tmrWait_, false);
    animationState_ = 1;
    EnableTimer(tmrAnimate_, true);
}

void frmNotification::SetTransparency(QWidget* window, qint16 percent) {
    const int difference = 100 - percent;
    if (difference > std::numeric_limits<qint16>::max()) {
        // The alpha cannot be worked out: the window stays opaque.
        window->setWindowOpacity(1.0);
        mUtil::ShowErrorBox(6, QStringLiteral("Overflow"), QStringLiteral("Error ! (Source : SetTransparency)"));
        return;
    }
    double alpha = std::nearbyint(difference / 100.0 * 255.0);  // halves to even
    if (alpha < 0 || alpha > 255) alpha = 1;
    window->setWindowOpacity(alpha / 255.0);
}

bool frmNotification::IsLayeredWindowOS() {
    platform::OsVersionInfo info;
    errno = 0;
    if (!platform::GetOsVersion(info)) {
        const int code = errno;
        platform::MsgBox(QStringLiteral("Error while loading.\r\n\r\nError No. : ") + QString::number(code) +
                             QStringLiteral("\r\n\r\nDescription : ") + qt_error_string(code).left(200),
                         platform::vbInformation, QStringLiteral("Error!"));
        return false;
    }
    return info.platformId == 2 && info.major >= 5;
}

void frmNotification::SetTopMost(QWidget* window, bool on) {
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing the flags of a shown window hides it.
    if (visible) window->show();
}

void frmNotification::PlaySoundFile(const QString& path) {
    if (mUtil::FileExists(path)) SoundPlayer::PlayAsync(path);
}

QRect frmNotification::GetWorkArea() {
    QRect area;
    int errorCode = 0;
    const WorkAreaSource& source = InstalledWorkAreaSource();
    if (source ? source(area, errorCode) : ScreenWorkArea(area, errorCode)) return area;
    platform::MsgBox(QStringLiteral("Error! ") + QString::number(errorCode), platform::vbOKOnly);
    return QRect(0, 0, 0, 0);
}

void frmNotification::PositionWindow(const QRect& area, double heightTwips) {
    QWidget* window = Window();
    const int height = std::max(0, ToPixels(heightTwips, twipsPerPixelY_));
    const double widthTwips = window->width() * twipsPerPixelX_;
    // The area's right and bottom edges lie just outside it.
    const double left = (area.x() + area.width()) * twipsPerPixelX_ - widthTwips - kRightMarginTwips;
    const double top = (area.y() + area.height()) * twipsPerPixelY_ - height * twipsPerPixelY_;
    window->setGeometry(ToPixels(left, twipsPerPixelX_), ToPixels(top, twipsPerPixelY_), window->width(), height);
}

double frmNotification::HeightTwips() const { return Window() ? Window()->height() * twipsPerPixelY_ : 0.0; }

void InstallNotificationPopupFactory() {
    SetNotificationPopupFactory([] { return std::shared_ptr<INotificationPopup>(frmNotification::New()); });
}
