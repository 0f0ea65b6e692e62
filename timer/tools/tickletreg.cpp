// tickletreg: registers the component classes of a library in the machine-wide store,
// or removes them, by calling the library's own DllRegisterServer or
// DllUnregisterServer.
//
//   tickletreg [-u] [-s] [LIBRARY]
//
// LIBRARY defaults to libTicklet.so beside this program. The store is the folder named
// by TOLVANE_MACHINE_STORE, else /etc/xdg/Tolvane (writing there needs root).
// Exit codes: 0 done, 1 bad arguments, 3 the library does not load, 4 it lacks the
// entry point, 5 the entry point failed.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "timer/TickletApi.h"

namespace {

void Usage() {
    std::fprintf(stderr, "Usage: tickletreg [-u] [-s] [LIBRARY]\n"
                         "  Registers the component classes of LIBRARY (default: libTicklet.so beside\n"
                         "  this program) in the machine-wide store.\n"
                         "  -u  removes the registration instead\n"
                         "  -s  prints nothing on success\n");
}

std::string DefaultLibrary() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "libTicklet.so";
    return (self.parent_path() / "libTicklet.so").string();
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    bool silent = false;
    std::string library;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0) {
            unregister = true;
        } else if (std::strcmp(argv[i], "-s") == 0) {
            silent = true;
        } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            Usage();
            return 0;
        } else if (argv[i][0] == '-' || !library.empty()) {
            Usage();
            return 1;
        } else {
            library = argv[i];
        }
    }
    if (library.empty()) library = DefaultLibrary();

    // An absolute path, so that dlopen loads this file and never searches the system's
    // library folders for a name without a slash.
    std::error_code ec;
    const std::string path = std::filesystem::absolute(library, ec).lexically_normal().string();
    if (ec) {
        std::fprintf(stderr, "tickletreg: %s: %s\n", library.c_str(), ec.message().c_str());
        return 3;
    }

    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "tickletreg: cannot load %s: %s\n", path.c_str(), dlerror());
        return 3;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto* function = reinterpret_cast<ComponentDllRegisterServerFn>(dlsym(handle, entry));
    if (function == nullptr) {
        std::fprintf(stderr, "tickletreg: %s has no entry point %s\n", path.c_str(), entry);
        return 4;
    }
    const ComponentResult result = function();
    if (COMPONENT_FAILED(result)) {
        std::fprintf(stderr, "tickletreg: %s in %s failed with 0x%08X\n", entry, path.c_str(),
                     static_cast<unsigned>(result));
        return 5;
    }
    if (!silent) std::printf("%s in %s succeeded.\n", entry, path.c_str());
    return 0;
}
