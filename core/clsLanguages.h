#pragma once
// The localisation service: message texts by key, and the translation of a window's
// captions from the language file. One object, modLanguages::Lang(), serves the
// program.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>

namespace platform {
class Form;
}

// One message record: its key (letter case ignored), its current text, and whether the
// record is in use.
struct MessageEntry {
    QString Key;
    QString Text;
    bool Used = false;
};

class clsLanguages {
public:
    static constexpr int kMessageCount = 201;

    // Registers a message in the first free record; a full table ignores the call. A key
    // registered twice takes two records and lookups find the first.
    void setMessage(const QString& strName, const QString& strMessage);
    // The message's text with "[ProgramName]" and "[CompanyName]" replaced and its first
    // letter in upper case; empty for an unregistered key.
    QString getMessages(const QString& strName) const;

    // Loads the language (English when none was ever found, or when the items in force
    // are a single line) and translates the window's captions, tab captions, column
    // headers, menu items and its own caption, then the message texts. Keys the language
    // lacks leave their texts as they are.
    void ChangeLanguage(platform::Form& myForm, const QString& strLang);
    // The same, comparing the controls' kind names trimmed and in lower case.
    void ChangeLanguageMDI(platform::Form& myForm, const QString& strLang);

    // The text of an item of the language in force, with "[ProgramName]",
    // "[CompanyName]" and "[Website]" replaced and its first letter in upper case; empty
    // when the item is absent or no language is loaded.
    QString getCaption(const QString& strName) const;

    // Does nothing; returns an empty value.
    QVariant ListLanguages() const;
    // True when the path names an existing file whose name equals the path's last part
    // apart from letter case.
    bool LangFileExists(const QString& asPath) const;
    // The part of the path after its last separator ("/" or "\").
    QString LangTrimPath(const QString& asPath) const;

    // Writes the English language file from every window of the LoadAllForms list and
    // every loaded window, with the texts they show now, and the message texts. The old
    // file is replaced in one step; when the new one cannot be written the old one stays.
    void makeLocalizationFile();
    // The text makeLocalizationFile writes, without loading any window.
    QString LocalizationFileText() const;

    // Inspection of the state.
    const MessageEntry& Message(int index) const { return messages_.at(static_cast<size_t>(index)); }
    int UsedMessages() const;
    const QStringList& TranslationItems() const { return translationItems_; }
    bool LanguageLoaded() const { return languageLoaded_; }

private:
    void LoadLanguage(const QString& name);
    void Translate(platform::Form& form, const QString& language, bool normaliseKinds);

    std::array<MessageEntry, kMessageCount> messages_;
    QStringList translationItems_;
    bool languageLoaded_ = false;
};
