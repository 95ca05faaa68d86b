#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

typedef struct zip zip_t;
typedef struct zip_source zip_source_t;

namespace tamsel::output {

// A ZIP archive built in memory for the office formats. Every entry carries the DOS time
// 1980-01-01 00:00:00, so that one document always gives the same bytes; entries keep the
// order in which they are written. Move-only; an unfinished package is discarded.
class ZipPackage {
  public:
    // new_zip_package: an empty archive. Fails with the writer's error.
    static Result<ZipPackage> create();

    ZipPackage(ZipPackage&& other) noexcept;
    ZipPackage& operator=(ZipPackage&&) = delete;
    ZipPackage(ZipPackage const&) = delete;
    ZipPackage& operator=(ZipPackage const&) = delete;
    ~ZipPackage();

    enum class Compression { Stored, Deflate };
    // Adds an entry holding a copy of `bytes`. Fails with the writer's error.
    Result<void> add(std::string_view name, std::string bytes, Compression compression);
    // The same for bytes that outlive the package (the embedded fonts): nothing is copied.
    Result<void> add_static(std::string_view name, std::string_view bytes, Compression compression);
    // write_zip_entry: a deflated entry; a failure is "Could not write document" with the
    // writer's error as its cause.
    Result<void> write_entry(std::string_view name, std::string bytes);
    Result<void> write_static_entry(std::string_view name, std::string_view bytes);

    // Writes the central directory and gives the archive's bytes; the package is spent.
    Result<std::string> finish() &&;

  private:
    ZipPackage(zip_t* archive, zip_source_t* buffer) : m_archive(archive), m_buffer(buffer) {}

    zip_t* m_archive = nullptr;
    zip_source_t* m_buffer = nullptr;  // the archive's own bytes, kept past zip_close
    // Entry contents stay here until the archive is written; a deque never moves them.
    std::deque<std::string> m_contents;
};

}  // namespace tamsel::output
