// Shared state registered once by type and looked up by type from any thread.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <typeindex>

namespace ferncrest::app {

class ManagedState {
  public:
    // Registers `value` under its type; false (and nothing changes) when that type already has a
    // value: registered state is never replaced.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::unique_lock lock(mutex_);
        return values_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)))
            .second;
    }

    // The value registered under T, or null when there is none.
    template <class T>
    std::shared_ptr<T> get() const {
        std::shared_lock lock(mutex_);
        auto found = values_.find(std::type_index(typeid(T)));
        if (found == values_.end()) {
            return nullptr;
        }
        return std::static_pointer_cast<T>(found->second);
    }

  private:
    mutable std::shared_mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace ferncrest::app
