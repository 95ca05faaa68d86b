// A byte-level mutation fuzzer for the document readers, built with g++ and its sanitizers
// (libFuzzer's clang cannot compile our std::expected code). It reads the seed files of a
// folder, mutates them (bit flips, byte changes, insertions and deletions of runs, copies of
// pieces, splices of two seeds) for the given number of seconds and hands each input to the
// target's LLVMFuzzerTestOneInput. An input that runs longer than the time limit is written
// to the output folder and ends the run, as does a crash, which the sanitizers report after
// the input has been saved. At the end it prints the count and the peak resident memory.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);

namespace {

std::string current_path;  // where the input being run is kept, for a post-mortem
constexpr long memory_limit_kib = 768 * 1024;

void on_timeout(int) {
    static char const message[] = "mutation fuzzing: an input ran past the time limit\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(3);
}

std::string read_file(std::filesystem::path const& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER OUTPUT_FOLDER SECONDS [SECONDS_PER_INPUT]\n",
                     argv[0]);
        return 2;
    }
    std::filesystem::path const seeds = argv[1];
    std::filesystem::path const output = argv[2];
    double const seconds = std::atof(argv[3]);
    unsigned const per_input = argc > 4 ? std::atoi(argv[4]) : 10;
    std::filesystem::create_directories(output);
    current_path = (output / "current-input").string();

    std::vector<std::string> pool;
    for (auto const& entry : std::filesystem::directory_iterator(seeds))
        if (entry.is_regular_file())
            pool.push_back(read_file(entry.path()));
    if (pool.empty()) {
        std::fprintf(stderr, "no seeds in %s\n", seeds.c_str());
        return 2;
    }
    std::size_t const seed_count = pool.size();
    std::signal(SIGALRM, on_timeout);

    std::mt19937_64 random(20261226);
    auto pick = [&](std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    char const* tokens[] = {"obj",
                            "endobj",
                            "stream",
                            "endstream",
                            "<<",
                            ">>",
                            "/Form",
                            "/Image",
                            "Do",
                            "q",
                            "Q",
                            "/Length 999999999",
                            "0 0 R",
                            "--",
                            "\r\n",
                            "Content-Type: multipart/mixed; boundary=b\r\n",
                            "=\r\n",
                            "=3D",
                            "PK\x03\x04",
                            "<p>",
                            "<div>",
                            "<!DOCTYPE x>",
                            "&amp;",
                            "\xFF\xFE",
                            "\xEF\xBB\xBF",
                            "\x00\x00\x00\x00",
                            "\xFF\xFF\xFF\xFF",
                            "IHDR",
                            "IDAT"};
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string input = pool[pick(pool.size())];
        for (std::size_t steps = 1 + pick(6); steps > 0; --steps) {
            std::size_t const at = pick(input.size() + 1);
            switch (pick(8)) {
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
                        input.erase(at, 1 + pick(64));
                    break;
                case 4:
                    if (at < input.size())
                        input.insert(at, input.substr(at, 1 + pick(256)));
                    break;
                case 5: {
                    std::string const& other = pool[pick(pool.size())];
                    std::size_t const from = pick(other.size() + 1);
                    input.insert(at, other.substr(from, pick(512)));
                    break;
                }
                case 6:
                    if (at + 4 <= input.size()) {
                        std::uint32_t value = static_cast<std::uint32_t>(random());
                        std::memcpy(&input[at], &value, 4);
                    }
                    break;
                case 7:
                    if (at < input.size())
                        input.resize(at);
                    break;
            }
        }
        std::ofstream(current_path, std::ios::binary | std::ios::trunc) << input;
        alarm(per_input);
        LLVMFuzzerTestOneInput(reinterpret_cast<std::uint8_t const*>(input.data()), input.size());
        alarm(0);
        ++runs;
        // The reader child runs under a 768 MiB limit: the first input that takes the process
        // past it is kept, and ends the run.
        rusage grown{};
        getrusage(RUSAGE_SELF, &grown);
        if (grown.ru_maxrss > memory_limit_kib) {
            std::filesystem::copy_file(current_path, output / "memory-input",
                                       std::filesystem::copy_options::overwrite_existing);
            std::fprintf(stderr,
                         "mutation fuzzing: an input took the peak resident memory to %.0f MiB\n",
                         grown.ru_maxrss / 1024.0);
            return 4;
        }
        if (pool.size() < seed_count + 2048 && pick(20) == 0)
            pool.push_back(std::move(input));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "mutation fuzzing: %llu inputs in %.0f s, no crash or hang; peak resident memory %.0f "
        "MiB\n",
        static_cast<unsigned long long>(runs), seconds, usage.ru_maxrss / 1024.0);
    std::filesystem::remove(current_path);
    return 0;
}
