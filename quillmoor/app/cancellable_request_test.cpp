/*
 * Follows cancellable requests through refusal, a normal run, a stale id, a cancel and an
 * acceptance, using three slots of one application state. The helper's worker sends its findings
 * back as text in a message, so the test can read what happened on the operation thread. Messages
 * are taken straight from the loop and the accept and cancel functions are called by hand.
 */
#include "quillmoor/app/cancellable_request.h"

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "quillmoor/app/app_loop_fixture.h"

namespace quillmoor {
namespace {

const moor::TextPair kLabel{"Читаем", "Reading"};

// The worker reports, as a website result, whether it ran with its
// request's token current and which request it answers.
Task start(AppState& state, std::optional<CancellableRequest>& slot) {
  return run_cancellable_operation(
      state, slot, kLabel,
      [](const std::string& id) -> Message {
        const bool scoped = moor::current_cancel_token() != nullptr;
        // The text field only carries the report: the request id followed by whether a token was
        // current.
        return msg::WebsiteOpened{id + (scoped ? " scoped" : " unscoped")};
      },
      [](std::string text, const std::string& id) -> Message { return msg::WebsiteOpened{id + " " + text}; });
}

TEST(CancellableRequestTest, OnlyTheLiveRequestsResultIsAcceptedAndCancelFreesTheWindow) {
  moor::testing::TempDir dir;
  testing::AppLoop loop(dir / "data");
  AppState& state = loop.state();
  EXPECT_TRUE(start(state, state.preview_request).empty()) << "refused before the catalog opens";
  EXPECT_FALSE(state.preview_request);
  loop.run_until_idle();

  loop.pending = start(state, state.preview_request);
  ASSERT_TRUE(state.preview_request);
  const std::string id = state.preview_request->request_id;
  EXPECT_EQ(state.operation_label, "Читаем");
  // This slot is empty, so the refusal comes from the label the first request holds, not from the
  // slot.
  EXPECT_TRUE(start(state, state.fingerprint_request).empty()) << "one labelled operation at a time";
  loop.start_pending();
  EXPECT_EQ(message_if<msg::WebsiteOpened>(loop.next_message())->error, id + " scoped");

  EXPECT_FALSE(accept_cancellable_result(state, state.preview_request, "another id"));
  EXPECT_TRUE(state.operation_label) << "a stale result changes nothing";
  // Copied first, because the cancel empties the slot and the token could not be checked through
  // it afterwards.
  const moor::CancelTokenPtr token = state.preview_request->token;
  (void)cancel_request(state, state.preview_request);
  EXPECT_TRUE(token->is_cancelled());
  EXPECT_FALSE(state.operation_label);
  // The id is the one that was live a moment ago; the empty slot alone makes it stale.
  EXPECT_FALSE(accept_cancellable_result(state, state.preview_request, id)) << "a late result after a cancel";

  // That this start succeeds shows that the cancel freed the window for another operation.
  loop.pending = start(state, state.browse_request);
  EXPECT_TRUE(accept_cancellable_result(state, state.browse_request, state.browse_request->request_id));
  EXPECT_FALSE(state.browse_request);
  EXPECT_FALSE(state.operation_label);
  // The task was accepted before it ran, so it is started now and its message taken before the
  // loop ends.
  loop.start_pending();
  (void)loop.next_message();
}

}  // namespace
}  // namespace quillmoor
