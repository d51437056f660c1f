#include "net/net_client.h"

namespace tavro {

RelayConnector default_relay_connector() {
    return [](const std::string&) -> Result<std::unique_ptr<net::WsLink>> {
        return err("websocket handshake: no relay transport in this build");
    };
}

}  // namespace tavro
