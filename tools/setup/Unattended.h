#pragma once
// The starter's unattended run: the installer started with SETUP_UI naming
// a private options file, waited for, and its end (and the removal it hands
// over to after an unsuccessful end) turned into one exit status.
#include <filesystem>
#include <string>
#include <vector>

#include "installer/unattended/Options.h"
#include "tools/setup/Starter.h"

namespace setupstarter {

// Makes the run's transcript file afresh (empty), never through a link; log
// becomes its absolute path. An empty log is no transcript: true. false with
// *error when the file cannot be made.
bool startTranscript(std::string& log, std::string* error);

// Starts the prepared installer on the machine at root with the options
// (the disks of the set and the drive are added), waits for it and, after
// an unsuccessful end, for the removal utility it handed over to (the
// machine's setup lock is free again). The exit status: the installer's
// (installer::unattended::ExitStatus), ExitNotRemoved when the run did not
// succeed and its temporary log is still there (the removal did not
// finish), ExitFailed when it cannot be started.
int runUnattended(const std::filesystem::path& root, const Prepared& prepared,
                  const std::vector<std::filesystem::path>& disks,
                  installer::unattended::Options options);

}  // namespace setupstarter
