/*
 * Drives the bridge between a page and the program by handing raw page messages to a fake shell.
 * An accepted invoke call reaches the dispatcher as a request that carries its reply, and the
 * answer returned to the page stays open until that reply is used or destroyed. Listen and emit
 * calls are decided by the label of the calling window. Channel messages and work for the main
 * thread are queued, and take effect when run_posted is called. The last tests check the text
 * forms in which values are sent to the page.
 */
#include "app/shell/bridge.h"

#include <thread>

#include <gtest/gtest.h>

#include "app/shell/app_config.h"
#include "app/shell/fake_shell.h"

namespace tamsel::shell {
namespace {

// Keeps every request it is given; answers nothing by itself.
class KeepingDispatcher final : public Dispatcher {
  public:
    // False means that there is no such command, and the bridge then answers the page itself. An
    // accepted request is moved out, so its reply lives as long as the entry in the vector.
    bool dispatch(CommandRequest& request) override {
        if (request.name.starts_with("unknown"))
            return false;
        requests.push_back(std::move(request));
        return true;
    }
    std::vector<CommandRequest> requests;
};

class BridgeTest : public ::testing::Test {
  protected:
    // One window for each level of rights that the permission test tells apart: main, a pane and
    // an automation window.
    BridgeTest() {
        shell.set_dispatcher(&dispatcher);
        for (char const* label : {"main", "pane-bible", "automation-1"}) {
            WindowOptions options;
            options.label = label;
            options.address = std::string("index.html") +
                              (std::string_view(label) == "pane-bible" ? "?pane=bible" : "");
            EXPECT_TRUE(shell.create_window(options));
        }
    }

    // Adds the shell's key unless the call brings its own, which lets a test send a wrong one. A
    // message with no key at all has to be written by hand.
    std::string message(json::Value call) const {
        if (!call.contains("key"))
            call["key"] = shell.invoke_key();
        return json::to_compact(call);
    }
    std::string invoke(std::string name, json::Value args = json::Value::object()) const {
        return message({{"kind", "invoke"}, {"cmd", name}, {"args", args}});
    }

    // Declared before the dispatcher and so destroyed after it: requests still kept there point to
    // this shell, and their replies are answered as dropped when they go.
    FakeShell shell;
    KeepingDispatcher dispatcher;
};

TEST_F(BridgeTest, HandsAnAcceptedCallToTheDispatcherWithTheCaller) {
    auto answer = shell.page_message("pane-bible", invoke("read_chapter", {{"chapter", 3}}));
    ASSERT_EQ(dispatcher.requests.size(), 1u);
    auto& request = dispatcher.requests[0];
    EXPECT_EQ(request.name, "read_chapter");
    EXPECT_EQ(std::get<json::Value>(request.arguments), (json::Value{{"chapter", 3}}));
    EXPECT_EQ(request.label, "pane-bible");
    EXPECT_EQ(request.shell, &shell);
    EXPECT_FALSE(answer->answered);  // held until the command answers

    // The first answer wins. The later reject changes neither the state nor the text that the page
    // gets.
    request.reply.resolve({{"verses", json::Value::array({1, 2})}});
    request.reply.reject("too late");
    EXPECT_TRUE(answer->answered);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->text, R"({"verses":[1,2]})");
}

TEST_F(BridgeTest, RefusesCallsThatFailItsChecks) {
    struct Case {
        char const* what;
        std::optional<Sender> sender;
        std::string message;
        std::string refusal;
    };
    // Carries the right key and a proper command, so in the cases that use it the sender alone is
    // the reason for the refusal.
    std::string const good = invoke("read_chapter");
    auto from = [](std::string address) {
        return std::optional<Sender>(Sender{.label = "main", .address = address, .page = 1});
    };
    Case const cases[] = {
        {"no window of ours", std::nullopt, good, not_a_window_text},
        {"outside page", from("https://example.org/index.html"), good, foreign_origin_text},
        {"another host on our scheme", from("tamsel-app://app.example.org/"), good,
         foreign_origin_text},
        {"a local file", from("file:///home/user/notes.html"), good, foreign_origin_text},
        {"no key", from("tamsel-app://app/index.html"),
         R"({"kind":"invoke","cmd":"read_chapter","args":{}})", wrong_key_text},
        {"wrong key", from("tamsel-app://app/index.html"),
         message({{"key", "0123"}, {"kind", "invoke"}, {"cmd", "x"}}), wrong_key_text},
        {"not JSON", from("tamsel-app://app/"), "{invoke", "Malformed call."},
        {"no command name", from("tamsel-app://app/"), message({{"kind", "invoke"}}),
         "Malformed call."},
        {"unknown kind", from("tamsel-app://app/"), message({{"kind", "eval"}}), "Malformed call."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = shell.page_message(c.sender, c.message);
        EXPECT_TRUE(answer->answered);
        EXPECT_FALSE(answer->ok);
        EXPECT_EQ(answer->text, c.refusal);
    }
    // A refusal must come before dispatch, so no command has seen these calls.
    EXPECT_TRUE(dispatcher.requests.empty());

    // A window whose page has left our origin is refused as well.
    shell.navigate("main", "https://example.org/");
    // Given a label instead of a sender, the shell judges the call by the window's present
    // address, so a valid key does not help after the navigation.
    auto answer = shell.page_message("main", good);
    EXPECT_EQ(answer->text, foreign_origin_text);
    EXPECT_TRUE(dispatcher.requests.empty());
}

TEST_F(BridgeTest, AnswersUnknownCommandsAndDroppedReplies) {
    auto unknown = shell.page_message("main", invoke("unknown_thing"));
    EXPECT_FALSE(unknown->ok);
    EXPECT_EQ(unknown->text, "Command unknown_thing not found");

    FakeShell alone;  // no dispatcher at all
    // This shell has no windows, so the sender is spelled out, and the message needs the key of
    // this shell instead of the fixture's.
    auto none = alone.page_message(
        Sender{.label = "main", .address = "tamsel-app://app/index.html", .page = 1},
        json::to_compact(
            json::Value{{"key", alone.invoke_key()}, {"kind", "invoke"}, {"cmd", "x"}}));
    EXPECT_EQ(none->text, "Command x not found");

    auto dropped = shell.page_message("main", invoke("forgets_to_answer"));
    // Destroys the kept request and its unused reply with it, which must answer the page instead
    // of leaving its call waiting.
    dispatcher.requests.clear();
    EXPECT_TRUE(dropped->answered);
    EXPECT_EQ(dropped->text, reply_dropped_text);
}

// Binary arguments travel as base64 and arrive as bytes in place of a JSON value. "AAH/" stands
// for the 24 bits 00 01 ff, while "**" is outside the base64 alphabet and makes the call
// malformed.
TEST_F(BridgeTest, PassesBytesPayloads) {
    shell.page_message("main",
                       message({{"kind", "invoke"}, {"cmd", "import_source"}, {"bytes", "AAH/"}}));
    ASSERT_EQ(dispatcher.requests.size(), 1u);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(dispatcher.requests[0].arguments),
              (std::vector<std::uint8_t>{0x00, 0x01, 0xff}));
    auto bad =
        shell.page_message("main", message({{"kind", "invoke"}, {"cmd", "x"}, {"bytes", "**"}}));
    EXPECT_EQ(bad->text, "Malformed call.");
}

TEST_F(BridgeTest, ListensAndEmitsByThePermissionTable) {
    struct Case {
        char const* label;
        bool listen;
        bool emit;
    };
    // The order matters for the delivery check below. Main emits before the pane has sent its
    // listen call, and under another event name, so delivery goes by the right to listen and not
    // by earlier listen calls.
    Case const cases[] = {
        {"main", true, true}, {"pane-bible", true, false}, {"automation-1", false, false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto listen =
            shell.page_message(c.label, message({{"kind", "listen"}, {"event", "notes-close"}}));
        EXPECT_EQ(listen->ok, c.listen);
        if (!c.listen) {
            EXPECT_EQ(listen->text, listen_refused_text(c.label));
        }
        auto emit = shell.page_message(
            c.label, message({{"kind", "emit"}, {"event", "books-changed"}, {"payload", 1}}));
        EXPECT_EQ(emit->ok, c.emit);
        if (!c.emit) {
            EXPECT_EQ(emit->text, emit_refused_text(c.label));
        }
    }
    // The main window's emit reached every window that may listen, and only those.
    ASSERT_EQ(shell.delivered_events().size(), 2u);
    // Just main's emit is recorded, since the refused emits of the other two windows deliver
    // nothing. An event sent to everyone has no target.
    EXPECT_EQ(shell.delivered_events()[0].label, "main");
    EXPECT_EQ(shell.delivered_events()[1].label, "pane-bible");
    EXPECT_FALSE(shell.delivered_events()[0].target);

    // A target narrows the delivery to one window, adding a single event where the emit without a
    // target added two. A label with no window is an error, not a silent loss.
    auto to_one = shell.page_message(
        "main", message({{"kind", "emit"}, {"event", "notes-close"}, {"target", "pane-bible"}}));
    EXPECT_TRUE(to_one->ok);
    ASSERT_EQ(shell.delivered_events().size(), 3u);
    EXPECT_EQ(shell.delivered_events()[2].target, "pane-bible");
    auto to_nobody = shell.page_message(
        "main", message({{"kind", "emit"}, {"event", "notes-close"}, {"target", "pane-gone"}}));
    EXPECT_EQ(to_nobody->text, no_window_text("pane-gone"));
}

TEST_F(BridgeTest, ChannelsDeliverInOrderToTheirPageOnly) {
    shell.page_message("pane-bible", invoke("search_module"));
    ASSERT_EQ(dispatcher.requests.size(), 1u);
    auto const& request = dispatcher.requests[0];
    // A channel argument must be an object with the marker key and an id that is not negative. A
    // negative id, another key and a bare string give no channel.
    EXPECT_FALSE(request.channel(json::Value{{"__tamsel_channel__", -1}}));
    EXPECT_FALSE(request.channel(json::Value{{"id", 4}}));
    EXPECT_FALSE(request.channel(json::Value("4")));
    auto channel = request.channel(json::Value{{"__tamsel_channel__", 4}});
    ASSERT_TRUE(channel);

    // Two workers send at once; every message keeps the index it was sent with.
    std::thread first([&] {
        for (int i = 0; i < 50; ++i)
            channel->send({{"stage", "Searching"}});
    });
    // Sends through a copy, which shares the message counter with the original; separate counters
    // would repeat indexes.
    std::thread second([copy = *channel] {
        for (int i = 0; i < 50; ++i)
            copy.send({{"stage", "Indexing"}});
    });
    first.join();
    second.join();
    // The messages sent from the workers are delivered here, on the test's own thread, after both
    // have finished.
    shell.run_posted();
    auto const& messages = shell.channel_messages();
    ASSERT_EQ(messages.size(), 100u);
    std::vector<std::uint64_t> indexes;
    for (auto const& m : messages) {
        EXPECT_EQ(m.label, "pane-bible");
        EXPECT_EQ(m.id, 4u);
        indexes.push_back(m.index);
    }
    // The threads may interleave in any way, so the indexes are sorted first. With 100 of them,
    // the first 0, the last 99 and no two alike, each index from 0 to 99 was used exactly once.
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes.front(), 0u);
    EXPECT_EQ(indexes.back(), 99u);
    EXPECT_EQ(std::adjacent_find(indexes.begin(), indexes.end()), indexes.end());

    // After a reload the old page's channel is gone: its messages are dropped.
    shell.navigate("pane-bible", "tamsel-app://app/index.html?pane=bible");
    // The address is the same as before, but the channel belongs to the page that opened it and
    // not to the window, so the count below stays at 100.
    channel->send({{"stage", "Searching"}});
    shell.destroy("main").value();
    shell.run_posted();
    EXPECT_EQ(shell.channel_messages().size(), 100u);
}

// A value reply reaches the page as ASCII alone, and the page parses the very value that
// the command answered.
TEST(ValueEnvelope, WritesCharactersBeyondAsciiAsEscapesOfTheSameValue) {
    struct Case {
        std::string json;
        std::string envelope;
    };
    // The leading v marks the envelope. ASCII, including 0x7f and escapes already present, passes
    // unchanged. A character above U+FFFF becomes a surrogate pair: U+1F600 less 0x10000 is
    // 0xF600, whose upper ten bits 0x3D give d83d and lower ten 0x200 give de00.
    Case const cases[] = {
        {R"({"a":"plain \"q\" \\ \n \u0001 )"
         "\x7f"
         R"("})",
         R"(v{"a":"plain \"q\" \\ \n \u0001 )"
         "\x7f"
         R"("})"},
        {"[\"caf\xC3\xA9\",\"\xE2\x80\xA8 \xE2\x80\x99\"]", R"(v["caf\u00e9","\u2028 \u2019"])"},
        {"\"\xF0\x9F\x98\x80 \xEF\xBF\xBF\"", R"(v"\ud83d\ude00 \uffff")"},
        {"\"" + std::string(41, 'x') + "\xC2\xB6\"", "v\"" + std::string(41, 'x') + R"(\u00b6")"},
        {"", "v"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(value_envelope(c.json), c.envelope) << c.json;
        // Empty text is not JSON, so it has no value to compare.
        if (!c.json.empty()) {
            EXPECT_EQ(json::parse(c.envelope.substr(1)).value(), json::parse(c.json).value());
        }
    }
    // A text that is not UTF-8 (a lone continuation byte, a cut sequence, an encoded
    // surrogate) goes as it is, as the page was given it before.
    for (std::string bad : {"\"\x80\"", "\"caf\xC3\"", "\"\xED\xA0\x80\"", "\"\xC3\xA9\xFF\""})
        EXPECT_EQ(value_envelope(bad), "v" + bad);
}

// A pooled string's ASCII travels beside the frame and only its other characters in the
// frame, as JSON strings; a short run of ASCII between them stays with them.
TEST(PooledEnvelope, PoolsTheAsciiOfEveryStringAndKeepsTheRestInTheFrame) {
    struct Case {
        std::string text;
        std::string slot;
        std::string pooled;
    };
    // A slot that is just a number says that the whole string is in the pool, with that length.
    // Otherwise ASCII lengths and JSON strings alternate, with a length at both ends even if it is
    // 0. "LORD", the quote mark and "s house" give 4, the escape and 7, and the pool joins the
    // ASCII to "LORDs house". Text that is not UTF-8 stays out of the pool and goes as one JSON
    // string with a replacement character.
    Case const cases[] = {
        {"plain \"q\" \\ \n", "13", "plain \"q\" \\ \n"},
        {"LORD\xE2\x80\x99s house", R"([4,"\u2019",7])", "LORDs house"},
        {"\xC2\xB6 And God said", R"([0,"\u00b6",13])", " And God said"},
        {"\xD7\x90 \xD7\x91\"\xD7\x92 and so on", R"([0,"\u05d0 \u05d1\"\u05d2",10])",
         " and so on"},
        {"tail \xF0\x9F\x98\x80", R"([5,"\ud83d\ude00",0])", "tail "},
        {"bad \xFF", R"("bad \ufffd")", ""},
        {"", "0", ""},
    };
    for (auto const& c : cases) {
        PooledJson value;
        value.list = "hits";
        value.fields = {"text"};
        value.json = R"({"hits":[{"text":,"n":1}]})";
        // A slot is an offset into the JSON and the byte length of its text in the pool. Offset 17
        // is just after the colon of "text", where the value has been left out, so the JSON is
        // incomplete until the slot is filled.
        value.slots = {{17, c.text.size()}};
        value.pool = c.text;
        // The frame after the p holds the list name, the field names and the filled JSON. A
        // newline divides it from the pool, which goes unescaped and may contain newlines itself,
        // as in the first case.
        EXPECT_EQ(pooled_envelope(value), R"(p["hits",["text"],{"hits":[{"text":)" + c.slot +
                                              R"(,"n":1}]}])"
                                              "\n" +
                                              c.pooled)
            << c.text;
    }
}

TEST(OnMain, RunsPostedWorkForAWaitingWorker) {
    FakeShell shell;
    std::future<int> answer;
    std::thread worker([&] { answer = on_main(shell, [] { return 42; }); });
    // Joining first shows that on_main returns without waiting for the work, and makes the future
    // safe to read on this thread. The value exists only after run_posted, so calling get before
    // it would block for good.
    worker.join();
    shell.run_posted();
    EXPECT_EQ(answer.get(), 42);
}

}  // namespace
}  // namespace tamsel::shell
