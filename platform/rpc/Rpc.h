#pragma once
// RPC protocol sequences: which names the run time knows, and which of them the
// machine offers.
//
// Sequences are matched without regard to case, as every other name of the
// machine is: "NCACN_IP_TCP" is ncacn_ip_tcp. Blanks are part of the name, so
// " ncacn_ip_tcp" is not a valid sequence.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::machine {
class Machine;
}

namespace platform::rpc {

constexpr int32_t RPC_S_OK = 0;
constexpr int32_t RPC_S_PROTSEQ_NOT_SUPPORTED = 1703;  // known, but not available here
constexpr int32_t RPC_S_INVALID_RPC_PROTSEQ = 1704;    // not a protocol sequence at all

// Every protocol sequence the run time knows, in lower case.
const std::vector<std::string_view>& knownProtocolSequences();

// True when protseq names a known sequence.
bool isKnownProtocolSequence(std::string_view protseq);

// The status of protseq against the sequences available on a machine: 0 when
// known and available, 1703 when known but not available, 1704 when unknown.
// An unknown name in the available list does not make it valid.
int32_t protocolSequenceStatus(std::string_view protseq, const std::vector<std::string>& available);

// RpcNetworkIsProtseqValidA over the machine's available sequences. A null
// pointer is not a valid sequence (1704).
int32_t RpcNetworkIsProtseqValidA(const machine::Machine& machine, const char* protseq);

}  // namespace platform::rpc
