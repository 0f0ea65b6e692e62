#pragma once
// The web-site launcher: an invisible window whose load opens the product's web address
// in the default browser when WebsiteMode is "Website", and which unloads itself one
// second later. While it is loaded a further load does nothing, so a second "Visit"
// within that second opens nothing.
#include <QPointer>

#include "core/platform/Form.h"

class QTimer;

class frmWebsite : public platform::Form {
public:
    static frmWebsite& Default();

    // The address opened for a web address: "http://" is put in front of an address that
    // holds neither "https://" nor "http://" (in any letter case).
    static QString AddressOf(const QString& website);

    // Milliseconds from the load to the unload (1000); tests shorten it.
    static void SetLifetime(int milliseconds);

    void Timer1_Timer();

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;

private:
    frmWebsite();
    QPointer<QTimer> timer1_;
};
