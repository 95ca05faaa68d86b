#include "engine/assistant/company_hosts.h"

#include <cstdlib>

#include "platform/test_sources.h"

namespace tamsel::assistant {

CompanyHosts CompanyHosts::standard() {
    return {
        .anthropic = "https://api.anthropic.com",
        .openai = "https://api.openai.com",
        .certificate_authority = std::nullopt,
    };
}

Result<CompanyHosts> CompanyHosts::from_environment() {
    char const* file = std::getenv(platform::test_sources_variable);
    if (!file)
        return standard();
    return with_context(read_test_file(file),
                        std::string(platform::test_sources_variable) + " names an unusable file");
}

Result<CompanyHosts> CompanyHosts::read_test_file(std::filesystem::path const& file) {
    auto sources =
        TRY(platform::read_test_sources(file, {"anthropic", "openai"}, "test company hosts"));
    return CompanyHosts{
        .anthropic = std::move(sources.addresses[0]),
        .openai = std::move(sources.addresses[1]),
        .certificate_authority = std::move(sources.certificate_authority),
    };
}

}  // namespace tamsel::assistant
