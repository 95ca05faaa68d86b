/*
 * Builds the books, archive and catalogue entries that the download tests feed to the program. A
 * module is first written by the real module writer, and a test can then change its tables through
 * plain SQLite, so damaged books start out as well-formed ones. The archive is assembled in memory
 * from USFM files on disk, with its checksum list made in the same loop. Failures in writing a
 * module or running SQL are thrown as exceptions.
 */
#include "tests/app/book_downloads/book_fixtures.h"

#include <sqlite3.h>

#include <stdexcept>
#include <vector>

#include "base/digest.h"
#include "engine/library/module_content.h"
#include "engine/library/module_writer.h"
#include "tests/app/book_downloads/archive_fixtures.h"

namespace tamsel::testing {

namespace fs = std::filesystem;

fs::path write_library_bible(fs::path const& root, std::string const& id) {
    ModuleContent content;
    content.metadata = ModuleMetadata::create(id, "bible", "Library Bible " + id);
    content.metadata.source = "Orvelle Tamsel library";
    content.add_book("RUT", "Ruth");
    content.add_book("GEN", "Genesis");
    auto verse = [&](char const* book, std::uint32_t chapter, std::uint32_t number,
                     char const* text) {
        ChapterVerse row;
        row.reference = VerseRef{book, chapter, number, ""};
        // The end equals the start, so each row covers a single verse.
        row.end_verse = number;
        row.markup = text;
        content.verses.push_back(std::move(row));
    };
    verse("RUT", 1, 1, "In the days when the judges judged,");
    verse("RUT", 1, 2, "The name of the man was Elimelech.");
    verse("GEN", 1, 1, "In the beginning God created the heavens and the earth.");
    auto written = write_module(root, content);
    if (!written)
        throw std::runtime_error(written.error().render());
    return *written;
}

void run_sql(fs::path const& file, std::string const& sql) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error here, so a mistyped path cannot
    // quietly become a new empty database.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + file.string());
    char* message = nullptr;
    int const code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    // The message belongs to SQLite and is null on success. It is copied before being freed, and
    // the connection is closed before the throw, so a failed statement leaves no open handle on
    // the file.
    std::string const text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (code != SQLITE_OK)
        throw std::runtime_error(text);
}

std::string ebible_archive(bool altered) {
    std::vector<ZipMember> members;
    std::string list = "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n";
    for (char const* name : {"32-OBAeng-web.usfm", "87-PHMeng-web.usfm", "94-3JNeng-web.usfm"}) {
        auto text = read_bytes(fs::path(web_usfm_folder) / name);
        // The digest is taken before the change below, so an altered book no longer matches its
        // line in the list.
        list += sha256_hex(text) + "  *" + name + "\n";
        // `members` is empty only on the first pass, so Obadiah alone changes. Swapping the last
        // byte for 'x', or for 'y' if it was 'x' already, guarantees a difference and keeps the
        // length.
        if (altered && members.empty())
            text.back() = text.back() == 'x' ? 'y' : 'x';
        members.push_back({name, text});
    }
    list += "-----BEGIN PGP SIGNATURE-----\n\niQEzBAEBCAAdFiEE\n-----END PGP SIGNATURE-----\n";
    members.push_back({"signature.txt.asc", list});
    members.push_back({"copr.htm", "<p>World English Bible: public domain.</p>"});
    return zip_archive(members);
}

book_downloads::CatalogEntry wh2006_entry(std::string url) {
    book_downloads::CatalogEntry entry;
    entry.id = "crosswire-wh2006";
    entry.name = "Westcott-Hort Greek NT";
    entry.language = "grc";
    entry.direction = "ltr";
    entry.kind = "bible";
    entry.source = book_downloads::crosswire_source;
    entry.licence = "Public Domain";
    entry.url = std::move(url);
    entry.source_id = "WH2006";
    entry.version = "1.100318";
    return entry;
}

book_downloads::CatalogEntry web_ebible_entry(std::string url) {
    book_downloads::CatalogEntry entry;
    entry.id = "ebible-engweb";
    entry.name = "World English Bible";
    entry.language = "eng";
    entry.direction = "ltr";
    entry.kind = "bible";
    entry.source = book_downloads::ebible_source;
    entry.licence = "Public domain";
    entry.url = std::move(url);
    entry.source_id = "engweb";
    entry.version = "2024-01-01";
    return entry;
}

book_downloads::CatalogEntry obadiah_entry(std::string const& language, std::string version,
                                           std::string url) {
    book_downloads::CatalogEntry entry;
    entry.id = "sefaria-obadiah-" + language;
    // `version` is still needed here, so it may be moved from only further down.
    entry.name = "Obadiah \u2014 " + version;
    entry.language = language;
    entry.direction = language == "he" ? "rtl" : "ltr";
    entry.kind = "Tanakh";
    entry.source = book_downloads::sefaria_source;
    entry.licence = "Public Domain";
    entry.url = std::move(url);
    entry.source_id = "Obadiah";
    entry.version = std::move(version);
    return entry;
}

}  // namespace tamsel::testing
