#pragma once
// The 8.3 aliases a machine has handed out, kept in one file of the machine
// root so that an alias stays the same while its long name exists, across
// runs and processes, even when other names join the folder later (as a
// file system that stores short names behaves). One tab-separated line per
// assignment: folder key, long name, alias; a later line overrides an
// earlier one. Appends happen under an flock, so processes agree.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform::machine {

class AliasStore {
  public:
    // file: the store; an empty path keeps assignments in memory only.
    explicit AliasStore(std::filesystem::path file) : file_(std::move(file)) {}

    // The aliases of a folder's names (parallel to names, the host names in
    // byte order, and to shown, their Windows names). Names whose Windows
    // name is in 8.3 form are their own alias; a name keeps its recorded
    // alias unless a real name of the folder has taken it; the others get
    // the lowest free "~n" of their Windows name, recorded under the host
    // name before it is returned.
    std::vector<std::string> aliases(const std::string& folderKey,
                                     const std::vector<std::string>& names,
                                     const std::vector<std::string>& shown);

  private:
    using Folder = std::map<std::string, std::string>;  // long name -> alias
    // Assigns aliases from the records; returns the indexes that still need one.
    std::vector<size_t> assign(const Folder& recorded, const std::vector<std::string>& names,
                               const std::vector<std::string>& shown,
                               std::vector<std::string>& out) const;
    void reloadIfChanged();
    void parse(const std::string& text);

    std::filesystem::path file_;
    std::map<std::string, Folder> folders_;
    off_t loadedSize_ = -1;
    ino_t loadedIno_ = 0;
    std::mutex mu_;
};

}  // namespace platform::machine
