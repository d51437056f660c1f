#pragma once
// The compact struct-literal text the settings, window and GUI records are stored in:
// records "(a:1,b:[2,3])", optional "Some(..)"/"None", lists, maps, quoted texts, bools,
// numbers and bare variant names.
//
// The reader is a pull parser: record readers ask for the next field and read its value
// with the typed call they expect, so a value of the wrong kind is an error at its place.
// It is lenient about white space, comments, an optional type name and a trailing comma,
// strict about everything else. The writer is compact and exact.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tavro::st {

// Both directions refuse values nested deeper than this (every record, list, map and
// Some(..) is one level).
constexpr std::size_t kMaxDepth = 128;

class TextReader {
  public:
    // Text that is not valid UTF-8 makes every call fail.
    explicit TextReader(std::string_view text);

    // An optional type name, which must then be one of `type_names`, then "(".
    Status begin_record(std::initializer_list<std::string_view> type_names = {});
    // True with the next field's name in `name` (its ":" consumed); false once the closing
    // ")" has been read.
    Result<bool> next_field(std::string& name);

    Status begin_list();
    // True when another element follows (read it next); false once "]" has been read.
    Result<bool> next_element();

    Status begin_map();
    // True when another entry follows: read its key, then `map_colon`, then its value.
    Result<bool> next_entry();
    Status map_colon();

    // "None" gives false; "Some(" gives true, and the value and `end_some` come next.
    Result<bool> begin_option();
    Status end_some();

    Result<bool> read_bool();
    Result<std::uint64_t> read_uint(std::uint64_t max = UINT64_MAX);
    Result<std::int64_t> read_int();
    Result<float> read_f32();
    Result<double> read_f64();
    Result<std::string> read_string();
    Result<std::string> read_ident();
    // The identifier at the current place, left unread; nullopt when none starts there.
    Result<std::optional<std::string>> peek_ident();

    // Skips one value of any form the reader knows, nesting included.
    Status skip_value();

    // Only white space and comments may remain.
    Status finish();

    // The identifier read last, for error texts.
    const std::string& last_ident() const { return last_ident_; }

  private:
    enum class Frame : std::uint8_t { Record, List, Map, Some, Group };
    struct Open {
        Frame kind;
        bool first = true;
    };

    Status skip_space();
    Error fail(std::string_view what) const;
    bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
    Status expect(char c);
    Status push(Frame f);
    Result<bool> next_item(char close);
    Result<std::string_view> number_token();
    Status skip_group();

    std::string_view s_;
    std::size_t pos_ = 0;
    bool valid_ = true;
    std::vector<Open> stack_;
    std::string last_ident_;
};

// Reads one whole record: an optional type name out of `type_names`, then its fields in any
// order. A name out of `fields` is read by `read_field(index)`; any other name is skipped
// with its value; a field given twice is an error. Returns the mask of the fields present
// (bit i for fields[i]; at most 64 fields).
Result<std::uint64_t> read_record(TextReader& r, std::initializer_list<std::string_view> type_names,
                                  std::span<const std::string_view> fields,
                                  const std::function<Status(std::size_t)>& read_field);

class TextWriter {
  public:
    void begin_record() { push(Frame::Record, '('); }
    void field(std::string_view name);
    void end_record() { pop(Frame::Record, ')'); }
    void begin_list() { push(Frame::List, '['); }
    void end_list() { pop(Frame::List, ']'); }
    // Map entries: write the key, then the value; separators are placed automatically.
    void begin_map() { push(Frame::Map, '{'); }
    void end_map() { pop(Frame::Map, '}'); }
    void begin_some() { push(Frame::Some, '('); }
    void end_some() { pop(Frame::Some, ')'); }
    void none();

    void boolean(bool v);
    void uint(std::uint64_t v);
    void sint(std::int64_t v);
    void f32(float v);
    void f64(double v);
    // Fails the whole text when `v` is not valid UTF-8.
    void text(std::string_view v);
    void ident(std::string_view v);

    // The text, or the first error (nesting too deep, invalid text, unbalanced calls).
    Result<std::string> finish() &&;

  private:
    enum class Frame : std::uint8_t { Record, List, Map, Some };
    struct Open {
        Frame kind;
        std::size_t count = 0;
    };
    void before_value();
    void push(Frame f, char open);
    void pop(Frame f, char close);

    std::string out_;
    std::vector<Open> stack_;
    std::optional<std::string> error_;
};

// Float forms: the shortest decimal that reads back as the same value, at least one digit
// after the point; exponent form at or above 1e16 and below 1e-4; inf, -inf, NaN, -NaN.
void append_f32(std::string& out, float v);
void append_f64(std::string& out, double v);
// A text between double quotes with the escapes the reader takes back.
void append_quoted(std::string& out, std::string_view utf8);

}  // namespace tavro::st
