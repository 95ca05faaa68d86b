#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "engine/search/search_index.h"
#include "platform/files.h"

namespace tamsel {

// Index files kept open while nobody uses them, so that the next use of the same unchanged
// index finds its connection, prepared statements, page cache and whatever `T` read from it
// ready. An entry holds the file's path, the module stamp it was opened for and the file's
// size and time then: it is given out again only for the same stamp while the file is the
// one that was opened, so a changed module or an index file replaced or removed since is
// opened and checked afresh, as if nothing had been kept.
template <typename T>
class IdleIndexes {
  public:
    explicit IdleIndexes(std::size_t limit) : m_limit(limit) {}

    std::unique_ptr<T> take(std::filesystem::path const& path, std::string const& stamp) {
        return m_idle.with_lock_or_abort([&](std::vector<Entry>& idle) -> std::unique_ptr<T> {
            auto found = std::find_if(idle.begin(), idle.end(),
                                      [&](Entry const& entry) { return entry.path == path; });
            if (found == idle.end())
                return nullptr;
            auto entry = std::move(*found);
            idle.erase(found);
            auto const file = platform::file_stamp(path);
            if (entry.stamp != stamp || !file || file->size != entry.file.size ||
                file->modified != entry.file.modified)
                return nullptr;
            return std::move(entry.value);
        });
    }

    // Keeps `value`, opened from `path` for `stamp`, in place of an older one of the same
    // file; the least recently kept goes past the limit.
    void keep(std::filesystem::path path, std::string stamp, platform::FileStamp file,
              std::unique_ptr<T> value) {
        m_idle.with_lock_or_abort([&](std::vector<Entry>& idle) {
            std::erase_if(idle, [&](Entry const& entry) { return entry.path == path; });
            idle.insert(idle.begin(),
                        Entry{std::move(path), std::move(stamp), file, std::move(value)});
            if (idle.size() > m_limit)
                idle.resize(m_limit);
        });
    }

    void clear() {
        m_idle.with_lock_or_abort([](std::vector<Entry>& idle) { idle.clear(); });
    }

  private:
    struct Entry {
        std::filesystem::path path;
        std::string stamp;
        platform::FileStamp file;
        std::unique_ptr<T> value;
    };
    std::size_t m_limit;
    Guarded<std::vector<Entry>> m_idle;
};

// The idle search index of the file `path` opened for the module stamp `stamp`, or nothing.
std::optional<SearchIndex> take_idle_index(std::filesystem::path const& path,
                                           std::string const& stamp);
// An index of the file `path`, opened for the module stamp `stamp`, that becomes idle when
// dropped.
SearchIndex poolable_index(sqlite::Database db, std::filesystem::path path, std::string stamp);

}  // namespace tamsel
