/*
 * Keeps secrets in the desktop keyring through libsecret's blocking calls, one function to store
 * and one to read. Both find an item by the same schema and the same target and user attributes,
 * so a change to these on one side would leave the other unable to find it. Errors from the
 * library are freed here, and the caller gets one fixed message in their place.
 */
#include "platform/credential_store.h"

#include <vector>

#include <libsecret/secret.h>
#include <sodium.h>

namespace tamsel::platform {
namespace {

// The attributes that name one item; the label shown in keyring tools is the target.
SecretSchema const* credential_schema() {
    // Static, because callers receive a pointer to it. The entry with a null name ends the
    // attribute list.
    static SecretSchema const schema = {"org.orvelletamsel.desktop.Credential",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

}  // namespace

Result<void> store_credential(std::string_view target, std::string_view user,
                              std::string_view secret) {
    // The views need not end in a zero byte, which the C interface requires, so both are copied
    // into strings.
    std::string const target_text(target);
    std::string const user_text(user);
    std::vector<char> buffer(secret.begin(), secret.end());
    // libsecret keeps its own copy in non-swappable memory and wipes it when released.
    SecretValue* value = secret_value_new(buffer.data(), static_cast<gssize>(buffer.size()),
                                          "application/octet-stream");
    GError* error = nullptr;
    // The attributes are passed as name and value pairs, and the closing null ends them.
    gboolean stored = secret_password_store_binary_sync(
        credential_schema(), SECRET_COLLECTION_DEFAULT, target_text.c_str(), value, nullptr, &error,
        "target", target_text.c_str(), "user", user_text.c_str(), nullptr);
    // Wiped before the result is looked at, so that both outcomes pass through here;
    // sodium_memzero is not optimised away as a plain memset could be.
    sodium_memzero(buffer.data(), buffer.size());
    secret_value_unref(value);
    if (error)
        g_error_free(error);
    if (!stored)
        return failure(keyring_unavailable_text);
    return {};
}

Result<std::optional<std::string>> read_credential(std::string_view target, std::string_view user) {
    std::string const target_text(target);
    std::string const user_text(user);
    GError* error = nullptr;
    SecretValue* value =
        secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "target",
                                           target_text.c_str(), "user", user_text.c_str(), nullptr);
    if (error) {
        g_error_free(error);
        if (value)
            secret_value_unref(value);
        return failure(keyring_unavailable_text);
    }
    // No value and no error means that nothing is stored, which is a success with an empty
    // optional.
    if (!value)
        return std::optional<std::string>();
    gsize length = 0;
    gchar const* bytes = secret_value_get(value, &length);
    // The explicit length keeps zero bytes inside the secret. The bytes belong to the value, so
    // they must be copied before it is released.
    std::string secret(bytes, length);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(secret));
}

}  // namespace tamsel::platform
