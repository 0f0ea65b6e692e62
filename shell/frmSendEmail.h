#pragma once
// The send dialog: mails one feed item as an HTML message built from "email.tpl" in the
// program folder. The opener sets the four texts (ChannelName, FeedTitle,
// ItemDescription, ItemLink) and shows it modally; the user types the recipients, may
// change the subject and the personal message, picks the whole description or the link
// alone, and presses OK. The send goes through a new SmtpMail per message; the dialog
// waits for its final event with its buttons disabled and says what happened.
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "core/platform/Form.h"

class QEventLoop;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class SmtpMail;

class frmSendEmail : public platform::Form {
public:
    // The one default instance (created on first use, never destroyed).
    static frmSendEmail& Default();

    frmSendEmail();
    ~frmSendEmail() override;

    // ---- Properties, set by the opener before each showing ----
    QString ChannelName() const { return channelName_; }
    void SetChannelName(const QString& sChannelName) { channelName_ = sChannelName; }
    QString FeedTitle() const { return feedTitle_; }
    void SetFeedTitle(const QString& sFeedTitle) { feedTitle_ = sFeedTitle; }
    QString ItemDescription() const { return itemDescription_; }
    void SetItemDescription(const QString& sItemDescription) { itemDescription_ = sItemDescription; }
    QString ItemLink() const { return itemLink_; }
    void SetItemLink(const QString& sItemLink) { itemLink_ = sItemLink; }

    // ---- Handlers ----
    // Sends (unless offline) and waits for the result with both buttons disabled; the
    // dialog stays open afterwards.
    void btnOK_Click();
    void btnCancel_Click();
    // The SMTP client's events.
    void oSMTP_Progress(qint32 PercentComplete);
    void oSMTP_Status(const QString& Status);
    void oSMTP_SendSuccesful();
    void oSMTP_SendFailed(const QString& Explanation);

    // True from just before a send until its final event.
    bool IsSending() const { return isSending_; }

    // The message body: the template with its four placeholders replaced, a CR LF and
    // the fixed footer. bCompleteDescription picks the description over the link.
    static QString BuildBody(const QString& templateText, const QString& fromName, const QString& personalMessage,
                             const QString& title, const QString& description, const QString& link,
                             bool bCompleteDescription);
    // The footer appended to every message.
    static QString Footer();
    // The personal message's design text.
    static QString DefaultMessage();
    // The message's template, "email.tpl" in the program folder: the item command checks
    // it is there before it opens the dialog, the send reads it.
    static QString TemplatePath();

    // Called with each new SMTP client once the dialog has connected its handlers, before
    // the send starts (tests watch the client's events). Returns the previous observer.
    using ClientObserver = std::function<void(SmtpMail&)>;
    static ClientObserver SetClientObserver(ClientObserver observer);

protected:
    QWidget* CreateWindow() override;
    void OnLoad() override;
    bool OnQueryUnload(platform::UnloadMode mode) override;

private:
    void SendEmail();
    void SetStatus(const QString& text);
    void SetButtonsEnabled(bool enabled);

    QString channelName_;
    QString feedTitle_;
    QString itemDescription_;
    QString itemLink_;

    bool isSending_ = false;
    // Set when the window is closed during a send: the send is cancelled and its result
    // is not reported in a box unless the message went out.
    bool closing_ = false;
    std::unique_ptr<SmtpMail> oSMTP_;
    QEventLoop* wait_ = nullptr;

    std::array<QPointer<QLabel>, 5> lblInfo_;
    QPointer<QLineEdit> txtTo_;
    QPointer<QLineEdit> txtSubject_;
    QPointer<QPlainTextEdit> txtMessage_;
    std::array<QPointer<QRadioButton>, 2> optSend_;
    QPointer<QFrame> line1_;
    QPointer<QPushButton> btnOK_;
    QPointer<QPushButton> btnCancel_;
    QPointer<QLabel> ucStatus_;
};
