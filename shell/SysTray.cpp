/*
 * Puts the desktop's tray icon behind the tray interface and hands out instances through a
 * replaceable factory. Activations of the Qt icon become the interface's mouse signals, and the
 * balloon texts wait in the object until a balloon is shown. Create() consults the factory at each
 * call, so SetFactory() affects only icons made afterwards.
 */
#include "shell/SysTray.h"

#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

namespace {

class QtSysTray : public ISysTray {
public:
    QtSysTray() {
        connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            switch (reason) {
            case QSystemTrayIcon::Context: emit MouseUp(2); break;
            case QSystemTrayIcon::DoubleClick: emit MouseDblClick(); break;
            // Trigger is Qt's plain click, so it goes out as the left button.
            case QSystemTrayIcon::Trigger: emit MouseUp(1); break;
            case QSystemTrayIcon::MiddleClick: emit MouseUp(4); break;
            default: break;
            }
        });
    }

    bool IsAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void SetToolTip(const QString& text) override { icon_.setToolTip(text); }
    void SetIcon(const QIcon& icon) override { icon_.setIcon(icon); }
    void SetBalloonTitle(const QString& title) override { balloonTitle_ = title; }
    void SetBalloonText(const QString& text) override { balloonText_ = text; }
    void SetVisible(bool visible) override { icon_.setVisible(visible); }
    bool IsVisible() const override { return icon_.isVisible(); }
    void ShowBalloon(int milliseconds) override {
        // Qt takes title and text together with the call, so both setters must run before this.
        icon_.showMessage(balloonTitle_, balloonText_, QSystemTrayIcon::Information, milliseconds);
    }
    void PopupMenu(QMenu* menu) override {
        if (menu == nullptr) return;
        menu->popup(QCursor::pos());
        // Without the focus the menu would not close when the user clicks elsewhere.
        menu->activateWindow();
    }

private:
    QSystemTrayIcon icon_;
    QString balloonTitle_;
    QString balloonText_;
};

SysTray::Factory& InstalledFactory() {
    static SysTray::Factory factory;
    return factory;
}

}  // namespace

namespace SysTray {

Factory SetFactory(Factory factory) {
    // A moved-from std::function has an unspecified value, so the next line must assign it before
    // anyone tests it.
    Factory previous = std::move(InstalledFactory());
    InstalledFactory() = std::move(factory);
    return previous;
}

std::unique_ptr<ISysTray> Create() {
    if (InstalledFactory()) return InstalledFactory()();
    return std::make_unique<QtSysTray>();
}

}  // namespace SysTray
