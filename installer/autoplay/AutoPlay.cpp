/*
 * Writes one registry string given a full key path, and uses that to register the play command for
 * audio CDs. SetRegStringByPath has SplitRegKeyPath cut the path into a root handle and a subkey,
 * then opens the key, writes the value and closes the key. A root of 0 is how a bad path is passed
 * from one step to the next. Each failure is shown in a box where it is found, so a caller that
 * gets false has nothing left to report.
 */
#include "installer/autoplay/AutoPlay.h"

#include "installer/core/Boxes.h"
#include "installer/core/InstallerServices.h"
#include "platform/ui/MessageBox.h"

namespace installer {

namespace reg = platform::registry;
namespace pui = platform::ui;

namespace {

// The caption of the helper's own boxes.
const char* const kDefaultCaption = "installer";

const char* const kAutoPlayKey = "HKEY_CLASSES_ROOT\\AudioCD\\Shell\\Play\\command";

constexpr reg::REGSAM kKeyWrite = 0x20006;

}  // namespace

uint32_t RootKeyFromName(const std::string& name) {
    // No handle here is 0, which leaves 0 free to mean an unknown name.
    static const std::pair<const char*, uint32_t> roots[] = {
        {"HKEY_CLASSES_ROOT", 0x80000000},     {"HKEY_CURRENT_USER", 0x80000001},
        {"HKEY_LOCAL_MACHINE", 0x80000002},    {"HKEY_USERS", 0x80000003},
        {"HKEY_PERFORMANCE_DATA", 0x80000004}, {"HKEY_CURRENT_CONFIG", 0x80000005},
        {"HKEY_DYN_DATA", 0x80000006},
    };
    for (const auto& [rootName, handle] : roots) {
        if (name == rootName)  // letter case counts
            return handle;
    }
    return 0;
}

// Changes path in place: "HKEY_USERS\A\B" becomes root 0x80000003 and path "A\B", while
// "HKEY_USERS" alone leaves path empty. A badly formed path is left as it was, but an unknown root
// such as "HKEY_X\A" has already been cut to "A" when root comes back 0.
void SplitRegKeyPath(SetupRun& run, std::string& path, uint32_t& root) {
    root = 0;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (path.rfind("HKEY_", 0) != 0 || (!path.empty() && path.back() == '\\')) {
        ShowMessageBox(run, "Incorrect Format:" + path, pui::MB_OK, kDefaultCaption);
        return;
    }
    const size_t slash = path.find('\\');
    if (slash != std::string::npos) {
        root = RootKeyFromName(path.substr(0, slash));
        path = path.substr(slash + 1);
    } else {
        root = RootKeyFromName(path);
        path.clear();
    }
    if (root == 0)
        ShowMessageBox(run, "Not a valid main key handle", pui::MB_OK, kDefaultCaption);
}

std::string RegErrorText(int32_t code) {
    switch (code) {
        case 2:
        case 1010:
            return "Bad Key Name!";
        case 4:
        case 1012:
            return "Can't Read Key";
        case 5:
            return "Access to this key is denied.";
        case 8:
        case 14:
            return "Out of memory";
        case 87:
            return "Invalid Parameter";
        case 234:
            return "There is more data than the buffer has been allocated to hold.";
        case 1009:
        case 1015:
            return "The Registry Database is corrupt!";
        case 1011:
            return "Can't Open Key";
        case 1013:
            return "Can't Write Key";
        // 6 gives "Undefined Error Code 6!" and -1 gives "Undefined Error Code-1!".
        default:
            // A non-negative number gets a leading blank, a negative one its sign.
            return std::string("Undefined Error Code")
                .append(code < 0 ? "" : " ")
                .append(std::to_string(code))
                .append("!");
    }
}

bool SetRegStringByPath(SetupRun& run, const std::string& path, const std::string& valueName,
                        const std::string& value) {
    std::string sub = path;
    uint32_t root = 0;
    SplitRegKeyPath(run, sub, root);
    if (root == 0)
        return false;
    reg::Registry& registry = run.services.registry();
    reg::HKEY key = 0;
    // This opens an existing key and does not create one.
    const reg::LONG opened = registry.RegOpenKeyExA(root, sub.c_str(), 0, kKeyWrite, &key);
    if (opened != reg::ERROR_SUCCESS) {
        ShowMessageBox(run, RegErrorText(opened), pui::MB_ICONSTOP, "Registry Open Error");
        return false;
    }
    // The size counts the terminating null, which is part of REG_SZ data: a value of 5 characters
    // is passed as 6 bytes.
    const reg::LONG set = registry.RegSetValueExA(key, valueName.c_str(), 0, reg::REG_SZ,
                                                  reinterpret_cast<const uint8_t*>(value.c_str()),
                                                  static_cast<reg::DWORD>(value.size() + 1));
    if (set != reg::ERROR_SUCCESS) {
        ShowMessageBox(run, RegErrorText(set), pui::MB_ICONSTOP, "Registry Set Error");
        registry.RegCloseKey(key);
        return false;
    }
    registry.RegCloseKey(key);
    return true;
}

void RunAutoPlayHook(SetupRun& run) {
    std::string dir = run.state.DestDir;
    if (!dir.empty() && dir.back() == '\\')
        dir.pop_back();
    // The quotes keep a folder with blanks in one piece. DestDir "C:\My Player\" gives "C:\My
    // Player\Plinkwell.exe" in quotes, with a single backslash before the file name.
    const std::string command = "\"" + dir + "\\Plinkwell.exe\"";
    SetRegStringByPath(run, kAutoPlayKey, "", command);
}

}  // namespace installer
