/*
 * Serves the web metadata command on top of the web_metadata pipeline: it validates the url
 * argument, awaits the fetch and turns the result into the JSON reply.
 */
#include "app/commands/web_titles.h"

#include "app/command_frame.h"
#include "app/web_metadata/fetch_pipeline.h"
#include "core/records/web_page.h"

namespace ferncrest::app::commands {

// The call is a by-value parameter, so its reply object stays alive in the coroutine frame until
// the fetch resumes it.
boost::asio::awaitable<void> fetch_web_metadata(CommandContext /*context*/, CommandCall call) {
    auto url = web_metadata::read_fetch_arguments(call.args.json());
    if (!url) {
        call.reply.refuse(std::move(url).error());
        co_return;
    }
    auto fetching = web_metadata::fetch_web_metadata(std::move(*url));
    auto metadata = co_await std::move(fetching);
    answer(call.reply, std::move(metadata), [](const core::WebMetadata& found) {
        return JsonText{records::serialize_web_metadata(found)};
    });
}

}  // namespace ferncrest::app::commands
