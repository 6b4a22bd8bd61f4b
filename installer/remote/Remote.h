#pragma once
// Remote automation servers: address, protocol and their registration (the
// address and protocol that the setup list leaves open are asked through
// the seam's askServerDetails).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "installer/core/SetupState.h"

namespace installer {

class SetupWindow;

// The protocol list of the setup list's section: (sequence, display name)
// pairs into run.state.ProtocolList; false for a malformed key.
bool ReadProtocolList(SetupRun& run, const std::string& file, const std::string& section);
// The server's name: "AppDescription=" of the registration file, else its
// file name; empty when the file cannot be read.
std::string GetServerDescription(SetupRun& run, const std::string& regFile);
// The protocols of the setup list's [Setup] section that this machine
// supports, in the list's order, for the user to choose from. Without a
// list, or with none supported, the boxes say so (909; 910 and 911 with the
// list) and the run quits as fatal on window; false then.
bool SupportedProtocols(SetupRun& run, SetupWindow* window,
                        std::vector<std::pair<std::string, std::string>>& supported);
// Warns (912) when the protocol cannot be used here; Cancel quits (3) on window.
void ConfirmProtocolUsable(SetupRun& run, SetupWindow* window, const std::string& protocol,
                           const std::string& serverName);
// RpcNetworkIsProtseqValidA with its notes; text 908 at most once per run.
bool fIsProtocolSeqSupported(SetupRun& run, const std::string& strProto,
                             const std::string& strProtoFriendlyName);
// The client registration tool's command line.
std::string RemoteRegistrationCommand(const std::string& file, const std::string& address,
                                      const std::string& protocol, int16_t authenticationLevel);

// Our own text: a network address with a double quote is refused.
constexpr int kTextAddressQuote = 9000;

void RegisterRemoteComponent(SetupRun& run, const std::string& file,
                             const RegistrationEntry& entry);

}  // namespace installer
