/*
 * Checks how a request path is turned into a served asset, first on a small table compressed in
 * the test and then on the table embedded in the program. SmallTable owns the compressed bytes
 * that its entries view, so it has to outlive the lookups made through its table. serve_asset
 * finds an entry, decompresses it and adds the content type and, for HTML, the policy. Its
 * fallback to the page can hide a missing file, so the tests compare the path it found or ask the
 * table directly.
 */
#include "app/shell/assets.h"

#include <regex>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "app/shell/app_config.h"

namespace tamsel::shell {
namespace {

// A small table built the way the build builds the real one.
class SmallTable {
  public:
    explicit SmallTable(std::vector<std::pair<std::string, std::string>> files) {
        for (auto& [path, text] : files) {
            // Holds the largest output the encoder may produce, with some room to spare. The size
            // variable goes in as this capacity and comes out as the number of bytes written, to
            // which the string is then cut.
            std::string stored(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
            std::size_t size = stored.size();
            EXPECT_TRUE(
                BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<std::uint8_t const*>(text.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(stored.data())));
            stored.resize(size);
            m_paths.push_back(path);
            m_stored.push_back(std::move(stored));
            m_sizes.push_back(text.size());
        }
        // A second loop, because the entries view the stored strings. Taking the views while the
        // vectors still grow would leave them dangling: a reallocation moves the strings, and a
        // short string keeps its characters inside the object itself.
        for (std::size_t index = 0; index < m_paths.size(); ++index)
            m_entries.push_back({m_paths[index],
                                 {reinterpret_cast<unsigned char const*>(m_stored[index].data()),
                                  m_stored[index].size()},
                                 m_sizes[index]});
    }
    AssetTable table() const { return AssetTable(m_entries); }
    // Gives write access, so a test can swap the stored bytes before it asks for a table.
    std::vector<AssetEntry>& entries() { return m_entries; }

  private:
    std::vector<std::string> m_paths, m_stored;
    std::vector<std::size_t> m_sizes;
    std::vector<AssetEntry> m_entries;
};

// The result is built directly in the caller's variable, so the entries keep viewing its own
// strings; a copy of a SmallTable would still view those of the original. The page must stay the
// first entry, since the damage test overwrites entry 0.
SmallTable site() {
    return SmallTable({{"/index.html", "<!doctype html><title>page</title>"},
                       {"/assets/index-abc.js", "export const x = 1;"},
                       {"/assets/index-abc.css", "body{}"},
                       {"/about.html", "<p>about</p>"},
                       {"/guide/index.html", "<p>guide</p>"},
                       {"/fonts/Noto Sans.ttf", std::string("\0\1\0\0font", 8)},
                       {"/fonts/LICENSE", "OFL"},
                       {"/logo.svg", "<svg/>"}});
}

TEST(ServeAsset, FindsThePathItsHtmlFormOrThePage) {
    auto files = site();
    struct Case {
        char const* request;
        char const* found;
    };
    // The exact path goes first, then the path with .html, then its index.html, and last the page.
    // "/guide" has neither an exact entry nor "/guide.html", so it ends at "/guide/index.html". A
    // script that is gone gets the page too, not an error.
    Case const cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/assets/index-abc.js", "/assets/index-abc.js"},
        {"/assets/index-abc.js/", "/assets/index-abc.js"},   // one trailing slash dropped
        {"/fonts/Noto%20Sans.ttf", "/fonts/Noto Sans.ttf"},  // escapes decoded
        {"/about", "/about.html"},
        {"/guide", "/guide/index.html"},
        {"/guide/", "/guide/index.html"},
        {"/no/such/place", "/index.html"},  // a reload on an inner address
        {"/assets/gone-123.js", "/index.html"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        auto response = serve_asset(files.table(), c.request, content_security_policy);
        ASSERT_TRUE(response) << response.error().render();
        EXPECT_EQ(response->path, c.found);
    }
}

// The type follows the extension of the file found, not of the request: "/about" has none, yet it
// is served as HTML from "/about.html". The LICENSE file has no extension at all and goes out as
// plain text.
TEST(ServeAsset, GivesTypesAndThePolicyOnlyOnHtml) {
    auto files = site();
    struct Case {
        char const* request;
        char const* type;
        bool policy;
    };
    Case const cases[] = {
        {"/", "text/html; charset=utf-8", true},
        {"/about", "text/html; charset=utf-8", true},
        {"/assets/index-abc.js", "text/javascript; charset=utf-8", false},
        {"/assets/index-abc.css", "text/css; charset=utf-8", false},
        {"/logo.svg", "image/svg+xml", false},
        {"/fonts/Noto%20Sans.ttf", "font/ttf", false},
        {"/fonts/LICENSE", "text/plain; charset=utf-8", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        auto response = serve_asset(files.table(), c.request, content_security_policy);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->content_type, c.type);
        EXPECT_EQ(response->content_security_policy.has_value(), c.policy);
        if (c.policy) {
            EXPECT_EQ(*response->content_security_policy, content_security_policy);
        }
    }
    // The explicit length of 8 is needed on both sides, because a string built from the literal
    // alone would end at its first zero byte.
    auto font = serve_asset(files.table(), "/fonts/Noto%20Sans.ttf", content_security_policy);
    EXPECT_EQ(font->body, std::string("\0\1\0\0font", 8));  // binary bytes survive whole
}

TEST(ServeAsset, FailsWithoutAPageOrOnDamagedBytes) {
    SmallTable no_page({std::pair<std::string, std::string>("/app.js", "x")});
    // The fallback page is missing as well here, so the lookup fails, and the error names the path
    // as requested.
    auto missing = serve_asset(no_page.table(), "/other", content_security_policy);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().render(), "asset not found: /other");

    auto files = site();
    // As long as the real bytes but no valid Brotli stream. The entry just views this string, so
    // it must live until the request below is served.
    std::string damaged(files.entries()[0].stored.size(), '\xff');
    files.entries()[0].stored = {reinterpret_cast<unsigned char const*>(damaged.data()),
                                 damaged.size()};
    // The error names the entry found, "/index.html", and not the requested "/".
    auto response = serve_asset(files.table(), "/", content_security_policy);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().render(),
              "cannot serve /index.html: the stored asset does not decompress");
}

// An escape needs two hex digits after the percent sign. "%zz" has none, "%4" has one and "100%"
// ends at the sign, so those characters stay. The last case decodes to the two UTF-8 bytes of one
// Hebrew letter.
TEST(PercentDecode, LeavesBrokenEscapesAlone) {
    EXPECT_EQ(percent_decode("a%20b%2Fc"), "a b/c");
    EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%D7%90"), "\xD7\x90");
}

// Compares the whole text, so a change to any directive or to their order has to be made here too.
TEST(ContentSecurityPolicy, HasTheTenDirectivesInOrder) {
    std::string const policy(content_security_policy);
    EXPECT_EQ(policy,
              "default-src 'self'; connect-src 'self'; font-src 'self'; img-src 'self' data:; "
              "style-src 'self' 'unsafe-inline'; script-src 'self'; object-src 'none'; "
              "frame-src 'none'; base-uri 'none'; form-action 'none'");
}

// The table the build made from the front end: the page, what it loads and the fonts.
TEST(EmbeddedAssets, HoldThePageItsScriptsAndTheFonts) {
    AssetTable table(embedded_assets());
    for (auto const& entry : table.entries()) {
        SCOPED_TRACE(std::string(entry.path));
        // The recorded size is that of the original text, which decompression needs beside the
        // stored bytes.
        EXPECT_TRUE(brotli_decompress(entry.stored, entry.size));
    }
    auto page = serve_asset(table, "/", content_security_policy);
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(page->body.find("<title>Orvelle Tamsel</title>"), std::string::npos);
    EXPECT_NE(page->body.find("<div id=\"app\"></div>"), std::string::npos);

    // Every script of the page is a module loaded from the table: none is inline.
    std::regex const script(R"(<script([^>]*)>([^<]*)</script>)");
    // The custom delimiter is needed because the pattern itself contains a parenthesis followed by
    // a quote, which would end a plain raw string early.
    std::regex const source(R"re(src="([^"]+)")re");
    int scripts = 0;
    for (std::sregex_iterator it(page->body.begin(), page->body.end(), script), end; it != end;
         ++it, ++scripts) {
        // Kept in a named string because the match found below holds iterators into it. Group 1 is
        // the text of the attributes, group 2 the script's body.
        std::string const attributes = (*it)[1];
        EXPECT_EQ((*it)[2].length(), 0) << "inline script in the page";
        EXPECT_NE(attributes.find("type=\"module\""), std::string::npos);
        EXPECT_NE(attributes.find("crossorigin"), std::string::npos);
        std::smatch path;
        ASSERT_TRUE(std::regex_search(attributes, path, source));
        // Asks the table itself, as serve_asset would answer a missing script with the page.
        EXPECT_NE(table.find(path[1].str()), nullptr) << path[1];
    }
    // Also catches a page where the pattern matches nothing and the loop checks nothing.
    EXPECT_EQ(scripts, 1);

    for (char const* font : {"/fonts/NotoSans-Regular-Latin.ttf",
                             "/fonts/NotoSans-Regular-Other.ttf",
                             "/fonts/NotoSans-Medium-Latin.ttf",
                             "/fonts/NotoSans-Medium-Other.ttf",
                             "/fonts/NotoSans-SemiBold-Latin.ttf",
                             "/fonts/NotoSans-SemiBold-Other.ttf",
                             "/fonts/NotoSans-Bold-Latin.ttf",
                             "/fonts/NotoSans-Bold-Other.ttf",
                             "/fonts/NotoSansHebrew-Regular.ttf",
                             "/fonts/NotoSansHebrew-Bold.ttf",
                             "/fonts/NotoSansSyriac-Regular.ttf",
                             "/fonts/NotoSansEthiopic-Regular.ttf",
                             "/fonts/NotoSansSamaritan-Regular.ttf",
                             "/fonts/NotoSansPhoenician-Regular.ttf",
                             "/fonts/NotoSansSymbols-Arrows.ttf",
                             "/fonts/NotoSansSymbols2-Shapes.ttf",
                             "/fonts/TamselPaleoHebrew-Regular.ttf",
                             "/fonts/LICENSE",
                             "/fonts/NOTICES-script-fonts.txt",
                             "/fonts/TamselPaleoHebrew-LICENSE.txt",
                             "/fonts/SOURCES.md",
                             "/logo.svg"})
        EXPECT_NE(table.find(font), nullptr) << font;

    auto icon = window_icon_png();
    // A PNG file starts with an 8-byte signature whose second to fourth bytes are the letters PNG.
    ASSERT_GT(icon.size(), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(icon.data()) + 1, 3), "PNG");
}

}  // namespace
}  // namespace tamsel::shell
