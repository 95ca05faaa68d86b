#include "app/updates/url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "base/text.h"

namespace tamsel::updates {

namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

struct Scheme {
    std::string_view name;
    std::optional<std::uint16_t> default_port;  // nothing for "file"
};
// The special schemes, which have hosts, "\" as a path separator and tuple origins (all
// but "file").
constexpr std::array special_schemes = {
    Scheme{"ftp", 21}, Scheme{"file", std::nullopt}, Scheme{"http", 80}, Scheme{"https", 443},
    Scheme{"ws", 80},  Scheme{"wss", 443},
};

// The match is exact, so the name must be lower-case already. The pointer leads into the constant
// table and stays valid for the whole run; null means the scheme is not special.
Scheme const* special_scheme(std::string_view name) {
    auto found = std::ranges::find(special_schemes, name, &Scheme::name);
    return found == special_schemes.end() ? nullptr : &*found;
}

// The percent-encode sets of the rules, from the smallest up; each holds the ones before.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes above 0x7e are in every set, so each byte of a non-ASCII character is encoded. "%" is in
// none of them: an escape already in the input, such as "%20", passes unchanged and is not encoded
// twice.
bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7e)
        return true;
    auto const in = [c](std::string_view chars) { return chars.find(char(c)) != chars.npos; };
    switch (set) {
        case EncodeSet::C0Control:
            return false;
        case EncodeSet::Fragment:
            return in(" \"<>`");
        case EncodeSet::Query:
            return in(" \"#<>");
        case EncodeSet::SpecialQuery:
            return in(" \"#<>'");
        case EncodeSet::Path:
            return in(" \"#<>?^`{}");
        case EncodeSet::Userinfo:
            return in(" \"#<>?^`{}/:;=@[\\]|");
    }
    return false;
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
    constexpr char digits[] = "0123456789ABCDEF";
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (in_set(byte, set)) {
            out.push_back('%');
            // The high four bits come first, in upper-case hex: "é" is the bytes C3 A9 in UTF-8
            // and becomes "%C3%A9".
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xf]);
        } else {
            out.push_back(c);
        }
    }
}

std::string encoded(std::string_view text, EncodeSet set) {
    std::string out;
    append_encoded(out, text, set);
    return out;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be there and be hex; otherwise the "%" is kept as plain text. "%41"
        // gives "A", while "%4" and "%zz" stay as they are.
        if (text[i] == '%' && i + 2 < text.size()) {
            auto high = hex_digit_value(static_cast<unsigned char>(text[i + 1]));
            auto low = hex_digit_value(static_cast<unsigned char>(text[i + 2]));
            if (high && low) {
                out.push_back(static_cast<char>(*high * 16 + *low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// An IPv4 number: decimal, octal after a "0" or hexadecimal after "0x". Values past 2^32
// are held at 2^32 + 1, which every caller refuses.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    // An empty part is no number, but "0x" alone is one: its prefix is removed and the loop below
    // leaves the value 0.
    if (text.empty())
        return std::nullopt;
    unsigned radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        radix = 8;
        text.remove_prefix(1);
    }
    constexpr std::uint64_t too_big = (std::uint64_t(1) << 32) + 1;
    std::uint64_t value = 0;
    for (char c : text) {
        auto digit = hex_digit_value(static_cast<unsigned char>(c));
        if (!digit || *digit >= radix)
            return std::nullopt;
        // Capping at each step keeps the 64-bit value from wrapping, however many digits follow.
        // The cap lies above every limit in parse_ipv4, so a capped number cannot pass for a
        // smaller one.
        value = std::min(value * radix + *digit, too_big);
    }
    return value;
}

// Gives at least one part, even for empty text, so callers may use back() unchecked. A dot at the
// end gives an empty last part: "a." becomes "a" and "". The parts are views into `text` and must
// not outlive it.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == text.npos ? text.npos : dot - start));
        if (dot == text.npos)
            return parts;
        start = dot + 1;
    }
}

// Whether the last label is a number, which makes the whole host an IPv4 address.
bool ends_in_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    // Digits alone are enough, even where they form no valid number: "08" is not octal, yet it
    // sends the host to parse_ipv4, which refuses it, instead of letting it through as a name. Hex
    // such as "0x1f" is caught by the second test.
    auto last = parts.back();
    if (!last.empty() && std::ranges::all_of(last, is_ascii_digit))
        return true;
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return failure(url_errors::bad_host);
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number)
            return failure(url_errors::bad_host);
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return failure(url_errors::bad_host);
    // The last part may fill 5 - n bytes for n parts: below 2^32 when alone, below 65536 as the
    // third of three, below 256 as the fourth.
    if (numbers.back() >= std::uint64_t(1) << (8 * (5 - numbers.size())))
        return failure(url_errors::bad_host);
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xff);
        if (shift)
            out.push_back('.');
    }
    return out;
}

// Reads the text between the brackets into eight 16-bit pieces and writes them back in the
// shortest form. `piece` is the next slot to fill, and `compress` is the slot just after the one
// zero piece that "::" is counted as while reading.
Result<std::string> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t at = 0;
    // Looks ahead without a bounds check at each use: -1 marks the end and equals no character.
    auto const c = [&](std::size_t offset = 0) -> int {
        return at + offset < input.size() ? static_cast<unsigned char>(input[at + offset]) : -1;
    };
    auto const bad = [] { return failure(url_errors::bad_host); };
    if (c() == ':') {
        if (c(1) != ':')
            return bad();
        at += 2;
        compress = ++piece;
    }
    while (c() != -1) {
        if (piece == 8)
            return bad();
        if (c() == ':') {
            // A second "::" is refused, since it would be unclear how many zeros each one stands
            // for.
            if (compress)
                return bad();
            ++at;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && c() != -1 && hex_digit_value(char32_t(c()))) {
            value = value * 16 + *hex_digit_value(char32_t(c()));
            ++at;
            ++length;
        }
        // A dot means the digits just read began an IPv4 tail, so they are read again as decimal.
        // The tail takes two pieces, hence at most six may come before it.
        if (c() == '.') {
            if (length == 0 || piece > 6)
                return bad();
            at -= length;
            int numbers_seen = 0;
            while (c() != -1) {
                std::optional<unsigned> part;
                if (numbers_seen > 0) {
                    if (c() != '.' || numbers_seen >= 4)
                        return bad();
                    ++at;
                }
                if (c() == -1 || !is_ascii_digit(char(c())))
                    return bad();
                while (c() != -1 && is_ascii_digit(char(c()))) {
                    unsigned digit = unsigned(c() - '0');
                    // A digit after a leading zero is refused here: "0" is a valid part, "01" is
                    // not.
                    if (part && *part == 0)
                        return bad();
                    part = part ? *part * 10 + digit : digit;
                    if (*part > 255)
                        return bad();
                    ++at;
                }
                // Two decimal parts share one piece: 1 and then 2 give 0x0102. `piece` moves on
                // after the second and the fourth part.
                address[piece] = std::uint16_t(address[piece] * 0x100 + *part);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return bad();
            break;
        }
        // A single colon must be followed by something, so "1:" is refused. In "1::" the second
        // colon is still there and is handled on the next round.
        if (c() == ':') {
            ++at;
            if (c() == -1)
                return bad();
        } else if (c() != -1) {
            return bad();
        }
        address[piece++] = std::uint16_t(value);
    }
    // Moves the pieces read after "::" to the end, last one first, and leaves zeros in the gap.
    // For "::1" compress is 1 and piece is 2, so one swap takes the 1 from slot 1 to slot 7.
    // Without "::" all eight pieces must have been given.
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return bad();
    }
    // Serialise with the first longest run of two or more zero pieces as "::".
    std::size_t best_start = 8, best_length = 1;
    for (std::size_t start = 0; start < 8;) {
        std::size_t end = start;
        while (end < 8 && address[end] == 0)
            ++end;
        // Starting from a length of 1 leaves a lone zero piece written as "0", and the strict
        // comparison keeps the first of two equally long runs.
        if (end - start > best_length) {
            best_start = start;
            best_length = end - start;
        }
        start = end == start ? start + 1 : end;
    }
    constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            // The piece before the run has already written one colon, so only a run at the very
            // start needs both. The index then jumps to the run's last piece.
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        std::string piece_text;
        // Digits are put in front, lowest first, so there are no leading zeros; the test for empty
        // text makes a zero piece give one "0".
        for (unsigned value = address[i]; value || piece_text.empty(); value >>= 4)
            piece_text.insert(piece_text.begin(), digits[value & 0xf]);
        out += piece_text;
        if (i != 7)
            out.push_back(':');
    }
    out.push_back(']');
    return out;
}

bool is_forbidden_host_code_point(char c) {
    // The length is given because the list starts with a NUL, where a plain C string would end at
    // once. It must be changed along with the list.
    return std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17).find(c) != std::string_view::npos;
}
bool is_forbidden_domain_code_point(char c) {
    auto const byte = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || byte < 0x20 || c == '%' || byte == 0x7f;
}

// Lets unique_ptr close the ICU handle on every return path. unique_ptr does not call it for null,
// so a failed open needs no special case.
struct CloseIdna {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// UTS #46 processing as the rules set it: no hyphen checks, no STD3 rules, no length
// checks, non-transitional; a label error fails the host.
Result<std::string> unicode_to_ascii(std::string_view domain) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, CloseIdna> idna(uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                                               UIDNA_NONTRANSITIONAL_TO_ASCII |
                                                               UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                                           &status));
    if (U_FAILURE(status))
        return failure(url_errors::bad_host);
    // The size is only a first guess. When it is too small, ICU reports the length it needs and
    // the second round uses exactly that; a missing terminator is then a warning, not a failure.
    std::string out(domain.size() * 4 + 64, '\0');
    for (;;) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        status = U_ZERO_ERROR;
        auto length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), std::int32_t(domain.size()),
                                             out.data(), std::int32_t(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(std::size_t(length));
            continue;
        }
        if (U_FAILURE(status))
            return failure(url_errors::bad_host);
        // ICU reports these length and hyphen errors regardless of the options, so they are masked
        // out here. Whatever else it finds in a label fails the host.
        constexpr std::uint32_t allowed = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                          UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                          UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                          UIDNA_ERROR_HYPHEN_3_4;
        if ((info.errors & ~allowed) != 0)
            return failure(url_errors::bad_host);
        out.resize(std::size_t(length));
        return out;
    }
}

Result<std::string> domain_to_ascii(std::string_view domain) {
    // A label that starts with "xn--" goes to ICU even when it is pure ASCII, because its Punycode
    // has to be decoded and checked.
    bool const plain = std::ranges::all_of(domain, [](char c) { return (c & 0x80) == 0; }) &&
                       std::ranges::none_of(split_dots(domain), [](std::string_view label) {
                           return starts_with_ignoring_ascii_case(label, "xn--");
                       });
    // For plain ASCII without punycode labels, the UTS #46 mapping is lower-casing.
    std::string ascii = plain ? ascii_lowercase(domain) : TRY(unicode_to_ascii(domain));
    // Checked on the result, since decoding and mapping can bring in characters the raw text did
    // not show: "a%2Fb" arrives here as "a/b" and is refused. Mapping can also leave nothing, as
    // for a lone soft hyphen.
    if (ascii.empty() || std::ranges::any_of(ascii, is_forbidden_domain_code_point))
        return failure(url_errors::bad_host);
    return ascii;
}

// Brackets are looked at first, so the colons of an IPv6 address do not reach the forbidden
// character tests. A host of a scheme that is not special is opaque: it keeps its case, and
// "1.2.3" stays as it is.
Result<std::string> parse_host(std::string_view input, bool special) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']'))
            return failure(url_errors::bad_host);
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (!special) {
        if (std::ranges::any_of(input, is_forbidden_host_code_point))
            return failure(url_errors::bad_host);
        return encoded(input, EncodeSet::C0Control);
    }
    // The whole input was valid UTF-8, but its escapes may not be: "%FF" decodes to a byte that
    // UTF-8 does not allow, so the check is made again.
    auto domain = percent_decoded(input);
    if (!is_valid_utf8(domain))
        return failure(url_errors::bad_host);
    auto ascii = TRY(domain_to_ascii(domain));
    if (ends_in_number(ascii))
        return parse_ipv4(ascii);
    return ascii;
}

// No port and the scheme's default port both give an empty optional, so that both spellings
// produce the same URL. For "http", "00080" is read as 80 and dropped; without a special scheme 80
// is kept.
Result<std::optional<std::uint16_t>> parse_port(std::string_view digits, Scheme const* scheme) {
    if (digits.empty())
        return std::optional<std::uint16_t>();
    unsigned long value = 0;
    for (char c : digits) {
        if (!is_ascii_digit(c))
            return failure(url_errors::bad_port);
        value = value * 10 + unsigned(c - '0');
        // Testing after each digit keeps the value small, so a long run of digits cannot overflow
        // it.
        if (value > 65535)
            return failure(url_errors::bad_port);
    }
    auto port = static_cast<std::uint16_t>(value);
    if (scheme && scheme->default_port == port)
        return std::optional<std::uint16_t>();
    return std::optional<std::uint16_t>(port);
}

bool is_single_dot(std::string_view segment) {
    return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}
bool is_double_dot(std::string_view segment) {
    return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") ||
           equals_ignoring_ascii_case(segment, "%2e.") ||
           equals_ignoring_ascii_case(segment, "%2e%2e");
}

// A hierarchical path: segments split at "/" (and "\" when special), dot segments
// resolved, each segment percent-encoded. `text` starts at the first separator, or is the
// rest after a special URL's host.
std::string parse_path(std::string_view text, bool special) {
    // A backslash separates segments only in special URLs; elsewhere it is ordinary text.
    auto const is_separator = [special](char c) { return c == '/' || (special && c == '\\'); };
    // Empty text gives an empty path when not special. When special it goes on to the loop, which
    // adds one empty segment, so the path becomes "/".
    if (!text.empty() && is_separator(text.front()))
        text.remove_prefix(1);
    else if (!special && text.empty())
        return {};
    std::vector<std::string> segments;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < text.size() && !is_separator(text[end]))
            ++end;
        auto segment = text.substr(start, end - start);
        bool const last = end == text.size();
        // A ".." at the root removes nothing, so a path cannot climb above it. A dot segment at
        // the end leaves an empty segment to keep the closing slash: "/a/b/.." gives "/a/".
        if (is_double_dot(segment)) {
            if (!segments.empty())
                segments.pop_back();
            if (last)
                segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last)
                segments.emplace_back();
        } else {
            segments.push_back(encoded(segment, EncodeSet::Path));
        }
        if (last)
            break;
        start = end + 1;
    }
    std::string out;
    for (auto const& segment : segments)
        out += "/" + segment;
    return out;
}

// The text between the slashes and the path, with user name and password already encoded. An empty
// port means none was given or it was the scheme's default.
struct Authority {
    std::string username, password;
    std::string host;
    std::optional<std::uint16_t> port;
};

Result<Authority> parse_authority(std::string_view text, Scheme const* scheme) {
    Authority authority;
    // The last "@" ends the user info, and earlier ones belong to it: "a@b@host" has the user name
    // "a%40b" and the host "host".
    auto const at = text.rfind('@');
    if (at != text.npos) {
        auto userinfo = text.substr(0, at);
        auto const colon = userinfo.find(':');
        authority.username = encoded(userinfo.substr(0, colon), EncodeSet::Userinfo);
        if (colon != userinfo.npos)
            authority.password = encoded(userinfo.substr(colon + 1), EncodeSet::Userinfo);
        text.remove_prefix(at + 1);
        if (text.empty())
            return failure(url_errors::no_host);
    }
    // The port starts at the first ":" outside brackets.
    std::size_t colon = text.npos;
    bool in_brackets = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '[')
            in_brackets = true;
        else if (text[i] == ']')
            in_brackets = false;
        else if (text[i] == ':' && !in_brackets) {
            colon = i;
            break;
        }
    }
    auto host = text.substr(0, colon);
    if (host.empty() && (scheme || colon != text.npos))
        return failure(url_errors::no_host);
    authority.host = host.empty() ? std::string() : TRY(parse_host(host, scheme != nullptr));
    if (colon != text.npos)
        authority.port = TRY(parse_port(text.substr(colon + 1), scheme));
    return authority;
}

bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

}  // namespace

Result<Url> parse_absolute_url(std::string_view input) {
    // Checked before anything is cut, so the pieces taken out below at ASCII characters are whole
    // UTF-8 too.
    if (!is_valid_utf8(input))
        return failure(url_errors::not_utf8);
    auto const is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!input.empty() && is_c0_or_space(input.front()))
        input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back()))
        input.remove_suffix(1);
    // Tabs and line breaks are dropped everywhere, even inside the scheme, before any piece is
    // looked for. `text` owns the characters that `rest` views, so it must last until the pieces
    // are copied into `url`.
    std::string text;
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r')
            text.push_back(c);
    std::string_view rest = text;

    Url url;
    if (rest.empty() || !is_ascii_alpha(rest.front()))
        return failure(url_errors::no_scheme);
    auto const scheme_end = std::ranges::find_if_not(rest, [](char c) {
        return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
    });
    if (scheme_end == rest.end() || *scheme_end != ':')
        return failure(url_errors::no_scheme);
    url.scheme = ascii_lowercase(rest.substr(0, std::size_t(scheme_end - rest.begin())));
    // Lower-casing ASCII keeps the length, so the scheme's size still matches the input; the extra
    // 1 is the colon.
    rest.remove_prefix(url.scheme.size() + 1);
    Scheme const* const scheme = special_scheme(url.scheme);
    bool const special = scheme != nullptr;
    auto const is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };

    // The fragment and then the query are cut off first: no other piece contains "#", and
    // nothing before the query contains "?".
    if (auto hash = rest.find('#'); hash != rest.npos) {
        url.fragment = encoded(rest.substr(hash + 1), EncodeSet::Fragment);
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != rest.npos) {
        url.query = encoded(rest.substr(question + 1),
                            special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        rest = rest.substr(0, question);
    }

    // Fills in user info, host and port from the text up to the first slash and gives back the
    // rest, which is empty or starts with that slash, as parse_path expects.
    auto const take_authority = [&](std::string_view after) -> Result<std::string_view> {
        auto const end = std::ranges::find_if(after, is_slash);
        auto const length = std::size_t(end - after.begin());
        auto authority = TRY(parse_authority(after.substr(0, length), special ? scheme : nullptr));
        url.username = std::move(authority.username);
        url.password = std::move(authority.password);
        url.host = std::move(authority.host);
        url.port = authority.port;
        return after.substr(length);
    };

    // "file" comes before the other special schemes because it takes neither user info nor a port:
    // with a colon in it, a host other than a drive letter is refused by parse_host.
    if (url.scheme == "file") {
        if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
            rest.remove_prefix(2);
            auto const end = std::ranges::find_if(rest, is_slash);
            auto host = rest.substr(0, std::size_t(end - rest.begin()));
            if (is_windows_drive_letter(host)) {
                url.host = "";
            } else {
                url.host = host.empty() ? std::string() : TRY(parse_host(host, true));
                if (url.host == "localhost")
                    url.host = "";
                rest.remove_prefix(host.size());
            }
        } else {
            url.host = "";
        }
        url.path = parse_path(rest, true);
    } else if (special) {
        // Any run of slashes after the scheme introduces the authority.
        while (!rest.empty() && is_slash(rest.front()))
            rest.remove_prefix(1);
        rest = TRY(take_authority(rest));
        url.path = parse_path(rest, true);
    } else if (rest.starts_with("//")) {
        rest = TRY(take_authority(rest.substr(2)));
        url.path = parse_path(rest, false);
    } else if (rest.starts_with('/')) {
        url.path = parse_path(rest, false);
    } else {
        // With no slash after the scheme there are no segments: dots are not resolved, and only
        // control and non-ASCII bytes are encoded.
        url.path = encoded(rest, EncodeSet::C0Control);  // an opaque path
    }
    return url;
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty())
                out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port)
            out += ":" + std::to_string(*port);
    } else if (path.starts_with("//")) {
        // Without a host, a path such as "//p" would be read back as the host "p". The "/." in
        // front prevents that, and parse_path drops it again as a dot segment.
        out += "/.";
    }
    out += path;
    // An empty query or fragment is not the same as none: "?" or "#" with nothing after it is
    // written back.
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

// Scheme, host and port, with the default port filled in again where parse_port dropped it, so
// "https" with 443 or without a port gives the same origin. "file" and schemes that are not
// special have none.
std::optional<Origin> url_origin(Url const& url) {
    auto const* scheme = special_scheme(url.scheme);
    if (!scheme || !scheme->default_port || !url.host)
        return std::nullopt;
    return Origin{url.scheme, *url.host, url.port.value_or(*scheme->default_port)};
}

}  // namespace tamsel::updates
