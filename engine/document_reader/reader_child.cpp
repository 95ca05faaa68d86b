#include "engine/document_reader/reader_child.h"

#include <leptonica/allheaders.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "engine/document_reader/read_document.h"
#include "engine/document_reader/request.h"
#include "engine/document_reader/runtime.h"
#include "platform/file_descriptor.h"
#include "platform/files.h"
#include "platform/limited_process.h"

namespace tamsel::document_reader {
namespace {

// Far above what reading a real document takes: the longest recognition runs take minutes
// of processor time on every core, the libraries map a few hundred megabytes beside the data
// limit, a page needs a handful of descriptors, and the largest file written is the reply.
platform::ReaderConfinement const reader_limits{
    .writable_folders = {},
    .cpu_seconds = 4 * 3600,
    .address_space = std::uint64_t{4} << 30,
    .open_files = 256,
    .file_size = std::uint64_t{1} << 30,
};

// Freed memory the child keeps for its next page instead of handing it back to the system:
// more than a page of text takes while it is read, and little beside the data limit.
constexpr std::size_t kept_freed_memory = std::size_t{16} << 20;

// Standard input up to the limit; what lies beyond is never read, so a longer request
// fails as incomplete JSON.
Result<std::string> read_standard_input() {
    return platform::read_up_to(STDIN_FILENO, request_limit);
}

Result<std::string> page_picture_reply(Request const& request) {
    auto document = TRY(open_pdf(request.path));
    auto const picture = TRY(render_pdf_page(document, request.image - 1));
    return write_picture_reply(TRY(encode_png(picture)));
}

Result<std::string> serve(Request const& request) {
    if (request.path.empty()) {
        auto const runtime = TRY(find_reader_runtime());
        return write_languages_reply(list_recognition_languages(runtime));
    }
    if (request.image != 0)
        return page_picture_reply(request);
    return write_pages_reply(TRY(read_document(request)));
}

}  // namespace

Result<void> confine_reader_child(Request const& request) {
    // Whatever takes over a decoder may read, but write only in the run's own folders, open
    // no connection, and run out of time, memory, descriptors or file size before the host
    // would notice.
    platform::ReaderConfinement confinement = reader_limits;
    for (auto const& folder : {request.scratch, request.cache})
        if (!folder.empty())
            confinement.writable_folders.emplace_back(folder);
    TRY(platform::confine_reader(confinement));
    return {};
}

Result<std::string> encode_png(PagePicture const& picture) {
    struct DestroyPix {
        void operator()(PIX* pix) const { pixDestroy(&pix); }
    };
    std::unique_ptr<PIX, DestroyPix> pix(
        pixCreate(static_cast<l_int32>(picture.width), static_cast<l_int32>(picture.height), 32));
    if (!pix)
        return failure("Could not allocate page image");
    pixSetSpp(pix.get(), 3);
    l_uint32* const words = pixGetData(pix.get());
    l_int32 const stride = pixGetWpl(pix.get());
    for (std::uint32_t row = 0; row < picture.height; ++row) {
        std::uint8_t const* in = picture.samples.data() + std::size_t{row} * picture.width * 4;
        l_uint32* out = words + std::size_t{row} * static_cast<std::size_t>(stride);
        for (std::uint32_t column = 0; column < picture.width; ++column, in += 4)
            out[column] = l_uint32{in[0]} << 24 | l_uint32{in[1]} << 16 | l_uint32{in[2]} << 8;
    }
    l_uint8* data = nullptr;
    size_t size = 0;
    if (pixWriteMemPng(&data, &size, pix.get(), 0.0f) != 0 || !data)
        return failure("Could not encode page image");
    std::string bytes(reinterpret_cast<char const*>(data), size);
    lept_free(data);
    return bytes;
}

Result<void> document_reader_main() {
    platform::keep_freed_memory(kept_freed_memory);
    auto const request = TRY(read_request(TRY(read_standard_input())));
    TRY(confine_reader_child(request));
    auto const reply = TRY(serve(request));
    return platform::write_standard_output(reply);
}

}  // namespace tamsel::document_reader
