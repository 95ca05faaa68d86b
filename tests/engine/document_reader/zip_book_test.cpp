/*
 * Builds small EPUB and DOCX archives with libzip and checks the pages read_zip_book makes of
 * them. An EPUB is followed from container.xml to the package, from its spine through the manifest
 * to the chapter files, one page per spine entry; a DOCX is a single XML part cut at hard page
 * breaks. The helpers produce the entries of such a chain, read() packs and reads them, and
 * texts() checks the page numbers while collecting the text. Limits and unsupported entries are
 * judged for the archive as a whole, even where the entry is not part of the book.
 */
#include "engine/document_reader/zip_book.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "reader_fixture.h"

namespace tamsel::document_reader {
namespace {

namespace fs = std::filesystem;

// One archive member. The defaults, deflated and unencrypted, suit ordinary books; the limit and
// refusal tests set the other two fields.
struct Entry {
    std::string name;
    std::string bytes;
    zip_int32_t method = ZIP_CM_DEFLATE;
    bool encrypted = false;
};

class ZipBook : public testing::ReaderTest {
  protected:
    // Writes an archive; false when this libzip cannot make what is asked.
    bool make_zip(fs::path const& path, std::vector<Entry> const& entries) {
        int error = 0;
        // Truncating lets a test call read() again and again on the same path without members of
        // the last archive lingering.
        zip* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive)
            return false;
        for (auto const& entry : entries) {
            // The final 0 leaves ownership of the bytes with the entry. libzip reads them only
            // when the archive is closed, so the entries must stay alive and unchanged until then.
            zip_source_t* source =
                zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
            zip_int64_t const index =
                zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            // Level 1 favours speed, which matters for the filler of the size test. A method or
            // cipher this libzip was built without can fail here, and the caller sees false.
            if (index < 0 || zip_set_file_compression(archive, index, entry.method, 1) != 0 ||
                (entry.encrypted &&
                 zip_file_set_encryption(archive, index, ZIP_EM_AES_256, "pw") != 0)) {
                // Discarding frees the archive without writing a file, so nothing half made is
                // left at the path.
                zip_discard(archive);
                return false;
            }
        }
        // Compressing and writing happen in zip_close, so its result counts as much as those of
        // the calls above.
        return zip_close(archive) == 0;
    }

    Result<std::vector<Page>> read(std::vector<Entry> const& entries,
                                   std::string_view kind = "epub") {
        auto const path = m_root / ("book." + std::string(kind));
        EXPECT_TRUE(make_zip(path, entries));
        return read_zip_book(path, kind);
    }

    // Besides collecting the text, this checks that pages are numbered from 1 without gaps and are
    // not marked as machine read, so the tests that use it need not repeat that.
    static std::vector<std::string> texts(std::vector<Page> const& pages) {
        std::vector<std::string> out;
        for (std::size_t index = 0; index < pages.size(); ++index) {
            EXPECT_EQ(pages[index].number, index + 1);
            EXPECT_FALSE(pages[index].machine_read);
            out.push_back(pages[index].text);
        }
        return out;
    }
};

// The package path is counted from the root of the archive, unlike chapter links, which are
// counted from the folder of the package.
Entry container(std::string const& package = "OEBPS/content.opf") {
    return {"META-INF/container.xml",
            "<?xml version=\"1.0\"?><container "
            "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
            "<rootfiles><rootfile full-path=\"" +
                package + "\"/></rootfiles></container>"};
}

// The manifest maps ids to files and the spine lists ids in reading order. Both go in as raw XML,
// so a test can leave out an attribute or name an id that does not exist.
Entry package(std::string const& name, std::string const& manifest, std::string const& spine) {
    return {name, "<package xmlns=\"http://www.idpf.org/2007/opf\"><manifest>" + manifest +
                      "</manifest><spine>" + spine + "</spine></package>"};
}

Entry chapter(std::string const& name, std::string const& body) {
    return {name, "<html><body>" + body + "</body></html>"};
}

TEST_F(ZipBook, ReadsChaptersInSpineOrder) {
    // The spine decides the order, not the manifest, and an id listed twice is read twice. From
    // OEBPS, "../ch2.xhtml" leads to "ch2.xhtml" and "ch%203.xhtml?x=1" to "OEBPS/ch 3.xhtml": the
    // query and the fragment are cut off and the escape is decoded.
    auto pages = read({
        container(),
        package(
            "OEBPS/content.opf",
            "<item id=\"a\" href=\"text/ch1.xhtml#start\"/><item id=\"b\" href=\"../ch2.xhtml\"/>"
            "<item id=\"c\" href=\"ch%203.xhtml?x=1\"/>",
            "<itemref idref=\"b\"/><itemref idref=\"a\"/><itemref idref=\"c\"/><itemref "
            "idref=\"a\"/>"),
        chapter("OEBPS/text/ch1.xhtml", "  <p>One</p><p>1b</p> "),
        chapter("ch2.xhtml", "Two"),
        chapter("OEBPS/ch 3.xhtml", "Three"),
    });
    ASSERT_TRUE(pages) << pages.error().render();
    EXPECT_EQ(texts(*pages), (std::vector<std::string>{"Two", "One\n1b", "Three", "One\n1b"}));
}

TEST_F(ZipBook, RefusesBadBooks) {
    struct Case {
        char const* name;
        std::vector<Entry> entries;
        char const* message;
    };
    std::string const one = "<item id=\"a\" href=\"ch.xhtml\"/>";
    // The cases walk down the chain from container to chapter, breaking one link at a time. None
    // holds the chapter file its manifest names, so a bad link has to be refused before the
    // archive is searched, or the message would be another. With p.opf at the root, ".." already
    // climbs out. Index 2 is the place right after "ch": FF can never occur in UTF-8, while E2 82
    // begins a three-byte character and stops short.
    Case const cases[] = {
        {"no container", {chapter("x.xhtml", "x")}, "specified file not found in archive"},
        {"no rootfile", {{"META-INF/container.xml", "<container/>"}}, "Missing book package"},
        {"no full-path",
         {{"META-INF/container.xml", "<container><rootfile/></container>"}},
         "Missing book package"},
        {"no itemref", {container("p.opf"), package("p.opf", one, "")}, "Book has no chapters"},
        {"no idref",
         {container("p.opf"), package("p.opf", one, "<itemref/>")},
         "Missing chapter reference"},
        {"no item",
         {container("p.opf"), package("p.opf", one, "<itemref idref=\"z\"/>")},
         "Missing chapter"},
        {"no href",
         {container("p.opf"), package("p.opf", "<item id=\"a\"/>", "<itemref idref=\"a\"/>")},
         "Missing chapter"},
        {"scheme",
         {container("p.opf"),
          package("p.opf", "<item id=\"a\" href=\"file:ch.xhtml\"/>", "<itemref idref=\"a\"/>")},
         "External book chapter is not allowed"},
        {"absolute",
         {container("p.opf"),
          package("p.opf", "<item id=\"a\" href=\"/ch.xhtml\"/>", "<itemref idref=\"a\"/>")},
         "External book chapter is not allowed"},
        {"above the root",
         {container("p.opf"),
          package("p.opf", "<item id=\"a\" href=\"../ch.xhtml\"/>", "<itemref idref=\"a\"/>")},
         "Invalid chapter path"},
        {"bad escape",
         {container("p.opf"),
          package("p.opf", "<item id=\"a\" href=\"ch%FF.xhtml\"/>", "<itemref idref=\"a\"/>")},
         "invalid utf-8 sequence of 1 bytes from index 2"},
        {"cut escape",
         {container("p.opf"),
          package("p.opf", "<item id=\"a\" href=\"ch%E2%82\"/>", "<itemref idref=\"a\"/>")},
         "incomplete utf-8 byte sequence from index 2"},
        {"document type",
         {{"META-INF/container.xml",
           "<!DOCTYPE c [<!ENTITY e \"x\">]><container><rootfile full-path=\"&e;\"/></container>"}},
         "XML with DTD detected"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto pages = read(c.entries);
        ASSERT_FALSE(pages);
        EXPECT_EQ(pages.error().render(), c.message);
    }
}

// Builds the one part the DOCX reader needs. The namespace behind the w prefix can be swapped for
// strict documents, while the a prefix belongs to an unrelated namespace, for elements that are
// not Word's own.
Entry docx(std::string const& body,
           std::string const& wordprocessing =
               "http://schemas.openxmlformats.org/wordprocessingml/2006/main") {
    return {"word/document.xml",
            "<w:document xmlns:w=\"" + wordprocessing +
                "\" xmlns:a=\"urn:other\" "
                "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
                "<w:body>" +
                body + "</w:body></w:document>"};
}

// A text box is written twice, as a drawing for programs that read one and as a shape for
// those that do not; its text counts once. Strict documents name the same elements in a
// namespace of their own.
TEST_F(ZipBook, ReadsTextBoxesOnceAndStrictDocuments) {
    auto const box = [](std::string const& text) {
        return "<w:txbxContent><w:p><w:r><w:t>" + text + "</w:t></w:r></w:p></w:txbxContent>";
    };
    std::string const strict = "http://purl.oclc.org/ooxml/wordprocessingml/main";
    struct Case {
        char const* name;
        Entry document;
        std::vector<std::string> pages;
    };
    // A paragraph puts a line end before its text. In "text box" the inner paragraph adds the one
    // before "Boxed", and "after" follows directly because the outer paragraph is still open. The
    // fallback is skipped only when a choice stands beside it; alone it is read, and the outer and
    // inner paragraphs give "\n\nOnly".
    Case const cases[] = {
        {"text box",
         docx("<w:p><w:r><w:t>Before</w:t></w:r><w:r><mc:AlternateContent>"
              "<mc:Choice Requires=\"wps\"><a:drawing>" +
              box("Boxed") + "</a:drawing></mc:Choice><mc:Fallback><a:pict>" + box("Boxed") +
              "</a:pict></mc:Fallback></mc:AlternateContent></w:r><w:r><w:t>after</w:t></w:r>"
              "</w:p>"),
         {"\nBefore\nBoxedafter"}},
        {"fallback alone",
         docx("<w:p><mc:AlternateContent><mc:Fallback>" + box("Only") +
              "</mc:Fallback></mc:AlternateContent></w:p>"),
         {"\n\nOnly"}},
        {"strict",
         docx("<w:p><w:r><w:t>Strict</w:t></w:r><w:r><w:br w:type=\"page\"/></w:r></w:p>"
              "<w:p><w:r><w:t>text</w:t></w:r></w:p>",
              strict),
         {"\nStrict", "\ntext"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto pages = read({c.document}, "docx");
        ASSERT_TRUE(pages) << pages.error().render();
        EXPECT_EQ(texts(*pages), c.pages);
    }
}

TEST_F(ZipBook, SplitsDocxAtHardPageBreaks) {
    std::string const page_break = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    struct Case {
        char const* name;
        std::string body;
        std::vector<std::string> pages;
    };
    // The line end comes at the start of a paragraph, so the paragraph holding a break leaves one
    // at the end of the page it closes: "\na\n". A break at the very end still opens a page, which
    // stays empty. Tabs and plain line breaks add nothing, hence "Split". In "other namespaces"
    // a:p adds its line end but a:t adds no text, and a type attribute without the w prefix does
    // not split the page.
    Case const cases[] = {
        {"paragraphs",
         "<w:p><w:r><w:t>One</w:t></w:r></w:p><w:p><w:r><w:t>Two</w:t></w:r></w:p>",
         {"\nOne\nTwo"}},
        {"runs and tabs",
         "<w:p><w:r><w:t>Sp</w:t></w:r><w:r><w:tab/><w:t>lit</w:t></w:r><w:r><w:br/></w:r></w:p>",
         {"\nSplit"}},
        {"two breaks",
         "<w:p><w:r><w:t>a</w:t></w:r></w:p>" + page_break + "<w:p><w:r><w:t>b</w:t></w:r></w:p>" +
             page_break + "<w:p><w:r><w:t>c</w:t></w:r></w:p>",
         {"\na\n", "\nb\n", "\nc"}},
        {"break last",
         "<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>",
         {"\na\n", ""}},
        {"paragraph after break",
         "<w:p><w:r><w:t>a</w:t></w:r></w:p><w:r><w:br w:type=\"page\"/></w:r><w:p/>",
         {"\na", "\n"}},
        {"other namespaces",
         "<a:p><a:t>no</a:t></a:p><w:p><w:r><w:t>yes</w:t></w:r><w:br type=\"page\"/></w:p>",
         {"\n\nyes"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto pages = read({docx(c.body)}, "docx");
        ASSERT_TRUE(pages) << pages.error().render();
        EXPECT_EQ(texts(*pages), c.pages);
    }

    // The part is "<w/>" in UTF-16 with its mark, 10 bytes, with the length given because of the
    // zero bytes. It shows that the encoding is recognized and that a document without a body
    // yields one empty page, not an error.
    auto utf16 = read({{"word/document.xml", std::string("\xFF\xFE<\0w\0/\0>\0", 10)}}, "docx");
    ASSERT_TRUE(utf16) << utf16.error().render();
    EXPECT_EQ(texts(*utf16), (std::vector<std::string>{""}));
}

TEST_F(ZipBook, TestsTheArchiveBeforeReadingIt) {
    std::vector<Entry> many = {docx("<w:p/>")};
    // The document is counted too, so the loop stops with exactly zip_entry_limit members, which
    // must still be readable. The next one tips it over.
    while (many.size() < zip_entry_limit)
        many.push_back({"e" + std::to_string(many.size()), "", ZIP_CM_STORE});
    auto pages = read(many, "docx");
    EXPECT_TRUE(pages) << pages.error().render();
    many.push_back({"one-more", "", ZIP_CM_STORE});
    pages = read(many, "docx");
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().render(), "Archive has too many entries");

    auto const document = docx("<w:p/>");
    // Document and filler together come to exactly zip_expanded_limit once unpacked. A run of one
    // letter packs down to very little, so it must be the expanded size that is counted, and the
    // filler counts although no page is made from it.
    std::string const filler(zip_expanded_limit - document.bytes.size(), 'x');
    pages = read({document, {"filler", filler}}, "docx");
    EXPECT_TRUE(pages) << pages.error().render();
    pages = read({document, {"filler", filler + "x"}}, "docx");
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().render(), "Expanded document exceeds the reading limit");

    // The probe settles that archives can be written here at all. If make_zip then returns false
    // below, this libzip lacks the method or the cipher, and that case is passed over.
    ASSERT_TRUE(make_zip(m_root / "probe.docx", {document})) << "libzip cannot write";
    // The odd method sits on a member the reader has no use for, while the document itself is
    // plainly deflated. The archive is refused all the same, and likewise for the encrypted member
    // below.
    if (make_zip(m_root / "bzip.docx", {document, {"other", "x", ZIP_CM_BZIP2}})) {
        pages = read_zip_book(m_root / "bzip.docx", "docx");
        ASSERT_FALSE(pages);
        EXPECT_EQ(pages.error().render(),
                  "unsupported Zip archive: Compression method not supported");
    }
    if (make_zip(m_root / "locked.docx", {document, {"secret", "x", ZIP_CM_DEFLATE, true}})) {
        pages = read_zip_book(m_root / "locked.docx", "docx");
        ASSERT_FALSE(pages);
        EXPECT_EQ(pages.error().render(),
                  "unsupported Zip archive: Password required to decrypt file");
    }

    // Only the start of the message is fixed; what follows it is detail about why the bytes are no
    // archive.
    pages = read_zip_book(write("plain.docx", "not an archive"), "docx");
    ASSERT_FALSE(pages);
    EXPECT_TRUE(pages.error().render().starts_with("invalid Zip archive: "))
        << pages.error().render();
}

TEST_F(ZipBook, ReadsBooksMadeByPandoc) {
    // pandoc is an outside program, so its absence skips the test instead of failing it.
    if (!testing::have_program("pandoc"))
        GTEST_SKIP() << "pandoc is not installed";
    write("book.md",
          "---\ntitle: Sample\n---\n\n# Genesis\n\nIn the beginning.\n\n# Exodus\n\nThese are the "
          "names.\n");
    ASSERT_TRUE(testing::run("cd '" + m_root.string() +
                             "' && pandoc book.md -o book.epub && pandoc book.md -o book.docx"));

    auto epub = read_zip_book(m_root / "book.epub", "epub");
    ASSERT_TRUE(epub) << epub.error().render();
    // How the chapters fall into pages is up to pandoc, so the pages are joined before searching.
    // The second search starts where the first one hit, which checks the order as well as the
    // presence.
    std::string all;
    for (auto const& page : *epub)
        all += page.text + "|";
    auto const genesis = all.find("In the beginning.");
    ASSERT_NE(genesis, std::string::npos) << all;
    EXPECT_NE(all.find("These are the names.", genesis), std::string::npos) << all;

    auto docx = read_zip_book(m_root / "book.docx", "docx");
    ASSERT_TRUE(docx) << docx.error().render();
    // The source has no hard page break, so the whole book has to come back as one page.
    ASSERT_EQ(docx->size(), 1u);
    // A search, not a comparison of the whole text, because pandoc writes the title ahead of the
    // first heading.
    EXPECT_NE((*docx)[0].text.find("Genesis\nIn the beginning.\nExodus\nThese are the names."),
              std::string::npos)
        << (*docx)[0].text;
}

}  // namespace
}  // namespace tamsel::document_reader
