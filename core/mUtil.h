#pragma once
// Small stateless helpers used by every part of the program: paths and files, the
// blank test, month numbers, GUID texts, URL cache and connection state, opening
// addresses, the start-with-login entry, closing every window and the auto-completion
// of a combo box.
#include <QString>
#include <functional>

class QComboBox;
class QWidget;

namespace mUtil {

// The path with one trailing separator appended unless it already ends with one; an
// empty path comes back unchanged.
QString AddBackslash(const QString& path);
// The path of a file (or folder) of that name in the program folder.
QString ProgramFile(const QString& name);

// True when a file (not a folder) exists at the path.
bool FileExists(const QString& path);
// True when anything (a folder or a file) exists at the path.
bool FolderExists(const QString& path);

// True when the text is empty after removing leading and trailing blanks (code 32
// only: tabs and line breaks count as content).
bool IsEmpty(const QString& text);

// The whole file as text (UTF-8). A missing file is created empty and gives "".
QString ReadTextFile(const QString& path);
// Replaces the file with the text followed by CR LF, in one step.
bool WriteTextFile(const QString& path, const QString& text);
// The same in two steps, for a caller that writes a large text away from the window's
// thread: the write, which shows nothing and may run on any thread, then, on the window's
// thread, the box of a failure (true when there was none).
struct TextFileWrite {
    bool written = true;
    long number = 0;  // the failure's error number
    QString error;
};
TextFileWrite WriteTextFileQuietly(const QString& path, const QString& text);
bool TellTextFileWrite(const TextFileWrite& write);

// Deletes the cache entries of an address ("http://" form, then with "/" appended).
void ClearUrlCache(const QString& address);
// Where cache entries go to be deleted; the program keeps no URL cache, so the default
// does nothing. Tests install a recorder. Returns the previous deleter.
using UrlCacheDeleter = std::function<void(const QString& entry)>;
UrlCacheDeleter SetUrlCacheDeleter(UrlCacheDeleter deleter);

// True when the system reports a network connection.
bool IsConnected();

// Opens an http, https or mailto address, or an existing file, with its associated
// program. The result is not reported.
void OpenURL(const QString& address, QWidget* owner = nullptr);

// A new GUID as 36 characters: 32 upper-case hexadecimal digits of its bytes in memory
// order, grouped 8-4-4-4-12 with "-". Empty when no GUID can be made.
QString CreateGUID();
// True when the text has that form (only such texts ever become file names).
bool IsGuidText(const QString& text);

// Writes (add) or deletes the start-with-login entry of that name. Its command line is
// a double quote, the folder with one trailing separator, the executable name, a
// double quote and, when the arguments are not blank, a blank and the arguments.
void SetStartupOption(const QString& valueName, const QString& exeName, const QString& folder, const QString& arguments,
                      bool add);
// The command line SetStartupOption writes for these values.
QString StartupCommandLine(const QString& exeName, const QString& folder, const QString& arguments);

// "01" to "12" for a full or abbreviated month name of the user's locale (without
// regard to case; the full name is compared trimmed, the abbreviation as given), else "".
QString GetMonthNumber(const QString& monthName);

// Closes every loaded window, in load order.
void UnloadAllForms();

// Completes the text of an editable combo box from its list as a key is typed. Called
// before the key reaches the box; keyAscii becomes 0 when the key is consumed.
void ComboAutoComplete(QComboBox* box, int& keyAscii, bool limitToList, bool beep);

// The box of a small helper's failure: "<number> : ", two line breaks and the
// description, information icon, titled "Error !" (or as given).
void ShowErrorBox(long number, const QString& description, const QString& title = QStringLiteral("Error !"));

}  // namespace mUtil
