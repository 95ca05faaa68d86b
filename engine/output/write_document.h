#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/output/document.h"

namespace tamsel::output {

inline constexpr char const* unsupported_format_text = "Choose a supported document format";

// True for exactly "txt", "odt", "pdf", "html" and "docx".
bool is_output_format(std::string_view format);

// Checks the document (validate_document), then renders it in the format as the bytes of the
// finished file. Touches no file. Fails with the check's message, "Choose a supported
// document format", or the renderer's error. "pdf" renders under the output lock, so a
// second PDF rendering waits for the first.
Result<std::string> write_document(Document const& document, std::string_view format);

}  // namespace tamsel::output
