/*
 * Turns the argument list into LaunchOptions in one pass, from left to right. Whole-word switches
 * are compared first; what is left is tested against the prefixes that carry a value, and those
 * values go through the size, page and lower-case helpers. Numbers are checked by hand against a
 * strict grammar before the C library converts them, so neither locale nor trailing text can
 * change the result. No state is kept between calls.
 */
#include "startup/launch_parse.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <string_view>

namespace tavro {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

bool iequals(std::string_view a, std::string_view b) {
    // The length test comes first, so texts of different length are refused without making the two
    // lower-case copies.
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// A whole text as a decimal float: optional sign, digits with optional fraction and
// exponent, or inf / infinity / nan in any case. No blanks, no hex, no locale.
std::optional<float> parse_float(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::size_t i = 0;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        i = 1;
    }
    std::string_view body = s.substr(i);
    if (iequals(body, "inf") || iequals(body, "infinity"))
        return neg ? -__builtin_inff() : __builtin_inff();
    if (iequals(body, "nan")) return neg ? -__builtin_nanf("") : __builtin_nanf("");
    // `digits` counts both sides of the point together, which accepts "5." and ".5" but refuses
    // "." and a lone sign.
    std::size_t digits = 0, j = 0;
    while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j]))) ++j, ++digits;
    if (j < body.size() && body[j] == '.') {
        ++j;
        while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j]))) ++j, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
        // `k` looks ahead past the exponent and `j` follows only once a digit was found, so "1e5"
        // and "1e-5" pass while "1e" and "1e+" are refused.
        std::size_t k = j + 1;
        if (k < body.size() && (body[k] == '+' || body[k] == '-')) ++k;
        std::size_t exp_digits = 0;
        while (k < body.size() && std::isdigit(static_cast<unsigned char>(body[k])))
            ++k, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
        j = k;
    }
    // Anything left over, such as a blank or a unit, makes the whole text invalid.
    if (j != body.size()) return std::nullopt;
    // The text is now plain ASCII decimal; strtof in the "C" locale reads it exactly
    // (out-of-range values become inf or 0, as a float parser should).
    std::string copy(s);
    // In a locale with a decimal comma, plain strtof would stop at the point and read "1.5" as 1.
    // It is used only if the "C" locale cannot be created.
    locale_t c_loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    float v = c_loc ? strtof_l(copy.c_str(), nullptr, c_loc) : std::strtof(copy.c_str(), nullptr);
    if (c_loc) freelocale(c_loc);
    return v;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<std::pair<float, float>> parse_size_value(const std::string& value) {
    // Splits at the first lower-case x: "1280x720" gives 1280 and 720. No valid number contains an
    // x, so "1x2x3" fails on its second half, "2x3". Zero and negative sizes pass; the range is
    // not checked here.
    auto x = value.find('x');
    if (x == std::string::npos) return std::nullopt;
    auto w = parse_float(std::string_view(value).substr(0, x));
    auto h = parse_float(std::string_view(value).substr(x + 1));
    if (!w || !h) return std::nullopt;
    return std::make_pair(*w, *h);
}

std::optional<Page> page_from_name(const std::string& name) {
    struct Row {
        const char* tr;
        const char* en;
        Page page;
    };
    static const Row rows[] = {{"ana", "home", Page::Home},
                               {"oturumlar", "sessions", Page::Sessions},
                               {"dosyalar", "transfer", Page::Transfer},
                               {"sohbet", "chat", Page::Chat},
                               {"ayarlar", "settings", Page::Settings}};
    // The comparison is exact, so "Home" with a capital matches nothing.
    for (const Row& r : rows)
        if (name == r.tr || name == r.en) return r.page;
    return std::nullopt;
}

LaunchOptions parse_launch_options(const std::vector<std::string>& args) {
    LaunchOptions o;
    // Later arguments overwrite earlier ones: "--lang=tr --lang=en" ends as English.
    for (const std::string& a : args) {
        if (a == "--fps") {
            o.fps = true;
        } else if (a == "--demo") {
            o.demo = true;
        } else if (a == "--bench") {
            o.bench = true;
        } else if (a == "--lang=tr") {
            o.lang = Lang::Tr;
        } else if (a == "--lang=en") {
            o.lang = Lang::En;
        } else if (a == "--nav=open") {
            o.nav_open = true;
        } else if (a == "--nav=closed") {
            o.nav_open = false;
        } else if (a == "--theme=dark") {
            o.theme_dark = true;
        } else if (a == "--theme=light") {
            o.theme_dark = false;
        } else if (a == "--demo-update") {
            // The update demo implies demo mode, so the caller need not pass "--demo" as well.
            o.demo = true;
            o.demo_update = true;
        } else if (a.size() >= 7) {
            // Seven is the length of the shortest prefixes below. Each substr offset equals the
            // length of its prefix and must change with it; starts_with has already ensured that
            // the text is long enough.
            std::string_view s = a;
            if (starts_with(s, "--shot=")) o.shot = std::string(s.substr(7));
            if (starts_with(s, "--size=")) {
                // A malformed size is dropped and an earlier valid one stays.
                if (auto v = parse_size_value(std::string(s.substr(7)))) o.size = v;
            }
            // Lower-cased because the renderer names are compared exactly later on;
            // "--renderer=OPGL" thus selects opgl.
            if (starts_with(s, "--renderer=")) o.renderer = ascii_lower(s.substr(11));
            if (starts_with(s, "--demo-confirm=")) {
                o.demo = true;
                o.demo_confirm = std::string(s.substr(15));
            }
            // Unlike the size, an unknown page name clears a page set by an earlier argument.
            if (starts_with(s, "--page=")) o.page = page_from_name(std::string(s.substr(7)));
            if (starts_with(s, "--state=")) o.state = std::string(s.substr(8));
        }
    }
    return o;
}

}  // namespace tavro
