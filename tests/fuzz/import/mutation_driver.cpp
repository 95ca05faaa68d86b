// A mutation fuzzer for the import readers, built with g++ and its sanitizers (clang 14
// cannot compile std::expected from libstdc++ 12, so libFuzzer is out of reach for our
// code). It mutates the seed files of a folder (bit flips, byte changes, insertions of the
// target's own tokens, deletions, repeats and splices) for the given number of seconds and
// stops at the first crash, which the sanitizers report, or the first input that breaks the
// target's check. Each input gets a time limit: one that runs longer is written out and
// ends the run as a hang.
//
//   import_fuzz_<target> SEED_FOLDER SECONDS
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);
extern std::vector<std::string> const fuzz_tokens;

namespace {

std::string current_input;

void on_alarm(int) {
    std::ofstream("hang-input", std::ios::binary) << current_input;
    constexpr char message[] = "mutation fuzzing: an input ran longer than 10 s (hang-input)\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER SECONDS\n", argv[0]);
        return 2;
    }
    std::vector<std::string> pool;
    for (auto const& entry : std::filesystem::directory_iterator(argv[1])) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        pool.push_back(bytes.str());
    }
    if (pool.empty())
        pool.push_back("");
    double const seconds = std::atof(argv[2]);
    std::signal(SIGALRM, on_alarm);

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
                std::size_t const at = input.empty() ? 0 : pick(input.size() + 1);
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
                    case 3:
                        input.insert(at, fuzz_tokens[pick(fuzz_tokens.size())]);
                        break;
                    case 4:
                        if (at < input.size())
                            input.erase(at, 1 + pick(64));
                        break;
                    case 5: {
                        auto const token = fuzz_tokens[pick(fuzz_tokens.size())];
                        std::string repeated;
                        for (std::size_t count = 1 + pick(400); count > 0; --count)
                            repeated += token;
                        input.insert(at, repeated);
                        break;
                    }
                    case 6: {
                        auto const& other = pool[pick(pool.size())];
                        std::size_t const from = other.empty() ? 0 : pick(other.size());
                        input.insert(at, other.substr(from, pick(200)));
                        break;
                    }
                }
            }
            current_input = input;
            alarm(10);
            LLVMFuzzerTestOneInput(reinterpret_cast<std::uint8_t const*>(input.data()),
                                   input.size());
            alarm(0);
            if (pool.size() < 2048 && pick(20) == 0)
                pool.push_back(std::move(input));
        }
    }
    std::printf("mutation fuzzing: %llu inputs in %.0f s, no crash, hang or broken check\n",
                static_cast<unsigned long long>(runs), seconds);
    return 0;
}
