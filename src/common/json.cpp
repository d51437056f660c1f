// A strict JSON reader of its own (RFC 8259, nothing more): numbers are checked for their
// form and only 64-bit integers are converted, so a value nobody reads, however large,
// never fails a document; error texts quote at most a few dozen bytes of the input.
#include "common/json.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "common/text.h"

namespace tavro::json {

namespace {

// Recursive descent over a borrowed text: each reader starts with i_ on the first byte of its
// construct and, on success, leaves it just past the last. Failure is a false return passed
// straight up to run(), with the message in error_. An instance serves a single run, since neither
// position nor error is reset.
class Parser {
  public:
    Parser(std::string_view text, int max_depth) : s_(text), max_depth_(max_depth) {}

    Result<Value> run() {
        Value root;
        skip_space();
        if (!value(root, 0)) return err(error_);
        skip_space();
        // A complete value must be all there is: `1 2` parses the 1, then fails at byte 2.
        if (i_ != s_.size()) {
            fail("unexpected text after the value");
            return err(error_);
        }
        return root;
    }

  private:
    // Records the first failure with its zero-based byte offset and returns false, so that a
    // caller can fail and return in one statement.
    bool fail(std::string_view what) {
        if (error_.empty()) {
            error_ = std::string(what) + " at byte " + std::to_string(i_);
            if (i_ < s_.size()) error_ += ": " + echo_excerpt(s_.substr(i_));
        }
        return false;
    }

    bool at_end() const { return i_ >= s_.size(); }
    char peek() const { return s_[i_]; }

    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++i_;
    }

    // Picks the reader by the first byte. `out` must be freshly made: `false` sets the kind alone
    // and leaves boolean as constructed. `depth` counts the containers already open around this
    // value.
    bool value(Value& out, int depth) {
        if (at_end()) return fail("unexpected end of input");
        switch (peek()) {
            case '{':
                return object(out, depth + 1);
            case '[':
                return array(out, depth + 1);
            case '"':
                out.kind = Kind::String;
                return string(out.str);
            case 't':
                out.kind = Kind::Bool;
                out.boolean = true;
                return literal("true");
            case 'f':
                out.kind = Kind::Bool;
                return literal("false");
            case 'n':
                out.kind = Kind::Null;
                return literal("null");
            default:
                return number(out);
        }
    }

    bool literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return fail("invalid literal");
        i_ += word.size();
        return true;
    }

    bool open(int depth) {
        // depth includes the container being opened, so max_depth 3 admits `[[1]]` and refuses
        // `[[[1]]]` at its third bracket. The limit bounds the recursion and with it the stack
        // use.
        if (depth >= max_depth_) return fail("nesting too deep");
        ++i_;
        skip_space();
        return true;
    }

    bool object(Value& out, int depth) {
        out.kind = Kind::Object;
        if (!open(depth)) return false;
        if (!at_end() && peek() == '}') {
            ++i_;
            return true;
        }
        for (;;) {
            // After a comma this demands another name, so the trailing comma in `{"a":1,}` is an
            // error.
            if (at_end() || peek() != '"') return fail("expected a member name");
            std::string key;
            if (!string(key)) return false;
            skip_space();
            if (at_end() || peek() != ':') return fail("expected ':'");
            ++i_;
            skip_space();
            Value v;
            if (!value(v, depth)) return false;
            // Members keep their order in the text, and repeated names are all kept; record_fields
            // refuses the duplicates among the names it is given.
            out.members.emplace_back(std::move(key), std::move(v));
            skip_space();
            if (at_end()) return fail("unexpected end of input");
            if (peek() == '}') {
                ++i_;
                return true;
            }
            if (peek() != ',') return fail("expected ',' or '}'");
            ++i_;
            skip_space();
        }
    }

    bool array(Value& out, int depth) {
        out.kind = Kind::Array;
        if (!open(depth)) return false;
        if (!at_end() && peek() == ']') {
            ++i_;
            return true;
        }
        for (;;) {
            Value v;
            if (!value(v, depth)) return false;
            out.items.push_back(std::move(v));
            skip_space();
            if (at_end()) return fail("unexpected end of input");
            if (peek() == ']') {
                ++i_;
                return true;
            }
            if (peek() != ',') return fail("expected ',' or ']'");
            ++i_;
            skip_space();
        }
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u"; `i_` stands on the 'u'.
    bool hex4(char32_t& out) {
        // The `u` and four digits make 5 bytes. i_ is inside the text here, so the subtraction
        // cannot wrap.
        if (s_.size() - i_ < 5) return fail("invalid \\u escape");
        out = 0;
        for (std::size_t k = 1; k <= 4; ++k) {
            const int d = hex_digit(s_[i_ + k]);
            if (d < 0) return fail("invalid \\u escape");
            out = out << 4 | static_cast<char32_t>(d);
        }
        i_ += 5;
        return true;
    }

    // Reads a quoted string or member name, decoded, into `out`, which the callers pass in empty.
    // Plain runs and escapes are appended in turn until the closing quote.
    bool string(std::string& out) {
        const std::size_t start = i_;
        ++i_;
        for (;;) {
            if (at_end()) {
                // Back to the opening quote, so the message points at where the string began
                // rather than at the end of input.
                i_ = start;
                return fail("unterminated string");
            }
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++i_;
                break;
            }
            if (c < 0x20) return fail("control character in string");
            if (c != '\\') {
                // A run of plain bytes at once; checked as UTF-8 below.
                std::size_t end = i_;
                while (end < s_.size() && s_[end] != '"' && s_[end] != '\\' &&
                       static_cast<unsigned char>(s_[end]) >= 0x20)
                    ++end;
                const std::string_view run = s_.substr(i_, end - i_);
                // A run stops only at an ASCII byte or the end of the text, so it never cuts a
                // valid multi-byte sequence in two and can be checked alone. It holds at least the
                // byte in `c`, so the loop advances.
                if (!is_valid_utf8(run)) return fail("invalid UTF-8 in string");
                out.append(run);
                i_ = end;
                continue;
            }
            ++i_;
            if (at_end()) return fail("unterminated string");
            const char e = peek();
            const char* simple = nullptr;
            switch (e) {
                case '"':
                    simple = "\"";
                    break;
                case '\\':
                    simple = "\\";
                    break;
                case '/':
                    simple = "/";
                    break;
                case 'b':
                    simple = "\b";
                    break;
                case 'f':
                    simple = "\f";
                    break;
                case 'n':
                    simple = "\n";
                    break;
                case 'r':
                    simple = "\r";
                    break;
                case 't':
                    simple = "\t";
                    break;
                case 'u':
                    break;
                default:
                    return fail("invalid escape");
            }
            if (simple) {
                out += *simple;
                ++i_;
                continue;
            }
            char32_t cp = 0;
            if (!hex4(cp)) return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone low surrogate");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (s_.substr(i_, 2) != "\\u") return fail("high surrogate without its pair");
                // Past the backslash, onto the `u` where hex4 starts.
                ++i_;
                char32_t low = 0;
                if (!hex4(low)) return false;
                if (low < 0xDC00 || low > 0xDFFF) return fail("high surrogate without its pair");
                // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. Unpaired halves are refused above, so no surrogate reaches append_utf8.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            append_utf8(out, cp);
        }
        return true;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // The form of RFC 8259; only an integer that fits 64 bits is converted.
    bool number(Value& out) {
        const std::size_t start = i_;
        const bool negative = peek() == '-';
        if (negative) ++i_;
        if (at_end() || !is_digit(peek())) {
            i_ = start;
            return fail("unexpected character");
        }
        if (peek() == '0') {
            ++i_;
        } else {
            while (!at_end() && is_digit(peek())) ++i_;
        }
        const std::size_t int_end = i_;
        bool integer = true;
        if (!at_end() && peek() == '.') {
            integer = false;
            ++i_;
            if (at_end() || !is_digit(peek())) return fail("invalid number");
            while (!at_end() && is_digit(peek())) ++i_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integer = false;
            ++i_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
            if (at_end() || !is_digit(peek())) return fail("invalid number");
            while (!at_end() && is_digit(peek())) ++i_;
        }
        // "01" is a number followed by text, which the caller refuses.
        out.kind = Kind::Float;
        // Fractions and exponents end as Float with no value stored; `1e3` is Float even though it
        // is a whole number.
        if (!integer) return true;
        const char* first = s_.data() + start;
        const char* last = s_.data() + int_end;
        if (negative) {
            // A minus sign leads to NegInt even for `-0`, which gives sint 0. Below
            // -9223372036854775808 from_chars reports a range error and the kind stays Float.
            std::int64_t v = 0;
            auto [p, ec] = std::from_chars(first, last, v);
            if (ec == std::errc() && p == last) {
                out.kind = Kind::NegInt;
                out.sint = v;
            }
        } else {
            // Goes up to 18446744073709551615; one more and the number stays Float, still
            // accepted.
            std::uint64_t v = 0;
            auto [p, ec] = std::from_chars(first, last, v);
            if (ec == std::errc() && p == last) {
                out.kind = Kind::UInt;
                out.uint = v;
            }
        }
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int max_depth_;
    std::string error_;
};

}  // namespace

Result<Value> parse(std::string_view text, int max_depth) {
    return Parser(text, max_depth).run();
}

// Lines a record up with `names`: result i belongs to names[i]. An array is read by position and
// must have exactly as many items; an object is read by name, unknown members are skipped and
// absent ones stay null. With names id and name, `{"name":"x","z":1}` gives null, then the value
// "x". The pointers lead into `v`, so they hold only while it lives unchanged.
Result<std::vector<const Value*>> record_fields(const Value& v,
                                                std::span<const std::string_view> names,
                                                std::string_view record) {
    std::vector<const Value*> out(names.size(), nullptr);
    if (v.kind == Kind::Array) {
        if (v.items.size() != names.size())
            return err("invalid length " + std::to_string(v.items.size()) + ", expected " +
                       std::string(record) + " with " + std::to_string(names.size()) + " elements");
        for (std::size_t i = 0; i < names.size(); ++i) out[i] = &v.items[i];
        return out;
    }
    if (v.kind != Kind::Object) return err("invalid type, expected " + std::string(record));
    for (const auto& [k, val] : v.members) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (k == names[i]) {
                if (out[i]) return err("duplicate field `" + k + "` in " + std::string(record));
                out[i] = &val;
                break;
            }
        }
    }
    return out;
}
Result<std::vector<const Value*>> required_fields(const Value& v,
                                                  std::span<const std::string_view> names,
                                                  std::string_view record) {
    auto r = record_fields(v, names, record);
    if (!r) return r;
    // Presence is all that counts: a member whose value is JSON null has a pointer and passes.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!(*r)[i])
            return err("missing field `" + std::string(names[i]) + "` in " + std::string(record));
    return r;
}

// Takes integers written without sign, fraction or exponent: `7` converts; `7.0`, `-0` and
// 4294967296 do not.
std::optional<std::uint32_t> as_u32(const Value& v) {
    if (v.kind != Kind::UInt || v.uint > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(v.uint);
}

std::optional<std::uint64_t> as_u64(const Value& v) {
    if (v.kind != Kind::UInt) return std::nullopt;
    return v.uint;
}

std::optional<std::string> as_string(const Value& v) {
    if (v.kind != Kind::String) return std::nullopt;
    return v.str;
}

std::optional<bool> as_bool(const Value& v) {
    if (v.kind != Kind::Bool) return std::nullopt;
    return v.boolean;
}

namespace {

// Whether any of the eight bytes is a control character, a quote or a backslash (bytes of
// 0x80 and above never count).
bool any_to_escape(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101, high = 0x8080808080808080;
    // Flags each byte smaller than n in its top bit: 0x0A - 0x20 wraps to 0xEA and is flagged,
    // 0x41 - 0x20 = 0x21 is not, and ~v clears bytes from 0x80 up. A borrow can flag the next byte
    // wrongly, but it starts only at a byte that is itself a match, so the yes or no stays right.
    const auto below = [&](std::uint64_t v, std::uint64_t n) { return (v - ones * n) & ~v & high; };
    // XOR turns a byte equal to the quote or backslash into 0, the one value below 1.
    return (below(w, 0x20) | below(w ^ (ones * '"'), 1) | below(w ^ (ones * '\\'), 1)) != 0;
}

}  // namespace

// Appends `s` as a quoted JSON string. Bytes from 0x80 up are copied as they are, with no UTF-8
// check. `s` must not view `out`, whose buffer the reserve may move.
void append_string(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out.reserve(out.size() + s.size() + 2);
    out += '"';
    // Chat lines run to 4 KB: the stretches that need no escape are found eight bytes at a
    // time and go in whole.
    std::size_t plain = 0;
    // Everything before `plain` is already written. For `ab"c` the quote at 2 writes ab and its
    // escape and sets plain to 3; the final append adds c.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i % 8 == 0 && s.size() - i >= 8) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if (!any_to_escape(w)) {
                // With the loop's own ++i this moves on by eight. A word that has something to
                // escape is walked byte by byte up to the next multiple of eight.
                i += 7;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case 0x08:
                out += "\\b";
                break;
            case 0x09:
                out += "\\t";
                break;
            case 0x0A:
                out += "\\n";
                break;
            case 0x0C:
                out += "\\f";
                break;
            case 0x0D:
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
        }
    }
    // When the last byte was escaped, plain equals s.size() and this appends nothing.
    out.append(s, plain, s.size() - plain);
    out += '"';
}

void append_uint(std::string& out, std::uint64_t v) {
    // The largest value has 20 digits, so to_chars cannot run out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace tavro::json
