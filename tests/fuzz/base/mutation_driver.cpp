// A small mutation fuzzer for targets written against libFuzzer's entry point. clang 14 cannot
// compile std::expected from libstdc++ 12, so libFuzzer itself is out of reach for our code;
// this driver is built with g++ and its sanitizers instead. It mutates seed inputs (bit flips,
// byte changes, insertions, deletions, repeats and splices of JSON-ish tokens) for the given
// number of seconds and stops at the first crash, which the sanitizers report.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 30;
    std::vector<std::string> pool = {
        R"({"a":[1,2.5,"x",null,true],"b":{"c":-0.0e+1}})",
        R"(["\u00e9\ud834\udd1e",{"k":"v","k2":[[[]]]},18446744073709551616])",
        "4294967295",
        "+12",
        "",
    };
    char const* tokens[] = {"{",       "}",     "[", "]", ",",    ":",    "\"",           "\\u",
                            "\\ud800", "1e999", "-", "0", "null", "true", "\xEF\xBB\xBF", "\xFF",
                            "\xC3",    " "};
    std::mt19937_64 random(12345);
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        for (int batch = 0; batch < 1000; ++batch, ++runs) {
            std::string input = pool[pick(pool.size())];
            for (std::size_t steps = 1 + pick(4); steps > 0; --steps) {
                std::size_t at = input.empty() ? 0 : pick(input.size() + 1);
                switch (pick(6)) {
                    case 0:
                        if (!input.empty() && at < input.size())
                            input[at] ^= static_cast<char>(1 << pick(8));
                        break;
                    case 1:
                        if (!input.empty() && at < input.size())
                            input[at] = static_cast<char>(pick(256));
                        break;
                    case 2:
                        input.insert(at, tokens[pick(std::size(tokens))]);
                        break;
                    case 3:
                        if (at < input.size())
                            input.erase(at, 1 + pick(8));
                        break;
                    case 4:
                        input.insert(at, std::string(1 + pick(300), "[{\""[pick(3)]));
                        break;
                    case 5:
                        input += pool[pick(pool.size())].substr(0, pick(40));
                        break;
                }
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<std::uint8_t const*>(input.data()),
                                   input.size());
            if (pool.size() < 4096 && pick(50) == 0)
                pool.push_back(input);
        }
    }
    std::printf("mutation fuzzing: %llu inputs in %.0f s, no crash\n",
                static_cast<unsigned long long>(runs), seconds);
    return 0;
}
