#pragma once

namespace tamsel::platform {

// Points the process's standard error at /dev/null while it lives and restores it after.
// Libraries that print warnings there (image decoders, the PDF reader) would otherwise fill
// the stream that a host reads as this process's failure message. `saved()` is a
// close-on-exec copy of the standard error as it was, for the one line that must still
// reach it; -1 when standard error was left as it is because /dev/null could not be opened.
class QuietStandardError {
  public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(QuietStandardError const&) = delete;
    QuietStandardError& operator=(QuietStandardError const&) = delete;

    int saved() const { return m_saved; }

  private:
    int m_saved = -1;
};

}  // namespace tamsel::platform
