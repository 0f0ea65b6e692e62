/*
 * Edits the settings for sending mail and carries them between the boxes and the mSettings
 * variables. CreateWindow makes the boxes, attaches to each the prompt for when it is empty, and
 * registers the controls in the order in which OK later tests them. OnLoad makes the dialog known
 * to mSettings and asks for a load; the Set methods at the end put values into the controls. OK
 * copies nothing until the required boxes are filled, then saves and unloads. The authentication
 * box decides both which login controls are enabled and whether OK requires them.
 */
#include "shell/frmEmailSettings.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/mUtil.h"
#include "core/modLanguages.h"
#include "core/platform/MsgBox.h"
#include "shell/FormDialog.h"
#include "shell/Twips.h"

using modLanguages::Lang;

namespace {

// The prompt a text box shows when it is left empty (its tag).
const char* const kTag = "Tag";

// Typed characters of the port box go through txtPort_KeyPress. Keys that type nothing
// (arrows, Delete), control keys (Enter, Escape, Tab) and shortcuts such as paste keep
// their usual work.
class PortKeyFilter : public QObject {
public:
    PortKeyFilter(frmEmailSettings* form, QObject* parent) : QObject(parent), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const QString text = key->text();
            // A key pressed with Ctrl, Alt or Meta is a command, not a typed character, so it is
            // left to the box.
            const bool shortcut = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            if (text.size() == 1 && !shortcut) {
                int code = text.at(0).unicode();
                // Codes below 32 other than Backspace (8) must not reach txtPort_KeyPress: it
                // would turn Enter (13) or Tab (9) into 0, and the key would be swallowed here.
                if (code >= 32 || code == 8) {
                    form_->txtPort_KeyPress(code);
                    // The handler changes the code in place, and 0 means rejected. "5" is 53,
                    // stays 53 and goes on to the box; "a" is 97, becomes 0 and stops here.
                    if (code == 0) return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Not owned. The instance made by Default() is not deleted, so the pointer stays valid for as
    // long as the filter lives.
    frmEmailSettings* form_;
};

QLineEdit* TextBox(QWidget* parent, int widthTwips, const QString& tag) {
    auto* box = new QLineEdit(parent);
    box->setMinimumWidth(Twips::ToPixelsX(widthTwips));
    // Kept as a dynamic property on the box itself, so btnOK_Click can fetch the right prompt from
    // whichever box it finds empty.
    box->setProperty(kTag, tag);
    return box;
}

}  // namespace

frmEmailSettings& frmEmailSettings::Default() {
    static frmEmailSettings* const instance = new frmEmailSettings;
    return *instance;
}

frmEmailSettings::frmEmailSettings() : platform::Form(QStringLiteral("frmEmailSettings")) {}

QWidget* frmEmailSettings::CreateWindow() {
    auto* dialog = new FormDialog([this] { btnCancel_Click(); });
    dialog->setWindowTitle(QStringLiteral("Email Settings"));

    const QStringList captions{QStringLiteral("SMTP Server:"), QStringLiteral("Port:"),
                               QStringLiteral("User Name:"),   QStringLiteral("Password:"),
                               QStringLiteral("From-Name:"),   QStringLiteral("From-Email:")};
    // Created in tab order (top to bottom); each label precedes its box.
    lblInfo_[0] = new QLabel(captions[0], dialog);
    txtSMTP_ = TextBox(dialog, 2895, QStringLiteral("Please specify SMTP Email Server Name."));
    lblInfo_[1] = new QLabel(captions[1], dialog);
    txtPort_ = TextBox(dialog, 615, QStringLiteral("Please specify SMTP Port Number. (Default = 25)."));
    // Room for five digits whatever the font.
    txtPort_->setMinimumWidth(
        std::max(txtPort_->minimumWidth(), txtPort_->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12));
    // Equal limits fix the width. At 96 dpi 615 twips are 41 pixels; with digits 8 pixels wide,
    // the six zeros plus 12 need 60, so the box becomes 60 wide.
    txtPort_->setMaximumWidth(txtPort_->minimumWidth());
    chkAuth_ = new QCheckBox(QStringLiteral("My Server Requires Authentication."), dialog);
    lblInfo_[2] = new QLabel(captions[2], dialog);
    txtUsername_ = TextBox(
        dialog, 3375,
        QStringLiteral("Please specify User Name to Authenticate your SMTP Email account. This is the same User "
                       "name that you use to check your Email Inbox online."));
    lblInfo_[3] = new QLabel(captions[3], dialog);
    txtPassword_ =
        TextBox(dialog, 3375,
                QStringLiteral("Please specify Password to Authenticate your SMTP Email account. This is the same "
                               "Password that you use to check your Email Inbox online."));
    // A mask character for each typed character; copying and input-method
    // suggestions are off in this mode.
    txtPassword_->setEchoMode(QLineEdit::Password);
    txtPassword_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    lblInfo_[4] = new QLabel(captions[4], dialog);
    txtFromName_ =
        TextBox(dialog, 3735,
                QStringLiteral("Please specify \"From Name\". This will appear in Recipients' Inbox as \"Email "
                               "Sender's Name\"."));
    lblInfo_[5] = new QLabel(captions[5], dialog);
    txtFromEmail_ =
        TextBox(dialog, 3735,
                QStringLiteral("Please specify \"From Email\". Recipients will send Reply to this Email address. "
                               "Make sure that Email address you specify here is allowed to pass through "
                               "specified SMTP Server."));
    line1_ = new QFrame(dialog);
    line1_->setFrameShape(QFrame::HLine);
    line1_->setFrameShadow(QFrame::Sunken);
    btnOK_ = new QPushButton(QStringLiteral("OK"), dialog);
    btnCancel_ = new QPushButton(QStringLiteral("Cancel"), dialog);
    btnOK_->setDefault(true);
    // Cancel never becomes the default button, so Enter runs OK even while the focus is on Cancel.
    btnCancel_->setAutoDefault(false);
    lblInfo_[0]->setBuddy(txtSMTP_);
    lblInfo_[1]->setBuddy(txtPort_);
    lblInfo_[2]->setBuddy(txtUsername_);
    lblInfo_[3]->setBuddy(txtPassword_);
    lblInfo_[4]->setBuddy(txtFromName_);
    lblInfo_[5]->setBuddy(txtFromEmail_);
    // At design the login is off.
    for (QWidget* w : {static_cast<QWidget*>(lblInfo_[2]), static_cast<QWidget*>(txtUsername_),
                       static_cast<QWidget*>(lblInfo_[3]), static_cast<QWidget*>(txtPassword_)}) {
        // A new check box is unticked and reports only changes, so the matching disabled state has
        // to be set by hand here.
        w->setEnabled(false);
    }

    // 600 less the window margin of 240 leaves 360 twips, 24 pixels at 96 dpi, by which the login
    // boxes stand in under the check box.
    const int indent = Twips::ToPixelsX(600 - 240);
    auto* server = new QGridLayout;
    server->addWidget(lblInfo_[0], 0, 0);
    server->addWidget(txtSMTP_, 1, 0);
    server->addWidget(lblInfo_[1], 0, 1);
    server->addWidget(txtPort_, 1, 1);
    // Spare width goes to the server box, since the port box has a fixed width.
    server->setColumnStretch(0, 1);
    // The margin of 240 and the server box's 2895 taken from 3360 leave 225 twips, a gap of 15
    // pixels at 96 dpi. A change of the box width has to be made here too.
    server->setHorizontalSpacing(Twips::ToPixelsX(3360 - 240 - 2895));
    server->setVerticalSpacing(2);

    auto* login = new QVBoxLayout;
    login->setContentsMargins(indent, 0, 0, 0);
    login->setSpacing(2);
    login->addWidget(lblInfo_[2]);
    login->addWidget(txtUsername_);
    login->addSpacing(6);
    login->addWidget(lblInfo_[3]);
    login->addWidget(txtPassword_);

    auto* sender = new QVBoxLayout;
    sender->setSpacing(2);
    sender->addWidget(lblInfo_[4]);
    sender->addWidget(txtFromName_);
    sender->addSpacing(6);
    sender->addWidget(lblInfo_[5]);
    sender->addWidget(txtFromEmail_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(Twips::ToPixelsX(240), Twips::ToPixelsY(240), Twips::ToPixelsX(240),
                               Twips::ToPixelsY(180));
    layout->addLayout(server);
    layout->addSpacing(10);
    layout->addWidget(chkAuth_);
    layout->addLayout(login);
    layout->addSpacing(12);
    layout->addLayout(sender);
    layout->addSpacing(12);
    layout->addWidget(line1_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // toggled also fires when code changes the box, not only on a click. Its argument is not
    // needed because chkAuth_Click reads the state itself.
    QObject::connect(chkAuth_, &QCheckBox::toggled, dialog, [this](bool) { chkAuth_Click(); });
    QObject::connect(btnOK_, &QPushButton::clicked, dialog, [this] { btnOK_Click(); });
    QObject::connect(btnCancel_, &QPushButton::clicked, dialog, [this] { btnCancel_Click(); });
    // The filter is a child of the box it watches, so it is deleted with the box and a new window
    // gets a new one.
    txtPort_->installEventFilter(new PortKeyFilter(this, txtPort_));

    // The window's control order: the boxes from the last to the first, the buttons, then
    // the line and the labels. OK tests the boxes in this order.
    AddControl(QStringLiteral("txtFromEmail"), QStringLiteral("TextBox"), txtFromEmail_);
    AddControl(QStringLiteral("txtFromName"), QStringLiteral("TextBox"), txtFromName_);
    AddControl(QStringLiteral("txtPassword"), QStringLiteral("TextBox"), txtPassword_);
    AddControl(QStringLiteral("txtUsername"), QStringLiteral("TextBox"), txtUsername_);
    AddControl(QStringLiteral("chkAuth"), QStringLiteral("CheckBox"), chkAuth_);
    AddControl(QStringLiteral("txtPort"), QStringLiteral("TextBox"), txtPort_);
    AddControl(QStringLiteral("txtSMTP"), QStringLiteral("TextBox"), txtSMTP_);
    AddControl(QStringLiteral("btnOK"), QStringLiteral("CommandButton"), btnOK_);
    AddControl(QStringLiteral("btnCancel"), QStringLiteral("CommandButton"), btnCancel_);
    AddControl(QStringLiteral("Line1"), QStringLiteral("Line"), line1_);
    // The six labels share one name; the index follows the captions list, from 0 for the server to
    // 5 for the sender address.
    for (int i = 0; i < 6; ++i) {
        AddControl(QStringLiteral("lblInfo"), QStringLiteral("Label"), lblInfo_[static_cast<size_t>(i)], i);
    }
    return dialog;
}

void frmEmailSettings::OnLoad() {
    // Only the caption follows the language; the controls keep their English texts.
    const QString caption = Lang().getMessages(QStringLiteral("CAPTION_FRMEMAILSETTINGS"));
    if (!caption.isEmpty()) SetCaption(caption);
    // The dialog is registered before the load is requested, so that mSettings already has it when
    // the values are read.
    mSettings::SetEmailSettingsDialog(this);
    mSettings::LoadEmailSettings(true);
}

// mSettings must not keep a dialog whose controls are gone.
void frmEmailSettings::OnUnload() { mSettings::SetEmailSettingsDialog(nullptr); }

// Enables or disables the two login boxes with their labels to match the check box. The texts stay
// in place, and btnOK_Click stores them even when authentication is off.
void frmEmailSettings::chkAuth_Click() {
    if (!chkAuth_) return;
    const bool on = chkAuth_->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(lblInfo_[2]), static_cast<QWidget*>(lblInfo_[3]),
                       static_cast<QWidget*>(txtUsername_), static_cast<QWidget*>(txtPassword_)}) {
        if (w) w->setEnabled(on);
    }
}

void frmEmailSettings::txtPort_KeyPress(int& KeyAscii) {
    const bool digit = KeyAscii >= 48 && KeyAscii <= 57;
    // The digits "0" to "9" are the codes 48 to 57, and 8 is Backspace, which has to pass or typed
    // digits could not be taken back. "7" (55) passes; "x" (120) becomes 0.
    if (!digit && KeyAscii != 8) KeyAscii = 0;
}

void frmEmailSettings::btnOK_Click() {
    if (!IsLoaded()) return;
    const bool auth = chkAuth_ && chkAuth_->isChecked();
    // Walks the controls in their registered order and stops at the first empty required box, so
    // one message appears for each press of OK. With the port and the sender name both empty, the
    // sender name is reported, because it was registered earlier. Reordering the AddControl calls
    // changes which prompt comes first.
    for (const platform::Control& control : Controls()) {
        if (control.kind != QLatin1String("TextBox")) continue;
        // A guarded pointer, because the box may be gone by the time the message is closed; it is
        // then null and the focus is left alone.
        QPointer<QLineEdit> box = qobject_cast<QLineEdit*>(control.object);
        if (box == nullptr) continue;
        // Without authentication the user name and password may stay empty.
        if (!auth && (box == txtUsername_ || box == txtPassword_)) continue;
        if (!mUtil::IsEmpty(box->text())) continue;
        platform::MsgBox(box->property(kTag).toString(), platform::vbExclamation,
                         QStringLiteral("Required Field is Empty!"));
        if (box) box->setFocus();
        // Leaves before the first assignment below, so a refused OK changes none of the mSettings
        // variables.
        return;
    }
    mSettings::EmailServer = txtSMTP_->text();
    mSettings::EmailPort = txtPort_->text();
    mSettings::EmailAuth = auth ? 1 : 0;
    mSettings::EmailUserName = txtUsername_->text();
    mSettings::EmailPassword = txtPassword_->text();
    mSettings::EmailFromName = txtFromName_->text();
    mSettings::EmailFromAddress = txtFromEmail_->text();
    // Gets no values of its own, so the variables above have to be complete before this call.
    mSettings::SaveEmailSettings(true);
    Unload();
}

void frmEmailSettings::btnCancel_Click() { Unload(); }

// As in the other setters, the test makes a call without a window do nothing.
void frmEmailSettings::SetSmtpServer(const QString& text) {
    if (txtSMTP_) txtSMTP_->setText(text);
}
void frmEmailSettings::SetPort(const QString& text) {
    if (txtPort_) txtPort_->setText(text);
}
void frmEmailSettings::SetAuthentication(int value) {
    if (!chkAuth_) return;
    chkAuth_->setChecked(value == 1);
    // Called directly because setChecked reports only a change: a value of 0 on an unticked box
    // would otherwise leave the login controls as they were. After a real change it runs twice,
    // which does no harm since it just sets the same states again.
    chkAuth_Click();
}
void frmEmailSettings::SetUserName(const QString& text) {
    // A disabled box still accepts text from code, so a user name can be shown while
    // authentication is off; the same holds for the password.
    if (txtUsername_) txtUsername_->setText(text);
}
void frmEmailSettings::SetPassword(const QString& text) {
    if (txtPassword_) txtPassword_->setText(text);
}
void frmEmailSettings::SetFromName(const QString& text) {
    if (txtFromName_) txtFromName_->setText(text);
}
void frmEmailSettings::SetFromAddress(const QString& text) {
    if (txtFromEmail_) txtFromEmail_->setText(text);
}
