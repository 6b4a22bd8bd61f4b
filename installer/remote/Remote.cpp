/*
 * Finds out which network protocols can be used for a remote automation server and runs the client
 * registration tool for it. ReadProtocolList refills the run state's ProtocolList on each call,
 * and SupportedProtocols and ConfirmProtocolUsable walk that list and test sequences with
 * fIsProtocolSeqSupported. RegisterRemoteComponent clears unusable details of a setup list entry,
 * has the user interface ask for what is open, then builds and runs the command. A missing list,
 * no supported protocol or a failed registration quits the run as fatal.
 */
#include "installer/remote/Remote.h"

#include "installer/core/InstallerServices.h"
#include "installer/core/Quit.h"
#include "installer/core/SetupUi.h"
#include "installer/core/TextCase.h"
#include "installer/core/Texts.h"
#include "installer/engine/MachineText.h"
#include "installer/engine/Paths.h"
#include "installer/engine/SetupList.h"
#include "installer/log/Log.h"
#include "platform/rpc/Rpc.h"
#include "platform/ui/MessageBox.h"

namespace installer {

using namespace platform::ui;

namespace {

// Windows RPC status codes: the first for a valid protocol sequence this machine does not support,
// the second for a name that is no valid sequence.
constexpr int32_t kProtseqNotSupported = 1703, kInvalidProtseq = 1704;

}  // namespace

// Reads Protocol1, Protocol2 and so on up to the first empty value, so a gap in the numbering ends
// the list. No entries at all still gives true, and callers that need one must test for an empty
// list. After false the list may hold the pairs read so far, even the malformed one.
bool ReadProtocolList(SetupRun& run, const std::string& file, const std::string& section) {
    auto& list = run.state.ProtocolList;
    list.clear();
    for (int n = 1;; ++n) {
        const std::string value =
            ReadSetupValue(run, file, section, "Protocol" + std::to_string(n));
        if (value.empty())
            return true;
        // Only the first comma divides: "ncacn_ip_tcp,TCP/IP" gives the sequence and its display
        // name, and further commas stay in the display name.
        const size_t comma = value.find(',');
        if (comma == std::string::npos)
            return false;
        list.emplace_back(value.substr(0, comma), value.substr(comma + 1));
        if (list.back().first.empty() || list.back().second.empty())
            return false;
    }
}

bool fIsProtocolSeqSupported(SetupRun& run, const std::string& strProto,
                             const std::string& strProtoFriendlyName) {
    SetupState& s = run.state;
    int32_t result = 0;
    try {
        result = run.services.RpcNetworkIsProtseqValidA(strProto.c_str());
    } catch (const std::exception&) {
        result = 0;  // a routine that cannot be called counts as a yes
    }
    const TextPairs pairs = {{"|1", strProto}, {"|2", strProtoFriendlyName}};
    switch (result) {
        case 0:
            return true;
        case kProtseqNotSupported:
            WriteLogNote(run, LoadSetupText(906, pairs));
            return false;
        case kInvalidProtseq:
            WriteLogWarning(run, LoadSetupText(907, pairs));
            return false;
        default:
            // After the first unexpected code, later ones return false with neither a box nor a
            // log line.
            if (!s.ProtocolErrorShown) {
                s.ProtocolErrorShown = true;
                SetupWarningBox(run, LoadSetupText(908), MB_OK | MB_ICONINFORMATION, s.SetupTitle);
            }
            return false;
    }
}

// Starts from the file name and replaces it with the first AppDescription line, matched without
// regard to case. If that line has nothing after the equals sign, the file name stays and the
// search still ends.
std::string GetServerDescription(SetupRun& run, const std::string& regFile) {
    std::string name = GetFileNamePart(regFile);
    std::vector<std::string> lines;
    try {
        if (!ReadMachineLines(run, regFile, lines))
            return std::string();
    } catch (const std::exception&) {
        return std::string();
    }
    const std::string key = "AppDescription=";
    for (const std::string& line : lines) {
        if (startsWithNoCase(line, key)) {
            const std::string rest = line.substr(key.size());
            if (!rest.empty())
                name = rest;
            break;
        }
    }
    return name;
}

bool SupportedProtocols(SetupRun& run, SetupWindow* window,
                        std::vector<std::pair<std::string, std::string>>& supported) {
    SetupState& s = run.state;
    supported.clear();
    // ReadProtocolList accepts an empty list, so that case is tested separately here.
    if (!ReadProtocolList(run, s.SetupListPath, "Setup") || s.ProtocolList.empty()) {
        SetupMessageBox(run, LoadSetupText(909), MB_OK | MB_ICONEXCLAMATION, s.SetupTitle);
        QuitSetup(run, window, QuitFatal);
        return false;
    }
    for (const auto& [sequence, display] : s.ProtocolList)
        if (fIsProtocolSeqSupported(run, sequence, display))
            supported.emplace_back(sequence, display);
    if (!supported.empty())
        return true;
    SetupMessageBox(run, LoadSetupText(910), MB_OK | MB_ICONEXCLAMATION, s.SetupTitle);
    std::string list = LoadSetupText(911) + "\n";
    // Names every protocol of the setup list, so the user sees which ones would have served.
    for (const auto& protocol : s.ProtocolList)
        list.append("\n\t").append(protocol.second);
    SetupMessageBox(run, list, MB_OK | MB_ICONEXCLAMATION, s.SetupTitle);
    QuitSetup(run, window, QuitFatal);
    return false;
}

void ConfirmProtocolUsable(SetupRun& run, SetupWindow* window, const std::string& protocol,
                           const std::string& serverName) {
    SetupState& s = run.state;
    // The sequence itself stands in for the display name when the list is malformed or does not
    // contain it.
    std::string name = protocol;
    if (ReadProtocolList(run, s.SetupListPath, "Setup"))
        for (const auto& [sequence, display] : s.ProtocolList)
            if (equalsNoCase(sequence, protocol)) {
                name = display;
                break;
            }
    if (fIsProtocolSeqSupported(run, protocol, name))
        return;
    for (;;) {
        const int16_t answer =
            SetupMessageBox(run, LoadSetupText(912, {{"|1", serverName}, {"|2", name}}),
                            MB_OKCANCEL | MB_ICONINFORMATION, s.SetupTitle);
        // Any answer but Cancel goes on with the protocol despite the warning. Should QuitSetup
        // return after Cancel, the question is asked again.
        if (answer != IDCANCEL)
            return;
        QuitSetup(run, window, QuitUserExit);
    }
}

// The type library is taken to lie beside the registration file: "C:\SRV.QXR" gives "C:\SRV.TLB",
// with the ending matched in either case. The protocol is not quoted, so it must be free of blanks
// and quotes.
std::string RemoteRegistrationCommand(const std::string& file, const std::string& address,
                                      const std::string& protocol, int16_t authenticationLevel) {
    std::string typeLibrary = file;
    if (typeLibrary.size() >= 3 && equalsNoCase(typeLibrary.substr(typeLibrary.size() - 3), "QXR"))
        typeLibrary.resize(typeLibrary.size() - 3);
    typeLibrary += "TLB";
    const std::string q = "\"";
    // Backslashes before a closing quote would escape it: doubled there, the
    // tool gets the address as it stands and the arguments after it stay apart.
    std::string quotedAddress = address;
    // For "\\srv\" kept is 5 and one backslash is added. When the address is empty or all
    // backslashes, the search result plus 1 wraps to 0, so each backslash is doubled.
    const size_t kept = quotedAddress.find_last_not_of('\\') + 1;
    quotedAddress.append(quotedAddress.size() - kept, '\\');
    return "CLIREG32.EXE" + std::string(" /s ") + q + quotedAddress + q + " /p " + protocol +
           " /a " + std::to_string(authenticationLevel) + " " + " /nologo " + " /t " + q +
           typeLibrary + q + " " + q + file + q;
}

void RegisterRemoteComponent(SetupRun& run, const std::string& file,
                             const RegistrationEntry& entry) {
    // Address and protocol are copied, so the checks and the user's answers leave the setup list
    // entry unchanged.
    SetupState& s = run.state;
    std::string address = entry.networkAddress;
    std::string protocol = entry.networkProtocol;
    // An address with a double quote from the setup list is refused as a
    // typed one is: the user is asked for it instead.
    if (address.find('"') != std::string::npos) {
        SetupMessageBox(run, LoadSetupText(kTextAddressQuote), MB_OK | MB_ICONEXCLAMATION,
                        s.SetupTitle);
        address.clear();
    }
    // The protocol goes into the command line unquoted: one of more than one
    // word (no protocol sequence is) would add arguments, so the user chooses
    // one from the list instead.
    if (protocol.find_first_of(" \t\"") != std::string::npos) {
        WriteLogWarning(run, LoadSetupText(907, {{"|1", protocol}, {"|2", protocol}}));
        protocol.clear();
    }
    // Comes after both checks, so that a detail cleared there is asked for like one the setup list
    // left open, and before the command is built from the answers.
    run.ui().askServerDetails(file, address, protocol);

    const std::string command =
        RemoteRegistrationCommand(file, address, protocol, entry.authenticationLevel);
    // Here -1 is the success result; any other value shows text 469 and quits.
    if (run.services.setupKit().SyncShell(command.c_str(), 0) == -1)
        return;
    SetupMessageBox(run, LoadSetupText(469, {{"|1", "CLIREG32.EXE"}}), MB_OK | MB_ICONEXCLAMATION,
                    s.SetupTitle);
    QuitSetup(run, QuitFatal);
}

}  // namespace installer
