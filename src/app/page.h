#pragma once
// The pages of the window in navigation order (the application core's `Page`), and their
// fixed names (the variant names, the same in both languages: the rail shows its own
// translated labels).
#include <string_view>

#include "app/launch_options.h"  // Page

namespace tavro::ui {

using tavro::Page;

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

}  // namespace tavro::ui
