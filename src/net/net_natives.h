#pragma once

namespace script {
class JavaMachine;
}

// The java.net natives, registered once by the script machine's start-up.
void vm_register_net_network(script::JavaMachine& machine);  // java.net.Network
void vm_register_net_servers(script::JavaMachine& machine);  // java.net.HardServer, java.net.MetaServer
