/*
 * Creates, opens, reads and writes keys by raw handle, keeping the full path of each handle it
 * hands out. A creation or write that the registry refuses shows a box and returns false, while a
 * failed open, read or deletion is reported by the result alone.
 */
#pragma once
// Logged registry operations and the key-name table.
#include <cstdint>
#include <string>

#include "installer/core/SetupState.h"

namespace installer {

std::string RegKeyName(SetupRun& run, uint32_t handle);
bool CreateRegKey(SetupRun& run, uint32_t parent, const std::string& key, const std::string& subkey,
                  uint32_t& handle);
// With log false no log action is opened, but a refused write still shows the box, whose text
// reaches the log.
bool SetRegDwordValue(SetupRun& run, uint32_t handle, const std::string& valueName, uint32_t value,
                      bool log = true);
bool SetRegStringValue(SetupRun& run, uint32_t handle, const std::string& valueName,
                       const std::string& value, bool log = true);
bool OpenRegKey(SetupRun& run, uint32_t parent, const std::string& subkey, uint32_t& handle);
bool CloseRegKey(SetupRun& run, uint32_t handle);
bool DeleteRegKey(SetupRun& run, uint32_t parent, const std::string& subkey);
int32_t EnumRegSubkey(SetupRun& run, uint32_t handle, uint32_t index, std::string& name);
bool DisplayNameFree(SetupRun& run, uint32_t handle, const std::string& displayName);
bool QueryStringValue(SetupRun& run, uint32_t openKey, const std::string& valueName,
                      std::string& text);
bool QueryDwordValue(SetupRun& run, uint32_t openKey, const std::string& valueName,
                     uint32_t& count);

}  // namespace installer
