#pragma once
// The application settings dialog: whether the program starts with the desktop session
// (a per-user autostart entry that starts it in the notification area) and what closing
// the main window does. Loaded afresh for each showing; OK saves, Cancel saves nothing.
#include <QPointer>

#include "core/mSettings.h"
#include "core/platform/Form.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

class frmAppSettings : public platform::Form, public mSettings::AppSettingsDialog {
public:
    // The one default instance (created on first use, never destroyed).
    static frmAppSettings& Default();

    void btnOK_Click();
    void btnCancel_Click();

    QCheckBox* chkStartup() const;
    // Index 0 "Close Completely.", 1 "Minimize to System Tray.".
    QRadioButton* optClose(int index) const;
    QPushButton* btnOK() const;
    QPushButton* btnCancel() const;

    // Filled by mSettings::LoadAppSettings(true).
    void SetStartWithWindows(int value) override;
    void SetCloseOption(int index, bool selected) override;

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;
    void OnUnload() override;

private:
    frmAppSettings();

    QPointer<QLabel> lblInfo_[2];
    QPointer<QCheckBox> chkStartup_;
    QPointer<QRadioButton> optClose_[2];
    QPointer<QPushButton> btnOK_;
    QPointer<QPushButton> btnCancel_;
};
