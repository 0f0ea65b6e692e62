#pragma once
// Another copy of the program changing a shared file, as a process of its own
// (tests/support/helper/file_change_helper.cpp says what it can do): a test starts it,
// waits for the lines it writes and answers with lines of its own. Ended when the object
// goes.
#include <QProcess>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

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

// Starts copies of the program, each with its arguments, lets them go together once every
// one is ready, and gives what each said last, followed by " exit <code>".
inline std::vector<std::string> RunTogether(const std::vector<QStringList>& copies) {
    std::vector<std::unique_ptr<FileChangeHelper>> helpers;
    std::vector<std::string> said;
    for (const QStringList& arguments : copies) helpers.push_back(std::make_unique<FileChangeHelper>(arguments));
    for (const auto& helper : helpers) {
        const std::string ready = helper->NextLine();
        if (ready != "ready") return {"not ready: " + ready};
    }
    for (const auto& helper : helpers) helper->Tell();
    for (const auto& helper : helpers) {
        const std::string last = helper->NextLine();
        said.push_back(last + " exit " + std::to_string(helper->Finish()));
    }
    return said;
}

}  // namespace testing_support
