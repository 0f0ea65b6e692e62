/*
 * Shows the form for mailing an article, builds the HTML body from a template and sends it through
 * SmtpMail. btnOK_Click disables the buttons and calls SendEmail, which configures a new client
 * and then waits in a local event loop until a success or failure event clears isSending_. The
 * window therefore stays alive during a send, and the code guards against a second send and
 * against being closed midway. OnQueryUnload handles such a close by cancelling and waiting for
 * the final event; closing_ tells the event handlers to keep quiet about it. The article's title,
 * text, link and channel are members that must be set beforehand.
 */
#include "shell/frmSendEmail.h"

#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>

#include "core/mSettings.h"
#include "core/mUtil.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/MsgBox.h"
#include "shell/FormDialog.h"
#include "shell/SmtpMail.h"
#include "shell/Twips.h"

using modLanguages::Lang;

namespace {

// Shown when the window is created and again after a successful send.
const QString kIdle = QStringLiteral("Idle.");
// How long closing the window waits for a cancelled send to end.
constexpr int kCancelWaitMs = 10000;

// One shared slot, created on first use and empty until SetClientObserver fills it. Returning a
// reference lets that method replace the content in place.
frmSendEmail::ClientObserver& Observer() {
    static frmSendEmail::ClientObserver observer;
    return observer;
}

// The stored port as the client takes it; a text that is not a whole number gives 0,
// which the client refuses with its explanation.
qint32 PortNumber(const QString& text) {
    bool ok = false;
    // Parsed in 64 bits so that the range can be tested before narrowing: " 25 " gives 25, "abc"
    // gives 0, and 3000000000 parses but exceeds the 32-bit maximum of 2147483647 and gives 0 as
    // well. A negative number within range is passed on unchanged.
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max()) return 0;
    return static_cast<qint32>(value);
}

}  // namespace

frmSendEmail& frmSendEmail::Default() {
    static frmSendEmail* const instance = new frmSendEmail;
    return *instance;
}

frmSendEmail::frmSendEmail() : platform::Form(QStringLiteral("frmSendEmail")) {}

frmSendEmail::~frmSendEmail() = default;

frmSendEmail::ClientObserver frmSendEmail::SetClientObserver(ClientObserver observer) {
    // Handing back the previous observer lets a caller put it back later.
    ClientObserver previous = std::move(Observer());
    Observer() = std::move(observer);
    return previous;
}

QString frmSendEmail::DefaultMessage() {
    return QStringLiteral("Hello,\r\n\r\nI have found an interesting article that you may want to look at, which is "
                          "attached below.\r\n");
}

QString frmSendEmail::TemplatePath() { return mUtil::ProgramFile(QStringLiteral("email.tpl")); }

QString frmSendEmail::Footer() {
    QString footer = QStringLiteral(
        "<p><font face='Verdana' size='1' color='#666666'><center>:: <u>Disclaimer</u> :: <br>This Email is manually sent "
        "using [[app]]. In case of dispute, please contact Sender directly.</center></font></p><hr size='1' "
        "color='#666666'>");
    // The footer fills its own placeholder here, because BuildBody appends it after its
    // replacements are done.
    return footer.replace(QStringLiteral("[[app]]"), modQuindle::GenericTitle());
}

// Fills the placeholders of the template by plain text replacement and appends the footer. A
// placeholder missing from the template is simply skipped, and an empty template still yields a
// body made of a line break and the footer.
QString frmSendEmail::BuildBody(const QString& templateText, const QString& fromName, const QString& personalMessage,
                                const QString& title, const QString& description, const QString& link,
                                bool bCompleteDescription) {
    QString body = templateText;
    body.replace(QStringLiteral("[[from_name]]"), fromName);
    if (mUtil::IsEmpty(personalMessage)) {
        body.replace(QStringLiteral("[[personal_message]]"), QStringLiteral("- None -"));
    } else {
        // The editor ends its lines with LF; each typed line break becomes CR LF <br> CR LF.
        QString message = personalMessage;
        // The pair must be reduced first; otherwise CR and LF would each count as a break. "a CR
        // LF b" becomes "a LF b" and then "a CR LF <br> CR LF b", with one <br> instead of two.
        message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        message.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        message.replace(QLatin1Char('\n'), QStringLiteral("\r\n<br>\r\n"));
        body.replace(QStringLiteral("[[personal_message]]"), message);
    }
    body.replace(QStringLiteral("[[title]]"), title);
    // In link-only mode the description's place is taken by a link whose address is also its
    // visible text.
    body.replace(QStringLiteral("[[description]]"), bCompleteDescription
                                                        ? description
                                                        : QStringLiteral("View Online: <a href='") + link +
                                                              QStringLiteral("'>") + link + QStringLiteral("</a>"));
    return body + QStringLiteral("\r\n") + Footer();
}

QWidget* frmSendEmail::CreateWindow() {
    auto* dialog = new FormDialog([this] {
        // Escape is the Cancel button, which a send disables.
        if (btnCancel_ && btnCancel_->isEnabled()) btnCancel_Click();
    });
    dialog->setWindowTitle(QStringLiteral("Send Email ... "));

    lblInfo_[0] = new QLabel(QStringLiteral("To:"), dialog);
    txtTo_ = new QLineEdit(dialog);
    lblInfo_[1] = new QLabel(QStringLiteral("Seperate Multiple Recipients by semi-colon (;) character."), dialog);
    lblInfo_[1]->setWordWrap(true);
    lblInfo_[1]->setEnabled(false);  // a hint, drawn in grey
    lblInfo_[2] = new QLabel(QStringLiteral("Subject:"), dialog);
    txtSubject_ = new QLineEdit(dialog);
    lblInfo_[3] = new QLabel(QStringLiteral("Personal Message:"), dialog);
    lblInfo_[4] = new QLabel(QStringLiteral("(Optional)"), dialog);
    lblInfo_[4]->setEnabled(false);
    txtMessage_ = new QPlainTextEdit(dialog);
    // Tab moves on to the next control instead of typing a tab, so the options and buttons can be
    // reached by keyboard.
    txtMessage_->setTabChangesFocus(true);
    txtMessage_->setPlainText(DefaultMessage());
    // Room for six lines of the current font plus 12 pixels: a line spacing of 16 gives 108.
    txtMessage_->setMinimumHeight(txtMessage_->fontMetrics().lineSpacing() * 6 + 12);
    optSend_[0] = new QRadioButton(QStringLiteral("Send Complete Item Description."), dialog);
    optSend_[1] = new QRadioButton(QStringLiteral("Just Send Item Link."), dialog);
    // The complete description is the default; the two buttons exclude each other because they
    // share a parent.
    optSend_[0]->setChecked(true);
    line1_ = new QFrame(dialog);
    line1_->setFrameShape(QFrame::HLine);
    line1_->setFrameShadow(QFrame::Sunken);
    btnOK_ = new QPushButton(QStringLiteral("OK"), dialog);
    btnCancel_ = new QPushButton(QStringLiteral("Cancel"), dialog);
    // Enter in a box must not send by accident.
    btnOK_->setAutoDefault(false);
    btnCancel_->setAutoDefault(false);
    auto* statusBar = new QStatusBar(dialog);
    statusBar->setSizeGripEnabled(false);
    ucStatus_ = new QLabel(kIdle, statusBar);
    ucStatus_->setTextInteractionFlags(Qt::NoTextInteraction);
    statusBar->addWidget(ucStatus_, 1);
    lblInfo_[0]->setBuddy(txtTo_);
    lblInfo_[2]->setBuddy(txtSubject_);
    lblInfo_[3]->setBuddy(txtMessage_);

    auto* messageCaption = new QHBoxLayout;
    messageCaption->addWidget(lblInfo_[3]);
    messageCaption->addWidget(lblInfo_[4]);
    messageCaption->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(Twips::ToPixelsX(240), Twips::ToPixelsY(240), Twips::ToPixelsX(240), 0);
    body->setSpacing(2);
    body->addWidget(lblInfo_[0]);
    body->addWidget(txtTo_);
    body->addWidget(lblInfo_[1]);
    body->addSpacing(8);
    body->addWidget(lblInfo_[2]);
    body->addWidget(txtSubject_);
    body->addSpacing(8);
    body->addLayout(messageCaption);
    body->addWidget(txtMessage_, 1);
    body->addSpacing(6);
    body->addWidget(optSend_[0]);
    body->addWidget(optSend_[1]);
    body->addSpacing(8);
    body->addWidget(line1_);
    body->addSpacing(4);
    body->addLayout(buttons);

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addLayout(body, 1);
    layout->addWidget(statusBar);
    dialog->setMinimumWidth(Twips::ToPixelsX(7200));
    dialog->setSizeGripEnabled(false);

    // The dialog is the context of both connections, so they end when it is destroyed.
    QObject::connect(btnOK_, &QPushButton::clicked, dialog, [this] { btnOK_Click(); });
    QObject::connect(btnCancel_, &QPushButton::clicked, dialog, [this] { btnCancel_Click(); });

    // Registers the five labels under one name with indexes 0 to 4, matching their places in
    // lblInfo_.
    for (int i = 0; i < 5; ++i) {
        AddControl(QStringLiteral("lblInfo"), QStringLiteral("Label"), lblInfo_[static_cast<size_t>(i)], i);
    }
    AddControl(QStringLiteral("txtTo"), QStringLiteral("TextBox"), txtTo_);
    AddControl(QStringLiteral("txtSubject"), QStringLiteral("TextBox"), txtSubject_);
    AddControl(QStringLiteral("txtMessage"), QStringLiteral("TextBox"), txtMessage_);
    AddControl(QStringLiteral("optSend"), QStringLiteral("OptionButton"), optSend_[0], 0);
    AddControl(QStringLiteral("optSend"), QStringLiteral("OptionButton"), optSend_[1], 1);
    AddControl(QStringLiteral("Line1"), QStringLiteral("Line"), line1_);
    AddControl(QStringLiteral("btnOK"), QStringLiteral("CommandButton"), btnOK_);
    AddControl(QStringLiteral("btnCancel"), QStringLiteral("CommandButton"), btnCancel_);
    AddControl(QStringLiteral("ucStatus"), QStringLiteral("StatusBar"), ucStatus_);
    return dialog;
}

void frmSendEmail::OnLoad() {
    // The form object can be loaded again after a close, so the mark left by a close during a send
    // is reset.
    closing_ = false;
    Lang().ChangeLanguage(*this, modLanguages::CurrentLanguage());
    const QString caption = Lang().getMessages(QStringLiteral("CAPTION_FRMSENDEMAIL"));
    // Without a translated caption the title given in CreateWindow stays.
    if (!caption.isEmpty()) SetCaption(caption);
    // channelName_ must be set before loading, as the subject is composed once here: a channel
    // named News gives An Article from "News". The user can then edit it.
    if (txtSubject_) txtSubject_->setText(QStringLiteral("An Article from \"") + channelName_ + QLatin1Char('"'));
}

bool frmSendEmail::OnQueryUnload(platform::UnloadMode mode) {
    Q_UNUSED(mode);
    // With no send running there is nothing to wait for and the window may close at once.
    if (!isSending_ || !oSMTP_) return true;
    // The wait below keeps processing events, so a second close request can arrive while the first
    // is still in here. Refusing it avoids a second cancel and a nested wait.
    if (closing_) return false;  // already closing; that close goes ahead
    // Closed during a send: cancel it and wait for its final event, so that the send
    // ends before the window goes and nothing is left running.
    closing_ = true;
    SetStatus(QStringLiteral("Cancelling ..."));
    QEventLoop ended;
    // Connected before Cancel so that the final event cannot be missed. SendEmail connected its
    // handlers earlier and Qt calls slots in connection order, so isSending_ is already false when
    // this loop is told to quit.
    QObject::connect(oSMTP_.get(), &SmtpMail::SendSuccesful, &ended, &QEventLoop::quit);
    QObject::connect(oSMTP_.get(), &SmtpMail::SendFailed, &ended, &QEventLoop::quit);
    // Bounds the wait, so a client that reports nothing after the cancel cannot keep the window
    // open indefinitely.
    QTimer::singleShot(kCancelWaitMs, &ended, &QEventLoop::quit);
    oSMTP_->Cancel();
    // Cancel may deliver the final event before it returns. Quitting a loop that is not yet
    // running has no effect, so entering it then would wait for the timer instead.
    if (isSending_) ended.exec();
    return true;
}

void frmSendEmail::SetStatus(const QString& text) {
    if (ucStatus_) ucStatus_->setText(text);
}

// SendEmail can return after the window was closed, so each button is tested before use.
void frmSendEmail::SetButtonsEnabled(bool enabled) {
    if (btnOK_) btnOK_->setEnabled(enabled);
    if (btnCancel_) btnCancel_->setEnabled(enabled);
}

void frmSendEmail::btnOK_Click() {
    // SendEmail processes events while it waits, so this can be called again during a send;
    // isSending_ turns that call away.
    if (!IsLoaded() || isSending_) return;
    if (!mUtil::IsConnected()) {
        platform::MsgBox(
            QStringLiteral("Application faled to access Internet connection on this machine. Please make sure "
                           "you're connected to Internet and try again ..."),
            platform::vbExclamation, QStringLiteral("Working Offline?"));
        return;
    }
    // Disabling Cancel also blocks Escape, whose handler tests that button. Closing the window
    // remains the way to stop a send.
    SetButtonsEnabled(false);
    SendEmail();
    SetButtonsEnabled(true);
}

void frmSendEmail::btnCancel_Click() { Unload(); }

// Does not return until the send has ended, although the client works through events.
void frmSendEmail::SendEmail() {
    // Loaded before each send, so the server and account values used below are those of the
    // moment.
    mSettings::LoadEmailSettings(false);
    oSMTP_ = std::make_unique<SmtpMail>();
    SmtpMail* smtp = oSMTP_.get();
    // The client itself is the context of these connections, so they end with it. They are made
    // before Send so that no event goes unheard.
    QObject::connect(smtp, &SmtpMail::Progress, smtp, [this](qint32 percent) { oSMTP_Progress(percent); });
    QObject::connect(smtp, &SmtpMail::Status, smtp, [this](const QString& status) { oSMTP_Status(status); });
    QObject::connect(smtp, &SmtpMail::SendSuccesful, smtp, [this] { oSMTP_SendSuccesful(); });
    QObject::connect(smtp, &SmtpMail::SendFailed, smtp, [this](const QString& why) { oSMTP_SendFailed(why); });

    // Matches the separator named in the hint under the "To:" box.
    smtp->SetRecipientDelimiter(QStringLiteral(";"));
    smtp->SetServer(mSettings::EmailServer);
    smtp->SetPort(PortNumber(mSettings::EmailPort));
    // Any value other than 0 switches authentication on; user name and password are handed over
    // just in that case.
    if (mSettings::EmailAuth != 0) {
        smtp->SetUseAuthentication(true);
        smtp->SetUserName(mSettings::EmailUserName);
        smtp->SetPassword(mSettings::EmailPassword);
    } else {
        smtp->SetUseAuthentication(false);
    }
    smtp->SetRecipient(txtTo_ ? txtTo_->text() : QString());
    smtp->SetFrom(mSettings::EmailFromAddress);
    smtp->SetFromDisplayName(mSettings::EmailFromName);
    smtp->SetSubject(txtSubject_ ? txtSubject_->text() : QString());

    // A template removed since the dialog opened gives an empty text; reading it would
    // leave an empty file behind that the next opening would take for a template.
    const QString templatePath = TemplatePath();
    const QString templateText = mUtil::FileExists(templatePath) ? mUtil::ReadTextFile(templatePath) : QString();
    // The last argument is true unless "Just Send Item Link." is checked, so a missing button also
    // means the complete description.
    smtp->SetMessage(BuildBody(templateText, mSettings::EmailFromName,
                               txtMessage_ ? txtMessage_->toPlainText() : QString(), feedTitle_, itemDescription_,
                               itemLink_, !optSend_[1] || !optSend_[1]->isChecked()));
    // The observer sees the client fully configured but not yet sending, and can still change it.
    if (Observer()) Observer()(*smtp);

    // Set before Send, because the final event may come before Send returns. Setting it afterwards
    // would overwrite the handler's false, and the loop below would wait for an event that has
    // already passed.
    isSending_ = true;
    smtp->Send();
    // The client's events arrive in this loop; the window stays responsive.
    QEventLoop wait;
    // Lets the event handlers end the loop. The loop tests isSending_ rather than relying on one
    // exec, so it is skipped if the send has already ended and re-entered if it was left too
    // early.
    wait_ = &wait;
    while (isSending_) wait.exec();
    // The loop is a local object, so the pointer must not outlive this function.
    wait_ = nullptr;
    // Released here and not in the event handlers, which run while the client is still emitting
    // its signal.
    oSMTP_.reset();
}

void frmSendEmail::oSMTP_Progress(qint32 PercentComplete) {
    // A value of 40 shows as "Sending ... (40%)".
    SetStatus(QStringLiteral("Sending ... (") + QString::number(PercentComplete) + QStringLiteral("%)"));
}

void frmSendEmail::oSMTP_Status(const QString& Status) { SetStatus(Status); }

void frmSendEmail::oSMTP_SendSuccesful() {
    // The box comes before isSending_ is cleared, so SendEmail is still waiting and no second send
    // can start while it is open.
    platform::MsgBox(QStringLiteral("Email Successfully Sent!"), platform::vbInformation, QStringLiteral("Done!"));
    // Cleared before the quit, because the waiting loop tests it as soon as exec returns.
    isSending_ = false;
    if (wait_) wait_->quit();
    SetStatus(kIdle);
    // With the window staying open, the recipients are selected so that typing replaces them for
    // the next message.
    if (txtTo_ && !closing_) {
        txtTo_->selectAll();
        txtTo_->setFocus();
    }
}

void frmSendEmail::oSMTP_SendFailed(const QString& Explanation) {
    // A send the user cancelled by closing the window is not reported again.
    if (!closing_) {
        platform::MsgBox(QStringLiteral("Failed to Send Email due to following error: \r\n\r\n") + Explanation,
                         platform::vbOKOnly);
    }
    // Same order as after a success: clear the mark, then end the wait. This runs for a cancelled
    // send too, and it is what lets a pending close go on.
    isSending_ = false;
    if (wait_) wait_->quit();
    // Stays in the status bar until the next send reports something, so the failure remains
    // visible after the box is closed.
    SetStatus(QStringLiteral("Error: Failed to send Email!"));
}
