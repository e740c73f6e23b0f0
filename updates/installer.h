// Installing a verified package. The package is the application's executable: it replaces the
// running executable file, the new executable is started on its own and this process ends.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace ferncrest::updates {

// What installs a package. Called on a thread of the blocking pool with bytes that passed the
// signature check.
class Installer {
  public:
    virtual ~Installer() = default;
    // Installs `package` and, once the new version has started, ends the process with exit code
    // 0; returns only when it failed (a test installer returns success instead of ending).
    virtual Expected<void, std::string> install(std::string_view package) = 0;
};

// Replaces an executable file and restarts the application from it.
class ExecutableInstaller final : public Installer {
  public:
    explicit ExecutableInstaller(std::filesystem::path executable)
        : executable_(std::move(executable)) {}
    // The installer of the running executable (/proc/self/exe).
    static Expected<ExecutableInstaller, std::string> for_running_executable();

    Expected<void, std::string> install(std::string_view package) override;

  private:
    std::filesystem::path executable_;
};

// Writes `bytes` to a new file beside `executable` (created exclusively, mode 0755), flushes it,
// renames it over `executable` and flushes the folder (best effort: the rename stands). On
// failure the new file is removed and the executable is left as it was.
Expected<void, std::string> replace_executable(const std::filesystem::path& executable,
                                               std::string_view bytes);

// Starts `executable` without arguments in a session of its own and does not wait for it; its
// process id.
Expected<pid_t, std::string> launch_detached(const std::filesystem::path& executable);

}  // namespace ferncrest::updates
