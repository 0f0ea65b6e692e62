#pragma once
// Another copy of the program changing a shared file, as a process of its own
// (tests/support/helper/file_change_helper.cpp says what it can do): a test starts it,
// waits for the lines it writes and answers with lines of its own. Ended when the object
// goes.
#include <QProcess>
#include <QStringList>
#include <memory>
#include <string>

#include "tests/support/TestSupport.h"

namespace testing_support {

class FileChangeHelper {
public:
    explicit FileChangeHelper(const QStringList& arguments) : process_(std::make_unique<QProcess>()) {
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_->start(QStringLiteral(TOLVANE_FILE_CHANGE_HELPER), arguments);
    }
    ~FileChangeHelper() {
        if (process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(kHangGuardMs);
        }
    }
    FileChangeHelper(const FileChangeHelper&) = delete;
    FileChangeHelper& operator=(const FileChangeHelper&) = delete;

    qint64 Pid() const { return process_->processId(); }

    // The next line it writes, without its line break; empty when it ended without one.
    std::string NextLine() {
        WaitUntil([&] { return process_->canReadLine() || process_->state() == QProcess::NotRunning; });
        if (!process_->canReadLine()) process_->waitForReadyRead(0);
        if (!process_->canReadLine()) return {};
        return process_->readLine().chopped(1).toStdString();
    }

    void Tell(const QByteArray& line = "go") {
        process_->write(line + '\n');
        process_->waitForBytesWritten(kHangGuardMs);
    }

    // Its exit code once it ended; -1 when it did not end or was killed.
    int Finish() {
        if (!WaitUntil([&] { return process_->state() == QProcess::NotRunning; })) return -1;
        return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
    }

private:
    std::unique_ptr<QProcess> process_;
};

}  // namespace testing_support
