#pragma once
// The bilingual text table: 306 entries in a fixed order, one English and one Turkish
// instance, chosen by the interface language.
#include <array>
#include <cstddef>
#include <string_view>

#include "store/records.h"

namespace tavro::ui {

inline constexpr std::size_t kTextCount = 306;

struct Texts {
    std::array<std::string_view, kTextCount> entries;
    std::string_view operator[](std::size_t i) const { return entries[i]; }
};

const Texts& texts_en();
const Texts& texts_tr();
const Texts& texts_for(Lang lang);

}  // namespace tavro::ui
