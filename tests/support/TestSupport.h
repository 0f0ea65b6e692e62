#pragma once
// Helpers shared by every test program: a temporary program folder, recorders for
// message boxes and Save As dialogs that answer from a script, a certain answer to a real
// modal window, and scoped replacement of platform seams.
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

#include "core/platform/Form.h"
#include "core/platform/MsgBox.h"
#include "core/platform/SaveAs.h"

namespace testing_support {

// How long a test waits for an event before it gives up on it: only a guard against a
// test that would hang. Nothing a test waits for comes near it, even under the sanitizers
// with every core busy (the longest, an answer of 64 MB read whole, took 15 s there).
constexpr int kHangGuardMs = 30000;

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

// The answers to boxes nobody scripted. A box gets its default button, as a user pressing
// Enter gives it; but one shown more than kMostShowings times (the same title and buttons:
// a "Retry" the test did not expect, say, which would be shown for ever) fails the test
// with its text and from then on gets the button that asks nothing more (Cancel, Abort or
// No).
class UnscriptedBoxes {
public:
    static constexpr int kMostShowings = 3;
    platform::MsgBoxResult Answer(const platform::MsgBoxRequest& request);
    // Every box answered so far, with how often it was shown: "[title] prompt (3 times)".
    QStringList Shown() const;
    void Clear() { shown_.clear(); }

private:
    struct Showing {
        platform::MsgBoxRequest request;
        int count = 0;
    };
    std::vector<Showing> shown_;
};

// The button that ends a box's question without asking again: Cancel where the box has
// it, else Abort, else No, else OK.
platform::MsgBoxResult EndingButtonOf(int style);

// "[title] prompt", as a failure shows a box.
std::string BoxText(const platform::MsgBoxRequest& request);

// Records every message box and answers each from a script (first in, first out); a box
// the script does not answer is answered as UnscriptedBoxes says. When the test has failed,
// the boxes the script did not answer are listed with its failures, since a box nobody
// expected (a failed connection, say) is often why.
class MsgBoxRecorder {
public:
    using Answerer = std::function<platform::MsgBoxResult(const platform::MsgBoxRequest&)>;
    MsgBoxRecorder();
    ~MsgBoxRecorder();
    MsgBoxRecorder(const MsgBoxRecorder&) = delete;
    MsgBoxRecorder& operator=(const MsgBoxRecorder&) = delete;

    void Answer(platform::MsgBoxResult result) {
        script_.push_back([result](const platform::MsgBoxRequest&) { return result; });
    }
    // An answer worked out when the box shows (it may also act, as a user would meanwhile).
    void Answer(Answerer answer) { script_.push_back(std::move(answer)); }
    const std::vector<platform::MsgBoxRequest>& Boxes() const { return boxes_; }
    int Count() const { return static_cast<int>(boxes_.size()); }
    const platform::MsgBoxRequest& Last() const { return boxes_.back(); }
    void Clear() {
        boxes_.clear();
        unscripted_.Clear();
    }

private:
    std::vector<platform::MsgBoxRequest> boxes_;
    std::deque<Answerer> script_;
    UnscriptedBoxes unscripted_;
    platform::MsgBoxHandler previous_;
};

// Records every Save As request and answers each from a script (first in, first out): a
// file name, or an empty text for Cancel; once the script is empty every request is
// cancelled.
class SaveAsRecorder {
public:
    SaveAsRecorder();
    ~SaveAsRecorder();
    SaveAsRecorder(const SaveAsRecorder&) = delete;
    SaveAsRecorder& operator=(const SaveAsRecorder&) = delete;

    void Answer(const QString& file) { script_.push_back(file); }
    const std::vector<platform::SaveAsRequest>& Requests() const { return requests_; }
    int Count() const { return static_cast<int>(requests_.size()); }
    const platform::SaveAsRequest& Last() const { return requests_.back(); }

private:
    std::vector<platform::SaveAsRequest> requests_;
    std::deque<QString> script_;
    platform::SaveAsHandler previous_;
};

// Answers a real modal window for certain. Every few milliseconds, from whatever event loop
// runs (the window's own modal loop too), `find` looks for the window; while it is shown,
// `answer` runs on it, and runs again when the window is still up a moment later, until
// it is gone. A window still shown at the deadline fails the test and is closed, so the
// test ends instead of waiting for ever.
class ModalAnswer {
public:
    using Finder = std::function<QWidget*()>;
    using Answerer = std::function<void(QWidget*)>;
    ModalAnswer(Finder find, Answerer answer, int deadlineMs = kHangGuardMs);
    ~ModalAnswer();
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    // Whether the window was shown (and answered) at all, and how often it was answered.
    bool Seen() const { return answers_ > 0; }
    int Answers() const { return answers_; }

private:
    void Poll();

    Finder find_;
    Answerer answer_;
    int deadlineMs_;
    QElapsedTimer clock_;
    qint64 lastAnswer_ = -1;
    int answers_ = 0;
    bool answering_ = false;
    QTimer timer_;
};

// The application's modal window when it is of the given kind (a QFileDialog, say).
template <typename Window>
QWidget* ModalOf() {
    return qobject_cast<Window*>(QApplication::activeModalWidget());
}

// A window of the program's own (a dialog) while it is shown.
inline ModalAnswer::Finder ShownForm(platform::Form& form) {
    return [&form]() -> QWidget* { return form.IsVisible() ? form.Window() : nullptr; };
}

// The text in UTF-16 of the given byte order, with or without a byte-order mark.
QByteArray Utf16(const QString& text, bool bigEndian, bool byteOrderMark);

// A picture of one colour in PNG, as a server sends it.
QByteArray Png(int width, int height, Qt::GlobalColor color = Qt::red);

// Reads a fixture file from tests/fixtures.
QByteArray Fixture(const QString& name);

// Why nothing can connect to 127.0.0.1:port (loopback down, as in a sandbox without it:
// the address binds, but no connection is made), or an empty text when a connection is
// made. Without a port, a listener of its own is tried. A test's server says so at once,
// instead of every request failing without a reason.
QString LoopbackProblem(quint16 port = 0);

// A 127.0.0.1 port that refuses every connection for the life of the object: a socket
// is bound to it but never listens, so no other process can take the port meanwhile. A
// port that cannot be held, or a loopback that connects nothing, fails the test at once
// (Port() is then 0 when it cannot be held).
class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    quint16 Port() const { return port_; }

private:
    int socket_ = -1;
    quint16 port_ = 0;
};

// Runs the event loop until a timer of that interval has ticked that often: a timer
// under test still running would have ticked meanwhile too, however slow the machine.
// A timer that never ticks fails the test at the hang guard.
void RunIntervals(int intervalMs, int count);

// Runs the event loop until the condition holds or the time is up; true when it held.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = kHangGuardMs);

bool WaitUntilImpl(const std::function<bool()>& condition, int timeoutMs);
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs) {
    return WaitUntilImpl(std::function<bool()>(condition), timeoutMs);
}

}  // namespace testing_support
