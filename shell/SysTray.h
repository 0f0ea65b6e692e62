#pragma once
// The notification-area icon of the main window, behind a small interface so that the
// window can be driven without a desktop tray (tests install a fake through the
// factory). The program's own implementation wraps QSystemTrayIcon.
#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QMenu;

class ISysTray : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ISysTray() override = default;

    // True when the desktop shows notification-area icons at all. Without a tray an icon
    // cannot be seen, so a window must never hide behind one.
    virtual bool IsAvailable() const = 0;

    virtual void SetToolTip(const QString& text) = 0;
    virtual void SetIcon(const QIcon& icon) = 0;
    virtual void SetBalloonTitle(const QString& title) = 0;
    virtual void SetBalloonText(const QString& text) = 0;
    // Shows the icon (true) or removes it (false).
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0;
    // Shows the balloon with the title and text set before, for that many milliseconds.
    virtual void ShowBalloon(int milliseconds) = 0;
    // Pops the menu up at the pointer; it closes like any context menu. Returns at once.
    virtual void PopupMenu(QMenu* menu) = 0;

signals:
    // A mouse button was released over the icon: 1 left, 2 right, 4 middle.
    void MouseUp(int button);
    // The icon was double-clicked.
    void MouseDblClick();
};

namespace SysTray {

using Factory = std::function<std::unique_ptr<ISysTray>()>;

// Replaces the maker of tray icons; returns the previous one. An empty factory restores
// the QSystemTrayIcon one.
Factory SetFactory(Factory factory);

// A new, hidden tray icon.
std::unique_ptr<ISysTray> Create();

}  // namespace SysTray
