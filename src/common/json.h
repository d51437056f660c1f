#pragma once
// Strict JSON reading for outside input, and the exact writer escaping.
//
// `parse` keeps every object member in order, duplicates included, so record readers
// can refuse a repeated field; it refuses anything but white space after the value and
// nesting of `max_depth` levels or more. A number is checked for its form and converted
// only when it is an integer within 64 bits; any other stays unread, so a value that no
// reader asks for cannot fail a document, whatever its size.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace tavro::json {

// Float: any number written with a fraction or an exponent, or beyond 64 bits; its value
// is never read.
enum class Kind { Null, Bool, UInt, NegInt, Float, String, Array, Object };

struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t uint = 0;    // UInt
    std::int64_t sint = 0;     // NegInt: written with a minus sign ("-0" is 0)
    std::string str;           // String
    std::vector<Value> items;  // Array
    std::vector<std::pair<std::string, Value>> members;  // Object, in order read

    // Declared here and defaulted below the class: clang refuses to define them while
    // the member pair type still holds an incomplete Value.
    Value();
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    bool is_null() const { return kind == Kind::Null; }
    bool is_string() const { return kind == Kind::String; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_object() const { return kind == Kind::Object; }
};

inline Value::Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

constexpr int kDefaultMaxDepth = 128;

Result<Value> parse(std::string_view text, int max_depth = kDefaultMaxDepth);

// The fields of one record, by name, from its object form (any order, unknown members
// skipped, a repeated field refused) or its array form (exactly the fields, in order).
// Each slot is null when the field is absent. Errors name the record ("struct Identity").
Result<std::vector<const Value*>> record_fields(const Value& v,
                                                std::span<const std::string_view> names,
                                                std::string_view record);

// Typed field readers: nullopt when the value has another type or range.
std::optional<std::uint32_t> as_u32(const Value& v);
std::optional<std::uint64_t> as_u64(const Value& v);
std::optional<std::string> as_string(const Value& v);
std::optional<bool> as_bool(const Value& v);

// Reads a record of required fields only: each missing field is an error.
Result<std::vector<const Value*>> required_fields(const Value& v,
                                                  std::span<const std::string_view> names,
                                                  std::string_view record);

// Appends `s` as a JSON string: quote and backslash escaped, 0x08/09/0A/0C/0D as \b \t \n
// \f \r, other bytes below 0x20 as \u00xx (lower-case hex), all other bytes unchanged.
void append_string(std::string& out, std::string_view s);
void append_uint(std::string& out, std::uint64_t v);

}  // namespace tavro::json
