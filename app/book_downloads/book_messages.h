#pragma once

namespace tamsel::book_downloads {

// What every step of a book operation answers once the user's cancel reaches it.
inline constexpr char const* download_cancelled_text = "Download cancelled";

// How a text that must be UTF-8 and is not is reported, in the words of the other messages
// of decoding.
inline constexpr char const* not_utf8_text = "stream did not contain valid UTF-8";

}  // namespace tamsel::book_downloads
