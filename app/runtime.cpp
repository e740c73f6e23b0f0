/*
 * Two bounded waiting lists without duplicates: when full, ChangedPaths drops its oldest path,
 * while RootJobs refuses the new id.
 */
#include "app/runtime.h"

#include <algorithm>

namespace ferncrest::app {

bool ChangedPaths::add(const std::string& path) {
    if (held_.contains(path)) {
        return false;
    }
    // The 257th distinct path pushes out the first. It must leave both containers, or it would
    // still count as held and could not be added again.
    if (order_.size() >= kLimit) {
        held_.erase(order_.front());
        order_.pop_front();
    }
    held_.insert(path);
    order_.push_back(path);
    return true;
}

std::vector<std::string> ChangedPaths::take_all() {
    std::vector<std::string> paths(std::make_move_iterator(order_.begin()),
                                   std::make_move_iterator(order_.end()));
    order_.clear();
    held_.clear();
    return paths;
}

RootJobs::Step RootJobs::enqueue(const std::string& id) {
    if (std::find(queue.begin(), queue.end(), id) != queue.end()) {
        return Step::nothing_to_do;
    }
    if (queue.size() >= kLimit) {
        return Step::queue_full;
    }
    queue.push_back(id);
    if (worker_running) {
        return Step::nothing_to_do;
    }
    // Set before the worker starts, so further calls do not ask for a second one.
    worker_running = true;
    return Step::start_worker;
}

}  // namespace ferncrest::app
