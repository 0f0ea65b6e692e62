#pragma once
// The splash window, the program's start-up object: it fills the branding values, shows
// the splash picture (unless the machine-wide setting "chkSplash" is "1") while its timer
// counts by 2 up to 150, then loads the main window, shows it unless the start switch
// "-s" sent it to the notification area, and hides itself. It stays loaded, hidden,
// until the main window unloads it.
#include <QObject>
#include <QPointer>

#include "core/platform/Form.h"

class QLabel;
class QTimer;

class frmSplash : public platform::Form {
public:
    static frmSplash& Default();

    // The hand-over counter: 0 when the window is created, 150 at the hand-over.
    qint16 intTemp = 0;

    // The splash timer's interval in milliseconds (2); tests shorten or lengthen it.
    static void SetTickInterval(int milliseconds);

    // One tick of the splash timer.
    void Timer2_Timer();
    QTimer* Timer2() const;

    // Whether the load decided to keep the window off the screen ("chkSplash" = "1").
    bool Suppressed() const { return suppressed_; }

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;
    void OnUnload() override;

private:
    frmSplash();
    void PaintPicture();

    QPointer<QLabel> image1_;
    QPointer<QTimer> timer2_;
    bool suppressed_ = false;
};
