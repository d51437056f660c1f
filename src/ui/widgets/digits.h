#pragma once
// Pure text functions behind the digit entries of the connect form and the numbers
// the pages show: digits grouped in threes (the 9-digit ID with blanks, the 6-digit
// password with a dash) with the cursor kept after the same digits through typing,
// deleting across a separator and pasting; byte sizes; counts with thousands marks;
// a peer's display name. Indexes and counts are in code points; only ASCII 0-9 count
// as digits. Nothing here draws, keeps state or fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tavro::ui {

std::string digits_only(std::string_view text);
// The first `limit` digits of `text`, `sep` before every digit at a position that is a
// multiple of three (never first or last).
std::string group_digits(std::string_view text, std::size_t limit, char32_t sep);
// The code-point index just after the n-th digit (0 for n = 0 or empty text; the
// length when there are fewer digits).
std::size_t cursor_after_digits(std::string_view text, std::size_t n);

// After the toolkit's own edit of a grouped entry turned `before` into `after` with the
// cursor at `cursor` (code points into `after`): the regrouped text and the cursor.
// `forward` marks an edit by the Delete key.
std::pair<std::string, std::size_t> grouped_digits_insert(std::string_view before,
                                                          std::string_view after,
                                                          std::size_t cursor, bool forward,
                                                          std::size_t limit, char32_t sep);

// The two digit fields: the peer ID (9 digits, blanks) and the password (6, a dash).
std::string id_field_format(std::string_view text);
std::string code_field_format(std::string_view text);
std::pair<std::string, std::size_t> id_field_insert(std::string_view before, std::string_view after,
                                                    std::size_t cursor, bool forward);
std::pair<std::string, std::size_t> code_field_insert(std::string_view before,
                                                      std::string_view after, std::size_t cursor,
                                                      bool forward);

// "1023 B", "1,5 KB", ... "1024,0 TB": one decimal, a decimal comma, steps of 1024.
std::string format_byte_size(std::uint64_t bytes);
// "1.234.567".
std::string format_thousands(std::uint64_t n);

// A peer ID as three groups of three digits: at least nine digits, zero-padded.
std::string grouped_peer_id(std::uint32_t id);
// "{name} · {grouped id}", or the grouped ID alone when the name is blank or equals it.
std::string peer_label(std::string_view name, std::uint32_t id);

}  // namespace tavro::ui
