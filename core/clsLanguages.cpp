/*
 * Holds the item lines of the loaded language and a table of messages, and uses them to translate
 * windows. Translate loads a language, looks up a key for every text of the form's live controls
 * and for its caption, then overwrites the message texts, so a message has to be entered with
 * setMessage beforehand to be translated by that call. In the other direction,
 * LocalizationFileText gathers the texts of the loaded forms and the messages into the layout that
 * LoadLanguage reads. Messages fill the table from the front, and the loops over it stop at the
 * first unused entry.
 */
#include "core/clsLanguages.h"

#include <QFileInfo>

#include "core/LanguageFile.h"
#include "core/modLanguages.h"
#include "core/modQuindle.h"
#include "core/platform/AtomicFile.h"
#include "core/platform/Form.h"

namespace {

QString FirstLetterUpper(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

}  // namespace

// Takes the first free entry; when the table is full, nothing is stored. A key entered twice
// occupies two entries, and getMessages returns the earlier one.
void clsLanguages::setMessage(const QString& strName, const QString& strMessage) {
    for (MessageEntry& m : messages_) {
        if (m.Used) continue;
        m = MessageEntry{strName, strMessage, true};
        return;
    }
}

QString clsLanguages::getMessages(const QString& strName) const {
    for (const MessageEntry& m : messages_) {
        if (!m.Used) break;
        if (m.Key.compare(strName, Qt::CaseInsensitive) != 0) continue;
        const modQuindle::VersionInformation& info = modQuindle::VersionInfo();
        // Placeholders are filled in on a copy, so the stored text keeps them and can be written
        // to a language file unchanged.
        QString text = m.Text;
        text.replace(QStringLiteral("[ProgramName]"), info.productName, Qt::CaseInsensitive);
        text.replace(QStringLiteral("[CompanyName]"), info.companyName, Qt::CaseInsensitive);
        return FirstLetterUpper(text);
    }
    return {};
}

int clsLanguages::UsedMessages() const {
    int n = 0;
    while (n < kMessageCount && messages_[static_cast<size_t>(n)].Used) ++n;
    return n;
}

void clsLanguages::LoadLanguage(const QString& name) {
    // Set before anything is read, so the name is recorded even if loading fails. The fallback in
    // Translate therefore makes English the current language.
    modLanguages::SetCurrentLanguage(name);
    const QString path = LanguageFile::Path();
    if (!LangFileExists(path)) return;
    QString text;
    if (!LanguageFile::Read(path, text)) return;
    QStringList lines;
    if (!LanguageFile::FindItems(text, name, lines)) return;
    translationItems_ = lines;
    languageLoaded_ = true;
}

// Empty when no language is loaded, when the key is missing and when the item has no text.
// Translate treats all three alike and leaves the existing text alone.
QString clsLanguages::getCaption(const QString& strName) const {
    QString text;
    if (!languageLoaded_ || !LanguageFile::FindItem(translationItems_, strName, text)) return {};
    text.replace(QStringLiteral("[ProgramName]"), modQuindle::ProgramName, Qt::CaseInsensitive);
    text.replace(QStringLiteral("[CompanyName]"), modQuindle::CompanyName, Qt::CaseInsensitive);
    text.replace(QStringLiteral("[Website]"), modQuindle::Website, Qt::CaseInsensitive);
    return FirstLetterUpper(text);
}

void clsLanguages::Translate(platform::Form& form, const QString& language, bool normaliseKinds) {
    LoadLanguage(language);
    // A single line means the items were not separated by CR LF: the group is unusable.
    if (!languageLoaded_ || translationItems_.size() == 1) LoadLanguage(QStringLiteral("English"));

    for (const platform::Control& control : form.Controls()) {
        if (control.object.isNull()) continue;
        for (const LanguageFile::TextSlot& slot :
             LanguageFile::ControlTextSlots(form.Name(), control, normaliseKinds)) {
            const QString text = getCaption(slot.key);
            if (text.isEmpty()) continue;
            if (slot.number == 0) {
                platform::SetControlCaption(control, text);
            } else {
                platform::SetControlItemText(control, slot.number, text);
            }
        }
    }
    const QString caption = getCaption(LanguageFile::CaptionKey(form.Name()));
    if (!caption.isEmpty()) form.SetCaption(caption);

    // Only the text is replaced, never the key, so a later change of language finds the same entry
    // again. A message without a translation keeps the text it had.
    for (MessageEntry& m : messages_) {
        if (!m.Used) break;
        const QString text = getCaption(m.Key);
        if (!text.isEmpty()) m.Text = text;
    }
}

void clsLanguages::ChangeLanguage(platform::Form& myForm, const QString& strLang) { Translate(myForm, strLang, false); }

// Differs from ChangeLanguage only in how control kinds are compared: trimmed and without regard
// to case, where the other needs the exact name.
void clsLanguages::ChangeLanguageMDI(platform::Form& myForm, const QString& strLang) {
    Translate(myForm, strLang, true);
}

QVariant clsLanguages::ListLanguages() const { return {}; }

bool clsLanguages::LangFileExists(const QString& asPath) const {
    if (asPath.isEmpty()) return false;
    const QFileInfo info(asPath);
    // The isFile test keeps a folder of the same name from passing as the language file.
    return info.isFile() && info.fileName().compare(LangTrimPath(asPath), Qt::CaseInsensitive) == 0;
}

QString clsLanguages::LangTrimPath(const QString& asPath) const {
    if (asPath.isEmpty()) return {};
    // Without a separator both searches give -1, so cut + 1 is 0 and the whole string is returned.
    // For lang/Localization.txt cut is 4 and the name starts at 5.
    const qsizetype cut = std::max(asPath.lastIndexOf(QLatin1Char('/')), asPath.lastIndexOf(QLatin1Char('\\')));
    return asPath.mid(cut + 1);
}

QString clsLanguages::LocalizationFileText() const {
    const QString crlf = QStringLiteral("\r\n");
    QStringList lines{
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
        QStringLiteral("<XML_DIZ_INFO>"),
        QStringLiteral("\t<LOCALIZATION_FILE_INFO>"),
        QStringLiteral("\t\t<LOCALIZATION_FILE_VERSION>1.0</LOCALIZATION_FILE_VERSION>"),
        QStringLiteral("\t</LOCALIZATION_FILE_INFO>"),
        QStringLiteral("<LANGUAGE_GROUP xml:lang=\"en\">"),
        QStringLiteral("\t<LANGUAGE_NAME>English</LANGUAGE_NAME>"),
        QStringLiteral("\t<DESCRIPTION>") + LanguageFile::TranslatorNote() + QStringLiteral("</DESCRIPTION>"),
        QStringLiteral("\t<TRANSLATION_ITEMS>"),
    };
    // Covers just the forms loaded at this moment, with the texts their controls hold now.
    for (platform::Form* form : platform::Form::Loaded()) {
        for (const platform::Control& control : form->Controls()) {
            if (control.object.isNull()) continue;  // a control whose text cannot be read
            for (const LanguageFile::TextSlot& slot : LanguageFile::ControlTextSlots(form->Name(), control)) {
                const QString text = slot.number == 0 ? platform::ControlCaption(control)
                                                      : platform::ControlItemText(control, slot.number);
                lines << LanguageFile::ItemLine(slot.key, text);
            }
        }
        lines << LanguageFile::ItemLine(LanguageFile::CaptionKey(form->Name()), form->Caption());
    }
    for (const MessageEntry& m : messages_) {
        if (!m.Used) break;
        // Writes the raw text rather than the result of getMessages, so that [ProgramName] and
        // [CompanyName] stay as placeholders.
        lines << LanguageFile::ItemLine(m.Key, m.Text);
    }
    lines << QStringLiteral("\t</TRANSLATION_ITEMS>") << QStringLiteral("</LANGUAGE_GROUP>")
          << QStringLiteral("</XML_DIZ_INFO>");
    // The separator has to be CR LF, because FindItems splits the items at nothing else.
    return lines.join(crlf) + crlf;
}

void clsLanguages::makeLocalizationFile() {
    // Must come first, since a form that is not loaded would contribute no items.
    modLanguages::LoadAllForms();
    // Goes to the same path that LoadLanguage reads, and the text holds a single language group,
    // English.
    platform::WriteFileAtomically(LanguageFile::Path(), LocalizationFileText().toUtf8());
}
