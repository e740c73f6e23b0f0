// A DirectoryWalker that plays back the items a test scripts for a start path, for walks a real
// tree cannot be made to give (an entry that fails at a chosen place, a name the file system
// would refuse). Asking to skip a directory drops the deeper items that follow it. An unscripted
// start gives one error item (ENOENT).
#pragma once

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "platform/directory_walker.h"

namespace ferncrest::testing {

class ScriptedWalker final : public platform::DirectoryWalker {
  public:
    static platform::WalkItem item(std::string path, size_t depth, platform::EntryKind kind,
                                   int error = 0) {
        platform::WalkItem made;
        made.path_is_utf8 = base::is_valid_utf8(path);
        made.path = std::move(path);
        made.depth = depth;
        made.kind = kind;
        made.error = error;
        return made;
    }

    void script(const std::string& start, std::vector<platform::WalkItem> items) {
        scripts_[start] = std::move(items);
    }

    std::unique_ptr<platform::DirectoryWalk> walk(const std::string& start,
                                                  const platform::WalkOptions&) const override {
        const auto it = scripts_.find(start);
        if (it == scripts_.end()) {
            return std::make_unique<Playback>(std::vector<platform::WalkItem>{
                item(start, 0, platform::EntryKind::directory, ENOENT)});
        }
        return std::make_unique<Playback>(it->second);
    }

  private:
    class Playback final : public platform::DirectoryWalk {
      public:
        explicit Playback(std::vector<platform::WalkItem> items) : items_(std::move(items)) {}

        const platform::WalkItem* next() override {
            if (skip_) {
                skip_ = false;
                const size_t depth = items_[next_ - 1].depth;
                while (next_ < items_.size() && items_[next_].depth > depth) {
                    ++next_;
                }
            }
            return next_ < items_.size() ? &items_[next_++] : nullptr;
        }
        void skip_subtree() override {
            skip_ = next_ > 0 && items_[next_ - 1].kind == platform::EntryKind::directory &&
                    !items_[next_ - 1].is_error();
        }

      private:
        std::vector<platform::WalkItem> items_;
        size_t next_ = 0;
        bool skip_ = false;
    };

    std::map<std::string, std::vector<platform::WalkItem>> scripts_;
};

}  // namespace ferncrest::testing
