#pragma once
// The pages of the window in navigation order, and their fixed names (the variant names, the
// same in both languages: the rail shows its own translated labels). The core keeps the
// current page; the shell, the rail and the screenshot run read it.
#include <cstdint>
#include <string_view>

namespace tavro {

enum class Page : std::uint8_t { Home = 0, Sessions = 1, Transfer = 2, Chat = 3, Settings = 4 };

constexpr std::string_view page_name(Page p) {
    switch (p) {
        case Page::Home:
            return "Home";
        case Page::Sessions:
            return "Sessions";
        case Page::Transfer:
            return "Transfer";
        case Page::Chat:
            return "Chat";
        case Page::Settings:
            break;
    }
    return "Settings";
}

}  // namespace tavro
