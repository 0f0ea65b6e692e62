#pragma once
// The e-mail settings dialog: SMTP server and port, an optional login (user name and a
// masked password, enabled by the check box) and the sender's name and address, which
// the send dialog uses. It loads the stored values when it opens and saves them on OK
// after every required box has been filled in.
#include <QPointer>
#include <array>

#include "core/mSettings.h"
#include "core/platform/Form.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class frmEmailSettings : public platform::Form, public mSettings::EmailSettingsDialog {
public:
    // The one default instance (created on first use, never destroyed).
    static frmEmailSettings& Default();

    frmEmailSettings();

    // ---- Handlers ----
    // Tests the boxes in the window's control order, then saves and closes.
    void btnOK_Click();
    // Closes without saving.
    void btnCancel_Click();
    // Enables the login boxes exactly when the check box is ticked (texts stay).
    void chkAuth_Click();
    // A character typed into the port box: digits and Backspace pass, any other
    // character becomes 0 (discarded).
    void txtPort_KeyPress(int& KeyAscii);

    // ---- What LoadEmailSettings(true) fills ----
    void SetSmtpServer(const QString& text) override;
    void SetPort(const QString& text) override;
    void SetAuthentication(int value) override;
    void SetUserName(const QString& text) override;
    void SetPassword(const QString& text) override;
    void SetFromName(const QString& text) override;
    void SetFromAddress(const QString& text) override;

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;
    void OnUnload() override;

private:
    QPointer<QLineEdit> txtSMTP_;
    QPointer<QLineEdit> txtPort_;
    QPointer<QCheckBox> chkAuth_;
    QPointer<QLineEdit> txtUsername_;
    QPointer<QLineEdit> txtPassword_;
    QPointer<QLineEdit> txtFromName_;
    QPointer<QLineEdit> txtFromEmail_;
    std::array<QPointer<QLabel>, 6> lblInfo_;
    QPointer<QPushButton> btnOK_;
    QPointer<QPushButton> btnCancel_;
    QPointer<QFrame> line1_;
};
