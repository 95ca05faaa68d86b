#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tamsel {

// A SHA digest computed piece by piece, so that a download is hashed while it is written and
// never read back. OpenSSL fails these steps only when it cannot allocate a few bytes; the
// program then ends with the step's name, as for any invariant.
class Digest {
  public:
    enum class Algorithm { Sha1, Sha256 };
    explicit Digest(Algorithm algorithm);
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    ~Digest();

    void update(std::string_view bytes);
    // The digest's bytes (20 for SHA-1, 32 for SHA-256). The object is spent afterwards.
    std::string finish();
    // The same as lower-case hexadecimal digits.
    std::string finish_hex();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The SHA-256 digest of `bytes`, as its 32 bytes and as 64 lower-case hexadecimal digits.
std::string sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace tamsel
