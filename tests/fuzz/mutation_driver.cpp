// The mutation fuzzer our fuzz targets run under. The targets are written against libFuzzer's
// entry point, but clang 14 cannot compile std::expected from libstdc++ 12, so libFuzzer is out
// of reach for most of our code; this driver is built with g++ and its sanitizers instead.
//
//   <target> [--dict FILE] [--output FOLDER] [--input-seconds N] [--memory-mib N]
//            [--max-len N] SECONDS [SEED...]
//
// A SEED is a file, or a folder whose files (in name order) are seeds; with none, the run starts
// from the empty input. For SECONDS the driver mutates inputs of the pool (bit flips, byte
// changes, insertions of the dictionary's tokens and runs of them, deletions, copies of pieces,
// splices of two inputs, cuts) and hands each to LLVMFuzzerTestOneInput, adding now and then
// one to the pool. The dictionary holds one token a line in libFuzzer's form: "text" with \\,
// \" and \xNN escapes, an optional name= before it, # for comments.
//
// The run stops at the first crash or failed check of the target, which the sanitizers or the
// target report, at the first input that runs past --input-seconds (default 10, 0 for none)
// and at the first that takes the peak resident memory past --memory-mib. The input is then
// written to the output folder (default: the current one) as crash-input, hang-input or
// memory-input. A clean run ends with a line that counts the inputs.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);

// g++ links the undefined behaviour checks as a runtime of their own, which does not call the
// address checks' death callback; aborting instead lets the SIGABRT handler keep the input.
// UBSAN_OPTIONS still overrides this.
extern "C" char const* __ubsan_default_options() {
    return "abort_on_error=1";
}

namespace {

constexpr std::size_t default_max_len = 1 << 20;
constexpr unsigned default_input_seconds = 10;
// How many mutated inputs the pool takes beside the seeds: enough variety for long runs,
// little enough memory for the big seeds.
constexpr std::size_t pool_growth = 2048;

struct Options {
    std::filesystem::path dictionary;
    std::filesystem::path output = ".";
    unsigned input_seconds = default_input_seconds;
    long memory_mib = 0;  // 0: no limit
    std::size_t max_len = default_max_len;
    double seconds = 0;
    std::vector<std::filesystem::path> seeds;
};

// The input being run and where it goes when the run ends on it. Only plain data, read from
// the signal handlers and the sanitizers' death callback.
char const* volatile running_data = nullptr;
std::size_t volatile running_size = 0;
std::string crash_path;
std::string hang_path;

// Raw system calls on purpose, here and in say(): both run inside signal handlers, where only
// async-signal-safe calls may be made.
void save_running(char const* path) {
    char const* data = running_data;
    if (data == nullptr)
        return;
    int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0)
        return;
    for (std::size_t done = 0, size = running_size; done < size;) {
        auto written = ::write(file, data + done, size - done);
        if (written <= 0)
            break;
        done += static_cast<std::size_t>(written);
    }
    ::close(file);
}

void say(char const* text) {
    (void)!::write(2, text, std::strlen(text));
}

void on_crash() {
    if (running_data == nullptr)
        return;  // a leak found at exit, say, belongs to no one input
    save_running(crash_path.c_str());
    say("mutation fuzzing: the input is kept as crash-input\n");
}

void on_abort(int signal) {
    on_crash();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void on_timeout(int) {
    save_running(hang_path.c_str());
    say("mutation fuzzing: an input ran past the time limit (hang-input)\n");
    ::_exit(3);
}

template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    int index = 1;
    for (; index < argc && std::string_view(argv[index]).starts_with("--"); ++index) {
        std::string_view const name = argv[index];
        if (index + 1 >= argc)
            return std::nullopt;
        std::string_view const value = argv[++index];
        if (name == "--dict") {
            options.dictionary = value;
        } else if (name == "--output") {
            options.output = value;
        } else if (name == "--input-seconds") {
            auto number = parse_number<unsigned>(value);
            if (!number)
                return std::nullopt;
            options.input_seconds = *number;
        } else if (name == "--memory-mib") {
            auto number = parse_number<long>(value);
            if (!number || *number < 0)
                return std::nullopt;
            options.memory_mib = *number;
        } else if (name == "--max-len") {
            auto number = parse_number<std::size_t>(value);
            if (!number || *number == 0)
                return std::nullopt;
            options.max_len = *number;
        } else {
            return std::nullopt;
        }
    }
    if (index >= argc)
        return std::nullopt;
    auto seconds = parse_number<double>(argv[index++]);
    if (!seconds || *seconds < 0)
        return std::nullopt;
    options.seconds = *seconds;
    for (; index < argc; ++index)
        options.seeds.emplace_back(argv[index]);
    return options;
}

std::optional<std::string> read_file(std::filesystem::path const& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    if (file.bad())
        return std::nullopt;
    return bytes;
}

// Reads the seeds into the pool; false, with the reason said, when one cannot be read.
bool read_seeds(std::vector<std::filesystem::path> const& seeds, std::vector<std::string>& pool) {
    for (auto const& seed : seeds) {
        std::error_code error;
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(seed, error)) {
            for (auto const& entry : std::filesystem::directory_iterator(seed, error))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(seed);
        }
        if (error) {
            std::fprintf(stderr, "cannot read the seed folder %s: %s\n", seed.c_str(),
                         error.message().c_str());
            return false;
        }
        for (auto const& file : files) {
            auto bytes = read_file(file);
            if (!bytes) {
                std::fprintf(stderr, "cannot read the seed %s\n", file.c_str());
                return false;
            }
            pool.push_back(std::move(*bytes));
        }
    }
    return true;
}

// One dictionary line's token, or nothing when the line is not a quoted token.
std::optional<std::string> parse_token(std::string_view line) {
    auto const open = line.find('"');
    auto const close = line.rfind('"');
    if (open == std::string_view::npos || close == open)
        return std::nullopt;
    std::string token;
    for (std::size_t at = open + 1; at < close; ++at) {
        if (line[at] != '\\') {
            token += line[at];
            continue;
        }
        if (at + 1 >= close)
            return std::nullopt;
        char const escaped = line[++at];
        if (escaped == '\\' || escaped == '"') {
            token += escaped;
        } else if (escaped == 'x' && at + 2 < close) {
            auto const high = tamsel::hex_digit_value(static_cast<unsigned char>(line[at + 1]));
            auto const low = tamsel::hex_digit_value(static_cast<unsigned char>(line[at + 2]));
            if (!high || !low)
                return std::nullopt;
            token += static_cast<char>(*high * 16 + *low);
            at += 2;
        } else {
            return std::nullopt;
        }
    }
    return token;
}

bool read_dictionary(std::filesystem::path const& path, std::vector<std::string>& tokens) {
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "cannot read the dictionary %s\n", path.c_str());
        return false;
    }
    std::string line;
    for (int line_number = 1; std::getline(file, line); ++line_number) {
        auto const start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#')
            continue;
        auto token = parse_token(line);
        if (!token) {
            std::fprintf(stderr, "%s:%d: not a quoted token\n", path.c_str(), line_number);
            return false;
        }
        tokens.push_back(std::move(*token));
    }
    return true;
}

class Mutator {
  public:
    Mutator(std::vector<std::string> const& pool, std::vector<std::string> const& tokens)
        : m_pool(pool), m_tokens(tokens) {}

    std::size_t pick(std::size_t count) {
        return count == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, count - 1)(m_random);
    }

    std::string next(std::size_t max_len) {
        std::string input = m_pool[pick(m_pool.size())];
        for (std::size_t steps = 1 + pick(6); steps > 0; --steps)
            mutate(input);
        if (input.size() > max_len)
            input.resize(max_len);
        return input;
    }

  private:
    void mutate(std::string& input) {
        std::size_t const at = pick(input.size() + 1);
        switch (pick(9)) {
            case 0:
                if (at < input.size())
                    input[at] ^= static_cast<char>(1 << pick(8));
                break;
            case 1:
                if (at < input.size())
                    input[at] = static_cast<char>(pick(256));
                break;
            case 2:
                if (!m_tokens.empty())
                    input.insert(at, m_tokens[pick(m_tokens.size())]);
                break;
            case 3:
                if (!m_tokens.empty()) {
                    auto const& token = m_tokens[pick(m_tokens.size())];
                    std::string repeated;
                    for (std::size_t count = 1 + pick(400); count > 0; --count)
                        repeated += token;
                    input.insert(at, repeated);
                }
                break;
            case 4:
                if (at < input.size())
                    input.erase(at, 1 + pick(64));
                break;
            case 5:
                if (at < input.size())
                    input.insert(at, input.substr(at, 1 + pick(256)));
                break;
            case 6: {
                auto const& other = m_pool[pick(m_pool.size())];
                auto const from = pick(other.size() + 1);
                input.insert(at, other.substr(from, pick(512)));
                break;
            }
            case 7:
                if (at + 4 <= input.size()) {
                    auto const value = static_cast<std::uint32_t>(m_random());
                    std::memcpy(&input[at], &value, 4);
                }
                break;
            case 8:
                if (at < input.size())
                    input.resize(at);
                break;
        }
    }

    std::vector<std::string> const& m_pool;
    std::vector<std::string> const& m_tokens;
    std::mt19937_64 m_random{20261226};
};

double peak_memory_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    auto const options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: %s [--dict FILE] [--output FOLDER] [--input-seconds N] "
                     "[--memory-mib N] [--max-len N] SECONDS [SEED...]\n",
                     argv[0]);
        return 2;
    }
    std::vector<std::string> pool;
    std::vector<std::string> tokens;
    if (!read_seeds(options->seeds, pool))
        return 2;
    if (!options->dictionary.empty() && !read_dictionary(options->dictionary, tokens))
        return 2;
    if (pool.empty())
        pool.emplace_back();
    std::size_t const pool_limit = pool.size() + pool_growth;

    std::error_code error;
    std::filesystem::create_directories(options->output, error);
    crash_path = (options->output / "crash-input").string();
    hang_path = (options->output / "hang-input").string();
    auto const memory_path = options->output / "memory-input";
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(on_crash);
#endif
    std::signal(SIGABRT, on_abort);
    std::signal(SIGALRM, on_timeout);

    Mutator mutator(pool, tokens);
    auto const deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(options->seconds);
    std::uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string input = mutator.next(options->max_len);
        running_size = input.size();
        running_data = input.data();
        ::alarm(options->input_seconds);
        LLVMFuzzerTestOneInput(reinterpret_cast<std::uint8_t const*>(input.data()), input.size());
        ::alarm(0);
        ++runs;
        if (options->memory_mib > 0 && peak_memory_mib() > options->memory_mib) {
            save_running(memory_path.c_str());
            std::fprintf(stderr,
                         "mutation fuzzing: an input took the peak resident memory to %.0f MiB "
                         "(memory-input)\n",
                         peak_memory_mib());
            return 4;
        }
        running_data = nullptr;
        if (pool.size() < pool_limit && mutator.pick(20) == 0)
            pool.push_back(std::move(input));
    }
    std::printf(
        "mutation fuzzing: %llu inputs in %.0f s, no crash, hang or broken check; peak resident "
        "memory %.0f MiB\n",
        static_cast<unsigned long long>(runs), options->seconds, peak_memory_mib());
    // The leak check at exit ends the program without flushing stdio.
    std::fflush(stdout);
    return 0;
}
