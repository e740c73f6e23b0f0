// The application handle: how every part of the application reaches the application (its
// context, its state, the task runtime, the blocking pool and the shell it runs in). Cheap to
// copy; every copy reaches the same application.
#pragma once

#include <memory>
#include <utility>

namespace ferncrest::app {

class Application;

class AppHandle {
  public:
    explicit AppHandle(std::shared_ptr<Application> application)
        : application_(std::move(application)) {}
    Application* operator->() const { return application_.get(); }
    Application& operator*() const { return *application_; }

  private:
    std::shared_ptr<Application> application_;
};

}  // namespace ferncrest::app
