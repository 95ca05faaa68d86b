// The GTK shell itself: windows, close requests, posting and exit. Needs a display; the
// end-to-end runner runs these under Xvfb, a plain ctest run without one skips them.
#include "app/shell/gtk_shell.h"

#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/shell/app_config.h"
#include "app/shell/gtk_desktop_shell.h"

namespace tamsel::shell {
namespace {

// Runs a real DesktopShell on GTK and checks its window list, close and destroy events, posted
// work, message boxes and the menu filter for pages. SetUp makes a new shell for each test. A test
// that needs the event loop hands its checks to run_then, which posts them, blocks in run() and
// returns the exit code. Those checks occupy the main thread while they run, so anything that
// arrives by an event is awaited with wait_until, which turns the GLib loop by hand.
class DesktopShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and googletest then leaves out the test body, so no test
        // meets the null shell.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs a display (the end-to-end runner provides one under Xvfb)";
        auto created = DesktopShell::create({.assets = embedded_assets(),
                                             .icon_png = window_icon_png(),
                                             .website_data_folder = std::nullopt,
                                             .website_cache_folder = std::nullopt,
                                             .allow_automation = false});
        ASSERT_TRUE(created) << created.error().render();
        shell = std::move(*created);
    }

    // Runs the event loop until the posted checks have run and asked it to stop.
    int run_then(std::function<void()> checks, int code = 0) {
        // The work is queued before run() starts and runs once the loop turns. An ASSERT that
        // fails inside checks returns only from that lambda, so request_exit still follows and the
        // loop ends.
        shell->post([this, checks = std::move(checks), code] {
            checks();
            shell->request_exit(code);
        });
        return shell->run();
    }

    // Resizes reach the window asynchronously, through the X server.
    static bool wait_until(std::function<bool()> done) {
        // At most 200 rounds with a pause of 10 ms each, so a condition that never comes true
        // costs a little over two seconds and gives false instead of hanging the test.
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (done())
                return true;
            // FALSE means do not block: this handles what is pending and stops when the queue is
            // empty. Without it the awaited event could not arrive, as the caller is itself
            // running inside the loop.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static WindowOptions pane(std::string label) {
        WindowOptions options;
        options.label = std::move(label);
        options.address = "index.html?pane=notes";
        options.title = "Orvelle Tamsel — Notes";
        options.inner_size = {700, 650};
        options.min_inner_size = LogicalSize{320, 240};
        return options;
    }

    std::unique_ptr<DesktopShell> shell;
};

TEST_F(DesktopShellTest, KeepsWindowsByLabelInCreationOrder) {
    ASSERT_TRUE(shell->create_window(main_window_options()));
    ASSERT_TRUE(shell->create_window(pane("pane-notes")));
    auto again = shell->create_window(pane("pane-notes"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().render(), "A window labelled pane-notes exists already.");
    EXPECT_EQ(shell->window_labels(), (std::vector<std::string>{"main", "pane-notes"}));

    auto missing = shell->show("pane-gone");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().render(), "There is no window labelled pane-gone.");

    run_then([&] {
        EXPECT_TRUE(shell->set_inner_size("pane-notes", {640, 400}));
        // Sizes are set in logical units and read back in physical pixels: at a scale of 2, 640 by
        // 400 reads as 1280 by 800.
        double const scale = shell->scale_factor("pane-notes").value();
        EXPECT_TRUE(
            wait_until([&] { return shell->inner_size("pane-notes")->width == 640 * scale; }));
        auto size = shell->inner_size("pane-notes");
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, static_cast<std::uint32_t>(640 * scale));
        EXPECT_EQ(size->height, static_cast<std::uint32_t>(400 * scale));
        EXPECT_FALSE(shell->is_maximized("main").value());
        EXPECT_FALSE(shell->is_minimized("main").value());

        auto monitors = shell->monitors();
        ASSERT_TRUE(monitors);
        ASSERT_FALSE(monitors->empty());
        EXPECT_GT(monitors->front().size.width, 0u);
        auto current = shell->current_monitor("pane-notes");
        ASSERT_TRUE(current);
        EXPECT_TRUE(current->has_value());
    });
}

TEST_F(DesktopShellTest, LetsTheHandlerHoldBackACloseAndDestroyLater) {
    std::vector<std::string> seen;
    bool hold = true;
    shell->set_window_event_handler([&](std::string const& label, WindowEvent& event) {
        if (event.kind == WindowEventKind::CloseRequested) {
            seen.push_back("close " + label);
            // This destroy runs while close is still at work on the same window, so close has to
            // cope with the window being gone when the handler returns.
            if (label == "pane-words")
                (void)shell->destroy(label);  // a handler may end the window itself
            else if (hold)
                event.prevent_close();
        } else if (event.kind == WindowEventKind::Destroyed) {
            seen.push_back("destroyed " + label);
        }
    });
    ASSERT_TRUE(shell->create_window(main_window_options()));
    ASSERT_TRUE(shell->create_window(pane("pane-notes")));
    ASSERT_TRUE(shell->create_window(pane("pane-bible")));
    ASSERT_TRUE(shell->create_window(pane("pane-words")));

    run_then([&] {
        ASSERT_TRUE(shell->close("pane-notes"));
        EXPECT_TRUE(shell->has_window("pane-notes"));  // held back
        ASSERT_TRUE(shell->destroy("pane-notes"));     // no new close request
        EXPECT_FALSE(shell->has_window("pane-notes"));
        hold = false;
        ASSERT_TRUE(shell->close("pane-bible"));
        EXPECT_FALSE(shell->has_window("pane-bible"));
        ASSERT_TRUE(shell->close("pane-words"));
        EXPECT_FALSE(shell->has_window("pane-words"));
    });
    // Each pane is destroyed once, even pane-words, which is ended from inside its own close
    // request. pane-notes has one close entry because destroy asks the handler nothing.
    EXPECT_EQ(seen, (std::vector<std::string>{"close pane-notes", "destroyed pane-notes",
                                              "close pane-bible", "destroyed pane-bible",
                                              "close pane-words", "destroyed pane-words"}));
}

TEST_F(DesktopShellTest, RunsPostedWorkInOrderAndExitsWithTheCode) {
    std::vector<int> order;
    std::optional<int> exit_seen;
    shell->set_exit_handler([&](int code) { exit_seen = code; });
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker)
        workers.emplace_back([&, worker] {
            // Worker and step share one number, so worker 2 at step 37 posts 2037, which the check
            // below splits with / 1000 and % 1000.
            for (int step = 0; step < 100; ++step)
                shell->post([&order, worker, step] { order.push_back(worker * 1000 + step); });
        });
    // Joining first puts all 400 posts in the queue ahead of the exit request from run_then. If
    // run() started earlier, the loop could stop with posts left.
    for (auto& worker : workers)
        worker.join();
    int const code = run_then([] {}, 7);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(exit_seen, 7);
    ASSERT_EQ(order.size(), 400u);
    // Each worker's posts run in the order it made them.
    std::vector<int> last(4, -1);
    // Workers may interleave, but the step of each must rise. For 1000, 3000, 1001, last[1] goes
    // from -1 to 0 to 1; starting at -1 lets step 0 pass.
    for (int item : order) {
        EXPECT_GT(item % 1000, last[item / 1000]);
        last[item / 1000] = item % 1000;
    }
}

TEST_F(DesktopShellTest, AnswersAWaitingWorkerFromTheMainThread) {
    ASSERT_TRUE(shell->create_window(main_window_options()));
    std::optional<std::vector<std::string>> labels;
    std::thread worker([&] {
        labels = on_main(*shell, [&] { return shell->window_labels(); }).get();
        shell->request_exit(0);
    });
    shell->run();
    // The join has to come after run(): before it, the worker would wait for a loop that nobody is
    // running. It also makes labels readable here without a lock.
    worker.join();
    EXPECT_EQ(labels, (std::vector<std::string>{"main"}));
}

// Answers the message box that is showing, as the user would.
bool answer_message_box(int response) {
    GList* windows = gtk_window_list_toplevels();
    bool answered = false;
    // Stops at the first answer, because responding may destroy windows that the rest of the list
    // still points to.
    for (GList* item = windows; item && !answered; item = item->next) {
        if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            gtk_dialog_response(GTK_DIALOG(item->data), response);
            answered = true;
        }
    }
    g_list_free(windows);
    return answered;
}

TEST_F(DesktopShellTest, ConfirmIsTrueOnlyForOk) {
    ASSERT_TRUE(shell->create_window(main_window_options()));
    struct Case {
        MessageKind kind;
        int response;
        bool answer;
    };
    // Dismissing a box gives GTK_RESPONSE_DELETE_EVENT, which means no for a confirm but counts as
    // true for an alert, which has nothing to refuse.
    Case const cases[] = {{MessageKind::Confirm, GTK_RESPONSE_OK, true},
                          {MessageKind::Confirm, GTK_RESPONSE_CANCEL, false},
                          {MessageKind::Confirm, GTK_RESPONSE_DELETE_EVENT, false},
                          {MessageKind::Alert, GTK_RESPONSE_DELETE_EVENT, true}};
    for (auto const& c : cases) {
        // Lives outside the lambda because the result is read after the loop has stopped. Each
        // round starts run() again on the same shell, so an earlier exit request must not linger.
        std::future<bool> answer;
        run_then([&] {
            // message returns a future at once. Calling get() here would block the main thread,
            // which has to deliver the response.
            answer = shell->message({.kind = c.kind, .title = "Close", .text = "Close the notes?"});
            EXPECT_TRUE(wait_until([&] { return answer_message_box(c.response); }));
            EXPECT_TRUE(wait_until([&] {
                return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            }));
        });
        // Checked first because get() on an unanswered future would hang.
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(answer.get(), c.answer) << c.response;
    }
}

// At the program's end nobody is left waiting on the main thread: an open confirm answers
// as dismissed, and work posted afterwards is dropped (a waiting worker's promise breaks).
TEST_F(DesktopShellTest, EndingPostedWorkAnswersOpenDialogsAndDropsLaterWork) {
    ASSERT_TRUE(shell->create_window(main_window_options()));
    std::future<bool> open_confirm;
    run_then([&] {
        open_confirm = shell->message({.kind = MessageKind::Confirm, .title = "", .text = "Go?"});
        EXPECT_TRUE(wait_until([] {
            bool shown = false;
            GList* windows = gtk_window_list_toplevels();
            for (GList* item = windows; item; item = item->next)
                shown = shown || (GTK_IS_MESSAGE_DIALOG(item->data) &&
                                  gtk_widget_get_visible(GTK_WIDGET(item->data)));
            g_list_free(windows);
            return shown;
        }));
    });
    EXPECT_NE(open_confirm.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    shell->end_posted_work();
    ASSERT_EQ(open_confirm.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_FALSE(open_confirm.get());

    auto later = shell->message({.kind = MessageKind::Alert, .title = "", .text = "Late"});
    EXPECT_THROW(later.get(), std::future_error);
}

// A right-click gets none of the web engine's own menu (its Reload would reload the
// application page); in an editable field only the editing actions stay.
TEST_F(DesktopShellTest, PagesGetNoEngineMenuAndEditableFieldsOnlyTheEditingActions) {
    auto menu_of = [](std::initializer_list<WebKitContextMenuAction> actions) {
        auto* menu = webkit_context_menu_new();
        for (auto action : actions) {
            webkit_context_menu_append(menu,
                                       webkit_context_menu_item_new_from_stock_action(action));
            // A separator follows each action, so the filter also has to remove separators: any
            // left over would show up as an extra entry in actions_of.
            webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        }
        return menu;
    };
    auto actions_of = [](WebKitContextMenu* menu) {
        std::vector<WebKitContextMenuAction> actions;
        for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
            actions.push_back(webkit_context_menu_item_get_stock_action(
                static_cast<WebKitContextMenuItem*>(item->data)));
        return actions;
    };
    std::initializer_list<WebKitContextMenuAction> const offered{
        WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT};

    auto* page = menu_of(offered);
    // The return value says whether anything is left to show; here 18 items, nine actions and
    // their separators, shrink to none.
    EXPECT_FALSE(limit_context_menu(page, false));
    EXPECT_EQ(webkit_context_menu_get_n_items(page), 0u);
    g_object_unref(page);

    auto* field = menu_of(offered);
    EXPECT_TRUE(limit_context_menu(field, true));
    EXPECT_EQ(actions_of(field),
              (std::vector<WebKitContextMenuAction>{
                  WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                  WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}));
    g_object_unref(field);

    // An editable field alone is not enough: with no editing action on offer the menu ends up
    // empty and the answer is false.
    auto* reload_only = menu_of({WEBKIT_CONTEXT_MENU_ACTION_RELOAD});
    EXPECT_FALSE(limit_context_menu(reload_only, true));
    g_object_unref(reload_only);
}

}  // namespace
}  // namespace tamsel::shell
