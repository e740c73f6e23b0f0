/*
 * Answers a page's request for web metadata by reading the url argument, awaiting the fetch
 * pipeline and serializing what it found, with a bad argument refused before the pipeline starts.
 */
#include "app/commands/titles.h"

#include "app/command_frame.h"
#include "core/records/web_page.h"
#include "titles/fetch_pipeline.h"

namespace ferncrest::app::commands {

// Takes the call by value so that the coroutine frame owns the reply across the suspension.
boost::asio::awaitable<void> fetch_web_metadata(CommandContext /*context*/, CommandCall call) {
    auto url = titles::read_fetch_arguments(call.args.json());
    if (!url) {
        call.reply.refuse(std::move(url).error());
        co_return;
    }
    auto fetching = titles::fetch_web_metadata(std::move(*url));
    auto metadata = co_await std::move(fetching);
    answer(call.reply, std::move(metadata), [](const core::WebMetadata& found) {
        return JsonText{records::serialize_web_metadata(found)};
    });
}

}  // namespace ferncrest::app::commands
