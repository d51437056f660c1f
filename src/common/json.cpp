#include "common/json.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

namespace tavro::json {

namespace {

// Builds the tree from nlohmann's SAX events; its parser is iterative, so depth is
// limited only by our own counter.
class TreeBuilder {
  public:
    explicit TreeBuilder(int max_depth) : max_depth_(max_depth) {}

    bool null() { return put(Value{}); }
    bool boolean(bool b) {
        Value v;
        v.kind = Kind::Bool;
        v.boolean = b;
        return put(std::move(v));
    }
    // nlohmann reports an integer written with a minus sign here, "-0" included, and one
    // without a sign through number_unsigned: a sign always makes the value signed.
    bool number_integer(std::int64_t i) {
        Value v;
        v.kind = Kind::NegInt;
        v.sint = i;
        return put(std::move(v));
    }
    bool number_unsigned(std::uint64_t u) {
        Value v;
        v.kind = Kind::UInt;
        v.uint = u;
        return put(std::move(v));
    }
    bool number_float(double d, const std::string&) {
        Value v;
        v.kind = Kind::Float;
        v.real = d;
        return put(std::move(v));
    }
    bool string(std::string& s) {
        Value v;
        v.kind = Kind::String;
        v.str = std::move(s);
        return put(std::move(v));
    }
    bool binary(nlohmann::json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Kind::Object); }
    bool key(std::string& k) {
        pending_key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Kind::Array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
        error_ = e.what();
        return false;
    }

    std::optional<Value> take() { return std::move(root_); }
    const std::string& error() const { return error_; }

  private:
    bool open(Kind k) {
        if (static_cast<int>(stack_.size()) + 1 >= max_depth_) {
            error_ = "nesting too deep";
            return false;
        }
        Value v;
        v.kind = k;
        keys_.push_back(std::move(pending_key_));
        stack_.push_back(std::move(v));
        return true;
    }
    bool close() {
        Value v = std::move(stack_.back());
        stack_.pop_back();
        pending_key_ = std::move(keys_.back());
        keys_.pop_back();
        return put(std::move(v));
    }
    bool put(Value v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return true;
        }
        Value& top = stack_.back();
        if (top.kind == Kind::Array) {
            top.items.push_back(std::move(v));
        } else {
            top.members.emplace_back(std::move(pending_key_), std::move(v));
        }
        pending_key_.clear();
        return true;
    }

    int max_depth_;
    std::vector<Value> stack_;
    std::vector<std::string> keys_;
    std::string pending_key_;
    std::optional<Value> root_;
    std::string error_;
};

}  // namespace

Result<Value> parse(std::string_view text, int max_depth) {
    // nlohmann's lexer takes a NUL byte for the end of input; raw NUL is never valid JSON.
    if (text.find('\0') != std::string_view::npos) return err("NUL byte in JSON text");
    TreeBuilder b(max_depth);
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b,
                                        nlohmann::json::input_format_t::json, true);
    auto root = b.take();
    if (!ok || !root) return err(b.error().empty() ? "invalid json" : b.error());
    return std::move(*root);
}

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
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!(*r)[i])
            return err("missing field `" + std::string(names[i]) + "` in " + std::string(record));
    return r;
}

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
    const auto below = [&](std::uint64_t v, std::uint64_t n) { return (v - ones * n) & ~v & high; };
    return (below(w, 0x20) | below(w ^ (ones * '"'), 1) | below(w ^ (ones * '\\'), 1)) != 0;
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out.reserve(out.size() + s.size() + 2);
    out += '"';
    // Chat lines run to 4 KB: the stretches that need no escape are found eight bytes at a
    // time and go in whole.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i % 8 == 0 && s.size() - i >= 8) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if (!any_to_escape(w)) {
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
    out.append(s, plain, s.size() - plain);
    out += '"';
}

void append_uint(std::string& out, std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace tavro::json
