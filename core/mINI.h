#pragma once
// Access to the settings file "AppCfg.cfg": single values, the key list of a section,
// deleting a section, and the keyless scrambler of the e-mail values.
//
// The file is an INI text file in UTF-8 with CR LF line ends. Reading follows the rules
// of the classic profile functions the callers were written against:
// - section and key names are matched without regard to case, and surrounding blanks
//   of a name are ignored;
// - a missing file, section or key gives the default (its trailing blanks removed);
//   a key that exists with an empty value gives the empty text;
// - blanks and tabs around a stored value are dropped, and one pair of matching quotes
//   (' or ") around the whole value is removed;
// - a value comes back cut to the buffer size less one character.
// Writing creates the file, the section and the key as needed, keeps the order of the
// keys and every other line (comments, unknown keys), and replaces the whole file in
// one step. A write holds the file (platform::LockedFile) from its reading to its
// replacing, so that copies of the program sharing the file write in turn and none
// writes over another's values; a change another program makes meanwhile is kept and the
// write made again on it. A file another copy keeps longer than platform::kFileLockWait
// is not written: the write is refused as one the file system refused. Line breaks inside a value are stored as tokens
// so that the line structure survives: CR LF as "%%&&Chr(13)&&%%", a lone CR as "%%&&Cr&&%%", a lone LF as
// "%%&&Lf&&%%".
#include <QString>
#include <concepts>

namespace mINI {

// The error number of the guards (file name or buffer size not set).
constexpr long kErrIniReadWrite = 670;

// Sets the file and the read buffer (in characters) for every later operation.
void SetINIFile(const QString& fileName, long bufferSize);
QString INIFileName();
long INIBufferSize();

// The value of the key, or the default when the file, the section or the key is
// missing. Throws platform::VbError 670 when the file or the buffer size is not set.
QString ReadINI(const QString& section, const QString& key, const QString& defaultValue);

// Stores the value (replacing an existing one). A write that the file system refuses
// is not thrown: it leaves the old file as it was, is logged, and can be learnt from
// LastWriteError() or from the batch's Commit(). Throws VbError 670 like ReadINI.
void WriteINI(const QString& section, const QString& key, const QString& value);
inline void WriteINI(const QString& section, const QString& key, const char* value) {
    WriteINI(section, key, QString::fromUtf8(value));
}
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) void WriteINI(const QString& section, const QString& key,
                                                                         T value) {
    WriteINI(section, key, QString::number(value));
}
void WriteINI(const QString& section, const QString& key, bool value) = delete;

// The names of the section's keys in file order, separated by single NUL characters
// (no NUL after the last). Empty for a missing or empty section. The list is never
// cut, whatever the buffer size. Throws VbError 670 like ReadINI.
QString ReadINIKeys(const QString& section);

// Removes the section (every section of that name) with all its keys. A missing
// section changes nothing. Throws VbError 670 like ReadINI.
void DeleteINISection(const QString& section);

// The reason of the last refused write, or empty when the last write went through.
QString LastWriteError();

// Collects the writes made while it lives and replaces the file once, so that a group
// of values (a whole section) is stored together or not at all. Reads during the
// batch see the pending values. The writes are made on the file as it is when the batch
// ends, so nothing written to it meanwhile is lost. Batches nest: only the outermost one
// writes.
class WriteBatch {
public:
    WriteBatch();
    ~WriteBatch();  // commits what Commit() has not
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    // Writes the pending changes now; false (with the reason) when the file could not
    // be replaced. An inner batch, or one without changes, returns true.
    bool Commit(QString* error = nullptr);

private:
    bool outermost_;
    bool committed_ = false;
};

// While it lives, reads come from one reading of the file, so that a function that reads
// many keys (a long list of scheduled feeds) reads the file once rather than once per
// key. The file is read anew when the outermost snapshot begins; writes made during it
// go through at once as usual, and its reads see them. Snapshots nest.
class ReadSnapshot {
public:
    ReadSnapshot();
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;
};

// The multiplier of the scrambler. Stored files depend on it: never change it.
constexpr int kScrambleMultiplier = 37;

// Keyless scrambler of the settings file's e-mail values. Scrambling gives four
// decimal digits per character (its Windows-1252 code times the multiplier), in
// reversed order; unscrambling reverses it. A text that is empty or made only of
// blanks gives the empty text both ways. Characters that Windows-1252 lacks become
// "?". Unscrambling a text that is not such digits throws platform::VbError.
QString ScrambleText(const QString& text, bool encode);

}  // namespace mINI
