/*
 * Turns stored struct-literal text into typed values and back. The reader moves a byte position
 * over the text, skipping white space and comments ahead of tokens, and keeps a stack of open
 * brackets that decides when a comma or a closer is due. read_record drives it for a whole record,
 * handing known fields to a callback and stepping over the rest with skip_value. The writer keeps
 * a similar stack with a count per level, places separators from those counts, and holds its first
 * error until finish. The reader only views its text, so that text must outlive it.
 */
#include "store/struct_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "common/text.h"

namespace tavro::st {
namespace {

// Compares against ASCII ranges only, so bytes of multi-byte UTF-8 characters never match and the
// result does not depend on the locale.
bool is_ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(char c) {
    return is_ident_start(c) || (c >= '0' && c <= '9');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes of the white space set at `p` (0 when none): ASCII tab..CR and space, U+0085,
// U+200E, U+200F, U+2028, U+2029.
std::size_t space_len(std::string_view s, std::size_t p) {
    unsigned char c = static_cast<unsigned char>(s[p]);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    // The wider members are matched by their UTF-8 bytes: U+0085 is C2 85, and U+2028 is E2 80 A8.
    // The length checks come first so that a sequence cut off by the end of the text is not read
    // past it.
    if (c == 0xC2 && p + 1 < s.size() && static_cast<unsigned char>(s[p + 1]) == 0x85) return 2;
    if (c == 0xE2 && p + 2 < s.size() && static_cast<unsigned char>(s[p + 1]) == 0x80) {
        unsigned char d = static_cast<unsigned char>(s[p + 2]);
        if (d == 0x8E || d == 0x8F || d == 0xA8 || d == 0xA9) return 3;
    }
    return 0;
}

// Characters the writer spells as \u{..}: controls, invisible format characters and the
// common combining marks, so stored texts stay readable and unambiguous.
bool needs_unicode_escape(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (c == 0xAD || c == 0x034F || c == 0x061C || c == 0x180E) return true;
    if (c >= 0x0300 && c <= 0x036F) return true;  // combining diacritics
    if (c >= 0x1AB0 && c <= 0x1AFF) return true;
    if (c >= 0x1DC0 && c <= 0x1DFF) return true;
    if (c >= 0x20D0 && c <= 0x20FF) return true;
    if (c >= 0xFE20 && c <= 0xFE2F) return true;
    if (c >= 0xFE00 && c <= 0xFE0F) return true;  // variation selectors
    if (c >= 0x200B && c <= 0x200F) return true;
    if (c >= 0x2028 && c <= 0x202E) return true;
    if (c >= 0x2060 && c <= 0x206F) return true;
    if (c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB)) return true;
    // The mask drops the plane number and the lowest bit, so it matches the last two code points
    // of every plane: 0x1FFFF & 0xFFFE is 0xFFFE, just as for U+FFFE.
    if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return true;  // noncharacters
    if (c >= 0xE0000 && c <= 0xE0FFF) return true;  // tags, variation selectors supplement
    return false;
}

// Lays out the shortest scientific digits of `chars` ("d.ddde[-]x") by the float rules.
void layout_float(std::string& out, std::string_view sci, bool exponent_form) {
    bool neg = !sci.empty() && sci[0] == '-';
    if (neg) sci.remove_prefix(1);
    // The input must hold an 'e' and at least one digit, as std::to_chars in scientific form gives
    // for a finite value. Digits and exponent are split here: "1.2345e+03" becomes "12345" and 3.
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exp = 0;
    // std::from_chars takes a leading '-' but not a '+', so a plus sign has to be stepped over or
    // the exponent would stay 0.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp);
    if (neg) out.push_back('-');
    if (exponent_form) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out.append(std::to_string(exp));
        return;
    }
    if (exp >= 0) {
        // An exponent of 3 means four digits before the point, so "12345" gives "1234.5". With
        // fewer digits than that, zeros fill up: "1" with exponent 2 gives "100.0".
        std::size_t int_len = static_cast<std::size_t>(exp) + 1;
        if (digits.size() <= int_len) {
            out.append(digits);
            out.append(int_len - digits.size(), '0');
            out.append(".0");
        } else {
            out.append(digits, 0, int_len);
            out.push_back('.');
            out.append(digits, int_len);
        }
    } else {
        out.append("0.");
        // The first significant digit stands at decimal place -exp, so one zero fewer than that
        // goes in front: "125" with exponent -3 gives "0.00125".
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out.append(digits);
    }
}

// NaN, infinities and zero are written here, so layout_float sees only finite non-zero values.
// Zero is tested with signbit because -0.0 == 0 holds and the sign would otherwise be lost.
template <class T>
void append_float(std::string& out, T v) {
    if (std::isnan(v)) {
        out.append(std::signbit(v) ? "-NaN" : "NaN");
        return;
    }
    if (std::isinf(v)) {
        out.append(v < 0 ? "-inf" : "inf");
        return;
    }
    if (v == 0) {
        out.append(std::signbit(v) ? "-0.0" : "0.0");
        return;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    T mag = std::fabs(v);
    // The limits are converted to T first, so a float is compared with the float nearest to 1e-4
    // and the value 1e-4f itself still gets the plain form.
    layout_float(out, std::string_view(buf, r.ptr - buf), mag >= T(1e16) || mag < T(1e-4));
}

// The sign is taken off first and put back at the end, so the words and the digit grammar below
// deal with unsigned text only. The words are case sensitive: "inf" and "NaN" are read, "nan" is
// malformed.
template <class T>
Result<T> parse_float(std::string_view tok) {
    bool neg = false;
    if (!tok.empty() && (tok[0] == '-' || tok[0] == '+')) {
        neg = tok[0] == '-';
        tok.remove_prefix(1);
    }
    T v;
    if (tok == "inf") {
        v = std::numeric_limits<T>::infinity();
    } else if (tok == "NaN") {
        v = std::numeric_limits<T>::quiet_NaN();
    } else {
        // digits+ ('.' digits*)? ([eE] [+-]? digits+)?
        std::size_t i = 0;
        while (i < tok.size() && is_digit(tok[i])) ++i;
        // At least one digit must come before the point, so ".5" is refused while "1." passes. A
        // lone sign also ends here, since nothing is left after it is removed.
        if (i == 0) return err("malformed number");
        if (i < tok.size() && tok[i] == '.') {
            ++i;
            while (i < tok.size() && is_digit(tok[i])) ++i;
        }
        if (i < tok.size() && (tok[i] == 'e' || tok[i] == 'E')) {
            ++i;
            if (i < tok.size() && (tok[i] == '+' || tok[i] == '-')) ++i;
            std::size_t d = i;
            while (i < tok.size() && is_digit(tok[i])) ++i;
            if (i == d) return err("malformed number");
        }
        if (i != tok.size()) return err("malformed number");
        auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v);
        if (r.ec == std::errc::result_out_of_range) {
            // Underflow reads as the nearest value (zero or a denormal); overflow is refused.
            double d = std::strtod(std::string(tok).c_str(), nullptr);
            // The double tells overflow from underflow. Read as a float, 1e39 is a finite double
            // above the float maximum and is refused, while 1e-50 passes and becomes 0 in the cast
            // below.
            if (std::isinf(d) || std::fabs(d) > std::numeric_limits<T>::max())
                return err("number out of range");
            v = static_cast<T>(d);
            if (std::isinf(v)) return err("number out of range");
        } else if (r.ec != std::errc() || r.ptr != tok.data() + tok.size()) {
            return err("malformed number");
        }
    }
    // copysign rather than negation sets the sign bit for zero and NaN too, so "-0.0" and "-NaN"
    // keep their sign and "NaN" gets a clear one.
    return neg ? std::copysign(v, T(-1)) : std::copysign(v, T(1));
}

}  // namespace

// ---- reader ----

TextReader::TextReader(std::string_view text) : s_(text), valid_(is_valid_utf8(text)) {}

// The message carries the current position. Callers that have already moved past the bad token set
// pos_ back before calling this, so that the offset points at its start.
Error TextReader::fail(std::string_view what) const {
    return err("struct text: " + std::string(what) + " at byte " + std::to_string(pos_));
}

Status TextReader::skip_space() {
    // The UTF-8 check runs once in the constructor and is reported from here, because the reading
    // calls come through this function before they take a token.
    if (!valid_) return err("struct text: not valid UTF-8");
    while (pos_ < s_.size()) {
        if (std::size_t n = space_len(s_, pos_)) {
            pos_ += n;
            continue;
        }
        if (s_[pos_] != '/') break;
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '/') {
            std::size_t nl = s_.find('\n', pos_);
            pos_ = nl == std::string_view::npos ? s_.size() : nl + 1;
        } else if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
            std::size_t start = pos_;
            std::size_t level = 0;
            while (pos_ < s_.size()) {
                // compare shortens its length at the end of the text, so a single last byte simply
                // differs from the two-byte marker.
                if (s_.compare(pos_, 2, "/*") == 0) {
                    ++level;
                    pos_ += 2;
                } else if (s_.compare(pos_, 2, "*/") == 0) {
                    pos_ += 2;
                    if (--level == 0) break;
                } else {
                    ++pos_;
                }
            }
            if (level != 0) {
                // By now the position is at the end of the text; going back makes the error name
                // the opening of the comment.
                pos_ = start;
                return fail("unterminated block comment");
            }
        } else {
            return fail("stray '/'");
        }
    }
    return {};
}

// Does not skip white space itself, so callers do that first where it is allowed. On a mismatch
// the position stays put.
Status TextReader::expect(char c) {
    if (!at(c)) return fail(std::string("expected '") + c + "'");
    ++pos_;
    return {};
}

// The limit also bounds the recursion of skip_value, since each deeper level there has to open a
// frame first.
Status TextReader::push(Frame f) {
    if (stack_.size() >= kMaxDepth) return fail("nesting too deep");
    stack_.push_back({f});
    return {};
}

// Shared step of records, lists, maps and skipped groups. On true the position is at the start of
// the next item and the caller must read that item; on false the closer is consumed and the frame
// is gone.
Result<bool> TextReader::next_item(char close) {
    if (Status s = skip_space(); !s) return Error{s.error()};
    if (stack_.empty()) return fail("nothing open");
    Open& top = stack_.back();
    auto close_here = [&]() {
        ++pos_;
        stack_.pop_back();
        return false;
    };
    if (at(close)) return close_here();
    if (!top.first) {
        // From the second item on a comma is required, and the closer is tested again after it,
        // which is what allows "[1,2,]". In "[1,,2]" this returns true at the second comma and the
        // caller's read then fails.
        if (Status s = expect(','); !s) return Error{s.error()};
        if (Status s = skip_space(); !s) return Error{s.error()};
        if (at(close)) return close_here();
    }
    top.first = false;
    return true;
}

Status TextReader::begin_record(std::initializer_list<std::string_view> type_names) {
    if (Status s = skip_space(); !s) return s;
    // Any name found here must be in the list, so with an empty list only the bare "(" form is
    // accepted.
    if (pos_ < s_.size() && is_ident_start(s_[pos_])) {
        std::size_t start = pos_;
        auto name = read_ident();
        if (!name) return Error{name.error()};
        bool known = false;
        for (std::string_view t : type_names) known = known || *name == t;
        if (!known) {
            // Points the error at the name rather than behind it.
            pos_ = start;
            return fail("unexpected type name " + *name);
        }
        if (Status s = skip_space(); !s) return s;
    }
    if (Status s = expect('('); !s) return s;
    return push(Frame::Record);
}

Result<bool> TextReader::next_field(std::string& name) {
    // The innermost open frame must be the record, so a nested value that was not read to its end
    // is reported here instead of having its parts taken for fields.
    if (stack_.empty() || stack_.back().kind != Frame::Record) return fail("no record open");
    auto more = next_item(')');
    if (!more || !*more) return more;
    auto id = read_ident();
    if (!id) return Error{id.error()};
    name = std::move(*id);
    if (Status s = skip_space(); !s) return Error{s.error()};
    if (Status s = expect(':'); !s) return Error{s.error()};
    return true;
}

Status TextReader::begin_list() {
    if (Status s = skip_space(); !s) return s;
    if (Status s = expect('['); !s) return s;
    return push(Frame::List);
}

Result<bool> TextReader::next_element() {
    if (stack_.empty() || stack_.back().kind != Frame::List) return fail("no list open");
    return next_item(']');
}

Status TextReader::begin_map() {
    if (Status s = skip_space(); !s) return s;
    if (Status s = expect('{'); !s) return s;
    return push(Frame::Map);
}

Result<bool> TextReader::next_entry() {
    if (stack_.empty() || stack_.back().kind != Frame::Map) return fail("no map open");
    return next_item('}');
}

Status TextReader::map_colon() {
    if (Status s = skip_space(); !s) return s;
    return expect(':');
}

// Only the true case opens a frame. After false there is nothing to close, and calling end_some
// would be an error.
Result<bool> TextReader::begin_option() {
    auto name = read_ident();
    if (!name) return Error{name.error()};
    if (*name == "None") return false;
    if (*name != "Some") return fail("expected Some or None");
    if (Status s = skip_space(); !s) return Error{s.error()};
    if (Status s = expect('('); !s) return Error{s.error()};
    if (Status s = push(Frame::Some); !s) return Error{s.error()};
    return true;
}

// Checks the closer directly instead of through next_item, so a comma after the value is not
// accepted here.
Status TextReader::end_some() {
    if (stack_.empty() || stack_.back().kind != Frame::Some) return fail("no Some open");
    if (Status s = skip_space(); !s) return s;
    if (Status s = expect(')'); !s) return s;
    stack_.pop_back();
    return {};
}

Result<std::string> TextReader::read_ident() {
    if (Status s = skip_space(); !s) return Error{s.error()};
    if (pos_ >= s_.size() || !is_ident_start(s_[pos_])) return fail("expected an identifier");
    std::size_t start = pos_;
    while (pos_ < s_.size() && is_ident_char(s_[pos_])) ++pos_;
    // Kept apart from the returned copy so that last_ident still answers after the caller has
    // moved or dropped the result.
    last_ident_.assign(s_.substr(start, pos_ - start));
    return last_ident_;
}

// White space and comments ahead of the identifier are consumed, but the identifier is not, and
// last_ident_ stays unchanged.
Result<std::optional<std::string>> TextReader::peek_ident() {
    if (Status s = skip_space(); !s) return Error{s.error()};
    if (pos_ >= s_.size() || !is_ident_start(s_[pos_])) return std::optional<std::string>{};
    std::size_t end = pos_;
    while (end < s_.size() && is_ident_char(s_[end])) ++end;
    return std::optional<std::string>(s_.substr(pos_, end - pos_));
}

Result<bool> TextReader::read_bool() {
    auto id = read_ident();
    if (!id) return Error{id.error()};
    if (*id == "true") return true;
    if (*id == "false") return false;
    return fail("expected a bool");
}

// Takes a broad run of characters and leaves the checking to the typed readers. Letters are
// included so that "inf" and "NaN" arrive whole and "12abc" is refused as one token instead of
// being read as 12. The result is never empty.
Result<std::string_view> TextReader::number_token() {
    if (Status s = skip_space(); !s) return Error{s.error()};
    std::size_t start = pos_;
    if (at('-') || at('+')) ++pos_;
    while (pos_ < s_.size()) {
        char c = s_[pos_];
        // A sign belongs to the token only right after an 'e', so "1e-5" is one token and "12-3"
        // stops at 12. Looking one byte back stays in range, because a sign at the very start was
        // already taken above.
        bool sign_after_e = (c == '+' || c == '-') && (s_[pos_ - 1] == 'e' || s_[pos_ - 1] == 'E');
        if (!is_ident_char(c) && c != '.' && !sign_after_e) break;
        ++pos_;
    }
    if (pos_ == start) return fail("expected a number");
    return s_.substr(start, pos_ - start);
}

Result<std::uint64_t> TextReader::read_uint(std::uint64_t max) {
    auto tok = number_token();
    if (!tok) return Error{tok.error()};
    std::size_t start = pos_ - tok->size();
    std::string_view t = *tok;
    // The token ends at pos_, so its start is known from its size; every refusal goes back there
    // before the error is made.
    auto at_start = [&](std::string_view what) {
        pos_ = start;
        return fail(what);
    };
    if (t[0] == '-') return at_start("negative value for an unsigned number");
    for (char c : t)
        if (!is_digit(c)) return at_start("expected an unsigned integer");
    std::uint64_t v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars reports values beyond 64 bits, and max narrows that for the caller: with max 255,
    // "256" is refused.
    if (r.ec != std::errc() || v > max) return at_start("number out of range");
    return v;
}

// Accepts an optional '-' and digits; a leading '+' is refused, unlike in the float readers. The
// shape is checked apart from the range so that the two failures get different messages.
Result<std::int64_t> TextReader::read_int() {
    auto tok = number_token();
    if (!tok) return Error{tok.error()};
    std::size_t start = pos_ - tok->size();
    std::string_view t = *tok;
    std::size_t i = t[0] == '-' ? 1 : 0;
    bool ok = i < t.size();
    for (std::size_t k = i; k < t.size(); ++k) ok = ok && is_digit(t[k]);
    std::int64_t v = 0;
    if (ok) {
        // The minus sign is parsed together with the digits, so the smallest value,
        // -9223372036854775808, fits; negating a positive parse could not produce it.
        auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        if (r.ec == std::errc()) return v;
    }
    pos_ = start;
    return fail(ok ? "number out of range" : "expected an integer");
}

Result<float> TextReader::read_f32() {
    auto tok = number_token();
    if (!tok) return Error{tok.error()};
    auto v = parse_float<float>(*tok);
    if (!v) {
        pos_ -= tok->size();
        return fail(v.error());
    }
    return *v;
}

Result<double> TextReader::read_f64() {
    auto tok = number_token();
    if (!tok) return Error{tok.error()};
    auto v = parse_float<double>(*tok);
    if (!v) {
        pos_ -= tok->size();
        return fail(v.error());
    }
    return *v;
}

// Unescaped characters, line breaks included, are copied as they stand up to the closing quote.
// Most escapes add to the output at once, while \x bytes wait in a buffer until their run ends.
Result<std::string> TextReader::read_string() {
    if (Status s = skip_space(); !s) return Error{s.error()};
    std::size_t start = pos_;
    if (Status s = expect('"'); !s) return Error{s.error()};
    std::string out;
    std::string bytes;  // a run of \x escapes, checked as UTF-8 when it ends
    // Each run must be valid UTF-8 by itself: \xC3\xA9 gives one character, but \xC3 followed by
    // anything other than another \x escape fails. This keeps the returned string valid UTF-8.
    auto end_bytes = [&]() {
        if (bytes.empty()) return true;
        if (!is_valid_utf8(bytes)) return false;
        out += bytes;
        bytes.clear();
        return true;
    };
    while (true) {
        if (pos_ >= s_.size()) {
            pos_ = start;
            return fail("unterminated text");
        }
        char c = s_[pos_];
        if (c != '\\') {
            // The closing quote comes through here as well, so a run at the very end of the text
            // is checked and added before the return.
            if (!end_bytes()) return fail("\\x escapes are not valid UTF-8");
            ++pos_;
            if (c == '"') return out;
            out.push_back(c);
            continue;
        }
        std::size_t esc = pos_;
        if (pos_ + 1 >= s_.size()) {
            pos_ = start;
            return fail("unterminated text");
        }
        char e = s_[pos_ + 1];
        pos_ += 2;
        if (e == 'x') {
            // The bound covers both digits at once, and the second is looked at only when the
            // first was valid, so a cut-off escape gives -1 without reading past the end.
            int hi = pos_ + 1 < s_.size() ? hex_value(s_[pos_]) : -1;
            int lo = hi >= 0 ? hex_value(s_[pos_ + 1]) : -1;
            if (lo < 0) {
                pos_ = esc;
                return fail("bad \\x escape");
            }
            bytes.push_back(static_cast<char>(hi * 16 + lo));
            pos_ += 2;
            continue;
        }
        if (!end_bytes()) {
            pos_ = esc;
            return fail("\\x escapes are not valid UTF-8");
        }
        switch (e) {
            case '"':
                out.push_back('"');
                break;
            case '\'':
                out.push_back('\'');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '0':
                out.push_back('\0');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                std::uint32_t cp = 0;
                std::size_t n = 0;
                bool ok = at('{');
                if (ok) ++pos_;
                // Up to seven digits are taken so that a seventh can be noticed and refused below;
                // seven hex digits are 28 bits, so cp cannot overflow.
                while (ok && pos_ < s_.size() && hex_value(s_[pos_]) >= 0 && n < 7) {
                    cp = cp * 16 + static_cast<std::uint32_t>(hex_value(s_[pos_]));
                    ++pos_;
                    ++n;
                }
                // Surrogates and values above 0x10FFFF have no UTF-8 form, so they are refused
                // before append_utf8 is called.
                ok = ok && n >= 1 && n <= 6 && at('}') && cp <= 0x10FFFF &&
                     !(cp >= 0xD800 && cp <= 0xDFFF);
                if (!ok) {
                    pos_ = esc;
                    return fail("bad \\u escape");
                }
                ++pos_;
                append_utf8(out, cp);
                break;
            }
            default:
                pos_ = esc;
                return fail("unknown escape");
        }
    }
}

Status TextReader::skip_group() {
    if (Status s = expect('('); !s) return s;
    // A frame kind of its own, because the content may be named fields or plain values. next_field
    // would insist on a name and a colon for each item.
    if (Status s = push(Frame::Group); !s) return s;
    while (true) {
        auto more = next_item(')');
        if (!more) return Error{more.error()};
        if (!*more) return {};
        if (pos_ < s_.size() && is_ident_start(s_[pos_])) {
            // "name: value" of a record, or a value that starts with an identifier.
            std::size_t save = pos_;
            if (auto id = read_ident(); !id) return Error{id.error()};
            if (Status s = skip_space(); !s) return s;
            if (at(':')) {
                ++pos_;
            } else {
                // No colon followed, so the identifier is itself the value or the start of one,
                // such as true or Some(..), and skip_value has to read it again from its first
                // letter.
                pos_ = save;
            }
        }
        if (Status s = skip_value(); !s) return s;
    }
}

// Picks the form from the first character and uses the ordinary reading calls, so a skipped value
// is still checked for syntax and depth. Identifiers read on the way change last_ident_.
Status TextReader::skip_value() {
    if (Status s = skip_space(); !s) return s;
    if (pos_ >= s_.size()) return fail("expected a value");
    char c = s_[pos_];
    if (c == '"') {
        auto r = read_string();
        return r ? Status{} : Status(Error{r.error()});
    }
    if (c == '[') {
        if (Status s = begin_list(); !s) return s;
        while (true) {
            auto more = next_element();
            if (!more) return Error{more.error()};
            if (!*more) return {};
            if (Status s = skip_value(); !s) return s;
        }
    }
    if (c == '{') {
        if (Status s = begin_map(); !s) return s;
        while (true) {
            auto more = next_entry();
            if (!more) return Error{more.error()};
            if (!*more) return {};
            if (Status s = skip_value(); !s) return s;
            if (Status s = map_colon(); !s) return s;
            if (Status s = skip_value(); !s) return s;
        }
    }
    if (c == '(') return skip_group();
    if (is_ident_start(c)) {  // a bool, a unit variant, None, inf, NaN or Name(..)
        if (auto id = read_ident(); !id) return Error{id.error()};
        if (Status s = skip_space(); !s) return s;
        return at('(') ? skip_group() : Status{};
    }
    // What is left must be a number, including signed forms such as "-inf". Integers also pass
    // through the double parser, which only has to accept them, as the value is dropped.
    auto v = read_f64();
    return v ? Status{} : Status(Error{v.error()});
}

Status TextReader::finish() {
    if (Status s = skip_space(); !s) return s;
    // Tested before the leftover text, so a bracket still open is reported as such and not as
    // unexpected text.
    if (!stack_.empty()) return fail("unclosed value");
    if (pos_ != s_.size()) return fail("unexpected text after the value");
    return {};
}

Result<std::uint64_t> read_record(TextReader& r, std::initializer_list<std::string_view> type_names,
                                  std::span<const std::string_view> fields,
                                  const std::function<Status(std::size_t)>& read_field) {
    if (Status s = r.begin_record(type_names); !s) return Error{s.error()};
    // Bit i stands for fields[i]: with fields a, b, c the text "(c:1,a:2)" returns 4 + 1 = 5. More
    // than 64 names would shift by the full width or more, which is undefined.
    std::uint64_t seen = 0;
    std::string name;
    while (true) {
        auto more = r.next_field(name);
        if (!more) return Error{more.error()};
        if (!*more) return seen;
        std::size_t i = 0;
        while (i < fields.size() && fields[i] != name) ++i;
        Status s;
        if (i == fields.size()) {
            // Unknown names leave no mark in the mask, so a repeated unknown field is skipped
            // again and is not an error.
            s = r.skip_value();
        } else if (seen & (std::uint64_t{1} << i)) {
            return err("struct text: repeated field " + name);
        } else {
            seen |= std::uint64_t{1} << i;
            // The callback has to consume exactly the field's value from the same reader, because
            // next_field expects a comma or the closer right after it.
            s = read_field(i);
        }
        if (!s) return Error{s.error()};
    }
}

// ---- writer ----

void TextWriter::before_value() {
    // Every value, simple or nested, passes through here before its own text is added. Once an
    // error is set nothing more is written and the first message stays.
    if (error_) return;
    if (stack_.empty()) {
        if (!out_.empty()) error_ = "struct text: more than one top-level value";
        return;
    }
    Open& top = stack_.back();
    switch (top.kind) {
        case Frame::Record:
            // A record counts names and values together: field makes the count odd and the value
            // makes it even again, so an even count means no name was written for this value.
            if (top.count % 2 == 0) error_ = "struct text: record value without a field name";
            ++top.count;
            break;
        case Frame::List:
            if (top.count++ > 0) out_.push_back(',');
            break;
        case Frame::Map:
            // Keys and values count alike, so for "{1:2,3:4}" the counts 0, 1, 2, 3 put nothing,
            // ':', ',' and ':' in front of the four items.
            if (top.count % 2 == 1) {
                out_.push_back(':');
            } else if (top.count > 0) {
                out_.push_back(',');
            }
            ++top.count;
            break;
        case Frame::Some:
            if (top.count++ > 0) error_ = "struct text: Some holds one value";
            break;
    }
}

void TextWriter::push(Frame f, char open) {
    // The new value is counted in its parent before its own frame is pushed; afterwards the top of
    // the stack would be the new frame and the separator would be worked out for the wrong level.
    before_value();
    if (error_) return;
    if (stack_.size() >= kMaxDepth) {
        error_ = "struct text: nesting too deep";
        return;
    }
    stack_.push_back({f});
    if (f == Frame::Some) out_.append("Some");
    out_.push_back(open);
}

void TextWriter::pop(Frame f, char close) {
    if (error_) return;
    bool balanced = !stack_.empty() && stack_.back().kind == f;
    // An odd count means a field name or a map key still waits for its value. An empty record or
    // map has count 0 and closes normally.
    if (balanced && (f == Frame::Record || f == Frame::Map))
        balanced = stack_.back().count % 2 == 0;
    // Some needs exactly one value; before_value refuses a second, and this refuses none.
    if (balanced && f == Frame::Some) balanced = stack_.back().count == 1;
    if (!balanced) {
        error_ = "struct text: unbalanced writer calls";
        return;
    }
    stack_.pop_back();
    out_.push_back(close);
}

void TextWriter::field(std::string_view name) {
    if (error_) return;
    // The odd count catches two names in a row without a value between them.
    if (stack_.empty() || stack_.back().kind != Frame::Record || stack_.back().count % 2 == 1) {
        error_ = "struct text: field outside a record";
        return;
    }
    if (stack_.back().count > 0) out_.push_back(',');
    ++stack_.back().count;
    // The name is written as given, without quotes or checks, so it must be a plain identifier for
    // read_ident to take it back.
    out_.append(name);
    out_.push_back(':');
}

void TextWriter::none() {
    ident("None");
}

void TextWriter::boolean(bool v) {
    ident(v ? "true" : "false");
}

void TextWriter::uint(std::uint64_t v) {
    before_value();
    if (!error_) out_.append(std::to_string(v));
}

void TextWriter::sint(std::int64_t v) {
    before_value();
    if (!error_) out_.append(std::to_string(v));
}

void TextWriter::f32(float v) {
    before_value();
    if (!error_) append_f32(out_, v);
}

void TextWriter::f64(double v) {
    before_value();
    if (!error_) append_f64(out_, v);
}

void TextWriter::text(std::string_view v) {
    before_value();
    if (error_) return;
    // Checked here because append_quoted would replace bad bytes instead of reporting them, and
    // the stored text would differ from the value.
    if (!is_valid_utf8(v)) {
        error_ = "struct text: text is not valid UTF-8";
        return;
    }
    append_quoted(out_, v);
}

void TextWriter::ident(std::string_view v) {
    before_value();
    if (!error_) out_.append(v);
}

// Callable only on an rvalue, since the text is moved out and the writer is spent afterwards.
Result<std::string> TextWriter::finish() && {
    if (error_) return err(*error_);
    if (!stack_.empty() || out_.empty()) return err("struct text: incomplete value");
    return std::move(out_);
}

void append_f32(std::string& out, float v) {
    append_float(out, v);
}
void append_f64(std::string& out, double v) {
    append_float(out, v);
}

void append_quoted(std::string& out, std::string_view s) {
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t start = pos;
        auto cp = next_code_point(s, pos);
        // Reached only by direct callers, as TextWriter::text refuses such input first. The loop
        // relies on next_code_point moving pos forward on failure too, or it would not end.
        if (!cp) {
            append_utf8(out, 0xFFFD);
            continue;
        }
        char32_t c = *cp;
        switch (c) {
            case 0:
                out.append("\\0");
                continue;
            case '\t':
                out.append("\\t");
                continue;
            case '\n':
                out.append("\\n");
                continue;
            case '\r':
                out.append("\\r");
                continue;
            case '"':
                out.append("\\\"");
                continue;
            case '\'':
                out.append("\\'");
                continue;
            case '\\':
                out.append("\\\\");
                continue;
            default:
                break;
        }
        if (needs_unicode_escape(c)) {
            char buf[8];
            auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(c), 16);
            out.append("\\u{");
            out.append(buf, r.ptr);
            out.push_back('}');
        } else {
            // Copies the original bytes of this one character, from start to the position
            // next_code_point moved to, so nothing needs to be encoded again.
            out.append(s.substr(start, pos - start));
        }
    }
    out.push_back('"');
}

}  // namespace tavro::st
