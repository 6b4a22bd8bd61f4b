/*
 * Checks how a protocol sequence name is turned into one of three status codes: usable, real but
 * not offered here, or no such sequence. The first two tests call the pure lookup with hand-made
 * lists of offered names. The last goes through a machine opened on a scratch folder, edits the
 * list in its machine.ini and opens it again, so the answer is shown to depend on that file.
 */
#include "platform/rpc/Rpc.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/machine/Machine.h"

namespace {

using namespace platform::rpc;

TEST(Rpc, StatusOfAProtocolSequence) {
    // Two entries are there on purpose: the upper-case one shows that case is ignored on the
    // offered side too, and tcp_magic shows that being offered does not make an unknown name
    // valid.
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
    // Names are compared whole: a leading or trailing blank, or a mere prefix such as ncacn_ip,
    // makes the name invalid instead of being trimmed or completed.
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
    // An empty offer must give "not supported" and not "invalid", which proves that the name
    // itself was recognised; offering just that name then turns the same call into OK.
    for (auto p : known) {
        std::string name(p);
        EXPECT_EQ(protocolSequenceStatus(name, {}), RPC_S_PROTSEQ_NOT_SUPPORTED) << name;
        EXPECT_EQ(protocolSequenceStatus(name, {name}), RPC_S_OK) << name;
    }
}

// The machine says which sequences are installed.
TEST(Rpc, AvailableSequencesComeFromTheMachine) {
    namespace fs = std::filesystem;
    using platform::machine::Machine;
    // The process id keeps parallel runs apart. Whatever an earlier process with the same id left
    // there is removed first, so the first open starts from nothing.
    fs::path root = fs::temp_directory_path() / ("pw-rpc-" + std::to_string(getpid()));
    fs::remove_all(root);
    auto fresh = Machine::open(root);
    ASSERT_TRUE(fresh);
    const auto available = fresh->rpcProtocolSequences();
    ASSERT_FALSE(available.empty());
    EXPECT_EQ(RpcNetworkIsProtseqValidA(*fresh, available[0].c_str()), RPC_S_OK);
    EXPECT_EQ(RpcNetworkIsProtseqValidA(*fresh, "ncacn_bogus"), RPC_S_INVALID_RPC_PROTSEQ);
    EXPECT_EQ(RpcNetworkIsProtseqValidA(*fresh, nullptr), RPC_S_INVALID_RPC_PROTSEQ);

    // Only NetBIOS over NetBEUI installed.
    std::stringstream ini;
    ini << std::ifstream(root / "machine.ini").rdbuf();
    std::string text = ini.str();
    size_t at = text.find("ProtocolSequences=");
    ASSERT_NE(at, std::string::npos);
    // Only the rest of this one line is replaced, its line feed staying in place. On a last line
    // without a line feed, the huge length is cut to the end of the text.
    text.replace(at, text.find('\n', at) - at, "ProtocolSequences=ncacn_nb_nb");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the machine is opened again.
    std::ofstream(root / "machine.ini") << text;
    auto m = Machine::open(root);
    ASSERT_TRUE(m);
    EXPECT_EQ(RpcNetworkIsProtseqValidA(*m, "ncacn_ip_tcp"), RPC_S_PROTSEQ_NOT_SUPPORTED);
    EXPECT_EQ(RpcNetworkIsProtseqValidA(*m, "ncacn_nb_nb"), RPC_S_OK);
    fs::remove_all(root);
}

}  // namespace
