#include <QCoreApplication>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/platform/Connection.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr char kInOwnNetwork[] = "TOLVANE_TEST_IN_OWN_NETWORK";
constexpr char kDevice[] = "tolvane0";

bool SetDeviceUp(int control, bool up) {
    ifreq flags{};
    std::strncpy(flags.ifr_name, kDevice, IFNAMSIZ - 1);
    if (::ioctl(control, SIOCGIFFLAGS, &flags) != 0) return false;
    flags.ifr_flags = static_cast<short>(up ? (flags.ifr_flags | IFF_UP) : (flags.ifr_flags & ~IFF_UP));
    return ::ioctl(control, SIOCSIFFLAGS, &flags) == 0;
}

}  // namespace

// The real connection test follows the machine's links at once: the scheduled check asks
// it before every feed, and an answer kept from an earlier look must never outlive a
// change. The test program runs this test again in a network namespace of its own, with
// only loopback, where it brings a tap device up and down.
TEST(ConnectionTest, FollowsEveryChangeOfALinkAtOnce) {
    if (qEnvironmentVariable(kInOwnNetwork) != QLatin1String("1")) {
        QProcess inside;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kInOwnNetwork), QStringLiteral("1"));
        inside.setProcessEnvironment(env);
        inside.setProcessChannelMode(QProcess::MergedChannels);
        inside.start(QStringLiteral("unshare"),
                     {QStringLiteral("--net"), QCoreApplication::applicationFilePath(),
                      QStringLiteral("--gtest_filter=ConnectionTest.FollowsEveryChangeOfALinkAtOnce")});
        ASSERT_TRUE(inside.waitForFinished(testing_support::kHangGuardMs)) << "the run inside did not end";
        const QString out = QString::fromLocal8Bit(inside.readAll());
        if (inside.exitCode() != 0 && out.contains(QLatin1String("unshare failed")))
            GTEST_SKIP() << "no network namespace of its own here: " << out.toStdString();
        if (out.contains(QLatin1String("[  SKIPPED ]"))) GTEST_SKIP() << out.toStdString();
        EXPECT_EQ(inside.exitCode(), 0) << out.toStdString();
        return;
    }

    EXPECT_FALSE(platform::InternetConnected()) << "only loopback";
    const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun < 0) GTEST_SKIP() << "no /dev/net/tun: " << std::strerror(errno);
    ifreq device{};
    std::strncpy(device.ifr_name, kDevice, IFNAMSIZ - 1);
    device.ifr_flags = IFF_TAP | IFF_NO_PI;
    ASSERT_EQ(::ioctl(tun, TUNSETIFF, &device), 0) << std::strerror(errno);
    EXPECT_FALSE(platform::InternetConnected()) << "a device that is down";

    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(control, 0) << std::strerror(errno);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(SetDeviceUp(control, true)) << std::strerror(errno);
        EXPECT_TRUE(platform::InternetConnected()) << "up, round " << round;
        EXPECT_TRUE(platform::InternetConnected()) << "still up, round " << round;
        ASSERT_TRUE(SetDeviceUp(control, false)) << std::strerror(errno);
        EXPECT_FALSE(platform::InternetConnected()) << "down, round " << round;
    }
    ASSERT_TRUE(SetDeviceUp(control, true)) << std::strerror(errno);
    EXPECT_TRUE(platform::InternetConnected());
    // The device goes with its file.
    ::close(tun);
    EXPECT_FALSE(platform::InternetConnected()) << "the device is gone";
    ::close(control);
}
