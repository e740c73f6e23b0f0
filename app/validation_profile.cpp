/*
 * Decides whether the validation profile is on and its folder acceptable, and appends search
 * measurements to a log there. Logging goes through validation_data_folder on each call, which
 * reads the environment and has validate_validation_paths check both paths, so no earlier verdict
 * is reused.
 */
#include "app/validation_profile.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "base/json_write.h"

namespace ferncrest::app {
namespace {

namespace fs = std::filesystem;

// Resolves symbolic links and dot components; a path that doesn't exist is an error, given as the
// system's text.
Expected<fs::path, std::string> canonical(const std::string& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    if (error) {
        return unexpected(error.message());
    }
    return resolved;
}

// Whether `inner` lies strictly below `outer`, compared whole component by component.
bool strictly_inside(const fs::path& inner, const fs::path& outer) {
    // With outer /t/root, inner /t/root/a matches three components and has "a" left over, so it
    // lies inside; /t/rootb fails at the third component, which a plain string prefix test would
    // accept.
    auto in = inner.begin();
    for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
        if (in == inner.end() || *in != *out) {
            return false;
        }
    }
    // Equal paths end together and are refused: the data folder can't be the root itself.
    return in != inner.end();
}

}  // namespace

Expected<std::string, std::string> validate_validation_paths(const std::string& test_root,
                                                             const std::string& data_dir) {
    if (!test_root.starts_with('/') || !data_dir.starts_with('/')) {
        return unexpected(std::string("Validation paths must be absolute"));
    }
    // Both paths are resolved before they are compared, so a link or ".." leading out of the root
    // can't pass as a child of it.
    FC_TRY(fs::path root, canonical(test_root));
    FC_TRY(fs::path data, canonical(data_dir));
    std::error_code error;
    if (!strictly_inside(data, root) || !fs::is_directory(data, error)) {
        return unexpected(std::string(
            "Validation data must be an existing child directory of the confirmed test root"));
    }
    return data.string();
}

Expected<std::optional<std::string>, std::string> validation_data_folder(const Environment& env) {
    std::optional<std::string> data_dir = env(kValidationDataVariable);
    // Only an unset variable turns the profile off; an empty value goes on to the checks and is
    // refused.
    if (!data_dir) {
        return std::optional<std::string>();
    }
    std::optional<std::string> test_root = env(kTestRootVariable);
    if (!test_root) {
        return unexpected(std::string("Validation requires FERNCREST_TEST_ROOT"));
    }
    FC_TRY(std::string folder, validate_validation_paths(*test_root, *data_dir));
    return std::optional<std::string>(std::move(folder));
}

std::string search_log_line(uint32_t request_id, double elapsed_ms, uint64_t progress_ticks,
                            uint64_t interrupts) {
    std::string line;
    base::json::Writer w(line);
    w.begin_object();
    w.key("elapsed_ms");
    w.real(elapsed_ms);  // null when not finite
    w.key("request_id");
    w.count(request_id);
    w.key("vm_interrupts");
    w.count(interrupts);
    w.key("vm_progress_ticks");
    w.count(progress_ticks);
    w.end_object();
    line += '\n';
    return line;
}

void log_search_execution(const Environment& env, uint32_t request_id, double elapsed_ms,
                          uint64_t progress_ticks, uint64_t interrupts) {
    auto folder = validation_data_folder(env);
    // Two cases end here: the outer test catches a refused profile, the inner one a profile that
    // is off.
    if (!folder || !*folder) {
        return;
    }
    const std::string path = (fs::path(**folder) / kSearchLogFileName).string();
    // O_APPEND puts each write at the current end of the file, and O_CREAT makes the file at the
    // first logged search.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    const std::string line = search_log_line(request_id, elapsed_ms, progress_ticks, interrupts);
    // One write of the whole line, so that two searches logging at once never interleave.
    auto written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

}  // namespace ferncrest::app
