// What an ordinary close request of a window does, and what becomes of a request whose page went
// away before it answered.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ferncrest::shell {

enum class CloseAction {
    ask_page,   // the page hears "window:close-requested" and decides
    close_now,  // nobody can answer: the window goes
};

// The page is asked only when it listens for the close request and its web process is alive
// and answering.
constexpr CloseAction decide_close(bool page_listens, bool page_responsive) {
    return page_listens && page_responsive ? CloseAction::ask_page : CloseAction::close_now;
}

// How long a close request may wait for a page to answer it after the page it was sent to went
// away.
inline constexpr std::chrono::milliseconds kCloseWaitBound{5000};

// The close requests the windows' pages were asked, until their windows go. The page asked may go
// away before it answers: its document is replaced, or its web process ends (a termination signal
// sent to the whole process group ends the web process together with the application). The
// request then waits for the page loaded in its place and is handed to it once it listens for it;
// a request that waits longer than kCloseWaitBound closes its window without an answer. Main
// thread only.
class CloseRequests {
  public:
    // The page of `window` was asked to let the window close.
    void asked(std::string_view window);
    // The page of `window` went away. When a request to it is open and not waiting yet, it
    // starts waiting: the number of that wait, for wait_over.
    std::optional<uint64_t> page_gone(std::string_view window);
    // The page of `window` now listens for the close request. True when it is to be asked now:
    // a request was waiting for it.
    bool page_listens(std::string_view window);
    // kCloseWaitBound passed since `wait` began. True when that wait is still going on: the
    // window is to close now.
    bool wait_over(std::string_view window, uint64_t wait);
    // The window went; its request is over.
    void window_gone(std::string_view window);

  private:
    // An open request, with the number of its wait while it waits for a page.
    std::map<std::string, std::optional<uint64_t>, std::less<>> open_;
    uint64_t next_wait_ = 1;
};

}  // namespace ferncrest::shell
