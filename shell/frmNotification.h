#pragma once
// The new-items popup: a small window without a title bar that rises out of the bottom
// right corner of the desktop's work area, above every other window, lists the feeds
// that gained items and optionally plays a sound. It stands until its close picture is
// clicked or, with AutoClose, until TimeToLive milliseconds have passed, then sinks back
// and unloads itself.
//
// Loading the window already shows it and starts the slide-in, whether or not Show()
// follows; the first use of the list loads it. Each scheduled check makes a popup of its
// own with New(); popups that were not closed stay, all at the same place.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/platform/Form.h"
#include "feeds/NotificationPopup.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QTimer;

class frmNotification : public QObject,
                        public platform::Form,
                        public INotificationPopup,
                        public std::enable_shared_from_this<frmNotification> {
    Q_OBJECT

public:
    // A popup of its own. While its window is loaded it keeps itself alive; it goes
    // after it has unloaded and the caller has let go of it.
    static std::shared_ptr<frmNotification> New();
    // The shared default instance (the language-file writer loads it to read its texts).
    static frmNotification& Default();

    ~frmNotification() override;

    // Properties. The setters only store the value. MakeTransparent,
    // TransparencyPercentage, PlaySound, SoundFilePath and AutoClose take effect when the
    // window loads; CanGainFocus is read at every activation; AutoClose and TimeToLive
    // again when the slide-in ends.
    qint16 TransparencyPercentage() const override { return transparencyPercentage_; }
    void SetTransparencyPercentage(qint16 percent) override { transparencyPercentage_ = percent; }
    QString SoundFilePath() const override { return soundFilePath_; }
    void SetSoundFilePath(const QString& path) override { soundFilePath_ = path; }
    bool PlaySound() const override { return playSound_; }
    void SetPlaySound(bool on) override { playSound_ = on; }
    bool AutoClose() const override { return autoClose_; }
    void SetAutoClose(bool on) override { autoClose_ = on; }
    qint32 TimeToLive() const override { return timeToLive_; }
    void SetTimeToLive(qint32 milliseconds) override { timeToLive_ = milliseconds; }
    bool MakeTransparent() const override { return makeTransparent_; }
    void SetMakeTransparent(bool on) override { makeTransparent_ = on; }
    bool CanGainFocus() const override { return canGainFocus_; }
    void SetCanGainFocus(bool on) override { canGainFocus_ = on; }

    // lstResult: one line per updated feed, in the order added. A line too long for the
    // list shows with the feed's name cut, never its count, and whole as its tooltip.
    void ClearResults() override;
    void AddResult(const QString& line) override;
    // The lines as added, whole.
    QStringList Results() const;

    // Shows the window modelessly (loading it first when needed).
    void Show() override;

    // The step that puts the current language's texts on the window at each activation.
    // It does nothing until the shell installs the localisation service. Returns the
    // previous one.
    using Translator = std::function<void(platform::Form& form)>;
    static Translator SetTranslator(Translator translator);

    // Where the desktop's work area comes from, in pixels. Returns false and an error
    // code when it cannot be read. Tests replace it; an empty source restores the
    // primary screen's available area.
    using WorkAreaSource = std::function<bool(QRect& area, int& errorCode)>;
    static WorkAreaSource SetWorkAreaSource(WorkAreaSource source);

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;
    void OnUnload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmNotification();

    // Event handlers.
    void Form_Activate();
    void lblClose_Click();
    void picClose_Click();
    void tmrAnimate_Timer();
    void tmrWait_Timer();

    void TranslateWindow();
    void SetTransparency(QWidget* window, qint16 percent);
    bool IsLayeredWindowOS();
    void SetTopMost(QWidget* window, bool on);
    void PlaySoundFile(const QString& path);
    QRect GetWorkArea();
    // Gives the window the height (in twips) and places it at the bottom right of the
    // area, 75 twips inside its right edge, in one move.
    void PositionWindow(const QRect& area, double heightTwips);
    double HeightTwips() const;
    // Shows the item's whole line (its tooltip) as it fits the list's width.
    void FitResult(QListWidgetItem* item) const;

    // Public properties.
    qint16 transparencyPercentage_ = 0;
    QString soundFilePath_;
    bool playSound_ = false;
    bool autoClose_ = false;
    qint32 timeToLive_ = 0;
    bool makeTransparent_ = false;
    bool canGainFocus_ = false;

    // 0 while sliding in or standing, 1 while sliding out; any other value stops the
    // animation from doing anything.
    int animationState_ = 0;
    QRect workArea_;
    // The designed height of the window, frame included, in twips: where the slide-in stops.
    double fullHeight_ = 0;
    QPointer<QWidget> previousForegroundWindow_;
    // The screen's twips per pixel, horizontally and vertically, taken at load.
    double twipsPerPixelX_ = 15.0;
    double twipsPerPixelY_ = 15.0;

    QPointer<QListWidget> lstResult_;
    QPointer<QLabel> picClose_;
    QPointer<QLabel> lblClose_;
    QPointer<QTimer> tmrAnimate_;
    QPointer<QTimer> tmrWait_;
    QPointer<QObject> pressed_;  // the close control under a pressed mouse button

    // Held while the window is loaded, so a popup that only its window refers to lives on.
    std::shared_ptr<frmNotification> self_;
};

// Makes the engine's NewNotificationPopup() create frmNotification popups.
void InstallNotificationPopupFactory();
