/*
 * Stores or fetches a company's API key in the system keyring, with the optional argument choosing
 * which. The company id is checked first, so an unknown one does not reach the keyring.
 */
#include "engine/assistant/key_store.h"

#include "base/text.h"
#include "engine/assistant/connections.h"
#include "platform/credential_store.h"

namespace tamsel::assistant {
namespace {

// Where the first bad sequence starts, in the wording of the usual UTF-8 decoders.
std::string utf8_error_text(std::string_view bytes) {
    // Steps over one whole character at a time and stops at the first that does not decode: "ab"
    // followed by the byte FF gives index 2.
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        auto decoded = decode_utf8(bytes, offset);
        if (!decoded)
            break;
        offset += decoded->length;
    }
    return "invalid utf-8 sequence from index " + std::to_string(offset);
}

}  // namespace

std::string credential_target(std::string_view company) {
    return "Orvelle Tamsel assistant/" + std::string(company);
}

Result<std::string> credential_key(std::string_view company, std::optional<std::string_view> key) {
    if (!is_company(company))
        return failure(unknown_company_text);
    std::string const target = credential_target(company);
    // The presence of a key decides, not its content: an empty key still takes the storing branch.
    if (key) {
        if (key->size() > max_key_bytes)
            return failure(key_too_long_text);
        TRY(platform::store_credential(target, credential_user, *key));
        return std::string();
    }
    auto stored = TRY(platform::read_credential(target, credential_user));
    if (!stored)
        return failure(no_key_text);
    if (!is_valid_utf8(*stored))
        return failure(utf8_error_text(*stored));
    return std::move(*stored);
}

}  // namespace tamsel::assistant
