// A mutation fuzzer for the book downloads' readers, written against libFuzzer's entry
// point and built with g++'s sanitizers (clang 14 cannot compile our std::expected code).
// It starts from seed files, mutates them (bit flips, byte changes, deletions, repeats,
// splices between seeds, and insertions of tokens that matter to archives, tables and
// paths) for the given number of seconds, and stops at the first crash or failed check,
// which the sanitizers or the target report.
//
//   <target> <seconds> <seed file>...
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 30;
    std::vector<std::string> pool;
    for (int index = 2; index < argc; ++index) {
        std::ifstream in(argv[index], std::ios::binary);
        pool.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (pool.empty())
        pool.emplace_back();
    std::string const tokens[] = {
        "../", "..",   "/",          "\\",           "C:",         ":",     std::string(1, '\0'),
        "\"",  "\"\"", ",",          "\r\n",         "\n",         "=",     "[",
        "]",   "{",    "}",          "\xEF\xBB\xBF", "\xFF",       "\xC3",  "99999999999",
        "0",   " ",    "PK\x01\x02", "PK\x03\x04",   "PK\x05\x06", "ustar", "true"};
    std::mt19937_64 random(20261226);
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        for (int batch = 0; batch < 100; ++batch, ++runs) {
            std::string input = pool[pick(pool.size())];
            for (std::size_t steps = 1 + pick(6); steps > 0; --steps) {
                std::size_t at = input.empty() ? 0 : pick(input.size() + 1);
                switch (pick(7)) {
                    case 0:
                        if (at < input.size())
                            input[at] ^= static_cast<char>(1 << pick(8));
                        break;
                    case 1:
                        if (at < input.size())
                            input[at] = static_cast<char>(pick(256));
                        break;
                    case 2:
                        input.insert(at, tokens[pick(std::size(tokens))]);
                        break;
                    case 3:
                        if (at < input.size())
                            input.erase(at, 1 + pick(16));
                        break;
                    case 4:
                        if (at < input.size())
                            input.insert(at, input.substr(at, 1 + pick(64)));
                        break;
                    case 5: {
                        auto const& other = pool[pick(pool.size())];
                        if (!other.empty()) {
                            auto from = pick(other.size());
                            input.insert(at, other.substr(from, 1 + pick(256)));
                        }
                        break;
                    }
                    case 6:
                        if (input.size() > 8)
                            input.resize(pick(input.size()));
                        break;
                }
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<std::uint8_t const*>(input.data()),
                                   input.size());
            if (pool.size() < 2048 && pick(40) == 0)
                pool.push_back(input);
        }
    }
    std::printf("mutation fuzzing: %llu inputs in %.0f s, no crash\n",
                static_cast<unsigned long long>(runs), seconds);
    return 0;
}
