#include "platform/rpc/Rpc.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace platform::rpc;

TEST(Rpc, StatusOfAProtocolSequence) {
    const std::vector<std::string> available = {"ncacn_ip_tcp", "NCALRPC", "tcp_magic"};
    const struct {
        const char* protseq;
        int32_t status;
    } cases[] = {
        {"ncacn_ip_tcp", RPC_S_OK},
        {"NCACN_IP_TCP", RPC_S_OK},
        {"ncalrpc", RPC_S_OK},  // listed in another case
        {"ncacn_nb_nb", RPC_S_PROTSEQ_NOT_SUPPORTED},
        {"ncadg_ip_udp", RPC_S_PROTSEQ_NOT_SUPPORTED},
        {"tcp_magic", RPC_S_INVALID_RPC_PROTSEQ},  // offered, but no such sequence
        {"ncacn_bogus", RPC_S_INVALID_RPC_PROTSEQ},
        {"", RPC_S_INVALID_RPC_PROTSEQ},
        {" ncacn_ip_tcp", RPC_S_INVALID_RPC_PROTSEQ},
        {"ncacn_ip_tcp ", RPC_S_INVALID_RPC_PROTSEQ},
        {"ncacn_ip", RPC_S_INVALID_RPC_PROTSEQ},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(protocolSequenceStatus(c.protseq, available), c.status) << c.protseq;
    }
}

TEST(Rpc, EveryKnownSequenceIsValidAndAvailableOnlyWhenOffered) {
    const auto& known = knownProtocolSequences();
    for (const char* p : {"ncacn_ip_tcp", "ncacn_nb_tcp", "ncacn_nb_ipx", "ncacn_nb_nb", "ncacn_np",
                          "ncacn_spx", "ncacn_dnet_nsp", "ncacn_at_dsp", "ncacn_vns_spp",
                          "ncadg_ip_udp", "ncadg_ipx", "ncalrpc", "ncacn_http"}) {
        EXPECT_NE(std::find(known.begin(), known.end(), p), known.end()) << p;
    }
    for (auto p : known) {
        std::string name(p);
        EXPECT_EQ(protocolSequenceStatus(name, {}), RPC_S_PROTSEQ_NOT_SUPPORTED) << name;
        EXPECT_EQ(protocolSequenceStatus(name, {name}), RPC_S_OK) << name;
    }
}

}  // namespace
