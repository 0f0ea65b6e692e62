// Whole-file replacement when the disk takes a write only in part.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "support/RefuseWrites.h"
#include "core/platform/AtomicFile.h"


TEST(WriteFileAtomically, APartialWriteKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.xml"));
    ASSERT_TRUE(platform::WriteFileAtomically(path, "old content"));
    // Small enough to sit in the file's write buffer, large and small past the limit.
    for (const int size : {100, 1 << 20}) {
        QString error;
        bool written = true;
        {
            const testing_support::RefuseWrites full;
            written = platform::WriteFileAtomically(path, QByteArray(size, 'x'), &error);
        }
        EXPECT_FALSE(written) << size;
        EXPECT_FALSE(error.isEmpty()) << size;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("old content")) << size;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"data.xml"})) << size;
    }
}
