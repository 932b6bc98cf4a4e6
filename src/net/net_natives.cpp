#include "net/net_natives.h"

// The natives are registered here as the network layer's bindings are built.
void vm_register_net_network(script::JavaMachine&) {}
void vm_register_net_servers(script::JavaMachine&) {}
