/*
 * Swaps the application's executable file for new bytes, starts the result as a separate process
 * and ends the current one. install() runs replace_executable first and launch_detached second,
 * and returns the error of whichever step fails. When only the launch fails, the new file stays in
 * place while the old process goes on running.
 */
#include "updates/installer.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "updates/cache_io.h"

extern char** environ;  // NOLINT: the process environment, handed to the new executable

namespace ferncrest::updates {
namespace {

// Ties the spawn attributes to a scope so that each return path releases them. Copying is deleted
// because two owners would destroy the same attributes.
class SpawnAttributes {
  public:
    SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() {
        // Only attributes that were initialised may be destroyed.
        if (ok_) {
            posix_spawnattr_destroy(&attributes_);
        }
    }
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attributes_; }

  private:
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

}  // namespace

Expected<ExecutableInstaller, std::string> ExecutableInstaller::for_running_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return unexpected("the running executable could not be found: " + error.message());
    }
    return ExecutableInstaller(std::move(path));
}

Expected<void, std::string> ExecutableInstaller::install(std::string_view package) {
    if (auto replaced = replace_executable(executable_, package); !replaced) {
        return replaced;
    }
    auto started = launch_detached(executable_);
    if (!started) {
        return unexpected(std::move(started).error());
    }
    // The new version runs: end this one at once, as an installer does.
    std::fflush(nullptr);
    // _Exit runs no static destructors or atexit handlers and flushes no streams, so buffered
    // stdio output reaches its files only through the fflush before it.
    std::_Exit(0);
}

Expected<void, std::string> replace_executable(const std::filesystem::path& executable,
                                               std::string_view bytes) {
    // A true value means failure here: the call returns an error code, not a success flag.
    if (auto error = write_file_atomic(executable, bytes, 0755)) {
        return unexpected("the executable could not be replaced: " + error.message());
    }
    // The rename has happened: a folder that cannot be flushed does not undo it, and the new
    // version is started all the same.
    (void)sync_folder(executable.parent_path());
    return {};
}

Expected<pid_t, std::string> launch_detached(const std::filesystem::path& executable) {
    SpawnAttributes attributes;
    if (!attributes.ok() || posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID) != 0) {
        return unexpected(std::string("the new version could not be prepared to start"));
    }
    std::string program = executable.string();
    // posix_spawn wants writable char pointers and a null entry at the end, hence the local string
    // copy of the path.
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns its error number directly, so the message is built from that value, not
    // from errno.
    if (const int error =
            posix_spawn(&pid, program.c_str(), nullptr, attributes.get(), argv, environ);
        error != 0) {
        return unexpected("the new version could not be started: " +
                          std::system_category().message(error));
    }
    return pid;
}

}  // namespace ferncrest::updates
