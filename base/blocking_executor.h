// Where work that blocks runs (database calls, native dialogs, file work), away from the threads
// of the async runtime, and how a coroutine awaits such work. The application's growable pool
// is one; code that only awaits blocking work takes this interface.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace ferncrest::base {

// One job handed to an executor. run() is called at most once; a job destroyed without running
// was dropped by the executor.
class BlockingJob {
  public:
    virtual ~BlockingJob() = default;
    virtual void run() = 0;
};

class BlockingExecutor {
  public:
    virtual ~BlockingExecutor() = default;

    // Hands a job over; nobody needs to wait for it. The executor runs it or drops it.
    virtual void submit(std::unique_ptr<BlockingJob> job) = 0;

    // Runs `work` as one job and completes, on the awaiting task's executor, with its value, or
    // with nothing when it did not complete (it threw, or the executor dropped it). Pass a named
    // variable, not a temporary, when awaiting it: GCC 12 mishandles temporaries that own memory
    // (a lambda capturing a std::string) inside a co_await expression.
    template <class Work, class Token = const boost::asio::use_awaitable_t<>&>
    auto run(Work work, Token&& token = boost::asio::use_awaitable) {
        using Value = std::invoke_result_t<Work&>;
        return boost::asio::async_initiate<Token, void(std::optional<Value>)>(
            [this](auto handler, Work job_work) {
                using Handler = decltype(handler);
                this->submit(std::make_unique<AwaitedJob<Work, Handler>>(std::move(job_work),
                                                                         std::move(handler)));
            },
            token, std::move(work));
    }

  private:
    template <class Work, class Handler>
    class AwaitedJob : public BlockingJob {
      public:
        using Value = std::invoke_result_t<Work&>;
        AwaitedJob(Work work, Handler handler)
            : work_(std::move(work)), handler_(std::move(handler)) {}
        // Posting the completion allocates; running out of memory there ends the process.
        ~AwaitedJob() override { complete(std::nullopt); }  // NOLINT(bugprone-exception-escape)
        void run() override {
            std::optional<Value> value;
            try {
                value.emplace(work_());
            } catch (...) {
                value.reset();  // did not complete
            }
            complete(std::move(value));
        }

      private:
        void complete(std::optional<Value> value) {
            if (!handler_) {
                return;
            }
            auto executor = boost::asio::get_associated_executor(*handler_);
            boost::asio::post(executor,
                              [handler = std::move(*handler_), value = std::move(value)]() mutable {
                                  std::move(handler)(std::move(value));
                              });
            handler_.reset();
        }
        Work work_;
        std::optional<Handler> handler_;
    };
};

}  // namespace ferncrest::base
