// Networking built-ins: one TCP endpoint for scripts, a server for up to five
// clients or a client of one server.
#pragma once

// net_open, net_close, net_send, net_recv, net_state.
void BindNetworkBuiltins();

// Closes whatever is open and returns once the network thread has ended, as
// net_close does (the session's release sequence).
void CloseNetwork();
