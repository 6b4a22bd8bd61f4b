#pragma once
// The titles proposed for the disc in the drive, kept per source (see
// Titles.h for how the player decides among them).
#include <functional>
#include <map>
#include <string>

namespace player {

// The sources of proposed titles, best first.
enum class TitleSource { Lookup, DiscText };

// One source's titles for a disc; empty fields propose nothing.
struct TitleProposal {
    std::string disc;
    std::string artist;
    std::map<int, std::string> tracks;
};

// The proposals for the disc in the drive, kept per source.
class DiscTitles {
  public:
    // Records a source's titles for the disc discId, replacing what that
    // source proposed before. Proposals for another disc than the last one
    // proposed for are forgotten; listeners hear of the change.
    void propose(const std::string& discId, TitleSource source, TitleProposal titles);
    // True once the source proposed for discId (even nothing).
    bool has(const std::string& discId, TitleSource source) const;
    // True when some source proposes some title for discId.
    bool any(const std::string& discId) const;
    // The best proposal of any source for discId; empty when none.
    std::string disc(const std::string& discId) const;
    std::string artist(const std::string& discId) const;
    std::string track(const std::string& discId, int n) const;

    // Called after every propose (with the disc it was for).
    int listen(std::function<void(const std::string& discId)> listener);
    void unlisten(int id);

  private:
    const TitleProposal* best(const std::string& discId,
                              const std::function<bool(const TitleProposal&)>& has) const;

    std::string discId_;
    std::map<TitleSource, TitleProposal> proposals_;
    std::map<int, std::function<void(const std::string&)>> listeners_;
    int nextListener_ = 1;
};

}  // namespace player
