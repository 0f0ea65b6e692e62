/*
 * Keeps the localisation object, the current language's name and the registered windows in
 * function-local statics, and carries out the language update. For an update, LanguageUpdateURL
 * builds the address, DownloadURL fetches the text and StoreLanguageFile checks it and replaces
 * the file; none of them changes the object behind Lang(). CreateLang drops the texts set so far,
 * so LoadDefaultMessages has to run after it.
 */
#include "core/modLanguages.h"

#include <QTimer>
#include <memory>
#include <utility>
#include <vector>

#include "core/LanguageFile.h"
#include "core/modQuindle.h"
#include "core/platform/AtomicFile.h"
#include "core/platform/Errors.h"
#include "core/platform/Form.h"
#include "core/platform/HttpRequest.h"

namespace modLanguages {
namespace {

// Null until Lang() or CreateLang() fills it. The pointer itself is returned by reference so that
// both can replace what it owns.
std::unique_ptr<clsLanguages>& LangObject() {
    static std::unique_ptr<clsLanguages> lang;
    return lang;
}

QString& Current() {
    static QString language;
    return language;
}

std::vector<std::pair<QString, FormInstance>>& Registered() {
    static std::vector<std::pair<QString, FormInstance>> forms;
    return forms;
}

}  // namespace

clsLanguages& Lang() {
    if (!LangObject()) LangObject() = std::make_unique<clsLanguages>();
    return *LangObject();
}

// The assignment destroys the old object, so a reference kept from an earlier Lang() call dangles
// afterwards.
void CreateLang() { LangObject() = std::make_unique<clsLanguages>(); }

QString CurrentLanguage() { return Current(); }

void SetCurrentLanguage(const QString& language) { Current() = language; }

void LoadDefaultMessages() {
    clsLanguages& lang = Lang();
    // The blank at the end of this text and the one at the start of MSG_DELETE2 leave room for a
    // name between them; trimming either would run the words together.
    lang.setMessage(QStringLiteral("MSG_DELETE1"), QStringLiteral("You are attempting to delete the "));
    lang.setMessage(QStringLiteral("MSG_DELETE2"),
                    QStringLiteral(" category. All feeds subscribed under this category will be deleted."));
    lang.setMessage(QStringLiteral("MSG_DELETE3"), QStringLiteral("Continue?"));
    lang.setMessage(QStringLiteral("MSG_DELETE4"), QStringLiteral("Delete "));
    lang.setMessage(QStringLiteral("MSG_DELETE5"),
                    QStringLiteral("Are you sure you want to delete the selected item?"));
    lang.setMessage(QStringLiteral("MSG_BUSY"),
                    QStringLiteral("Application is currently busy in executing Feed Check process. Interface cannot "
                                   "be closed; please try again later."));
    lang.setMessage(QStringLiteral("CAPTION_FRMADDFEED"), QStringLiteral("Add New Feed"));
    lang.setMessage(QStringLiteral("CAPTION_FRMAPPSETTINGS"), QStringLiteral("Application Settings"));
    lang.setMessage(QStringLiteral("CAPTION_FRMCATEGORY"), QStringLiteral("Add/Edit Category"));
    lang.setMessage(QStringLiteral("CAPTION_FRMCONFIRMCLOSE"), QStringLiteral("Confirm Close"));
    lang.setMessage(QStringLiteral("CAPTION_FRMEMAILSETTINGS"), QStringLiteral("Email Settings"));
    lang.setMessage(QStringLiteral("MSG_TITLELANGUAGE"), QStringLiteral("Change Language"));
    lang.setMessage(QStringLiteral("CAPTION_FRMSCHEDULER"), QStringLiteral("Scheduler"));
    lang.setMessage(QStringLiteral("CAPTION_FRMSENDEMAIL"), QStringLiteral("Send Email"));
    lang.setMessage(QStringLiteral("MSG_MINIMIZED"), QStringLiteral("is minimized here!"));
    lang.setMessage(QStringLiteral("MSG_TRAY"),
                    QStringLiteral("Double-click this icon to show application interface or Right-click for more "
                                   "options!\""));
    // Shown after a language update replaced the file.
    lang.setMessage(QStringLiteral("MSG_DOWNLOADED"),
                    QStringLiteral("The latest language file has been downloaded. Choose a language from the list "
                                   "to use it."));
}

const QStringList& LoadAllFormsOrder() {
    static const QStringList order{
        QStringLiteral("frmAddFeed"),      QStringLiteral("frmAppSettings"),   QStringLiteral("frmCategory"),
        QStringLiteral("frmConfirmClose"), QStringLiteral("frmEmailSettings"), QStringLiteral("frmLanguage"),
        QStringLiteral("frmNotification"), QStringLiteral("frmOptionBar"),     QStringLiteral("frmScheduler"),
        QStringLiteral("frmSendEmail"),
    };
    return order;
}

void RegisterForm(const QString& name, FormInstance instance) {
    for (auto& entry : Registered()) {
        // Replacing in place keeps the window's position, so registering it again does not change
        // the load order. Names that differ only in case are the same window.
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = std::move(instance);
            return;
        }
    }
    Registered().emplace_back(name, std::move(instance));
}

void LoadAllForms() {
    // Copies: a window's load may register further windows.
    const auto registered = Registered();
    const auto load = [](const FormInstance& instance) {
        // An entry registered with an empty function is skipped, since calling it would throw.
        if (instance) instance().Load();
    };
    // The fixed list drives the outer loop, so its order counts and not that of registration; a
    // listed name nobody registered is passed over. With frmOther, frmCategory and frmAddFeed
    // registered in that order, frmAddFeed loads first, then frmCategory, then frmOther in the
    // second loop.
    for (const QString& name : LoadAllFormsOrder()) {
        for (const auto& entry : registered) {
            if (entry.first.compare(name, Qt::CaseInsensitive) == 0) load(entry.second);
        }
    }
    for (const auto& entry : registered) {
        // This test must ignore case just as the first loop does, or a window registered in
        // another spelling would be loaded twice.
        if (!LoadAllFormsOrder().contains(entry.first, Qt::CaseInsensitive)) load(entry.second);
    }
}

QString LanguageUpdateURL() {
    QString server = modQuindle::LanguageServer().trimmed();
    while (server.endsWith(QLatin1Char('/'))) server.chop(1);
    if (!server.contains(QStringLiteral("://"))) server.prepend(QStringLiteral("http://"));
    return server + QStringLiteral("/Languages/") + QString::number(modQuindle::ProductID) +
           QStringLiteral("/Localization.txt");
}

QString DownloadURL(const QString& url, int timeoutMs) {
    platform::HttpRequest request;
    try {
        // An address that cannot be opened throws here, before anything is sent, and ends as an
        // empty text like the other failures.
        request.Open(QStringLiteral("GET"), url);
    } catch (const platform::VbError&) {
        return {};
    }
    request.SetRequestHeader(QStringLiteral("User-Agent"), QStringLiteral("Mozilla"));
    request.SetRequestHeader(QStringLiteral("Cache-Control"), QStringLiteral("no-cache"));
    request.SetRequestHeader(QStringLiteral("Pragma"), QStringLiteral("no-cache"));

    QTimer timer;
    timer.setSingleShot(true);
    request.Send();
    // Any end of the wait other than an answer, such as the time-out, aborts the request so that
    // it does not run on after the return.
    if (request.WaitForAnswer(timer, timeoutMs) != platform::HttpRequest::WaitEnd::Answered) {
        request.Abort();
        return {};
    }
    // The HTTP status is not looked at, so the body of an error page is returned too;
    // StoreLanguageFile turns down a text without the expected tag.
    if (request.TransportFailed()) return {};
    return request.ResponseText();
}

UpdateResult StoreLanguageFile(const QString& downloaded, QString* error) {
    // Nothing is written before this test passes, so an unrelated answer leaves the present
    // language file alone.
    if (!downloaded.contains(QStringLiteral("<TRANSLATION_ITEMS>"), Qt::CaseInsensitive)) {
        return UpdateResult::NotALanguageFile;
    }
    // The tag found above starts with "<", so indexOf cannot return -1 here. The cut is made at
    // the first "<" of the text, which keeps other markup that stands before the tag.
    const QString text = downloaded.mid(downloaded.indexOf(QLatin1Char('<'))) + QStringLiteral("\r\n");
    QString reason;
    if (!platform::WriteFileAtomically(LanguageFile::Path(), text.toUtf8(), &reason)) {
        // *error is set only on this path; after the other results it still holds what the caller
        // put there.
        if (error != nullptr) *error = reason;
        return UpdateResult::WriteFailed;
    }
    return UpdateResult::Saved;
}

}  // namespace modLanguages
