#include "platform/rpc/Rpc.h"

#include <algorithm>

#include "platform/common/AnsiText.h"
#include "platform/machine/Machine.h"

namespace platform::rpc {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return ansi::equalsNoCase(a, b);
}

}  // namespace

const std::vector<std::string_view>& knownProtocolSequences() {
    static const std::vector<std::string_view> known = {
        "ncacn_ip_tcp",    // connection-oriented TCP/IP
        "ncacn_nb_tcp",    // NetBIOS over TCP
        "ncacn_nb_ipx",    // NetBIOS over IPX
        "ncacn_nb_nb",     // NetBIOS over NetBEUI
        "ncacn_np",        // named pipes
        "ncacn_spx",       // SPX
        "ncacn_dnet_nsp",  // DECnet
        "ncacn_at_dsp",    // AppleTalk DSP
        "ncacn_vns_spp",   // Vines SPP
        "ncacn_http",      // RPC over HTTP
        "ncadg_ip_udp",    // datagram UDP/IP
        "ncadg_ipx",       // datagram IPX
        "ncadg_mq",        // datagram over message queues
        "ncalrpc",         // local procedure call
    };
    return known;
}

bool isKnownProtocolSequence(std::string_view protseq) {
    const auto& known = knownProtocolSequences();
    return std::any_of(known.begin(), known.end(),
                       [&](std::string_view k) { return sameName(k, protseq); });
}

int32_t protocolSequenceStatus(std::string_view protseq,
                               const std::vector<std::string>& available) {
    // Must come first, so that 1703 is kept for known names. With only "ncacn_np" available,
    // "NCACN_NP" gives 0, "ncalrpc" 1703 and "tcp" 1704.
    if (!isKnownProtocolSequence(protseq))
        return RPC_S_INVALID_RPC_PROTSEQ;
    bool offered = std::any_of(available.begin(), available.end(),
                               [&](const std::string& a) { return sameName(a, protseq); });
    return offered ? RPC_S_OK : RPC_S_PROTSEQ_NOT_SUPPORTED;
}

int32_t RpcNetworkIsProtseqValidA(const machine::Machine& machine, const char* protseq) {
    // A string_view must not be built from a null pointer, so this precedes the call.
    if (!protseq)
        return RPC_S_INVALID_RPC_PROTSEQ;
    return protocolSequenceStatus(protseq, machine.rpcProtocolSequences());
}

}  // namespace platform::rpc
