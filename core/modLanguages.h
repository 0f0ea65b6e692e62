#pragma once
// The program's one localisation object and the language in force, the built-in English
// message texts, the list of windows that LoadAllForms loads, and the language update
// (download of a newer language file).
#include <QString>
#include <QStringList>
#include <functional>

#include "core/clsLanguages.h"

namespace platform {
class Form;
}

namespace modLanguages {

// The process-wide localisation object (created empty on first use). Always reach it
// through this function: CreateLang replaces it.
clsLanguages& Lang();
// A new, empty object replaces the old one (the main window's load creates it).
void CreateLang();

// The name of the language in force; every language load sets it.
QString CurrentLanguage();
void SetCurrentLanguage(const QString& language);

// Registers the built-in English message texts in Lang().
void LoadDefaultMessages();

// The default instance of a window that LoadAllForms loads.
using FormInstance = std::function<platform::Form&()>;
// Adds (or replaces) the window of that name in the list. The shell registers its
// windows in one table (shell/modForms.cpp).
void RegisterForm(const QString& name, FormInstance instance);
// The order in which LoadAllForms loads the windows it knows; registered windows not
// named here follow in the order they were registered.
const QStringList& LoadAllFormsOrder();
// Loads every registered window of the list (already loaded ones stay as they are).
void LoadAllForms();

// The language update: "/Languages/<ProductID>/Localization.txt" on the language
// server ("http://" is put in front of a server given without a scheme).
QString LanguageUpdateURL();

// GET of the address with the user agent "Mozilla" and no caching; the whole body,
// decoded as text. Empty when the address is refused, the transfer fails or is cut
// short, or no answer came within the time-out. Events are processed while it waits.
constexpr int kDownloadTimeoutMs = 60000;
QString DownloadURL(const QString& url, int timeoutMs = kDownloadTimeoutMs);

enum class UpdateResult { NotALanguageFile, Saved, WriteFailed };
// Stores a downloaded text as the language file when it holds "<TRANSLATION_ITEMS>":
// everything before its first "<" is dropped and the file is replaced in one step (CR
// LF appended). On WriteFailed the old file stays and *error says why.
UpdateResult StoreLanguageFile(const QString& downloaded, QString* error = nullptr);

}  // namespace modLanguages
