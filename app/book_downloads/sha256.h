#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tamsel::book_downloads {

// A SHA-256 digest computed piece by piece, so that a download is hashed while it is written
// and never read back.
class Sha256 {
  public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal digits. The object is spent afterwards.
    std::string finish_hex();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace tamsel::book_downloads
