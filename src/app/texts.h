#pragma once
// The bilingual text table: 306 entries in a fixed order, one English and one Turkish
// instance. Screens and the core's toasts read entries by position, in the language of
// the moment; texts copied into toasts and dialogs keep the language they were made in.
#include <array>
#include <cstddef>
#include <string_view>

#include "store/records.h"  // Lang

namespace tavro::app {

inline constexpr std::size_t kTextCount = 306;

struct Texts {
    std::array<std::string_view, kTextCount> entries;
    std::string_view operator[](std::size_t i) const { return entries[i]; }
};

// The English instance for En, the Turkish one for anything else.
const Texts& texts(Lang lang);

// Entries the core itself uses, by position.
namespace text {
inline constexpr std::size_t Close = 3;
inline constexpr std::size_t OpenInBrowser = 10;
inline constexpr std::size_t SessionWillClose = 41;
inline constexpr std::size_t PullTheArmBack = 42;
inline constexpr std::size_t ServiceWillRestart = 47;
inline constexpr std::size_t RestartTheService = 48;
inline constexpr std::size_t ArmDidNotReach = 65;
inline constexpr std::size_t ClickToOpenChat = 178;
inline constexpr std::size_t ConnectedSessionOpened = 200;
inline constexpr std::size_t StoreStartedNew = 216;
inline constexpr std::size_t RequestRejected = 218;
inline constexpr std::size_t AlreadyLatest = 222;
inline constexpr std::size_t UpdateCheckFailed = 223;
inline constexpr std::size_t AutoUpdateFailed = 224;
inline constexpr std::size_t UpdateInstallFailed = 226;
inline constexpr std::size_t OpenRefused = 256;
inline constexpr std::size_t ConnectedWithPassword = 259;
inline constexpr std::size_t Controlling = 260;
inline constexpr std::size_t ViewingOnly = 261;
inline constexpr std::size_t NotRegistered = 264;  // 264..272: connection errors 0..8
inline constexpr std::size_t ArmPulledBack = 287;
inline constexpr std::size_t PeerPulledBack = 288;
inline constexpr std::size_t ConnectionLost = 289;
inline constexpr std::size_t CaptureFailed = 290;
inline constexpr std::size_t PasswordRenewed = 291;
}  // namespace text

}  // namespace tavro::app
