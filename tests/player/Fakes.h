/*
 * Stands in for the services that player code reaches through PlayerContext, and World wires them
 * all into one such context. A test scripts the answers through the public members, runs player
 * code on World::ctx and then inspects what was recorded. Mci, Aux, Shell and Boxes append
 * tab-separated lines to one Events vector they hold by reference, so it must outlive them.
 * Settings and DiscTextReader write no events and keep counters instead.
 */
#pragma once
// Fakes of the platform services for the player's tests. Each records what
// it was asked into one shared event list, in the trace's own words, so a
// test can check the order of calls across services.
#include <QIcon>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/audio/AuxAudio.h"
#include "platform/common/Trace.h"
#include "platform/mci/Mci.h"
#include "platform/settings/SettingsStore.h"
#include "platform/shell/Shell.h"
#include "platform/ui/MessageBox.h"
#include "player/PlayerContext.h"

namespace fakes {

using Events = std::vector<std::string>;

// A scripted drive: each command string answers with a code and a reply
// (exact match); unknown commands succeed with an empty reply.
class Mci : public platform::mci::MciService {
  public:
    explicit Mci(Events& events) : events_(events) {}
    // A default Answer is code 0 with an empty reply, which is what an unscripted command gets.
    struct Answer {
        uint32_t code = 0;
        std::string reply;
    };
    // The answer stays in force for every later use of the command until another call replaces it.
    void answer(const std::string& command, std::string reply, uint32_t code = 0) {
        answers[command] = {code, std::move(reply)};
    }
    void setMode(const std::string& mode) { answer("status cdaudio mode", mode); }
    // The commands since the last call, and forget them.
    std::vector<std::string> take() {
        // Swapping with an empty vector hands the commands over and clears the list in one step.
        // The shared event list is not touched.
        std::vector<std::string> c;
        c.swap(commands);
        return c;
    }

    // Logs the command whether or not it succeeds, and writes a reply only if the caller gave a
    // buffer with room for at least the terminator.
    uint32_t mciSendStringA(const char* command, char* ret, uint32_t len, uint32_t) override {
        commands.push_back(command);
        auto it = answers.find(command);
        Answer a = it == answers.end() ? Answer{} : it->second;
        events_.push_back("mci\t" + std::string(command) + "\t" + std::to_string(a.code));
        if (ret && len) {
            // Cuts the reply to leave room for the terminating null: with len 4, "stopped" becomes
            // "sto". A nonzero code gives an empty string, even if a reply was scripted.
            std::string r = a.code == 0 ? a.reply.substr(0, len - 1) : std::string();
            std::memcpy(ret, r.c_str(), r.size() + 1);
        }
        return a.code;
    }
    bool mciGetErrorStringA(uint32_t error, char* text, uint32_t length) override {
        if (!text || !length)
            return false;
        // Tests with count() first, because operator[] alone would insert an empty text for an
        // unknown code.
        std::string t = errorTexts.count(error) ? errorTexts[error] : "Unknown error.";
        t = t.substr(0, length - 1);
        std::memcpy(text, t.c_str(), t.size() + 1);
        return true;
    }

    std::map<std::string, Answer> answers;
    std::map<uint32_t, std::string> errorTexts;
    // Kept beside the event list so that take() can empty it between steps while the full record
    // remains.
    std::vector<std::string> commands;

  private:
    Events& events_;
};

// Keeps a single volume word for all devices; the device number shows up only in the events.
class Aux : public platform::audio::AuxAudio {
  public:
    explicit Aux(Events& events) : events_(events) {}
    uint32_t auxGetVolume(uint16_t device, uint32_t* volume) override {
        events_.push_back("aux\tget\t" + std::to_string(device));
        // The event is already recorded, so a refused call still appears in the list, and *volume
        // is left as the caller had it.
        if (refuse)
            return platform::audio::MMSYSERR_ERROR;
        *volume = word;
        return 0;
    }
    uint32_t auxSetVolume(uint16_t device, uint32_t volume) override {
        events_.push_back("aux\tset\t" + std::to_string(device) + "\t" + platform::hexWord(volume));
        if (refuse)
            return platform::audio::MMSYSERR_ERROR;
        word = volume;
        return 0;
    }
    // The word holds two 16-bit channel levels, so this start value is full volume on both.
    uint32_t word = 0xFFFFFFFFu;
    bool refuse = false;

  private:
    Events& events_;
};

class Settings : public platform::settings::SettingsStore {
  public:
    std::string getSetting(const std::string& app, const std::string& section,
                           const std::string& key) override {
        // Entries live in one flat map under "app|section|key". A missing entry reads as an empty
        // string, just like one stored empty; has() tells them apart.
        auto it = values.find(app + "|" + section + "|" + key);
        return it == values.end() ? std::string() : it->second;
    }
    bool saveSetting(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& value) override {
        // Counts attempts, not successes: it goes up before refuse is looked at.
        ++saves;
        if (refuse)
            return false;
        values[app + "|" + section + "|" + key] = value;
        return true;
    }
    // A window's Save of several keys at once (one rewrite of the real store).
    bool saveSettings(const std::string& app, const std::string& section,
                      const std::vector<std::pair<std::string, std::string>>& entries) override {
        // Counts the batch and leaves the work to the base class, whose writes come back through
        // saveSetting(). A Save of two keys therefore gives batches 1 and saves 2.
        ++batches;
        return SettingsStore::saveSettings(app, section, entries);
    }
    // Shorthands for the player's own application.
    std::string get(const std::string& section, const std::string& key) {
        return getSetting("Plinkwell", section, key);
    }
    // Writes to the map directly, so preparing a test neither raises saves nor is stopped by
    // refuse.
    void set(const std::string& section, const std::string& key, const std::string& value) {
        values["Plinkwell|" + section + "|" + key] = value;
    }
    bool has(const std::string& section, const std::string& key) const {
        return values.count("Plinkwell|" + section + "|" + key) != 0;
    }
    std::map<std::string, std::string> values;
    bool refuse = false;
    int saves = 0;
    int batches = 0;
};

class Shell : public platform::shell::Shell {
  public:
    explicit Shell(Events& events) : events_(events) {}
    struct Notify {
        uint32_t message;
        platform::shell::NOTIFYICONDATAA data;
    };
    // Hands out handles counting up from 0x100. An unregistered handle is not given out again, so
    // events of two windows cannot be confused.
    platform::shell::HWND32 registerWindow(QWidget*, platform::shell::WindowProc proc) override {
        events_.push_back("shell\tregister");
        procs[nextHwnd] = std::move(proc);
        return nextHwnd++;
    }
    void unregisterWindow(platform::shell::HWND32 hWnd) override {
        events_.push_back("shell\tunregister\t" + std::to_string(hWnd));
        procs.erase(hWnd);
    }
    platform::shell::HICON32 registerIcon(const QIcon& icon) override {
        icons.push_back(icon);
        // The handle follows from the number of icons so far: the first is 501, the second 502. An
        // icon can be found again at handle minus 501.
        return 500 + static_cast<uint32_t>(icons.size());
    }
    int32_t Shell_NotifyIconA(uint32_t message,
                              const platform::shell::NOTIFYICONDATAA* d) override {
        static const char* names[] = {"add", "modify", "delete"};
        // strnlen() bounds the tip by its array, since a tip that fills the field has no
        // terminating null. A message outside the three names is logged as "?".
        events_.push_back(std::string("tray\t") + (message < 3 ? names[message] : "?") + "\t" +
                          std::to_string(d->uID) + "\t" + std::to_string(d->uFlags) + "\t" +
                          std::string(d->szTip, strnlen(d->szTip, sizeof d->szTip)));
        // Copies the whole structure, because the caller's own may be gone by the time a test
        // looks at it.
        notifies.push_back({message, *d});
        return 1;
    }
    int32_t setTrayMenu(uint32_t uID, QMenu* m) override {
        events_.push_back("shell\tmenu\t" + std::to_string(uID));
        // Only the pointer is kept; the menu still belongs to the caller.
        menu = m;
        return 1;
    }
    uint32_t SHAppBarMessage(uint32_t message, platform::shell::APPBARDATA* data) override {
        events_.push_back("shell\tappbar\t" + std::to_string(message) + "\t" +
                          std::to_string(data->cbSize));
        return taskbarAnswer;
    }
    int32_t GetVersionExA(platform::shell::OSVERSIONINFOA* info) override {
        events_.push_back("shell\tversion\t" + std::to_string(info->dwOSVersionInfoSize));
        // As on Windows, the caller must fill in the structure's size first. A wrong size returns
        // 0 and leaves the version fields alone.
        if (info->dwOSVersionInfoSize != sizeof(platform::shell::OSVERSIONINFOA))
            return 0;
        info->dwPlatformId = platformId;
        info->dwMajorVersion = major;
        info->dwMinorVersion = minor;
        return 1;
    }
    int32_t SetWindowPos(platform::shell::HWND32, int32_t, int32_t, int32_t, int32_t, int32_t,
                         uint32_t) override {
        return 1;
    }
    // Posts the tray icon's callback message with a mouse message to every
    // registered window, as a click on the icon does.
    void click(uint32_t mouseMessage) {
        // Goes through a copy, because a window's procedure may register or unregister windows and
        // so change procs during the loop.
        auto copy = procs;
        for (auto& [h, proc] : copy)
            proc(1793, 1, mouseMessage);
    }

    std::map<platform::shell::HWND32, platform::shell::WindowProc> procs;
    std::vector<QIcon> icons;
    std::vector<Notify> notifies;
    QMenu* menu = nullptr;
    uint32_t taskbarAnswer = 1;
    // Answers as Windows NT 4.0 unless a test sets other values before the version is asked for.
    uint32_t platformId = 2, major = 4, minor = 0;
    platform::shell::HWND32 nextHwnd = 0x100;

  private:
    Events& events_;
};

class Boxes : public platform::ui::MessageBoxes {
  public:
    explicit Boxes(Events& events) : events_(events) {}
    struct Box {
        std::string title;
        uint32_t flags;
        std::string text;
    };
    // Returns IDOK at once instead of waiting for a user, so the calling code runs straight on and
    // the test reads the box from shown.
    int messageBox(QWidget*, const std::string& text, const std::string& title,
                   uint32_t flags) override {
        events_.push_back("box\t" + title + "\t" + std::to_string(flags) + "\t" + text);
        shown.push_back({title, flags, text});
        return platform::ui::IDOK;
    }
    std::vector<Box> shown;

  private:
    Events& events_;
};

// The titles the disc carries itself, counted as they are read.
struct DiscTextReader : platform::cdtext::DiscTextReader {
    std::optional<platform::cdtext::DiscText> text;
    int reads = 0;
    std::optional<platform::cdtext::DiscText> read() override {
        // Counts every read, including one that finds no text, so a test can check that the disc
        // was left alone.
        ++reads;
        return text;
    }
};

// Every fake and a run-wide record over them. The draws of the random source
// come from a list when one is given, else 0.
struct World {
    // Declared first because members are built in order and destroyed in reverse: the fakes below
    // keep a reference to it for their whole life.
    Events events;
    Mci mci{events};
    Aux aux{events};
    Settings settings;
    Shell shell{events};
    Boxes boxes{events};
    std::vector<double> draws;
    size_t drawIndex = 0;
    // Uses up the draws in order, then keeps returning 0: with draws {0.5}, the calls give 0.5,
    // 0.0, 0.0. It captures this, so a copied World would still draw from the original.
    std::function<double()> random = [this] {
        return drawIndex < draws.size() ? draws[drawIndex++] : 0.0;
    };
    // The context gets a small function that calls random, not a copy of random, so a test can
    // assign another source later and the player will use it.
    player::PlayerContext ctx{mci, aux, settings, shell, boxes, [this] { return random(); },
                              "0", ""};

    // The events of one kind ("mci", "tray", ...), in order.
    std::vector<std::string> of(const std::string& kind) const {
        std::vector<std::string> r;
        for (const auto& e : events) {
            // The tab is part of the comparison, so a kind matches only as the whole first field
            // and not as the beginning of a longer word.
            if (e.compare(0, kind.size() + 1, kind + "\t") == 0)
                r.push_back(e);
        }
        return r;
    }
};

}  // namespace fakes
