#include "tests/engine/import/import_fixture.h"

#include <fstream>
#include <random>

namespace tamsel::testing {

void ImportTest::SetUp() {
    std::random_device random;
    m_root = fs::temp_directory_path() / ("tamsel-import-test-" + std::to_string(random()));
    fs::create_directories(m_root);
}

void ImportTest::TearDown() {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

fs::path ImportTest::write(std::string const& relative, std::string_view bytes) const {
    auto const path = m_root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

ModuleContent prepared_content(std::string id) {
    ModuleContent content;
    content.metadata = ModuleMetadata::create(id, "bible", id);
    content.metadata.source = id;
    content.metadata.versification = "source:" + id;
    return content;
}

}  // namespace tamsel::testing
