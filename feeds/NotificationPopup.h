#pragma once
// The new-items popup as the engine sees it. The window lives in the shell, which the
// engine must not depend on: the shell installs a factory, and the scheduled check asks
// it for a new popup per check that found items.
//
// Use, in this order: NewNotificationPopup(); set the properties; ClearResults() (the
// first use of the list loads the window, which shows it, starts its slide-in and its
// sound); AddResult(NotificationLine(...)) once per updated feed; Show(). Every call
// returns at once; the animation runs afterwards on the window's own timers.
#include <QString>
#include <functional>
#include <memory>

class INotificationPopup {
public:
    virtual ~INotificationPopup() = default;

    // How transparent the window is, in percent (0 opaque, 100 invisible), when
    // MakeTransparent is set. Read when the window loads.
    virtual qint16 TransparencyPercentage() const = 0;
    virtual void SetTransparencyPercentage(qint16 percent) = 0;
    // The sound played when the window loads, when PlaySound is set. A missing file
    // plays nothing.
    virtual QString SoundFilePath() const = 0;
    virtual void SetSoundFilePath(const QString& path) = 0;
    virtual bool PlaySound() const = 0;
    virtual void SetPlaySound(bool on) = 0;
    // Slide out by itself TimeToLive milliseconds after the slide-in; hides the close
    // label. Read when the window loads and again when the slide-in ends.
    virtual bool AutoClose() const = 0;
    virtual void SetAutoClose(bool on) = 0;
    virtual qint32 TimeToLive() const = 0;
    virtual void SetTimeToLive(qint32 milliseconds) = 0;
    virtual bool MakeTransparent() const = 0;
    virtual void SetMakeTransparent(bool on) = 0;
    // False: the popup never keeps the keyboard focus of the window the user works in.
    virtual bool CanGainFocus() const = 0;
    virtual void SetCanGainFocus(bool on) = 0;

    // The list of updated feeds, one line each, unsorted. The first use loads the window.
    virtual void ClearResults() = 0;
    virtual void AddResult(const QString& line) = 0;
    // Shows the window without waiting for it.
    virtual void Show() = 0;
};

// A loaded popup keeps itself alive until its window unloads, so the caller may drop
// its pointer as soon as it has shown the popup.
using NotificationPopupFactory = std::function<std::shared_ptr<INotificationPopup>()>;

// Installs the factory; returns the previous one. An empty factory removes it.
NotificationPopupFactory SetNotificationPopupFactory(NotificationPopupFactory factory);

// A new popup of its own, or nullptr when no factory is installed (a run without
// windows): the caller then announces nothing.
std::shared_ptr<INotificationPopup> NewNotificationPopup();

// The popup's line for one updated feed: caption " -- " count " New Items". The lines are
// not translated.
QString NotificationLine(const QString& caption, int newCount);

// A line cut in two: the feed's caption, and the count text that NotificationLine puts
// after it (" -- 2 New Items"). A line of another form is all caption.
struct NotificationLineParts {
    QString Caption;
    QString Count;
};
NotificationLineParts SplitNotificationLine(const QString& line);
