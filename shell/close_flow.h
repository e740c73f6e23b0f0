// What an ordinary close request of a window does.
#pragma once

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

}  // namespace ferncrest::shell
