/*
 * Supplies the connector that opens a WsLink for a relay url.
 */
#include "net/net_client.h"

namespace tavro {

RelayConnector default_relay_connector() {
    return [](const std::string& url) { return net::WsLink::connect(url); };
}

}  // namespace tavro
