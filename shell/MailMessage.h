#pragma once
// An HTML e-mail as it goes over SMTP: the header block (Date, From, To, Subject,
// Message-ID, MIME) and a UTF-8 HTML body in quoted-printable, every line within the
// 78 characters mail clients expect. Names and subjects outside printable ASCII become
// RFC 2047 encoded words. Nothing a user or a feed typed can add a header or a
// recipient: line breaks in the subject and the sender's name become blanks, and an
// address that holds one is refused.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace MailMessage {

struct Message {
    QString fromAddress;
    QString fromName;  // display name, may be empty
    QStringList to;    // addresses, each valid (IsValidAddress)
    QString subject;
    QString html;  // the body
};

// The recipients of a text such as "a@example.org; b@example.org": split at the
// delimiter, blanks around each removed, empty ones dropped.
QStringList SplitRecipients(const QString& text, const QString& delimiter = QStringLiteral(";"));

// A bare address (local@domain) that can stand in an SMTP command and a header: no
// blanks, control characters or the characters that delimit addresses and commands.
bool IsValidAddress(const QString& address);

// A header text on one line: every line break and other control character becomes a
// blank.
QString OneLine(const QString& text);

// The field value of an unstructured header (Subject) as it follows "<name>: ":
// folded plain text when it is printable ASCII, else encoded words.
QByteArray EncodeUnstructured(const QString& text, int nameLength);
// A display name as a quoted string, or as encoded words when it is not ASCII.
QByteArray EncodePhrase(const QString& name);

// Quoted-printable of UTF-8 text whose lines end in CR LF (RFC 2045): lines of at most
// 76 characters, CR LF kept as the text's own line breaks.
QByteArray QuotedPrintable(const QByteArray& text);

// "Thu, 04 Jan 2024 09:05:00 +0100", in English whatever the locale.
QByteArray DateHeader(const QDateTime& when);

// A new "<unique@domain>" for the sender's domain.
QByteArray NewMessageId(const QString& fromAddress);

// The whole message, CR LF line ends, ready for the SMTP DATA phase.
QByteArray Build(const Message& message, const QDateTime& date, const QByteArray& messageId);

}  // namespace MailMessage
