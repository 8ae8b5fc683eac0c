/*
 * Runs one crawl from start URL to finished report. crawl_site fills a CrawlState, either fresh or
 * from a checkpoint, and crawl_loop works on it: a batch is read from the front of the queue,
 * run_batch fetches it concurrently, and handle_fetch_result takes the results one by one in queue
 * order, saving resources and queuing what they link to. Fetches overlap only inside run_batch, so
 * the report, queue and index are changed by one step at a time. The setup order in crawl_site
 * matters, because scope, offline paths, index and budget must match the saved resources before
 * the loop starts.
 */
#include "moor-core/web/crawl/crawl_engine.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <boost/asio/co_spawn.hpp>

#include "moor-core/base/clock.h"
#include "moor-core/cancel/block_on.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/texts/web_texts.h"
#include "moor-core/web/browser/chromium_launch.h"
#include "moor-core/web/crawl/crawl_state.h"
#include "moor-core/web/download/fetch_resource.h"
#include "moor-core/web/offline/offline_copy.h"
#include "moor-core/web/persistence/body_store.h"
#include "moor-core/web/persistence/checkpoint_file.h"
#include "moor-core/web/scope/crawl_admission.h"
#include "moor-core/web/scope/http_settings_check.h"
#include "moor-core/web/start_url.h"

namespace moor::web {

namespace asio = boost::asio;
using crawl::CrawlJob;
using crawl::ResourceRole;

Result<std::optional<std::filesystem::path>> completed_body_path(const CrawlWorkspace& workspace,
                                                                 const crawl::Resource& resource) {
  const Url url = TRY(parse_start_url(resource.url));
  const Url final_url = TRY(parse_start_url(resource.final_url));
  return locate_completed_body(workspace, url, final_url, resource.request_headers, resource.bytes, resource.sha256);
}

// False and failure differ for the caller: a missing body or rendered page gives false, and
// crawl_site then starts over, while a URL or store error ends the crawl. An empty report counts
// as intact.
Result<bool> checkpoint_bodies_intact(const CrawlWorkspace& workspace, const crawl::Report& report) {
  for (const crawl::Resource& resource : report.resources) {
    const Url url = TRY(parse_start_url(resource.url));
    const std::optional<std::filesystem::path> body = TRY(completed_body_path(workspace, resource));
    if (!body) return false;
    if (resource.rendered) {
      const std::optional<crawl::RenderedPage> page =
          TRY(load_rendered_page(workspace, url, resource.request_headers));
      if (!page) return false;
    }
  }
  return true;
}

namespace {

// Unsigned subtraction that stops at zero: with a budget of 5 and 7 already stored the result is
// 0, where plain subtraction would wrap to a huge allowance.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Runs the fetches of one batch concurrently on the client's runtime and
// blocks until every one has ended; the results keep queue order.
std::vector<Result<FetchedResource>> run_batch(CrawlState& state, std::vector<FetchRequest> requests) {
  // Sized once and never resized, because each running coroutine holds a reference to its own
  // element. Fetches may end in any order; the index keeps each result at its request's place.
  std::vector<std::optional<Result<FetchedResource>>> slots(requests.size());
  std::size_t done = 0;
  asio::io_context& io = state.client->runtime();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // The lambda captures nothing on purpose: a coroutine reaches captures through the lambda
    // object, which is gone after this loop pass, while parameters live in the coroutine's frame.
    auto op = [](CrawlState& s, FetchRequest request,
                 std::optional<Result<FetchedResource>>& slot) -> asio::awaitable<void> {
      slot.emplace(co_await fetch_with_retry(*s.client, s.scope, &s.workspace, std::move(request)));
    };
    asio::co_spawn(io, op(state, std::move(requests[i]), slots[i]), [&slots, &done, i](std::exception_ptr e) {
      if (e && !slots[i]) slots[i].emplace(error_from_exception(e));
      ++done;
    });
  }
  // An io_context that ran out of work stays stopped until restarted. Without this call run_one
  // would return 0 at once and the whole batch would be reported as never completed.
  io.restart();
  while (done < slots.size() && io.run_one() > 0) {
  }
  std::vector<Result<FetchedResource>> results;
  results.reserve(slots.size());
  for (auto& slot : slots) {
    results.push_back(
        slot ? std::move(*slot)
             : Result<FetchedResource>(Error(ErrorKind::Other, "asynchronous operation never completed")));
  }
  return results;
}

// The index, page count and byte counters are not part of a checkpoint; crawl_site rebuilds them
// from the report and the store on resume.
crawl::Checkpoint checkpoint_of(const CrawlState& state, bool finished) {
  return crawl::Checkpoint{state.report, state.queue, state.seen, state.attempted, finished};
}

void report_progress(const CrawlInputs& inputs, std::uint64_t value, std::uint64_t total) {
  if (inputs.progress) {
    report_job_progress(*inputs.progress, value, total, texts::kDownloadingOverHttpHttps.text(), "URL");
  }
}

// An entry can be answered while it waits, when another request was redirected to its URL. Such
// entries leave without a fetch and without counting as attempted.
void drop_answered_entries(CrawlState& state) {
  std::erase_if(state.queue, [&](const CrawlJob& job) {
    return state.index.contains(crawl::SavedRequestKey{job.url, job.headers});
  });
}

// The stop rules, in their order; the reason of the first that holds.
std::optional<TextPair> stop_reason(const CrawlState& state) {
  if (state.client->overloaded) return texts::kStoppedCrawlingBecauseServerIsOverloaded;
  if (state.attempted >= kMaxProcessedUrls) return texts::kStoppedCrawlingAtUrlOrTimeLimit;
  if (monotonic_now() - state.client->started >= kCrawlTimeLimit) return texts::kStoppedCrawlingAtUrlOrTimeLimit;
  if (state.used_bytes >= state.budget) return texts::kCrawlReachedTotalDownloadLimit;
  return std::nullopt;
}

// An empty queue, a stop rule and EndLoop all return ok, so crawl_site still writes the finished
// checkpoint; only real failures return an error.
Result<void> crawl_loop(CrawlState& state, const CrawlInputs& inputs) {
  bool written = false;
  std::uint64_t attempted_at_write = 0;
  for (;;) {
    TRY(check_cancelled());
    drop_answered_entries(state);
    if (state.queue.empty()) return ok();
    if (const std::optional<TextPair> reason = stop_reason(state)) {
      add_report_issue(state.report, state.queue.front().url.href(), reason->str());
      return ok();
    }
    // Saved before the batch is taken off the queue, so an interrupted batch is queued again on
    // resume. With batches of 4 after the start page, a fresh crawl writes at 0, 1 and 9
    // attempted: at 5 only 4 have passed since the last write.
    if (!written || state.attempted == 1 || state.attempted - attempted_at_write >= kCheckpointSpacing) {
      TRY(save_checkpoint(state.workspace, checkpoint_of(state, false)));
      written = true;
      attempted_at_write = state.attempted;
    }
    // Cannot wrap, since stop_reason has already ended the loop at the limit. At 1997 attempted
    // with 8 parallel downloads, n is 3.
    std::uint64_t n = std::min<std::uint64_t>(state.options.parallel_downloads, kMaxProcessedUrls - state.attempted);
    if (state.page_slot()) n = std::min<std::uint64_t>(n, state.options.max_pages - state.pages);
    // The start page goes alone because its result settles the scope's site, which later
    // admissions depend on.
    if (state.queue.front().role == ResourceRole::Start) n = 1;
    // At least one entry is taken even when parallel_downloads is 0; an empty batch would pop
    // nothing and make no progress.
    n = std::max<std::uint64_t>(1, std::min<std::uint64_t>(n, state.queue.size()));
    report_progress(inputs, state.attempted, state.attempted + state.queue.size());

    std::vector<FetchRequest> requests;
    for (std::size_t i = 0; i < n; ++i) requests.push_back(crawl_fetch_request(state, state.queue[i]));
    std::vector<Result<FetchedResource>> results = run_batch(state, std::move(requests));
    for (Result<FetchedResource>& result : results) {
      TRY(check_cancelled());
      // Copied before the pop destroys it. Results match the front entries because this loop alone
      // pops during a batch and new entries join at the back.
      const CrawlJob entry = state.queue.front();
      state.queue.pop_front();
      const ResultOutcome outcome = TRY(handle_fetch_result(state, entry, std::move(result)));
      ++state.attempted;
      // Later results of this batch are dropped, and their entries stay in the queue.
      if (outcome == ResultOutcome::EndLoop) return ok();
    }
  }
}

}  // namespace

// Requests of a batch share one remaining-bytes counter through the pointer, so `state` must
// outlive them. The page slot is read when the request is built, not when it runs.
FetchRequest crawl_fetch_request(CrawlState& state, const CrawlJob& entry) {
  return FetchRequest{entry.url, entry.headers, entry.role, state.budget, &state.remaining, state.page_slot()};
}

Result<crawl::Report> crawl_site(std::string_view start_url, const HttpOptions& options,
                                 const CrawlWorkspace& workspace, const CrawlInputs& inputs) {
  TRY(check_http_limits(options));
  const Url start = TRY(parse_start_url(start_url));
  auto shared_options = std::make_shared<const HttpOptions>(options);
  CrawlState state{options,
                   workspace,
                   {},
                   {},
                   {},
                   {},
                   0,
                   0,
                   0,
                   0,
                   {},
                   {},
                   false,
                   TRY(build_crawl_scope(start, shared_options)),
                   nullptr,
                   nullptr,
                   inputs.capture_timings,
                   inputs.work_dir};
  state.report.start_url = start.href();
  state.report.created_at = TRY(wall_unix_seconds());
  state.report.limits = options;
  state.report.previous_archive = inputs.previous_archive;
  state.report.auth_version = inputs.credentials->version;

  std::optional<crawl::Checkpoint> checkpoint = TRY(load_checkpoint(workspace));
  if (checkpoint) {
    if (TRY(checkpoint_bodies_intact(workspace, checkpoint->report))) {
      if (checkpoint->finished) return std::move(checkpoint->report);
      state.report = std::move(checkpoint->report);
      state.queue = std::move(checkpoint->queue);
      state.seen = std::move(checkpoint->seen);
      state.attempted = checkpoint->attempted;
    } else {
      // Clearing the checkpoint leads into the fresh start below. Stored bodies are not removed
      // here, and their bytes still count against the budget.
      TRY(remove_rendered_pages(workspace));
      checkpoint.reset();
    }
  }
  if (!checkpoint) {
    state.queue.push_back(CrawlJob{start, 0, ResourceRole::Start, {}});
    state.seen.insert(crawl::SavedRequestKey{start, {}});
  }
  // On resume this repeats what save_resource did when the start page was saved; a fresh report
  // has no canonical URL yet.
  if (!state.report.canonical_url.empty()) {
    settle_scope_site(state.scope, TRY(parse_start_url(state.report.canonical_url)));
  }
  // Must come before the saved resources are replayed, since the reservation affects which paths
  // they get.
  if (offline_index_page_wanted(state.report)) {
    reserve_offline_index_path(state.offline);
    state.index_reserved = true;
  }

  state.client = TRY(build_crawl_client(options, inputs.preview, inputs.credentials, inputs.client_settings));
  // A browser that cannot start fails the crawl now, before anything is
  // downloaded, rather than after the first page.
  if (options.browser_render) state.browser = TRY(start_chromium(state.client->runtime(), state.work_dir));
  state.budget = static_cast<std::uint64_t>(options.max_megabytes) * kBudgetUnit;
  state.remaining.remaining = saturating_sub(state.budget, TRY(stored_body_bytes(workspace)));
  for (std::size_t i = 0; i < state.report.resources.size(); ++i) {
    TRY(index_saved_resource(state, state.report.resources[i], i));
  }

  TRY(crawl_loop(state, inputs));

  if (state.report.resources.empty()) return Error(texts::kCouldNotSaveAnyHttpResources);
  TRY(save_checkpoint(workspace, checkpoint_of(state, true)));
  report_progress(inputs, state.attempted, state.attempted);
  return std::move(state.report);
}

}  // namespace moor::web
