// Generated folder trees shared by the benchmarks that walk or scan the file system: Chinese and
// English names over three folder levels, 100 files in each leaf folder, each file with a size of
// its own (sparse, so no data is written).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

namespace ferncrest::bench {

namespace tree_detail {

inline constexpr size_t kFilesPerFolder = 100;
inline constexpr size_t kFoldersPerLevel = 20;

// The folder of file number `index`: three levels, kFilesPerFolder files in each leaf.
inline std::string folder_of(size_t index) {
    const size_t leaf = index / kFilesPerFolder;
    const size_t top = leaf / (kFoldersPerLevel * kFoldersPerLevel);
    const size_t middle = (leaf / kFoldersPerLevel) % kFoldersPerLevel;
    const size_t bottom = leaf % kFoldersPerLevel;
    return (top % 2 == 0 ? "项目 " : "project-") + std::to_string(top) + "/" +
           (middle % 2 == 0 ? "资料_" : "docs ") + std::to_string(middle) + "/" +
           (bottom % 3 == 0 ? "第" + std::to_string(bottom) + "批"
                            : "batch-" + std::to_string(bottom));
}

inline std::string file_name(size_t index) {
    switch (index % 4) {
        case 0:
            return "报告_" + std::to_string(index) + "_季度总结.docx";
        case 1:
            return "report-" + std::to_string(index) + "-final.txt";
        case 2:
            return "会议记录 " + std::to_string(index) + ".md";
        default:
            return "IMG_" + std::to_string(index) + ".jpg";
    }
}

}  // namespace tree_detail

// Makes `files` files under `root`; false (with the reason on standard error) when one cannot be
// made.
inline bool generate_tree(const std::filesystem::path& root, size_t files) {
    std::string current;
    for (size_t i = 0; i < files; ++i) {
        const std::string folder = tree_detail::folder_of(i);
        if (folder != current) {
            std::filesystem::create_directories(root / folder);
            current = folder;
        }
        const std::string path = (root / folder / tree_detail::file_name(i)).string();
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(i % 65'536)) != 0) {
            std::perror(path.c_str());
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        ::close(fd);
    }
    return true;
}

}  // namespace ferncrest::bench
