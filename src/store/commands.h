#pragma once
// The commands of the store writer, carried out in arrival order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "store/records_json.h"

namespace tavro {

namespace store_cmd {
struct KvPut {
    std::string key;
    std::string value;
};
struct KvDelete {
    std::string key;
};
struct ReplaceRecents {
    std::vector<RecentRec> recents;
};
struct ClearRecents {};
struct AppendChat {
    std::uint32_t peer = 0;
    ChatRec rec;
};
struct ClearChat {};
struct FlushDone {};
struct Flush {
    Sender<FlushDone> reply;
};
struct Shutdown {};
// A kv row that failed authentication, kept before anything replaces it: its row id and
// its stored bytes as they were read.
struct KeepDamagedKv {
    std::array<std::uint8_t, 32> id{};
    std::vector<std::uint8_t> value;
};
// The newest `limit` stored messages of a peer, oldest first, read after every command
// queued before (so without a flush on the caller's thread).
struct LoadChat {
    std::uint32_t peer = 0;
    std::size_t limit = 0;
    Sender<std::vector<ChatRec>> reply;
};
}  // namespace store_cmd

using StoreCmd = std::variant<store_cmd::KvPut, store_cmd::KvDelete, store_cmd::ReplaceRecents,
                              store_cmd::ClearRecents, store_cmd::AppendChat, store_cmd::ClearChat,
                              store_cmd::Flush, store_cmd::Shutdown, store_cmd::KeepDamagedKv,
                              store_cmd::LoadChat>;

// The last value queued per kv key, shared by the Store and its writer: the writer takes
// back a value whose KvPut failed, so the same value is written again next time.
struct KvCache {
    std::mutex mu;
    std::unordered_map<std::string, std::string> map;
};

}  // namespace tavro
