// The reader child's module: the document readers with MuPDF, Tesseract and Leptonica.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "app/entry/app_main.h"
#include "app/entry/program_modules.h"
#include "engine/document_reader/reader_child.h"
#include "engine/document_reader/request.h"
#include "platform/limited_process.h"

namespace tamsel {

namespace {

constexpr int read_failed = 1;

// The reader child's standard error is the host's failure message, so the libraries' own
// warnings go to the null device for the run and only the final line reaches the host, on
// a descriptor kept aside for it.
int run_reader_child() {
    int const saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved >= 0) {
        int const null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_device >= 0) {
            ::dup2(null_device, STDERR_FILENO);
            ::close(null_device);
        }
    }
    auto const result = document_reader_main();
    if (result)
        return 0;
    std::string const line = document_reader::error_line(result.error());
    int const target = saved >= 0 ? saved : STDERR_FILENO;
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t const sent = ::write(target, line.data() + done, line.size() - done);
        if (sent <= 0)
            break;
        done += static_cast<std::size_t>(sent);
    }
    return read_failed;
}

}  // namespace

Result<void> document_reader_main() {
    // Before anything is read: a document that takes over a decoder still cannot start a
    // process, whoever runs the reader.
    TRY(platform::forbid_new_processes());
    return document_reader::document_reader_main();
}

}  // namespace tamsel

int tamsel_document_reader_main() {
    return tamsel::run_reader_child();
}
