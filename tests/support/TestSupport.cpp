/*
 * Temporary folders, scripted answers and wait loops that let tests run without a user or the
 * machine's real settings. The recorders and the folder object redirect process-wide platform
 * settings in their constructors and undo that in their destructors, so nested ones must end in
 * reverse order. Message boxes pass from the installed handler to the script, and then to a
 * fallback that counts repeats. Modal windows are answered from a timer, which needs a running
 * event loop. Trouble is reported as a GoogleTest failure at the point where it is noticed, and
 * most helpers then carry on.
 */
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/platform/AppPath.h"
#include "core/platform/Autostart.h"
#include "core/platform/MachineStore.h"

namespace testing_support {

TempProgramFolder::TempProgramFolder() {
    EXPECT_TRUE(dir_.isValid());
    // The program folder is one level below the temporary root, while File(), Write() and Read()
    // resolve names against the root: a program file is reached as "program/name".
    platform::SetProgramFolder(dir_.path() + QStringLiteral("/program"));
    QDir().mkpath(dir_.path() + QStringLiteral("/program"));
    platform::MachineStore::SetRootFolder(dir_.path() + QStringLiteral("/machine"));
    platform::SetAutostartFolder(dir_.path() + QStringLiteral("/autostart"));
}

// This body runs before dir_ is destroyed, so the platform no longer points at the folder when it
// is removed. Write denial is lifted too, although the constructor never sets it, so that a test
// which did cannot affect the next one.
TempProgramFolder::~TempProgramFolder() {
    platform::SetProgramFolder(QString());
    platform::MachineStore::SetRootFolder(QString());
    platform::MachineStore::SetWriteDenied(false);
    platform::SetAutostartFolder(QString());
}

void TempProgramFolder::Write(const QString& name, const QByteArray& bytes) const {
    const QString path = File(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT_TRUE leaves only this function: the calling test runs on, already marked as failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray TempProgramFolder::Read(const QString& name) const {
    QFile f(File(name));
    // A file that cannot be opened reads the same as an empty one.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void TempProgramFolder::CopyFixture(const QString& fixture, const QString& name) const {
    Write(name, Fixture(fixture));
}

QByteArray Fixture(const QString& name) {
    QFile f(QStringLiteral(TOLVANE_FIXTURES_DIR) + QLatin1Char('/') + name);
    // EXPECT_TRUE, since ASSERT_TRUE cannot be used in a function that returns a value; a missing
    // fixture therefore also yields empty bytes.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << "missing fixture " << name.toStdString();
    return f.readAll();
}

std::string BoxText(const platform::MsgBoxRequest& request) {
    return "[" + request.title.toStdString() + "] " + request.prompt.toStdString();
}

platform::MsgBoxResult EndingButtonOf(int style) {
    switch (style & platform::kMsgBoxButtonMask) {
    case platform::vbOKCancel:
    case platform::vbYesNoCancel:
    case platform::vbRetryCancel: return platform::vbCancel;
    case platform::vbAbortRetryIgnore: return platform::vbAbort;
    case platform::vbYesNo: return platform::vbNo;
    default: return platform::vbOK;
    }
}

platform::MsgBoxResult UnscriptedBoxes::Answer(const platform::MsgBoxRequest& request) {
    // The same box by its title and buttons: its text may change with the details it gives.
    auto same = std::find_if(shown_.begin(), shown_.end(), [&](const Showing& s) {
        return s.request.title == request.title && s.request.style == request.style;
    });
    if (same == shown_.end()) same = shown_.insert(shown_.end(), Showing{request, 0});
    // Keeps the latest text, so Shown() lists the last wording beside the total count.
    same->request = request;
    const int count = ++same->count;
    if (count <= kMostShowings) return platform::DefaultButtonOf(request.style);
    // Equality makes each box fail the test once: showings 1 to 3 get the default button, the 4th
    // reports the failure, and from the 5th on the ending button is given silently.
    if (count == kMostShowings + 1) {
        ADD_FAILURE() << "A message box the test did not answer was shown " << count
                      << " times; from now on it is answered with its ending button: " << BoxText(request);
    }
    return EndingButtonOf(request.style);
}

QStringList UnscriptedBoxes::Shown() const {
    QStringList lines;
    for (const Showing& s : shown_) {
        lines << QString::fromStdString(BoxText(s.request)) +
                     (s.count > 1 ? QStringLiteral(" (%1 times)").arg(s.count) : QString());
    }
    return lines;
}

MsgBoxRecorder::MsgBoxRecorder() {
    previous_ = platform::SetMsgBoxHandler([this](const platform::MsgBoxRequest& request) {
        boxes_.push_back(request);
        if (script_.empty()) return unscripted_.Answer(request);
        // Taken off the script before it runs, because the answer may raise another box, which
        // must get the next entry and not this one again.
        const Answerer answer = std::move(script_.front());
        script_.pop_front();
        return answer(request);
    });
}

MsgBoxRecorder::~MsgBoxRecorder() {
    platform::SetMsgBoxHandler(std::move(previous_));
    const QStringList unscripted = unscripted_.Shown();
    // Only adds detail to a test that has already failed; unanswered boxes alone do not fail one
    // here.
    if (::testing::Test::HasFailure() && !unscripted.isEmpty()) {
        ADD_FAILURE() << "Message boxes the test did not answer (given their default button):\n  "
                      << unscripted.join(QStringLiteral("\n  ")).toStdString();
    }
}

SaveAsRecorder::SaveAsRecorder() {
    previous_ = platform::SetSaveAsHandler([this](const platform::SaveAsRequest& request) {
        requests_.push_back(request);
        if (script_.empty()) return QString();
        const QString file = script_.front();
        script_.pop_front();
        return file;
    });
}

SaveAsRecorder::~SaveAsRecorder() { platform::SetSaveAsHandler(std::move(previous_)); }

ModalAnswer::ModalAnswer(Finder find, Answerer answer, int deadlineMs)
    : find_(std::move(find)), answer_(std::move(answer)), deadlineMs_(deadlineMs) {
    // The deadline counts from construction, not from when the window appears: a window first seen
    // after it is closed without being answered.
    clock_.start();
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
}

ModalAnswer::~ModalAnswer() { timer_.stop(); }

void ModalAnswer::Poll() {
    // An answer may itself run an event loop (a box it raises): no second answer inside it.
    if (answering_) return;
    // A guarded pointer, since closing a window may delete it.
    const QPointer<QWidget> window = find_();
    if (!window || !window->isVisible()) return;
    const qint64 now = clock_.elapsed();
    if (now > deadlineMs_) {
        ADD_FAILURE() << "The modal window \"" << window->windowTitle().toStdString() << "\" was still shown after "
                      << deadlineMs_ << " ms; closed by the test.";
        // Stopped before closing, so that an event loop run by the close cannot report the same
        // window again.
        timer_.stop();
        window->close();
        // A window can ignore a close request; hiding it does not ask.
        if (window && window->isVisible()) window->hide();
        return;
    }
    // An answer given a moment ago may still be closing the window.
    if (lastAnswer_ >= 0 && now - lastAnswer_ < 100) return;
    answering_ = true;
    answer_(window);
    ++answers_;
    lastAnswer_ = clock_.elapsed();
    answering_ = false;
}

QByteArray Utf16(const QString& text, bool bigEndian, bool byteOrderMark) {
    QStringEncoder encoder(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE,
                           byteOrderMark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(text);
}

QByteArray Png(int width, int height, Qt::GlobalColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString LoopbackProblem(quint16 port) {
    // Declared outside the block so that it is still listening when the probe connects.
    QTcpServer own;
    if (port == 0) {
        if (!own.listen(QHostAddress::LocalHost))
            return QStringLiteral("cannot listen on 127.0.0.1: ") + own.errorString();
        port = own.serverPort();
    }
    // The kernel completes the connection before anyone accepts it.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    if (probe.waitForConnected(kHangGuardMs)) return {};
    return QStringLiteral("127.0.0.1:%1 cannot be reached (is loopback down?): %2").arg(port).arg(probe.errorString());
}

RefusedPort::RefusedPort() {
    // Without SO_REUSEADDR, and bound but not listening: a connection to it is refused,
    // and the port stays this socket's.
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "Cannot hold a port on 127.0.0.1: " << std::strerror(errno);
        return;
    }
    port_ = ntohs(address.sin_port);
    // Without loopback every connection fails, refused or not: say so.
    const QString problem = LoopbackProblem();
    if (!problem.isEmpty()) ADD_FAILURE() << "A refused port needs loopback: " << problem.toStdString();
}

RefusedPort::~RefusedPort() {
    if (socket_ >= 0) ::close(socket_);
}

void RunIntervals(int intervalMs, int count) {
    QTimer reference;
    int ticks = 0;
    QObject::connect(&reference, &QTimer::timeout, [&] { ++ticks; });
    reference.start(intervalMs);
    ASSERT_TRUE(WaitUntil([&] { return ticks >= count; }));
}

bool WaitUntilImpl(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // Checked only after the condition has failed, so a condition that already holds succeeds
        // without running any events, whatever the timeout.
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; the pause keeps the loop from
        // spinning.
        QThread::msleep(1);
    }
    return true;
}

}  // namespace testing_support
