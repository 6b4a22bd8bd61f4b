// REGEDIT: the machine's registry editor (see Regedit.h).
#include <iostream>

#include "platform/machine/Machine.h"
#include "platform/machine/SetupLock.h"
#include "platform/ui/MessageBox.h"
#include "tools/regedit/Regedit.h"

namespace {

// Every command line but an export (/E) merges scripts into the registry.
bool writes(const std::vector<std::string>& args) {
    // This test must match the option parsing in runRegedit; if the two differed, a merge could
    // run without the lock. A command line without /E counts as writing, even an empty one.
    for (const std::string& a : args) {
        if (a.size() == 2 && (a[0] == '/' || a[0] == '-') && (a[1] | 0x20) == 'e')
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    auto machine =
        platform::machine::Machine::open(platform::machine::Machine::defaultRoot(), &error);
    if (!machine) {
        std::cerr << "REGEDIT: cannot open the machine: " << error << "\n";
        return 1;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Merging changes the registry: one installation or removal at a time.
    std::unique_ptr<platform::machine::SetupLock> lock;
    // The lock is declared outside this block so that it is held until main returns, after the
    // merge has ended.
    if (writes(args)) {
        namespace ui = platform::ui;
        std::unique_ptr<ui::MessageBoxes> boxes = ui::openMessageBoxesFromEnvironment();
        lock = platform::machine::SetupLock::take(
            machine->root(),
            [&] {
                // True asks for another try at the lock, so Retry keeps waiting; any other answer
                // gives up and leaves lock null.
                return boxes->messageBox(
                           nullptr, platform::machine::kSetupLockBusyText, "Registry Editor",
                           ui::MB_RETRYCANCEL | ui::MB_ICONEXCLAMATION | ui::MB_DEFBUTTON2) ==
                       ui::IDRETRY;
            },
            &error);
        if (!lock) {
            std::cerr << "REGEDIT: " << error << " Nothing was changed.\n";
            return 1;
        }
    }
    // An export arrives here with a null lock, so it can run while an installation holds the
    // machine.
    return regedit::runRegedit(args, *machine, std::cout, std::cerr);
}
