/*
 * Gives the output tests a scratch folder that lives as long as its object, file access byte for
 * byte, and a way to run shell tools and collect what they print. A document is rendered into the
 * folder, an outside program converts or inspects it there, and the test compares what comes back.
 * The helpers that return a path do so even after a failed expectation, so a caller may go on with
 * an empty or absent file.
 */
#include "tests/engine/output/output_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "engine/output/write_document.h"

namespace tamsel::testing {

namespace fs = std::filesystem;

std::string shell_quoted(fs::path const& path) {
    return "'" + path.string() + "'";
}

fs::path written_document(ScratchFolder const& folder, output::Document const& document,
                          std::string const& format) {
    auto bytes = output::write_document(document, format);
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().render());
    auto path = folder.path() / ("study." + format);
    write_file_bytes(path, bytes ? *bytes : "");
    return path;
}

fs::path libreoffice_pdf(ScratchFolder const& folder, fs::path const& file) {
    int status = 0;
    // Without an output folder option soffice writes into its current folder, hence the cd. HOME
    // and the profile inside the scratch folder keep the run apart from the user's own LibreOffice
    // settings.
    run_command("cd " + shell_quoted(folder.path()) + " && HOME=" + shell_quoted(folder.path()) +
                    " soffice --headless --norestore -env:UserInstallation=file://" +
                    folder.path().string() + "/profile --convert-to pdf " + shell_quoted(file) +
                    " >/dev/null 2>&1",
                &status);
    EXPECT_EQ(status, 0);
    auto pdf = folder.path() / (file.stem().string() + ".pdf");
    EXPECT_TRUE(fs::exists(pdf));
    return pdf;
}

output::Document mixed_script_document() {
    return {
        .title = "Genesis 1:1 & more",
        .rows =
            {
                {"Genesis 1:1 In the beginning", "בְּרֵאשִׁית בָּרָא"},
                {"ܒܪܫܝܬ ܐܝܬܘܗܝ\n1 ܗܘܐ"},
            },
    };
}

ScratchFolder::ScratchFolder() {
    std::random_device random;
    m_path = fs::temp_directory_path() / ("tamsel-output-test-" + std::to_string(random()));
    fs::create_directories(m_path);
}

ScratchFolder::~ScratchFolder() {
    std::error_code error;
    // A folder without write permission cannot be emptied, so the owner's rights come back first.
    // The error_code overloads keep the destructor from throwing.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(m_path, error);
}

std::string read_file_bytes(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    // For an empty file this sets the fail bit on out, but str() still gives the empty string.
    out << in.rdbuf();
    return out.str();
}

void write_file_bytes(fs::path const& path, std::string const& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string run_command(std::string const& command, int* status) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::array<char, 4096> buffer;
    std::size_t read;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), read);
    // This is a wait status, not the bare exit code: on Linux an exit code of 1 arrives as 256.
    // Comparing with 0 is enough to tell success.
    int result = ::pclose(pipe);
    if (status)
        *status = result;
    return output;
}

std::vector<std::string> folder_entries(fs::path const& folder) {
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The directory iterator gives names in no fixed order, so tests could not compare them
    // unsorted.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tamsel::testing
