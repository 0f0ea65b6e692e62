// The new-items popup, offscreen: its slide-in and slide-out steps and place, its states
// and timers, transparency, the close controls, sound and focus.
#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/LanguageFile.h"
#include "core/modLanguages.h"
#include "core/platform/OsVersion.h"
#include "feeds/NotificationPopup.h"
#include "shell/SoundPlayer.h"
#include "shell/frmNotification.h"
#include "tests/support/TestSupport.h"

using testing_support::MsgBoxRecorder;
using testing_support::TempProgramFolder;
using testing_support::WaitUntil;

namespace {

// At 96 dpi a pixel is 15 twips: the designed window is 373 x 116 pixels (5595 x 1740
// twips with its frame), and a step of 100 twips comes out as 7 pixels.
constexpr int kWidth = 373;
// The height the popup was designed with. The slide-in ends at the first step that reaches or
// passes it.
constexpr int kDesignHeight = 116;
constexpr int kStep = 7;
// Sixteen steps give 16 * 7 = 112, still below 116; the seventeenth gives 119, and there the popup
// stands.
constexpr int kFinalHeight = 119;  // the first step at or past the designed height

// Gives null for an unknown name and for a control that is not a timer, since qobject_cast checks
// the type.
QTimer* TimerOf(const frmNotification& popup, const char* name) {
    const platform::Control* c = popup.FindControl(QString::fromLatin1(name));
    return c ? qobject_cast<QTimer*>(c->object.data()) : nullptr;
}

// An index of -1 means a control that is not part of an array; the two lblInfo labels are told
// apart by 0 and 1. The result is null when the name is unknown or the type does not match.
template <typename T = QWidget>
T* ControlOf(const frmNotification& popup, const char* name, int index = -1) {
    const platform::Control* c = popup.FindControl(QString::fromLatin1(name), index);
    return c ? qobject_cast<T*>(c->object.data()) : nullptr;
}

// Turns the opacity from 0.0 to 1.0 back into 0 to 255. Rounding matters, as truncating could turn
// a stored 230/255 into 229.
int Alpha(const frmNotification& popup) { return static_cast<int>(std::lround(popup.Window()->windowOpacity() * 255)); }

// The window's geometry after every tick of the animation timer; a null rectangle marks
// the tick that unloaded the window.
class TickRecorder {
public:
    // Slots of one signal run in the order they were connected. The popup connected its own slot
    // when it loaded, so this one sees the geometry after the step. The recorder has to exist
    // before the ticks it is to count.
    explicit TickRecorder(frmNotification& popup) {
        QObject::connect(TimerOf(popup, "tmrAnimate"), &QTimer::timeout, &context_,
                         [this, &popup] { frames.push_back(popup.IsLoaded() ? popup.Window()->geometry() : QRect()); });
    }
    std::vector<int> Heights() const {
        // A sinking popup passes through height 0 while still 373 pixels wide, and such a
        // rectangle is not null. The last step therefore reads 0 and only the unloading tick reads
        // -1.
        std::vector<int> heights;
        for (const QRect& r : frames) heights.push_back(r.isNull() ? -1 : r.height());
        return heights;
    }
    std::vector<QRect> frames;

private:
    QObject context_;
};

// Counts from one end to the other, both included when the steps meet them, upwards or downwards
// by the sign of step. Range(7, 119, 7) gives 17 values and Range(112, 0, -7) gives 17 down to 0.
// A step of 0 must not be passed, as the loop would not advance.
std::vector<int> Range(int from, int to, int step) {
    std::vector<int> values;
    for (int v = from; step > 0 ? v <= to : v >= to; v += step) values.push_back(v);
    return values;
}

class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        // The expected heights are whole pixel steps worked out at 15 twips a pixel, so at another
        // resolution the tests are skipped and not failed.
        if (screen->logicalDotsPerInchY() != 96 || screen->logicalDotsPerInchX() != 96) {
            GTEST_SKIP() << "the pixel steps below are worked out for a 96 dpi screen";
        }
        area_ = screen->availableGeometry();
        // Sounds are noted by their path and not played. The earlier backend is kept so that
        // TearDown can put it back.
        previousBackend_ = SoundPlayer::SetBackend([this](const QString& path) { played_.append(path); });
    }

    void TearDown() override {
        // A test that stopped halfway may leave popups loaded with running timers. They are
        // unloaded before the hooks are reset, so that none of them runs on into the next test.
        for (platform::Form* form : platform::Form::Loaded()) {
            if (form->Name() == QLatin1String("frmNotification")) form->Unload();
        }
        SoundPlayer::SetBackend(std::move(previousBackend_));
        // The hooks are shared by the whole process. An empty function takes away what a test set.
        frmNotification::SetTranslator({});
        frmNotification::SetWorkAreaSource({});
        platform::SetOsVersionSource({});
        SetNotificationPopupFactory({});
        FlushDeletes();
    }

    static void FlushDeletes() {
        for (int i = 0; i < 3; ++i) {
            // Deferred deletions are sent by name because processEvents alone does not carry them
            // out when no event loop is running. Several rounds are made, since one deletion can
            // queue another.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // The popup the scheduled check makes: 10 percent transparent, no auto close, no focus.
    static std::shared_ptr<frmNotification> CheckPopup() {
        auto popup = frmNotification::New();
        popup->SetAutoClose(false);
        popup->SetCanGainFocus(false);
        popup->SetMakeTransparent(true);
        popup->SetTransparencyPercentage(10);
        popup->SetPlaySound(false);
        return popup;
    }

    // Both conditions are needed: the height is reached one tick before the animation timer stops,
    // and an idle timer alone says nothing about how far the popup has climbed.
    static bool WaitStanding(const frmNotification& popup, int timeoutMs = testing_support::kHangGuardMs) {
        return WaitUntil(
            [&] {
                return popup.IsLoaded() && !TimerOf(popup, "tmrAnimate")->isActive() &&
                       popup.Window()->height() >= kDesignHeight;
            },
            timeoutMs);
    }

    // The window the user works in, shown and active.
    static void ShowInFront(QWidget& work) {
        // An ASSERT in a helper leaves only the helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        work.resize(300, 200);
        work.show();
        work.activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &work; }));
    }

    // Where a popup of that height stands in the area: its right edge 5 pixels inside
    // the area's, its bottom on the area's.
    static QRect PlaceIn(const QRect& area, int height) {
        // In an area of 1920 x 1080 at the origin a popup 119 high stands at x = 1920 - 5 - 373 =
        // 1542 and y = 1080 - 119 = 961.
        return QRect(area.x() + area.width() - 5 - kWidth, area.y() + area.height() - height, kWidth, height);
    }

    QRect area_;
    QStringList played_;
    SoundPlayer::Backend previousBackend_;
};

TEST_F(NotificationTest, SlidesInFromTheBottomRightInStepsOf100Twips) {
    auto popup = CheckPopup();
    // The first use of the list loads the popup, which creates the timer the recorder connects to.
    // No event has run yet, so no tick is missed and the height is still 0.
    popup->ClearResults();
    TickRecorder ticks(*popup);
    ASSERT_TRUE(popup->IsLoaded());
    EXPECT_EQ(popup->Window()->height(), 0);
    EXPECT_TRUE(TimerOf(*popup, "tmrAnimate")->isActive());
    EXPECT_EQ(TimerOf(*popup, "tmrAnimate")->interval(), 10);
    popup->AddResult(QStringLiteral("Daily News -- 2 New Items"));
    popup->Show();

    ASSERT_TRUE(WaitStanding(*popup));
    // 7, 14 and so on up to 119, which is 17 steps, followed by one more frame at 119 for the tick
    // that only stops the timer.
    std::vector<int> expected = Range(kStep, kFinalHeight, kStep);
    expected.push_back(kFinalHeight);  // the tick that ends the slide-in changes nothing
    EXPECT_EQ(ticks.Heights(), expected);
    for (const QRect& frame : ticks.frames) {
        EXPECT_EQ(frame, PlaceIn(area_, frame.height())) << "bottom and right edges stay put";
    }
    // Standing: no timer runs, so nothing moves the window from the top of its climb.
    EXPECT_FALSE(TimerOf(*popup, "tmrWait")->isActive());
    EXPECT_FALSE(TimerOf(*popup, "tmrAnimate")->isActive());
    FlushDeletes();
    EXPECT_TRUE(popup->IsLoaded());
    EXPECT_EQ(popup->Window()->geometry(), PlaceIn(area_, kFinalHeight));
    // 10 percent transparent leaves 255 * 90 / 100 = 229.5, which goes to the even 230.
    EXPECT_EQ(Alpha(*popup), 230);
    EXPECT_EQ(popup->Results(), QStringList{QStringLiteral("Daily News -- 2 New Items")});
}

TEST_F(NotificationTest, CloseClickSinksTheStandingPopupAndUnloadsIt) {
    auto popup = CheckPopup();
    popup->Show();
    ASSERT_TRUE(WaitStanding(*popup));
    TickRecorder ticks(*popup);
    std::weak_ptr<frmNotification> watch = popup;
    // From here the test holds only a weak pointer, so the popup has to keep itself alive while it
    // is loaded.
    popup.reset();  // the scheduled check lets go at once; the loaded popup lives on
    ASSERT_FALSE(watch.expired());

    // The temporary from lock keeps the popup alive until the end of the click.
    QTest::mouseClick(ControlOf(*watch.lock(), "picClose"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !watch.lock() || !watch.lock()->IsLoaded(); }));
    // The first tick after the click already shows 112, then 7 less each time down to 0, and the
    // tick after that unloads.
    std::vector<int> expected = Range(kFinalHeight - kStep, 0, -kStep);
    expected.push_back(-1);  // at 100 twips or less the next tick unloads
    EXPECT_EQ(ticks.Heights(), expected);
    // The last frame is the null rectangle of the unload and has no place to compare, hence i + 1.
    for (size_t i = 0; i + 1 < ticks.frames.size(); ++i)
        EXPECT_EQ(ticks.frames[i], PlaceIn(area_, ticks.frames[i].height()));

    FlushDeletes();
    EXPECT_TRUE(watch.expired()) << "an unloaded popup that nobody holds is freed";
}

TEST_F(NotificationTest, CloseClickDuringTheSlideInReversesAtOnce) {
    auto popup = CheckPopup();
    popup->Show();
    TickRecorder ticks(*popup);
    // Four ticks put the popup at about 28 pixels, well short of 116, so the click falls in the
    // middle of the climb.
    ASSERT_TRUE(WaitUntil([&] { return ticks.frames.size() >= 4; }));
    QTest::mouseClick(ControlOf(*popup, "picClose"), Qt::LeftButton);
    // The number of frames so far is also the index of the first frame after the click.
    const size_t clickedAt = ticks.frames.size();
    const int heightAtClick = popup->Window()->height();
    ASSERT_TRUE(WaitUntil([&] { return !popup->IsLoaded(); }));

    const std::vector<int> heights = ticks.Heights();
    ASSERT_GT(heights.size(), clickedAt + 1);
    // The very next tick is already one step lower: the climb is not finished first.
    EXPECT_EQ(heights[clickedAt], heightAtClick - kStep);
    for (size_t i = clickedAt + 1; i + 1 < heights.size(); ++i) EXPECT_EQ(heights[i], heights[i - 1] - kStep);
    EXPECT_EQ(heights.back(), -1);
    // Shows that the popup turned back before it ever reached its designed height.
    EXPECT_LT(*std::max_element(heights.begin(), heights.end()), kDesignHeight);
}

TEST_F(NotificationTest, CloseLabelIsShownWithoutAutoCloseAndClosesLikeThePicture) {
    auto popup = CheckPopup();
    popup->Show();
    auto* label = ControlOf<QLabel>(*popup, "lblClose");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->text(), QStringLiteral("Close Window"));
    // It lies below the client area: the close picture is what the user sees.
    EXPECT_GE(label->y(), kFinalHeight);
    ASSERT_TRUE(WaitStanding(*popup));
    // The click is delivered to the label itself, so it arrives although the label lies below the
    // window's edge.
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(TimerOf(*popup, "tmrAnimate")->isActive());
    EXPECT_TRUE(WaitUntil([&] { return !popup->IsLoaded(); }));
}

TEST_F(NotificationTest, PressOffTheClosePictureIsNoClick) {
    auto popup = CheckPopup();
    popup->Show();
    ASSERT_TRUE(WaitStanding(*popup));
    auto* picture = ControlOf(*popup, "picClose");
    QTest::mousePress(picture, Qt::LeftButton);
    // The press landed on the picture, but the release lies 20 pixels past its right edge. A click
    // counts only when both happen on the picture with the left button.
    QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(picture->width() + 20, 5));
    QTest::mouseClick(picture, Qt::RightButton);
    // A click starts the sinking at once (see the close label's test): no timer runs.
    FlushDeletes();
    EXPECT_EQ(popup->Window()->height(), kFinalHeight);
    EXPECT_FALSE(TimerOf(*popup, "tmrAnimate")->isActive());
}

// The lifetime runs from the end of the slide-in. The wait timer is started only then, and its
// timeout starts the animation timer again for the way down.
TEST_F(NotificationTest, AutoCloseWaitsTimeToLiveAfterTheSlideInThenSinks) {
    auto popup = frmNotification::New();
    popup->SetAutoClose(true);
    popup->SetTimeToLive(600);
    popup->Show();
    EXPECT_TRUE(ControlOf(*popup, "lblClose")->isHidden());
    ASSERT_TRUE(WaitStanding(*popup));
    QTimer* wait = TimerOf(*popup, "tmrWait");
    EXPECT_TRUE(wait->isActive());
    EXPECT_EQ(wait->interval(), 600);
    // It stands until its time is up: when the wait ends, it has not moved.
    TickRecorder ticks(*popup);
    int heightWhenTimeIsUp = -1;
    size_t ticksBeforeTimeIsUp = 0;
    // Taken at the moment of the timeout. Starting the animation does not move the window before
    // its first tick, so the height is still 119 and the new recorder has seen nothing. Using the
    // window as context ends the connection along with it.
    QObject::connect(wait, &QTimer::timeout, popup->Window(), [&] {
        heightWhenTimeIsUp = popup->Window()->height();
        ticksBeforeTimeIsUp = ticks.frames.size();
    });
    EXPECT_TRUE(WaitUntil([&] { return TimerOf(*popup, "tmrAnimate")->isActive(); }));
    EXPECT_EQ(heightWhenTimeIsUp, kFinalHeight);
    EXPECT_EQ(ticksBeforeTimeIsUp, 0u) << "it moved before its time was up";
    EXPECT_FALSE(wait->isActive());
    EXPECT_TRUE(WaitUntil([&] { return !popup->IsLoaded(); }));
}

TEST_F(NotificationTest, TimeToLiveIsReadAgainWhenTheSlideInEnds) {
    auto popup = frmNotification::New();
    popup->SetAutoClose(false);
    popup->Show();
    // The popup loaded without auto close and nobody clicks, so it can go away only if both
    // properties are looked at again when it has finished climbing.
    popup->SetAutoClose(true);  // after the load, before the slide-in ends
    popup->SetTimeToLive(100);
    ASSERT_TRUE(WaitUntil([&] { return !popup->IsLoaded(); }));
}

TEST_F(NotificationTest, AutoCloseWithoutAUsableTimeToLiveStands) {
    for (qint32 ttl : {0, -5}) {
        SCOPED_TRACE(ttl);
        auto popup = frmNotification::New();
        popup->SetAutoClose(true);
        popup->SetTimeToLive(ttl);
        popup->Show();
        ASSERT_TRUE(WaitStanding(*popup));
        // A running QTimer with interval 0 would fire as soon as events are handled and close the
        // popup at once. The popup therefore leaves the timer stopped for 0 and for negative
        // values.
        EXPECT_EQ(TimerOf(*popup, "tmrWait")->interval(), 0);
        // No timer runs: nothing will move it or close it.
        EXPECT_FALSE(TimerOf(*popup, "tmrWait")->isActive());
        EXPECT_FALSE(TimerOf(*popup, "tmrAnimate")->isActive());
        FlushDeletes();
        EXPECT_TRUE(popup->IsLoaded());
        EXPECT_EQ(popup->Window()->height(), kFinalHeight);
        popup->Unload();
    }
}

TEST_F(NotificationTest, TimeToLiveAbove65535IsKept) {
    auto popup = frmNotification::New();
    popup->SetAutoClose(true);
    // Does not fit in 16 unsigned bits: cut to them, 90000 would become 24464.
    popup->SetTimeToLive(90000);
    popup->Show();
    ASSERT_TRUE(WaitStanding(*popup));
    EXPECT_EQ(TimerOf(*popup, "tmrWait")->interval(), 90000);
    EXPECT_TRUE(TimerOf(*popup, "tmrWait")->isActive());
}

TEST_F(NotificationTest, TransparencyGivesTheWindowItsAlpha) {
    // The alpha is 255 * (100 - percent) / 100. For 30 that is 178.5, giving 178, and for 50 it is
    // 127.5, giving 128. For 101 it is -2.55 and for -1 it is 257.55, both out of range and so 1.
    // 100 percent gives a valid 0, fully invisible.
    struct Case {
        qint16 percent;
        int alpha;
    };
    // Halves go to the even neighbour; anything outside 0 to 255 becomes 1.
    const Case cases[] = {{0, 255}, {10, 230}, {30, 178}, {50, 128}, {90, 26},
                          {100, 0}, {101, 1},  {150, 1},  {-50, 1},  {-1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        auto popup = frmNotification::New();
        popup->SetMakeTransparent(true);
        popup->SetTransparencyPercentage(c.percent);
        popup->Show();
        EXPECT_EQ(Alpha(*popup), c.alpha);
        popup->Unload();
    }
}

TEST_F(NotificationTest, TransparencyNeedsMakeTransparentAndLayeredWindows) {
    auto plain = frmNotification::New();
    // A percentage alone has no effect; the popup stays opaque until SetMakeTransparent is on as
    // well.
    plain->SetTransparencyPercentage(50);
    plain->Show();
    EXPECT_EQ(Alpha(*plain), 255);

    platform::SetOsVersionSource([](platform::OsVersionInfo& info) {
        // Reports a system version too old for layered windows, so the same 10 percent that gives
        // 230 elsewhere is left out here.
        info = platform::OsVersionInfo{2, 4, 0};
        return true;
    });
    auto oldSystem = CheckPopup();
    oldSystem->Show();
    EXPECT_EQ(Alpha(*oldSystem), 255);
}

TEST_F(NotificationTest, UnreadableSystemVersionLeavesThePopupOpaqueWithABox) {
    testing_support::MsgBoxRecorder boxes;
    platform::SetOsVersionSource([](platform::OsVersionInfo&) {
        // The failure carries its reason in errno, and the box must show that number, so it is set
        // right before returning false.
        errno = EACCES;
        return false;
    });
    auto popup = CheckPopup();
    popup->Show();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, QStringLiteral("Error!"));
    EXPECT_EQ(boxes.Last().Icon(), platform::vbInformation);
    EXPECT_TRUE(boxes.Last().prompt.startsWith(
        QStringLiteral("Error while loading.\r\n\r\nError No. : %1\r\n\r\nDescription : ").arg(EACCES)))
        << boxes.Last().prompt.toStdString();
    // A failed version query costs only the transparency. The slide-in that follows shows that the
    // rest of the load still took place.
    EXPECT_EQ(Alpha(*popup), 255);
    EXPECT_TRUE(WaitStanding(*popup)) << "the load goes on";
}

TEST_F(NotificationTest, PercentageThatOverflowsLeavesThePopupOpaqueWithABox) {
    testing_support::MsgBoxRecorder boxes;
    auto popup = frmNotification::New();
    popup->SetMakeTransparent(true);
    // 100 - (-32700) = 32800, above the 32767 a signed 16-bit number can hold. The value itself
    // fits, so the setter takes it and the error comes up only during the load.
    popup->SetTransparencyPercentage(-32700);  // 100 minus it does not fit in 16 bits
    popup->Show();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().title, QStringLiteral("Error ! (Source : SetTransparency)"));
    EXPECT_EQ(boxes.Last().prompt, QStringLiteral("6 : \r\n\r\nOverflow"));
    EXPECT_EQ(boxes.Last().Icon(), platform::vbInformation);
    EXPECT_EQ(Alpha(*popup), 255);
    EXPECT_TRUE(WaitStanding(*popup));
}

TEST_F(NotificationTest, SoundPlaysOnlyWhenAskedAndTheFileIsThere) {
    testing_support::TempProgramFolder folder;
    // Four bytes are enough, because the recording backend notes the path and does not open the
    // file.
    folder.Write(QStringLiteral("notify.wav"), QByteArray("RIFF"));
    // It exists and has the right extension, so a mere test for existence would wrongly play it.
    QDir().mkpath(folder.File(QStringLiteral("sounds.wav")));  // a folder, not a file
    struct Case {
        bool playSound;
        QString path;
        bool plays;
    };
    const Case cases[] = {
        {true, folder.File(QStringLiteral("notify.wav")), true},
        {false, folder.File(QStringLiteral("notify.wav")), false},
        {true, folder.File(QStringLiteral("missing.wav")), false},
        {true, folder.File(QStringLiteral("no-such-folder/notify.wav")), false},
        {true, folder.File(QStringLiteral("sounds.wav")), false},
        {true, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The list is shared by the rows, so it starts empty for each; otherwise an earlier path
        // would be counted again.
        played_.clear();
        auto popup = frmNotification::New();
        popup->SetPlaySound(c.playSound);
        popup->SetSoundFilePath(c.path);
        popup->ClearResults();  // the load plays the sound
        EXPECT_EQ(played_, c.plays ? QStringList{c.path} : QStringList{});
        popup->Show();
        // The sound belongs to the load, which ClearResults brought about. Show finds the popup
        // loaded and adds no second one.
        EXPECT_EQ(played_.size(), c.plays ? 1 : 0) << "showing does not play it again";
        popup->Unload();
    }
}

TEST_F(NotificationTest, TheScheduledCheckDrivesThePopupThroughTheEngineInterface) {
    testing_support::TempProgramFolder folder;
    folder.Write(QStringLiteral("notify.wav"), QByteArray("RIFF"));
    // Without an installed factory the engine gets a null pointer, so its callers have to allow
    // for no popup.
    EXPECT_EQ(NewNotificationPopup(), nullptr) << "no popups without the shell";
    InstallNotificationPopupFactory();

    std::weak_ptr<INotificationPopup> watch;
    {
        // In a block of its own, so that the only strong pointer here goes away while the popup is
        // still up, as when a check has finished.
        std::shared_ptr<INotificationPopup> popup = NewNotificationPopup();
        ASSERT_NE(popup, nullptr);
        watch = popup;
        popup->SetAutoClose(false);
        popup->SetCanGainFocus(false);
        popup->SetMakeTransparent(true);
        popup->SetTransparencyPercentage(10);
        popup->SetPlaySound(true);
        popup->SetSoundFilePath(folder.File(QStringLiteral("notify.wav")));
        // The engine sees only the interface; the cast gives the test the window behind it to look
        // at.
        auto* window = dynamic_cast<frmNotification*>(popup.get());
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->IsLoaded()) << "setting properties loads nothing";

        // The properties have to be set before this call, since it loads the popup, and the load
        // applies the transparency and plays the sound.
        popup->ClearResults();
        EXPECT_TRUE(window->IsVisible()) << "the first use of the list shows the popup";
        EXPECT_EQ(played_.size(), 1);
        popup->AddResult(QStringLiteral("Daily News -- 2 New Items"));
        popup->AddResult(QStringLiteral("Podcast -- 1 New Items"));
        popup->Show();
        EXPECT_EQ(window->Results(),
                  (QStringList{QStringLiteral("Daily News -- 2 New Items"), QStringLiteral("Podcast -- 1 New Items")}));
        EXPECT_EQ(Alpha(*window), 230);
    }
    ASSERT_FALSE(watch.expired()) << "the shown popup outlives the caller's pointer";
    {
        // Held only inside this block. A strong pointer kept longer would stop the popup from
        // being freed and the last check would fail.
        auto window = std::dynamic_pointer_cast<frmNotification>(watch.lock());
        ASSERT_TRUE(WaitStanding(*window));
        QTest::mouseClick(ControlOf(*window, "picClose"), Qt::LeftButton);
    }
    ASSERT_TRUE(WaitUntil([&] {
        // Both outcomes are the end of the popup: already freed, or unloaded and waiting for its
        // deferred deletion.
        auto held = std::dynamic_pointer_cast<frmNotification>(watch.lock());
        return !held || !held->IsLoaded();
    }));
    FlushDeletes();
    EXPECT_TRUE(watch.expired());
}

TEST_F(NotificationTest, LoadingWithoutShowShowsThePopup) {
    auto popup = CheckPopup();
    popup->Load();
    EXPECT_TRUE(popup->IsVisible());
    EXPECT_TRUE(WaitStanding(*popup));
}

// Popups are not stacked or shared: each has its own list and timers, and the second covers the
// first at the same spot.
TEST_F(NotificationTest, PopupsOfTwoChecksStandAtTheSamePlace) {
    auto first = CheckPopup();
    first->AddResult(QStringLiteral("A -- 1 New Items"));
    first->Show();
    auto second = CheckPopup();
    second->AddResult(QStringLiteral("B -- 3 New Items"));
    second->Show();
    ASSERT_TRUE(WaitStanding(*first));
    ASSERT_TRUE(WaitStanding(*second));
    EXPECT_EQ(first->Window()->geometry(), second->Window()->geometry());
    EXPECT_EQ(first->Results(), QStringList{QStringLiteral("A -- 1 New Items")});
    EXPECT_EQ(second->Results(), QStringList{QStringLiteral("B -- 3 New Items")});
    // Closing one leaves the other standing.
    QTest::mouseClick(ControlOf(*second, "picClose"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !second->IsLoaded(); }));
    EXPECT_TRUE(first->IsVisible());
    // Also shows that the click reached one popup only: the other's animation did not start.
    EXPECT_FALSE(TimerOf(*first, "tmrAnimate")->isActive());
}

TEST_F(NotificationTest, ListKeepsTheCheckOrderAndScrollsWhenFull) {
    auto popup = CheckPopup();
    popup->ClearResults();
    QStringList lines;
    // The feed numbers run down from 12 to 1 while the counts run up, so a sorted list would come
    // out in another order.
    for (int i = 1; i <= 12; ++i) lines.append(QStringLiteral("Feed %1 -- %2 New Items").arg(13 - i).arg(i));
    for (const QString& line : lines) popup->AddResult(line);
    popup->Show();
    EXPECT_EQ(popup->Results(), lines) << "unsorted";
    ASSERT_TRUE(WaitStanding(*popup));
    auto* list = ControlOf<QListWidget>(*popup, "lstResult");
    // The scroll range is worked out when the list is laid out, so it may need some events first.
    EXPECT_TRUE(WaitUntil([&] { return list->verticalScrollBar()->maximum() > 0; }));
    popup->ClearResults();
    EXPECT_TRUE(popup->Results().isEmpty());
}

// A line too long for the list shows the feed's name cut and marked "...", never the
// count; the whole line is its tooltip; nothing scrolls sideways. The popup's size and its
// list stay as designed. More lines than the list shows bring a vertical scroll bar, which
// narrows the room every line has.
TEST_F(NotificationTest, LongFeedNamesAreCutSoTheCountAlwaysShows) {
    // Each row says whether its line has to be cut. The name holding " -- " checks that the count
    // is found at the last separator, and the scripts and combined characters beyond ASCII check
    // the cutting of other text.
    const struct {
        const char* what;
        QString caption;
        int count;
        bool cut;
    } cases[] = {
        {"a short name", QStringLiteral("Daily News"), 2, false},
        {"a long name", QStringLiteral("The Extraordinarily Long Named Feed Of Lengthy Headlines Daily"), 2, true},
        {"one very long word", QString(120, QLatin1Char('W')), 12345, true},
        {"a name that holds the separator", QStringLiteral("Sport -- Results -- Tables -- Fixtures -- Transfers"), 7,
         true},
        {"a short name beyond ASCII", QStringLiteral("Ειδήσεις"), 1, false},
        {"a long name beyond ASCII",
         QStringLiteral(
             "Ežerų žinios · Ελληνικά νέα της ημέρας · 日本語のニュース · Ру́сские новости 😀👍🏽"),
         3, true},
    };
    // The user works in another window.
    QWidget work;
    ASSERT_NO_FATAL_FAILURE(ShowInFront(work));
    auto popup = CheckPopup();
    popup->ClearResults();
    QStringList lines;
    for (const auto& c : cases) {
        // The same helper builds the line that is added and the one that is expected later, so the
        // whole text can be compared.
        lines << NotificationLine(c.caption, c.count);
        popup->AddResult(lines.last());
    }
    popup->Show();
    ASSERT_TRUE(WaitStanding(*popup));
    auto* list = ControlOf<QListWidget>(*popup, "lstResult");
    ASSERT_NE(list, nullptr);
    // The scroll bar takes room away from the lines, so their widths are looked at only once it is
    // there, and after another round of events that lets the list cut them again.
    ASSERT_TRUE(WaitUntil([&] { return list->verticalScrollBar()->isVisible(); }));
    QCoreApplication::processEvents();

    EXPECT_EQ(popup->Window()->size(), QSize(kWidth, kFinalHeight));
    EXPECT_EQ(list->geometry(), QRect(115, 51, 249, 56));
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(popup->Results(), lines);
    ASSERT_EQ(list->count(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < list->count(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const QListWidgetItem* item = list->item(i);
        const QString shown = item->text();
        // Built anew from the number, so a line that lost or shortened its count cannot pass.
        const QString countText = QStringLiteral(" -- %1 New Items").arg(c.count);
        EXPECT_EQ(item->toolTip(), lines[i]);
        EXPECT_TRUE(shown.endsWith(countText)) << shown.toStdString();
        if (c.cut) {
            // What is left once the count is taken off is the cut name. It must end in "..." and,
            // without those three characters, be a true and shorter beginning of the caption.
            const QString name = shown.chopped(countText.size());
            ASSERT_TRUE(name.endsWith(QStringLiteral("..."))) << shown.toStdString();
            EXPECT_TRUE(c.caption.startsWith(name.chopped(3))) << shown.toStdString();
            EXPECT_LT(name.size() - 3, c.caption.size());
        } else {
            EXPECT_EQ(shown, lines[i]);
        }
        // The text and the item's margins fit the list's room.
        EXPECT_LE(list->visualItemRect(item).width(), list->viewport()->width()) << shown.toStdString();
        // The text alone must also fit, measured in the list's own font, as an item's rectangle
        // says nothing about the glyphs drawn in it.
        EXPECT_LE(item->listWidget()->fontMetrics().horizontalAdvance(shown), list->viewport()->width());
    }

    // The pointer resting on a cut line shows it whole, though the popup is not the
    // active window.
    ASSERT_EQ(QApplication::activeWindow(), &work);
    const QRect second = list->visualItemRect(list->item(1));
    // Two moves a pixel apart, so that the list gets a real change of position even if the pointer
    // already rested on the line's middle.
    QTest::mouseMove(list->viewport(), second.center() - QPoint(0, 1));
    QTest::mouseMove(list->viewport(), second.center());
    EXPECT_TRUE(WaitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == lines[1]; }))
        << QToolTip::text().toStdString();
    // The tooltip is shared by the application and would otherwise stay up for the next test.
    QToolTip::hideText();
}

TEST_F(NotificationTest, DoesNotTakeTheFocusFromTheWindowInFront) {
    QWidget work;
    ASSERT_NO_FATAL_FAILURE(ShowInFront(work));

    auto popup = CheckPopup();
    popup->Show();
    ASSERT_TRUE(WaitStanding(*popup));
    EXPECT_EQ(QApplication::activeWindow(), &work);
    EXPECT_TRUE(popup->Window()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(popup->Window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(popup->Window()->windowFlags().testFlag(Qt::FramelessWindowHint));

    // Activated anyway, after the user went on to another window: the popup hands the
    // focus back to the window that was in front when it came up.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &other; }));
    // Forces the activation that the window flags normally prevent. The focus must go to work,
    // which was active when the popup came up, and not to other, which was active last.
    QApplication::setActiveWindow(popup->Window());
    EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &work; }));
}

TEST_F(NotificationTest, PopupThatMayGainFocusTakesIt) {
    QWidget work;
    ASSERT_NO_FATAL_FAILURE(ShowInFront(work));

    auto popup = CheckPopup();
    // Set before Show, because the window flag that refuses the focus is checked right after it.
    popup->SetCanGainFocus(true);
    popup->Show();
    EXPECT_FALSE(popup->Window()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == popup->Window(); }));
    FlushDeletes();  // what its activation queued runs
    EXPECT_EQ(QApplication::activeWindow(), popup->Window()) << "and keeps it";
}

TEST_F(NotificationTest, ControlsAreListedForTranslationAndTranslatedAtActivation) {
    int calls = 0;
    // Stands in for the real translator: each label gets its own name and index as text, which
    // shows below that every label was reached. It captures a local counter, and TearDown removes
    // it afterwards.
    frmNotification::SetTranslator([&](platform::Form& form) {
        ++calls;
        EXPECT_EQ(form.Name(), QStringLiteral("frmNotification"));
        for (const platform::Control& c : form.Controls()) {
            if (c.kind == QLatin1String("Label")) {
                platform::SetControlCaption(c, QStringLiteral("[%1 %2]").arg(c.name).arg(c.index));
            }
        }
    });
    auto popup = CheckPopup();
    popup->Show();

    struct Expected {
        const char* name;
        const char* kind;
        int index;
    };
    // The order counts as well, since the loop compares position by position. The timers are
    // listed as controls too, which is how TimerOf finds them.
    const Expected expected[] = {
        {"picSide", "PictureBox", -1}, {"imgWeatherIcon", "Image", -1}, {"lblInfo", "Label", 0},
        {"lblInfo", "Label", 1},       {"lstResult", "ListBox", -1},    {"picClose", "PictureBox", -1},
        {"lblClose", "Label", -1},     {"tmrAnimate", "Timer", -1},     {"tmrWait", "Timer", -1}};
    const auto& controls = popup->Controls();
    ASSERT_EQ(controls.size(), std::size(expected));
    for (size_t i = 0; i < controls.size(); ++i) {
        EXPECT_EQ(controls[i].name, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(controls[i].kind, QString::fromLatin1(expected[i].kind));
        EXPECT_EQ(controls[i].index, expected[i].index);
        EXPECT_NE(controls[i].object, nullptr);
    }

    EXPECT_EQ(calls, 1) << "translated once the popup is up, although it was not activated";
    EXPECT_EQ(ControlOf<QLabel>(*popup, "lblInfo", 0)->text(), QStringLiteral("[lblInfo 0]"));
    EXPECT_EQ(ControlOf<QLabel>(*popup, "lblInfo", 1)->text(), QStringLiteral("[lblInfo 1]"));
    EXPECT_EQ(ControlOf<QLabel>(*popup, "lblClose")->text(), QStringLiteral("[lblClose -1]"));

    // This popup refuses the focus, so the activation is sent as an event of its own. It is
    // handled before sendEvent returns.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(popup->Window(), &activate);
    EXPECT_EQ(calls, 2) << "every activation translates again";
}

TEST_F(NotificationTest, TitleAndInfoLabelsFitTheirTextsInEveryLanguage) {
    TempProgramFolder folder;
    MsgBoxRecorder boxes;
    QFile::copy(QStringLiteral(TOLVANE_FILES_DIR "/Localization.txt"), folder.File("program/Localization.txt"));
    QString text;
    // The text is read a second time here, apart from the translator, to give the expected
    // captions for each language.
    ASSERT_TRUE(LanguageFile::Read(folder.File("program/Localization.txt"), text));
    const QStringList languages = LanguageFile::LanguageNames(text);
    ASSERT_GE(languages.size(), 3);
    modLanguages::CreateLang();
    // Uses the real translator with whichever language is current, so the loop only has to set the
    // language before it makes a popup.
    frmNotification::SetTranslator(
        [](platform::Form& form) { modLanguages::Lang().ChangeLanguage(form, modLanguages::CurrentLanguage()); });
    for (const QString& language : languages) {
        SCOPED_TRACE(language.toStdString());
        modLanguages::SetCurrentLanguage(language);
        QStringList items;
        ASSERT_TRUE(LanguageFile::FindItems(text, language, items));
        auto popup = CheckPopup();
        popup->Show();
        for (int index : {0, 1}) {
            auto* label = ControlOf<QLabel>(*popup, "lblInfo", index);
            QString expected;
            // The key is the form, the label's name and its index, such as
            // FRMNOTIFICATION_LBLINFO0 for the first label.
            ASSERT_TRUE(
                LanguageFile::FindItem(items, QStringLiteral("FRMNOTIFICATION_LBLINFO%1").arg(index), expected));
            EXPECT_EQ(label->text(), expected);
            // sizeHint is the width the text needs in the label's font; a narrower label would cut
            // a long translation.
            EXPECT_GE(label->width(), label->sizeHint().width()) << expected.toStdString();
        }
        popup->Unload();
        FlushDeletes();
    }
}

TEST_F(NotificationTest, DesignTextsAndPicturesWithoutATranslator) {
    auto popup = CheckPopup();
    popup->Show();
    EXPECT_EQ(ControlOf<QLabel>(*popup, "lblInfo", 0)->text(), QStringLiteral("New Feed Items Found!!!"));
    EXPECT_EQ(ControlOf<QLabel>(*popup, "lblInfo", 1)->text(), QStringLiteral("Following Feeds Updated:"));
    const QPixmap close = ControlOf<QLabel>(*popup, "picClose")->pixmap();
    EXPECT_EQ(close.size(), QSize(16, 16));
    // The pixmap is as large as the control that shows it, 41 x 48, so the picture is neither cut
    // nor scaled.
    const QPixmap side = ControlOf<QLabel>(*popup, "imgWeatherIcon")->pixmap();
    EXPECT_EQ(side.size(), QSize(41, 48));
    EXPECT_EQ(ControlOf(*popup, "imgWeatherIcon")->geometry(), QRect(32, 24, 41, 48));
    EXPECT_EQ(popup->Window()->width(), kWidth);
}

TEST_F(NotificationTest, DefaultInstanceComesUpEmptyWithDefaultProperties) {
    // One object for the whole program, unlike the popups from New. It is reached by reference and
    // is not freed with its window.
    frmNotification& popup = frmNotification::Default();
    EXPECT_EQ(&popup, &frmNotification::Default());
    popup.Load();
    EXPECT_TRUE(popup.IsVisible());
    EXPECT_EQ(platform::Form::FindLoaded(QStringLiteral("frmNotification")), &popup);
    EXPECT_TRUE(popup.Results().isEmpty());
    EXPECT_EQ(Alpha(popup), 255);
    EXPECT_FALSE(ControlOf(popup, "lblClose")->isHidden());
    EXPECT_FALSE(popup.PlaySound());
    EXPECT_TRUE(played_.isEmpty());
    ASSERT_TRUE(WaitStanding(popup));
    QTest::mouseClick(ControlOf(popup, "picClose"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !popup.IsLoaded(); }));
    FlushDeletes();
    // The deferred deletions have run, so this load has to build the window anew on the same
    // object.
    popup.Load();  // the default instance outlives its window
    EXPECT_TRUE(popup.IsVisible());
    popup.Unload();
}

TEST_F(NotificationTest, StandsAtTheBottomRightOfTheWorkAreaNotTheScreen) {
    const QRect workArea(100, 40, 900, 600);  // say, a panel on the left and one below
    frmNotification::SetWorkAreaSource([&](QRect& area, int&) {
        area = workArea;
        return true;
    });
    auto popup = CheckPopup();
    popup->Show();
    ASSERT_TRUE(WaitStanding(*popup));
    EXPECT_EQ(popup->Window()->geometry(), PlaceIn(workArea, kFinalHeight));
    // QRect counts the last pixel as inside, so right is x + width - 1: the popup starts at 100 +
    // 900 - 5 - 373 = 622 and ends at 622 + 373 - 1 = 994.
    EXPECT_EQ(popup->Window()->geometry().right(), 100 + 900 - 6);
    EXPECT_EQ(popup->Window()->geometry().bottom(), 40 + 600 - 1);
}

TEST_F(NotificationTest, UnreadableWorkAreaPutsThePopupOutOfSightWithABox) {
    testing_support::MsgBoxRecorder boxes;
    // The source reports failure and passes its error number through code, which the box must show
    // as "Error! 5".
    frmNotification::SetWorkAreaSource([](QRect&, int& code) {
        code = 5;
        return false;
    });
    auto popup = CheckPopup();
    popup->Show();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().prompt, QStringLiteral("Error! 5"));
    EXPECT_EQ(boxes.Last().style, platform::vbOKOnly);
    EXPECT_TRUE(boxes.Last().title.isEmpty()) << "the program's title";
    ASSERT_TRUE(WaitStanding(*popup));
    const QRect g = popup->Window()->geometry();
    // With an empty area at the origin the usual sums give x = -5 - 373 = -378 and y = -119, so
    // the right edge lies at -5 and the bottom edge at 0, just outside the visible range.
    EXPECT_LE(g.x() + g.width(), 0);
    EXPECT_LE(g.y() + g.height(), 0);
}

TEST(NotificationSound, DeliveredChimeIsAShortPcmWave) {
    QFile file(QStringLiteral(TOLVANE_FILES_DIR) + QStringLiteral("/notify.wav"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The header read below takes 12 bytes for the file, 24 for the format and 8 for the start of
    // the data, 44 in all.
    ASSERT_GE(bytes.size(), 44);
    QDataStream in(bytes);
    // WAVE files store numbers with the low byte first, while QDataStream reads the high byte
    // first unless told otherwise.
    in.setByteOrder(QDataStream::LittleEndian);
    char riff[4], wave[4], fmt[4], data[4];
    quint32 riffSize, fmtSize, sampleRate, byteRate, dataSize;
    quint16 format, channels, blockAlign, bits;
    in.readRawData(riff, 4);
    in >> riffSize;
    // The fields are read one after another without looking for chunks, so the data chunk has to
    // follow a format chunk of 16 bytes directly. With anything in between, the tag "data" would
    // not match.
    in.readRawData(wave, 4);
    in.readRawData(fmt, 4);
    in >> fmtSize >> format >> channels >> sampleRate >> byteRate >> blockAlign >> bits;
    in.readRawData(data, 4);
    in >> dataSize;
    EXPECT_EQ(QByteArray(riff, 4), "RIFF");
    EXPECT_EQ(QByteArray(wave, 4), "WAVE");
    EXPECT_EQ(QByteArray(fmt, 4), "fmt ");
    EXPECT_EQ(QByteArray(data, 4), "data");
    // The size in the file's header leaves out the tag "RIFF" and the size field itself, which are
    // 8 bytes.
    EXPECT_EQ(riffSize, static_cast<quint32>(bytes.size() - 8));
    EXPECT_EQ(format, 1) << "plain PCM plays everywhere";
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(dataSize, static_cast<quint32>(bytes.size() - 44));
    // Bytes divided by bytes per second: 88200 bytes at 44100 samples a second, one channel and 16
    // bits would be one second.
    const double seconds = double(dataSize) / (sampleRate * channels * (bits / 8));
    EXPECT_GT(seconds, 0.3);
    EXPECT_LT(seconds, 3.0);
    // Audible, not clipped, and ending in silence (no click).
    const auto* samples = reinterpret_cast<const qint16*>(bytes.constData() + 44);
    // Two bytes make a sample, and the samples of all channels are counted together.
    const int count = static_cast<int>(dataSize / 2);
    int peak = 0;
    // Widened to int first, so the lowest value -32768 becomes 32768 and counts as clipped in the
    // check below.
    for (int i = 0; i < count; ++i) peak = std::max(peak, std::abs(int(samples[i])));
    EXPECT_GT(peak, 8000);
    EXPECT_LT(peak, 32767);
    EXPECT_LT(std::abs(int(samples[count - 1])), 200);
}

}  // namespace
