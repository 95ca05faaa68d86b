/*
 * Reads a DOCX or EPUB file as a list of numbered text pages. read_zip_book checks the file and
 * then all archive entries before either reader expands anything. A DOCX is one XML part, cut into
 * pages at its explicit page breaks; an EPUB is followed from its container to its package and on
 * to the chapters, one page for each chapter reference. Both fetch their parts through
 * read_zip_entry_text, which bounds the expanded bytes and decodes them. Only the flattening of
 * chapters runs on several threads; the archive is used by the calling thread alone.
 */
#include "engine/document_reader/zip_book.h"

#include <fcntl.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <zip.h>

#include <atomic>
#include <memory>
#include <thread>

#include "base/text.h"
#include "engine/document_reader/text_utilities.h"
#include "engine/document_reader/xml_tree.h"

namespace tamsel::document_reader {
namespace {

// The transitional namespace of WordprocessingML, and the one of Strict Open XML, which
// names the same elements.
constexpr std::string_view wordprocessing_namespace =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view strict_wordprocessing_namespace =
    "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr std::string_view compatibility_namespace =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr char const* too_large_text = "Expanded document exceeds the reading limit";

// Threads that flatten the chapters of a book, the reader's own included.
constexpr std::size_t flattening_threads = 4;

// Discarding closes the archive without writing anything back to the file.
struct CloseArchive {
    void operator()(zip* archive) const { zip_discard(archive); }
};
struct CloseEntry {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

Error zip_failure(zip_error_t* error) {
    Error result(zip_error_strerror(error));
    return result;
}

// Opens every entry once, as reading it would, and adds up the declared sizes, so that an
// archive that cannot be read or would expand too far fails before anything is expanded.
Result<void> test_entries(zip* archive) {
    zip_int64_t const count = zip_get_num_entries(archive, 0);
    if (count < 0)
        return failure(zip_failure(zip_get_error(archive)));
    if (static_cast<std::uint64_t>(count) > zip_entry_limit)
        return failure("Archive has too many entries");
    std::uint64_t total = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t status;
        zip_stat_init(&status);
        if (zip_stat_index(archive, index, 0, &status) != 0)
            return failure(zip_failure(zip_get_error(archive)));
        if ((status.valid & ZIP_STAT_COMP_METHOD) && status.comp_method != ZIP_CM_STORE &&
            status.comp_method != ZIP_CM_DEFLATE)
            return failure("unsupported Zip archive: Compression method not supported");
        if ((status.valid & ZIP_STAT_ENCRYPTION_METHOD) && status.encryption_method != ZIP_EM_NONE)
            return failure("unsupported Zip archive: Password required to decrypt file");
        std::unique_ptr<zip_file_t, CloseEntry> entry(zip_fopen_index(archive, index, 0));
        if (!entry)
            return failure(zip_failure(zip_get_error(archive)));
        // The sizes are those the archive declares; read_zip_entry_text applies the limit again to
        // the bytes that really come out of an entry. As the total is checked after each entry, it
        // is within the limit whenever the next size is added.
        if (__builtin_add_overflow(total, status.size, &total))
            return failure("Archive size overflow");
        if (total > zip_expanded_limit)
            return failure(too_large_text);
    }
    return {};
}

// Looks at the first child only: an element that is empty, or that starts with another element,
// gives an empty string.
std::string node_text(xmlNode* node) {
    xmlNode* child = node->children;
    if (child && (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
        child->content)
        return reinterpret_cast<char const*>(child->content);
    return {};
}

bool is_wordprocessing(xmlNode* node) {
    return in_namespace(node, wordprocessing_namespace) ||
           in_namespace(node, strict_wordprocessing_namespace);
}

// The type attribute has to be in one of the two WordprocessingML namespaces. A break with another
// type, or none, does not end a page.
bool is_page_break(xmlNode* node) {
    return attribute(node, "type", wordprocessing_namespace) == "page" ||
           attribute(node, "type", strict_wordprocessing_namespace) == "page";
}

// An alternative content's fallback repeats what its choice holds (a text box as a drawing
// and again as a shape), so it is read only when no choice came before it.
bool is_fallback_after_choice(xmlNode* node) {
    if (local_name(node) != "Fallback" || !in_namespace(node, compatibility_namespace))
        return false;
    // Goes backwards through the siblings and passes over the white space or comments that may
    // stand between the two alternatives.
    for (xmlNode* sibling = node->prev; sibling; sibling = sibling->prev) {
        if (is_element(sibling) && local_name(sibling) == "Choice" &&
            in_namespace(sibling, compatibility_namespace))
            return true;
    }
    return false;
}

// A paragraph is met before its content, so its line end comes before its text. A paragraph "A", a
// page break and a paragraph "B" give page 1 as "\nA" and page 2 as "\nB".
Result<std::vector<Page>> read_docx(zip* archive) {
    auto const text = TRY(read_zip_entry_text(archive, "word/document.xml"));
    auto const document = TRY(parse_xml(text));
    std::vector<Page> pages;
    std::string current;
    for (xmlNode* node = first_node(document.get()); node;) {
        if (!is_element(node)) {
            node = next_in_document_order(node);
            continue;
        }
        if (is_fallback_after_choice(node)) {
            // Steps over the whole fallback; going to the next node in document order would enter
            // it and repeat the text.
            node = next_after_subtree(node);
            continue;
        }
        auto const name = local_name(node);
        if (name == "t" && is_wordprocessing(node))
            current += node_text(node);
        if (name == "p") {
            current += '\n';
        } else if (name == "br" && is_page_break(node)) {
            pages.push_back(
                {static_cast<std::uint32_t>(pages.size() + 1), std::move(current), false});
            // A moved-from string has no specified content, so it is emptied before the next page
            // is gathered.
            current.clear();
        }
        node = next_in_document_order(node);
    }
    // What follows the last break is a page even when it is empty, so a document without breaks
    // gives exactly one page.
    pages.push_back({static_cast<std::uint32_t>(pages.size() + 1), std::move(current), false});
    return pages;
}

// Matches the local name in any namespace, and the first match in document order wins.
xmlNode* first_element_named(xmlDoc* document, std::string_view name) {
    for (xmlNode* node = first_node(document); node; node = next_in_document_order(node))
        if (is_element(node) && local_name(node) == name)
            return node;
    return nullptr;
}

// The first UTF-8 fault of a text, worded as the standard library of the original words it.
std::optional<std::string> utf8_fault(std::string_view bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        if (auto decoded = decode_utf8(bytes, offset)) {
            offset += decoded->length;
            continue;
        }
        auto const lead = static_cast<std::uint8_t>(bytes[offset]);
        std::size_t const expected = lead >= 0xF0 && lead <= 0xF4  ? 4
                                     : lead >= 0xE0                ? 3
                                     : lead >= 0xC2 && lead < 0xE0 ? 2
                                                                   : 1;
        // Counts the lead byte and the continuation bytes that follow it. E2 82 at the end of the
        // text has 2 of 3 bytes and is reported as incomplete; E2 82 followed by "(" is an invalid
        // sequence of 2 bytes.
        std::size_t good = 1;
        while (good < expected && offset + good < bytes.size() &&
               (static_cast<std::uint8_t>(bytes[offset + good]) & 0xC0) == 0x80)
            ++good;
        if (expected > 1 && good < expected && offset + good == bytes.size())
            return "incomplete utf-8 byte sequence from index " + std::to_string(offset);
        return "invalid utf-8 sequence of " + std::to_string(expected == 1 ? 1 : good) +
               " bytes from index " + std::to_string(offset);
    }
    return std::nullopt;
}

// Turns a chapter's reference into the name of its archive entry. With the folder "OEBPS",
// "../Text/a%20b.xhtml#p1" loses "#p1", decodes to "../Text/a b.xhtml", and joins and resolves to
// "Text/a b.xhtml".
Result<std::string> chapter_path(std::string_view package_folder, std::string href) {
    if (href.find(':') != std::string::npos || href.starts_with('/'))
        return failure("External book chapter is not allowed");
    // Cut before the escapes are decoded, so that an escaped "%23" stays a "#" in the file name
    // and does not start a fragment.
    if (auto cut = href.find_first_of("?#"); cut != std::string::npos)
        href.resize(cut);
    std::string decoded;
    for (std::size_t index = 0; index < href.size(); ++index) {
        std::optional<unsigned> high, low;
        if (href[index] == '%' && index + 2 < href.size()) {
            high = hex_digit_value(href[index + 1]);
            low = hex_digit_value(href[index + 2]);
        }
        // "%41" becomes 4 * 16 + 1 = 65, the letter A. A percent sign without two hex digits after
        // it is kept as it stands.
        if (high && low) {
            decoded += static_cast<char>(*high * 16 + *low);
            index += 2;
        } else {
            decoded += href[index];
        }
    }
    // Checked only after decoding, because the escapes can spell out any bytes.
    if (auto fault = utf8_fault(decoded))
        return failure(*fault);
    // An empty folder puts a slash in front; the empty piece this makes is dropped below. The
    // pieces are views into this string, so it has to outlive them.
    std::string const joined = std::string(package_folder) + "/" + decoded;
    std::vector<std::string_view> pieces;
    std::string_view rest = joined;
    while (true) {
        auto const slash = rest.find('/');
        auto const piece = rest.substr(0, slash);
        if (piece == "..") {
            // A ".." with nothing left to remove would climb above the root of the archive.
            if (pieces.empty())
                return failure("Invalid chapter path");
            pieces.pop_back();
        } else if (!piece.empty() && piece != ".") {
            pieces.push_back(piece);
        }
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    std::string path;
    for (auto const piece : pieces) {
        if (!path.empty())
            path += '/';
        path += piece;
    }
    return path;
}

Result<std::vector<Page>> read_epub(zip* archive) {
    auto const container =
        TRY(parse_xml(TRY(read_zip_entry_text(archive, "META-INF/container.xml"))));
    xmlNode* rootfile = first_element_named(container.get(), "rootfile");
    auto const package_path = rootfile ? attribute(rootfile, "full-path") : std::nullopt;
    if (!package_path)
        return failure("Missing book package");
    auto const package = TRY(parse_xml(TRY(read_zip_entry_text(archive, *package_path))));
    // Chapter references are relative to the package's own folder: "OEBPS/content.opf" gives
    // "OEBPS", and a package at the root gives an empty folder.
    auto const last_slash = package_path->rfind('/');
    std::string const package_folder =
        last_slash == std::string::npos ? std::string() : package_path->substr(0, last_slash);

    // The chapters are read from the archive in spine order, then flattened on a few threads:
    // parsing HTML is by far the largest cost of a book, and each chapter stands alone.
    std::vector<std::string> chapters;
    for (xmlNode* node = first_node(package.get()); node; node = next_in_document_order(node)) {
        if (!is_element(node) || local_name(node) != "itemref")
            continue;
        auto const idref = attribute(node, "idref");
        if (!idref)
            return failure("Missing chapter reference");
        std::optional<std::string> href;
        // Looks up the manifest item by its id, from the start for each reference; the first match
        // counts. A match without an href fails like a missing item, and one bad reference fails
        // the whole book.
        for (xmlNode* item = first_node(package.get()); item; item = next_in_document_order(item)) {
            if (is_element(item) && local_name(item) == "item" && attribute(item, "id") == *idref) {
                href = attribute(item, "href");
                break;
            }
        }
        if (!href)
            return failure("Missing chapter");
        auto const path = TRY(chapter_path(package_folder, *href));
        chapters.push_back(TRY(read_zip_entry_text(archive, path)));
    }
    // Sized in full before the threads start, so that each one writes to its own elements and the
    // vector never moves under them.
    std::vector<Page> pages(chapters.size());
    std::atomic<std::size_t> next = 0;
    auto flatten = [&] {
        // The atomic counter gives each index to exactly one thread, and the index keeps the pages
        // in spine order whichever chapter finishes first.
        for (std::size_t index = next++; index < chapters.size(); index = next++) {
            pages[index] = {static_cast<std::uint32_t>(index + 1), html_to_text(chapters[index]),
                            false};
            // Swapping with an empty string releases the chapter's memory now; clear() could keep
            // it until the whole book is done.
            std::string().swap(chapters[index]);
        }
    };
    // One chapter gives 1 / 2 = 0 helpers, four give at most 2, and six or more at most 3. An
    // unknown processor count is reported as 0, which leaves all the work to this thread.
    std::size_t const helpers = std::min<std::size_t>(
        {flattening_threads - 1, std::thread::hardware_concurrency(), chapters.size() / 2});
    std::vector<std::thread> threads;
    for (std::size_t helper = 0; helper < helpers; ++helper)
        threads.emplace_back(flatten);
    flatten();
    // The helpers use the local variables by reference, so they have to end before the pages are
    // returned.
    for (auto& thread : threads)
        thread.join();
    if (pages.empty())
        return failure("Book has no chapters");
    return pages;
}

}  // namespace

Result<std::string> read_zip_entry_text(zip* archive, std::string const& name) {
    zip_int64_t const index = zip_name_locate(archive, name.c_str(), 0);
    if (index < 0)
        return failure("specified file not found in archive");
    std::unique_ptr<zip_file_t, CloseEntry> entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        return failure(zip_failure(zip_get_error(archive)));
    std::string bytes;
    std::size_t filled = 0;
    while (true) {
        // Grows only when full, from 65536 bytes by doubling, so each read has room and a result
        // of 0 can only mean the end of the entry. The cap is one byte above the limit: an entry
        // of exactly the limit still reaches its end, and a longer one fills the extra byte and
        // fails.
        if (filled == bytes.size()) {
            if (bytes.size() > zip_expanded_limit)
                return failure(too_large_text);
            bytes.resize(std::min<std::size_t>(std::max<std::size_t>(bytes.size() * 2, 65536),
                                               zip_expanded_limit + 1));
        }
        zip_int64_t const got =
            zip_fread(entry.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0)
            return failure(zip_failure(zip_file_get_error(entry.get())));
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > zip_expanded_limit)
        return failure(too_large_text);
    bytes.resize(filled);
    return decode_document_text(bytes);
}

Result<std::vector<Page>> read_zip_book(std::filesystem::path const& path, std::string_view kind) {
    // Only a regular file is opened, so a FIFO or a device never blocks the reader.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return failure(os_error(errno));
    // stat follows links, so a link to a regular file is accepted. A directory gets the system's
    // own error text.
    if (!S_ISREG(status.st_mode))
        return failure(S_ISDIR(status.st_mode) ? os_error(EISDIR)
                                               : Error("Document is not a regular file"));
    int error_code = 0;
    std::unique_ptr<zip, CloseArchive> archive(zip_open(path.c_str(), ZIP_RDONLY, &error_code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, error_code);
        // The message is copied into a string first, because zip_error_fini releases the text it
        // comes from.
        Error result(std::string("invalid Zip archive: ") + zip_error_strerror(&error));
        zip_error_fini(&error);
        return failure(result);
    }
    TRY(test_entries(archive.get()));
    // Any kind other than "docx" is read as an EPUB.
    return kind == "docx" ? read_docx(archive.get()) : read_epub(archive.get());
}

}  // namespace tamsel::document_reader
