// The reader child's module: the document readers with MuPDF, Tesseract and Leptonica.
#include <unistd.h>

#include <string>

#include "app/entry/app_main.h"
#include "app/entry/program_modules.h"
#include "engine/document_reader/reader_child.h"
#include "engine/document_reader/request.h"
#include "platform/file_descriptor.h"
#include "platform/limited_process.h"
#include "platform/standard_error.h"

namespace tamsel {

namespace {

constexpr int read_failed = 1;

// The reader child's standard error is the host's failure message, so the libraries' own
// warnings go to the null device for the run and only the final line reaches the host, on
// a descriptor kept aside for it.
int run_reader_child() {
    platform::QuietStandardError const quiet;
    auto const result = document_reader_main();
    if (result)
        return 0;
    std::string const line = document_reader::error_line(result.error());
    int const target = quiet.saved() >= 0 ? quiet.saved() : STDERR_FILENO;
    (void)platform::write_all(target, line);  // nobody is left to tell of a failure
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
