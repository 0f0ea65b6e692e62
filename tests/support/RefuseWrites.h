#pragma once
// Refuses every write past a few bytes of any file, as a full disk does, for the life of
// the object (tests run as root, so file rights alone never refuse a write).
#include <csignal>
#include <sys/resource.h>

namespace testing_support {

class RefuseWrites {
public:
    RefuseWrites() {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~RefuseWrites() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    RefuseWrites(const RefuseWrites&) = delete;
    RefuseWrites& operator=(const RefuseWrites&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

}  // namespace testing_support
