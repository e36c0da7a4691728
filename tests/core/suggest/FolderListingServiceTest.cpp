/*
 * Tests FolderListing and FolderListingService. A listing started for the editor's word waits out
 * a debounce on the main executor and reads the folder on the listing queue. It delivers its
 * completions back on main only if it is still the newest listing and the editor has not changed.
 * The fixture pumps both executors by hand and injects a clock that moves forward by perReading on
 * each read, so time limits behave the same on every run. The last test lets the service use its
 * own queue on a real thread.
 */
#include "core/suggest/FolderListingService.h"

#include "base/ManualExecutor.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using quarn::Completion;
using quarn::FolderListing;
using quarn::FolderListingService;
using quarn::FolderSuggest;
using Words = std::vector<std::string>;

// The main thread and the listing queue are both pumped by hand, on manual clocks; the listing
// is timed on a clock of the test's own.
class FolderListingTest : public testing::Test {
protected:
    // Stands in for a session view. The listing reads `editor` through the first callback and
    // appends each delivered result's words to `results`, so each entry in `results` is one
    // delivery.
    struct View {
        explicit View(FolderListingService& service)
            : listing(
                  service, [this] { return editor; },
                  [this](std::vector<Completion> found) {
                      Words words;
                      for (auto& completion : found) {
                          words.push_back(completion.word);
                      }
                      results.push_back(words);
                  }) {}

        // Types `text` and starts the listing the session view would start.
        void type(std::u16string text, const std::string& cwd) {
            // The cursor goes at the end of the text, the only place where context() finds a word.
            editor = {text, text.size()};
            const auto context = FolderSuggest::context(text, text.size());
            ASSERT_TRUE(context);
            // The home folder is "/", so the word is resolved against `cwd`.
            listing.start(*context, editor, cwd, "/");
        }

        // `editor` and `results` are declared before `listing` because listing's callbacks use
        // them through `this`. This makes them constructed before the listing and destroyed after
        // it.
        FolderListing::Editor editor;
        std::vector<Words> results;
        FolderListing listing;
    };

    void SetUp() override {
        std::filesystem::create_directory(folder / "Documents");
        std::filesystem::create_directory(folder / "Downloads");
    }

    // Lets the debounce pass and runs everything queued, in the order the threads would.
    void settle() {
        // Advancing main by the debounce fires the wait and queues the read. Running the queue
        // performs the read, and running main delivers the result.
        main.advanceBy(FolderListingService::kDebounce);
        queue.runUntilIdle();
        main.runUntilIdle();
    }

    std::string cwd() const { return folder.path().string(); }

    testing_support::TempDirectory folder;
    base::ManualExecutor main;
    base::ManualExecutor queue;
    base::Clock::time_point clock{};
    base::Clock::duration perReading{};
    // Each read of the clock adds perReading, so a listing's elapsed time is perReading times the
    // number of reads it makes.
    FolderListingService service{main, queue, [this] { return clock += perReading; }};
};

TEST_F(FolderListingTest, ListsAfterTheDebounceAndDeliversOnce) {
    View view(service);
    view.type(u"cd Do", cwd());
    EXPECT_TRUE(view.listing.pending());
    // One millisecond short of the debounce, nothing has been handed to the listing queue yet.
    main.advanceBy(FolderListingService::kDebounce - 1ms);
    EXPECT_EQ(queue.pendingCount(), 0u) << "nothing listed while the user is typing";
    settle();
    EXPECT_EQ(view.results, (std::vector<Words>{{"Documents/", "Downloads/"}}));
    EXPECT_FALSE(view.listing.pending());
    // A second settle delivers nothing more, so each listing delivers exactly once.
    settle();
    EXPECT_EQ(view.results.size(), 1u);
}

TEST_F(FolderListingTest, BeforeTheShellReportsItsFolderTheHomeFolderIsListed) {
    View view(service);
    view.editor = {u"cd Dow", 6};
    // The shell's folder is empty, so the fourth argument, the home folder, is what gets listed;
    // here that is the temporary folder.
    view.listing.start(*FolderSuggest::context(view.editor.text, 6), view.editor, "", cwd());
    settle();
    EXPECT_EQ(view.results, (std::vector<Words>{{"Downloads/"}}));
}

TEST_F(FolderListingTest, ANewKeystrokeReplacesTheWaitingListing) {
    View view(service);
    view.type(u"cd D", cwd());
    // The second keystroke comes before the debounce has passed, and only the later word "Doc" is
    // delivered.
    main.advanceBy(20ms);
    view.type(u"cd Doc", cwd());
    settle();
    EXPECT_EQ(view.results, (std::vector<Words>{{"Documents/"}}));
}

TEST_F(FolderListingTest, AListingQueuedBehindANewerGenerationReturnsNothing) {
    View first(service);
    View second(service);
    first.type(u"cd Do", cwd());
    main.advanceBy(FolderListingService::kDebounce); // first's listing is queued
    EXPECT_EQ(queue.pendingCount(), 1u);
    second.type(u"cd Doc", cwd()); // a newer listing, in another tab
    // first's read runs after second's listing has begun, so first is stale on arrival.
    queue.runUntilIdle();
    main.runUntilIdle();
    EXPECT_TRUE(first.results.empty());
    EXPECT_TRUE(first.listing.pending()) << "stale: no result, not even an empty one";
    // second still waits out its own debounce before its folder is read.
    settle();
    EXPECT_EQ(second.results, (std::vector<Words>{{"Documents/"}}));
}

TEST_F(FolderListingTest, AResultIsDroppedWhenTheEditorChanged) {
    View view(service);
    view.type(u"cd Do", cwd());
    main.advanceBy(FolderListingService::kDebounce);
    queue.runUntilIdle();
    view.editor = {u"cd Do ", 6}; // typed on while the listing ran
    // The editor no longer matches the one given to start, so main drops the result.
    main.runUntilIdle();
    EXPECT_TRUE(view.results.empty());

    view.type(u"cd Do", cwd());
    main.advanceBy(FolderListingService::kDebounce);
    queue.runUntilIdle();
    view.editor.cursor = 2; // the same text, the caret moved
    main.runUntilIdle();
    EXPECT_TRUE(view.results.empty());
}

TEST_F(FolderListingTest, CancelledOrGoneListingsDeliverNothing) {
    View view(service);
    view.type(u"cd Do", cwd());
    // Cancelled before the debounce, so no read is ever queued.
    view.listing.cancel();
    EXPECT_FALSE(view.listing.pending());
    settle();
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_TRUE(view.results.empty());

    view.type(u"cd Do", cwd());
    main.advanceBy(FolderListingService::kDebounce);
    queue.runUntilIdle();
    view.listing.cancel(); // the result is already on its way
    main.runUntilIdle();
    EXPECT_TRUE(view.results.empty());

    auto gone = std::make_unique<View>(service);
    gone->type(u"cd Do", cwd());
    main.advanceBy(FolderListingService::kDebounce);
    queue.runUntilIdle();
    // The view and its listing are destroyed while their result waits on main. Running main
    // afterwards must not call the freed callbacks.
    gone.reset();
    main.runUntilIdle(); // must not touch the destroyed view
}

TEST_F(FolderListingTest, ASlowListingIsDiscardedAsEmpty) {
    View view(service);
    perReading = 40ms; // four readings of the clock outlast the limit
    view.type(u"cd Do", cwd());
    settle();
    // An over-time listing delivers one empty list, unlike a stale one, which delivers nothing at
    // all.
    EXPECT_EQ(view.results, (std::vector<Words>{{}}));

    // At 1ms per read, the same listing finishes within the limit.
    perReading = 1ms;
    view.type(u"cd Do", cwd());
    settle();
    EXPECT_EQ(view.results.back(), (Words{"Documents/", "Downloads/"}));
}

TEST(FolderListingService, ItsOwnQueueListsOnAnotherThread) {
    testing_support::TempDirectory folder;
    std::filesystem::create_directory(folder / "Documents");
    base::ManualExecutor main;
    std::vector<Words> results;
    {
        // Given only the main executor, the service lists on a thread of its own. The inner scope
        // destroys it before the results are checked.
        FolderListingService service(main);
        FolderListing listing(
            service,
            [] {
                return FolderListing::Editor{u"cd Do", 5};
            },
            [&](std::vector<Completion> found) {
                results.push_back({});
                for (auto& completion : found) {
                    results.back().push_back(completion.word);
                }
            });
        listing.start(*FolderSuggest::context(u"cd Do", 5), {u"cd Do", 5}, folder.path().string(),
                      "/");
        main.advanceBy(FolderListingService::kDebounce);
        // Waits up to 10s at a time for the listing thread to post to main, then runs what was
        // posted. The loop stops once a result is in or waitForWork returns false.
        while (results.empty() && main.waitForWork(10s)) {
            main.runUntilIdle();
        }
    }
    EXPECT_EQ(results, (std::vector<Words>{{"Documents/"}}));
}

} // namespace
