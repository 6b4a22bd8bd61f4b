/*
 * Carries registry calls to the run's registry service and, where logging applies, wraps key
 * creation and value writes in a log action: opened before the call, committed on success, aborted
 * after an error box on failure. CreateRegKey and OpenRegKey store each new handle's full path in
 * the run state's RegKeyNameTable, and RegKeyName reads it back for the log. A handle must
 * therefore come from one of them, or be a root key, for its values to be logged under a full
 * name. Reading, enumerating, closing and deleting write no log and show no box.
 */
#include "installer/log/RegOps.h"

#include <algorithm>
#include <cstdlib>

#include "installer/core/Boxes.h"
#include "installer/core/InstallerServices.h"
#include "installer/core/Texts.h"
#include "installer/log/Log.h"
#include "platform/common/AnsiText.h"
#include "platform/ui/MessageBox.h"

namespace installer {

namespace reg = platform::registry;
namespace pui = platform::ui;

namespace {

reg::Registry& registry(SetupRun& run) {
    return run.services.registry();
}

// Gives handle its full name: the first entry of the handle is renamed, else
// a new entry is added.
void RememberKey(SetupRun& run, uint32_t handle, const std::string& name) {
    auto& table = run.state.RegKeyNameTable;
    for (auto& entry : table) {
        if (entry.first == handle) {
            entry.second = name;
            return;
        }
    }
    table.emplace_back(handle, name);
}

// The number a text starts with (blanks before and between its digits are
// passed over, as a counter written by hand may have them); 0 when it starts
// with none, and for a negative number, which no counter can be.
uint32_t LeadingNumber(const std::string& text) {
    size_t i = 0;
    auto blank = [&](size_t at) {
        return at < text.size() && (text[at] == ' ' || text[at] == '\t');
    };
    while (blank(i))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Blanks between digits are skipped and the first other character ends the number: "1 2x"
    // gives 12.
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        if (blank(i))
            continue;
        if (text[i] < '0' || text[i] > '9')
            break;
        // Capped after each digit, so the 64-bit product cannot overflow however long the text is:
        // "4294967296" gives 4294967295.
        value = std::min<uint64_t>(value * 10 + uint64_t(text[i] - '0'), 0xFFFFFFFFull);
    }
    return negative ? 0 : static_cast<uint32_t>(value);
}

// SetupMessageBox also writes the box's text and answer into the log, as an error note.
void ShowRegistryError(SetupRun& run) {
    SetupMessageBox(run, LoadSetupText(462), pui::MB_OK | pui::MB_ICONEXCLAMATION,
                    run.state.SetupTitle);
}

// Both typed setters end here. The key name is looked up even when log is false, but only the log
// action uses it.
bool SetValue(SetupRun& run, uint32_t handle, const std::string& valueName, uint32_t type,
              const uint8_t* data, uint32_t size, bool log) {
    const std::string keyName = RegKeyName(run, handle);
    if (log)
        NewLogAction(run, "RegValue", LogData({keyName, valueName}));
    const reg::LONG rc =
        registry(run).RegSetValueExA(handle, valueName.c_str(), 0, type, data, size);
    if (rc == reg::ERROR_SUCCESS) {
        if (log)
            CommitLogAction(run);
        return true;
    }
    // The box comes before the abort, so its error note is written while the action is still open.
    ShowRegistryError(run);
    if (log)
        AbortLogAction(run);
    return false;
}

}  // namespace

// Root keys are answered from their fixed handles, other handles from the table. A handle that
// neither CreateRegKey nor OpenRegKey returned gives an empty name, which then stands in the log
// field.
std::string RegKeyName(SetupRun& run, uint32_t handle) {
    switch (handle) {
        case reg::HKEY_CLASSES_ROOT:
            return "HKEY_CLASSES_ROOT";
        case reg::HKEY_CURRENT_USER:
            return "HKEY_CURRENT_USER";
        case reg::HKEY_LOCAL_MACHINE:
            return "HKEY_LOCAL_MACHINE";
        case reg::HKEY_USERS:
            return "HKEY_USERS";
        default:
            break;
    }
    for (const auto& entry : run.state.RegKeyNameTable) {
        if (entry.first == handle)
            return entry.second;
    }
    return "";
}

// Creates key and subkey in one call, but logs them as separate fields. With key "Software\App"
// and subkey "\Run" the path is "Software\App\Run", and the log gets the parent's name with
// "Software\App", then "Run". An empty key fails without a box, and handle is set only on success.
bool CreateRegKey(SetupRun& run, uint32_t parent, const std::string& key, const std::string& subkey,
                  uint32_t& handle) {
    if (key.empty())
        return false;
    std::string sub = subkey;
    if (!sub.empty() && sub.front() == '\\')
        sub.erase(0, 1);
    const std::string path = sub.empty() ? key : key + "\\" + sub;
    const std::string parentName = RegKeyName(run, parent);
    // Without a subkey the key is created with no log action of its own, as RegisterRemovalUtility
    // does for the Uninstall key.
    const bool logged = !sub.empty();
    if (logged)
        NewLogAction(run, "RegKey", LogData({parentName + "\\" + key, sub}));
    reg::HKEY result = 0;
    const reg::LONG rc = registry(run).RegCreateKeyA(parent, path.c_str(), &result);
    if (rc == reg::ERROR_SUCCESS) {
        handle = result;
        if (logged)
            CommitLogAction(run);
        // Values set later through this handle are logged under this name, and keys created or
        // opened below it build their own names on it.
        RememberKey(run, result, parentName + "\\" + path);
        return true;
    }
    ShowRegistryError(run);
    if (logged)
        AbortLogAction(run);
    return false;
}

bool SetRegDwordValue(SetupRun& run, uint32_t handle, const std::string& valueName, uint32_t value,
                      bool log) {
    // Lowest byte first, whatever the byte order of the host: 0x0102 is stored as 02 01 00 00.
    // QueryDwordValue puts the bytes together in the same order.
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return SetValue(run, handle, valueName, reg::REG_DWORD, bytes, 4, log);
}

bool SetRegStringValue(SetupRun& run, uint32_t handle, const std::string& valueName,
                       const std::string& value, bool log) {
    // Refused before SetValue, so a zero handle leaves neither a log action nor a box.
    if (handle == 0)
        return false;
    // The size counts the terminating NUL.
    return SetValue(run, handle, valueName, reg::REG_SZ,
                    reinterpret_cast<const uint8_t*>(value.c_str()),
                    static_cast<uint32_t>(value.size() + 1), log);
}

// A key that cannot be opened is an ordinary answer here, not an error to show:
// RegisterRemovalUtility relies on it to find the first unused key number. On failure handle keeps
// its old value.
bool OpenRegKey(SetupRun& run, uint32_t parent, const std::string& subkey, uint32_t& handle) {
    const std::string parentName = RegKeyName(run, parent);
    reg::HKEY result = 0;
    if (registry(run).RegOpenKeyA(parent, subkey.c_str(), &result) != reg::ERROR_SUCCESS)
        return false;
    handle = result;
    RememberKey(run, result, parentName + "\\" + subkey);
    return true;
}

// The handle's entry stays in the name table; when a later open or create returns the same number,
// RememberKey overwrites the name.
bool CloseRegKey(SetupRun& run, uint32_t handle) {
    return registry(run).RegCloseKey(handle) == reg::ERROR_SUCCESS;
}

bool DeleteRegKey(SetupRun& run, uint32_t parent, const std::string& subkey) {
    return registry(run).RegDeleteKeyA(parent, subkey.c_str()) == reg::ERROR_SUCCESS;
}

// Returns the registry's own code, 0 for success. The name is overwritten on failure too, so the
// code has to be tested before the name is used.
int32_t EnumRegSubkey(SetupRun& run, uint32_t handle, uint32_t index, std::string& name) {
    std::string buffer(300, ' ');
    const reg::LONG rc = registry(run).RegEnumKeyA(handle, index, buffer.data(), 300);
    const size_t nul = buffer.find('\0');
    name = nul == std::string::npos ? buffer : buffer.substr(0, nul);
    return rc;
}

// Walks the subkeys by index until the enumeration returns a nonzero code, which counts as no
// match. Names are compared without regard to case, so "My App" is taken when "MY APP" exists.
bool DisplayNameFree(SetupRun& run, uint32_t handle, const std::string& displayName) {
    for (uint32_t index = 0;; ++index) {
        std::string name;
        if (EnumRegSubkey(run, handle, index, name) != 0)
            return true;
        uint32_t sub = 0;
        // A subkey that cannot be opened is passed over, and so is one without a readable
        // DisplayName.
        if (!OpenRegKey(run, handle, name, sub))
            continue;
        std::string text;
        const bool same = QueryStringValue(run, sub, "DisplayName", text) &&
                          platform::ansi::equalsNoCase(text, displayName);
        // Closed before the result is acted on, so neither way out of the loop leaves the subkey
        // open.
        CloseRegKey(run, sub);
        if (same)
            return false;
    }
}

// Asks first for type and size, then for the data. A type other than REG_SZ fails, a value of size
// 0 gives an empty text and true, and text is left alone on failure.
bool QueryStringValue(SetupRun& run, uint32_t openKey, const std::string& valueName,
                      std::string& text) {
    reg::DWORD type = 0, size = 0;
    if (registry(run).RegQueryValueExA(openKey, valueName.c_str(), nullptr, &type, nullptr,
                                       &size) != reg::ERROR_SUCCESS ||
        type != reg::REG_SZ)
        return false;
    std::string buffer(size, ' ');
    if (size > 0 && registry(run).RegQueryValueExA(openKey, valueName.c_str(), nullptr, &type,
                                                   reinterpret_cast<uint8_t*>(buffer.data()),
                                                   &size) != reg::ERROR_SUCCESS)
        return false;
    // The second call may report fewer bytes than the first; the blanks left over from filling the
    // buffer are cut off, then everything from the first NUL on.
    buffer.resize(std::min<size_t>(buffer.size(), size));
    const size_t nul = buffer.find('\0');
    text = nul == std::string::npos ? buffer : buffer.substr(0, nul);
    return true;
}

bool QueryDwordValue(SetupRun& run, uint32_t openKey, const std::string& valueName,
                     uint32_t& count) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    reg::DWORD type = 0, size = 4;
    if (registry(run).RegQueryValueExA(openKey, valueName.c_str(), nullptr, &type, bytes, &size) !=
        reg::ERROR_SUCCESS)
        return false;
    // Lowest byte first: 01 02 00 00 gives 513.
    const uint32_t value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                           uint32_t(bytes[3]) << 24;
    switch (type) {
        case reg::REG_DWORD:
            count = value;
            return true;
        case reg::REG_BINARY:
            // Binary data counts as a number only when it is exactly four bytes long.
            if (size != 4)
                return false;
            count = value;
            return true;
        case reg::REG_SZ: {
            std::string text;
            if (!QueryStringValue(run, openKey, valueName, text))
                return false;
            count = LeadingNumber(text);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace installer
