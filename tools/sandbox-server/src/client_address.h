// Who is asking, by the peer address of the connection (never by a header, which the client writes itself).
// The development endpoints hand out live verification codes and change the server's behaviour, so by default
// they answer only clients on this machine.
#pragma once

#include <string>

namespace sandbox {

// True for an address of the loopback range: 127.0.0.0/8, ::1, and 127.0.0.0/8 written as an IPv4-mapped
// IPv6 address (what a dual-stack listener reports for an IPv4 client). Anything that does not parse as an
// address is not loopback.
bool isLoopbackAddress(const std::string& address);

}  // namespace sandbox
