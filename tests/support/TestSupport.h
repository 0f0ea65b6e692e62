#pragma once
// Helpers shared by every test program: a temporary program folder, a recorder for
// message boxes that answers from a script, and scoped replacement of platform seams.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <vector>

#include "core/platform/MsgBox.h"

namespace testing_support {

// Points the program folder (and the machine-wide store and autostart folder) at a new
// temporary folder for the life of the object.
class TempProgramFolder {
public:
    TempProgramFolder();
    ~TempProgramFolder();
    QString Path() const { return dir_.path(); }
    // Path of a file inside the folder.
    QString File(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
    // Writes bytes to a file inside the folder (folders are created).
    void Write(const QString& name, const QByteArray& bytes) const;
    QByteArray Read(const QString& name) const;
    // Copies a fixture from tests/fixtures into the folder under the given name.
    void CopyFixture(const QString& fixture, const QString& name) const;

private:
    QTemporaryDir dir_;
};

// Records every message box and answers each from a script (first in, first out);
// when the script is empty a box gets its default button.
class MsgBoxRecorder {
public:
    MsgBoxRecorder();
    ~MsgBoxRecorder();
    MsgBoxRecorder(const MsgBoxRecorder&) = delete;
    MsgBoxRecorder& operator=(const MsgBoxRecorder&) = delete;

    void Answer(platform::MsgBoxResult result) { script_.push_back(result); }
    const std::vector<platform::MsgBoxRequest>& Boxes() const { return boxes_; }
    int Count() const { return static_cast<int>(boxes_.size()); }
    const platform::MsgBoxRequest& Last() const { return boxes_.back(); }
    void Clear() { boxes_.clear(); }

private:
    std::vector<platform::MsgBoxRequest> boxes_;
    std::deque<platform::MsgBoxResult> script_;
    platform::MsgBoxHandler previous_;
};

// The text in UTF-16 of the given byte order, with or without a byte-order mark.
QByteArray Utf16(const QString& text, bool bigEndian, bool byteOrderMark);

// Reads a fixture file from tests/fixtures.
QByteArray Fixture(const QString& name);

// Runs the event loop until the condition holds or the time is up; true when it held.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = 5000);

bool WaitUntilImpl(const std::function<bool()>& condition, int timeoutMs);
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs) {
    return WaitUntilImpl(std::function<bool()>(condition), timeoutMs);
}

}  // namespace testing_support
