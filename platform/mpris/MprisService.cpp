/*
 * Finds the session bus, exports the player object with its two adaptors there, and keeps clients
 * informed of changes. openMprisService connects and builds a DbusMprisService, whose start()
 * attaches the adaptors, registers the object and then claims the bus name. From then on commands
 * go from the adaptors straight to the MprisControl, while changes go out when refresh() is called
 * and finds a difference from the last state it saw. The control is shared by reference and has to
 * outlive the service.
 */
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QTimer>
#include <cstdlib>

#include "platform/mpris/Mpris.h"
#include "platform/mpris/MprisAdaptors.h"

namespace platform::mpris {

namespace {
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
}  // namespace

// Works byte by byte, so a space becomes "%20" and a two-byte UTF-8 letter becomes two escapes,
// such as "%c3%a9".
std::string escapeAddressValue(const std::string& value) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    // The byte must be unsigned: a negative char would make c >> 4 a negative index into hex.
    for (unsigned char c : value) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || c == '-' || c == '_' || c == '/' || c == '.' ||
                           c == '\\' || c == '*';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A given address wins and is returned unchecked. With only a runtime directory "/tmp/a b" that
// holds the socket, the result is "unix:path=/tmp/a%20b/bus".
std::optional<std::string> sessionBusAddress(const std::map<std::string, std::string>& env) {
    auto it = env.find("DBUS_SESSION_BUS_ADDRESS");
    if (it != env.end() && !it->second.empty())
        return it->second;
    it = env.find("XDG_RUNTIME_DIR");
    if (it == env.end() || it->second.empty())
        return std::nullopt;
    const std::string socket = it->second + "/bus";
    struct stat st {};
    // stat follows symbolic links, so a link to a socket counts; a plain file of that name does
    // not.
    if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return std::nullopt;
    return "unix:path=" + escapeAddressValue(socket);
}

std::optional<std::string> sessionBusAddressFromEnvironment() {
    std::map<std::string, std::string> env;
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
        // An unset variable stays out of the map, because a std::string cannot be built from a
        // null pointer.
        if (const char* v = std::getenv(name))
            env[name] = v;
    }
    return sessionBusAddress(env);
}

std::string trackObjectPath(int track) {
    // Negative numbers are caught too: a '-' is not allowed in a D-Bus object path.
    if (track <= 0)
        return kNoTrack;
    return "/plinkwell/track/" + std::to_string(track);
}

// Without a track the map holds the track id alone; with one, unknown fields are left out instead
// of being sent empty.
QVariantMap metadataOf(const MprisState& s) {
    QVariantMap m;
    m["mpris:trackid"] = QVariant::fromValue(QDBusObjectPath(q(trackObjectPath(s.track))));
    if (s.track <= 0)
        return m;
    // The cast names the type QtDBus marshals as a 64-bit integer; int64_t may be plain long,
    // which is a different type to QVariant.
    if (s.lengthUs > 0)
        m["mpris:length"] = QVariant::fromValue(static_cast<qlonglong>(s.lengthUs));
    if (!s.title.empty())
        m["xesam:title"] = q(s.title);
    if (!s.album.empty())
        m["xesam:album"] = q(s.album);
    if (!s.artist.empty()) {
        // MPRIS defines both artist fields as string lists, so even a single name is wrapped.
        m["xesam:artist"] = QStringList{q(s.artist)};
        m["xesam:albumArtist"] = QStringList{q(s.artist)};
    }
    if (!s.artUrl.empty())
        m["mpris:artUrl"] = q(s.artUrl);
    m["xesam:trackNumber"] = s.track;
    return m;
}

// parent() is the timer's context object: if the exported object is destroyed first, the pending
// call is dropped and the captured this is not used.
void RootAdaptor::Quit() {
    // After the reply has gone out: the close sequence ends the program.
    QTimer::singleShot(0, parent(), [this] { control_.quit(); });
}

// Seeked goes out only when the control reports a new position within the track, so a seek that
// ends up as Next sends none.
void PlayerAdaptor::Seek(qlonglong offset) {
    if (!control_.state().canSeek)
        return;
    if (auto at = control_.seek(offset))
        emit Seeked(*at);
}

// Whether the id names the current track is for the control to decide; an empty result sends no
// signal.
void PlayerAdaptor::SetPosition(const QDBusObjectPath& track, qlonglong position) {
    if (!control_.state().canSeek)
        return;
    if (auto at = control_.setPosition(track.path().toStdString(), position))
        emit Seeked(*at);
}

QString PlayerAdaptor::playbackStatus() const {
    return q(control_.state().playbackStatus);
}

namespace {

// Owns the exported object and the named connection. object_ is declared last and so is destroyed
// first, taking the adaptors with it while the other members still exist.
class DbusMprisService : public MprisService {
  public:
    // Taking the state now sets the baseline: the first refresh() reports only what changed since
    // construction, and clients read the initial values as properties.
    DbusMprisService(QDBusConnection connection, QString service, MprisControl& control)
        : connection_(std::move(connection)),
          service_(std::move(service)),
          control_(control),
          last_(control.state()) {}

    // Also runs after a failed start(), so it has to cope with an object or name that was never
    // registered.
    ~DbusMprisService() override {
        connection_.unregisterObject(kObjectPath);
        connection_.unregisterService(service_);
        QDBusConnection::disconnectFromBus(connection_.name());
    }

    bool start(const QString& identity, const QString& desktopEntry, std::string* why) {
        // The adaptors belong to object_ through their QObject parent, so nothing here deletes
        // them.
        new RootAdaptor(&object_, control_, identity, desktopEntry);
        new PlayerAdaptor(&object_, control_);
        if (!connection_.registerObject(kObjectPath, &object_)) {
            *why = "the media player object could not be exported";
            return false;
        }
        // The name is claimed after the object is exported, so a client that sees the name appear
        // finds the object in place.
        if (!connection_.registerService(service_)) {
            *why = "the name " + service_.toStdString() +
                   " is taken: " + connection_.lastError().message().toStdString();
            return false;
        }
        return true;
    }

    void refresh() override {
        const MprisState now = control_.state();
        QVariantMap changed;
        if (now.playbackStatus != last_.playbackStatus)
            changed["PlaybackStatus"] = q(now.playbackStatus);
        // Metadata is one property, so a change in any of these fields sends the whole map again.
        if (now.track != last_.track || now.lengthUs != last_.lengthUs ||
            now.title != last_.title || now.album != last_.album || now.artist != last_.artist ||
            now.artUrl != last_.artUrl)
            changed["Metadata"] = metadataOf(now);
        if (now.canGoNext != last_.canGoNext)
            changed["CanGoNext"] = now.canGoNext;
        if (now.canGoPrevious != last_.canGoPrevious)
            changed["CanGoPrevious"] = now.canGoPrevious;
        if (now.canPlay != last_.canPlay)
            changed["CanPlay"] = now.canPlay;
        if (now.canPause != last_.canPause)
            changed["CanPause"] = now.canPause;
        if (now.volume != last_.volume)
            changed["Volume"] = now.volume;
        if (now.shuffle != last_.shuffle)
            changed["Shuffle"] = now.shuffle;
        if (now.canSeek != last_.canSeek)
            changed["CanSeek"] = now.canSeek;
        // Stored before the early return, so each call compares with the state of the call before
        // it.
        last_ = now;
        if (changed.isEmpty())
            return;
        QDBusMessage signal = QDBusMessage::createSignal(
            kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        // The arguments are the interface, the changed values and the invalidated names; the last
        // list is empty because new values are sent along.
        signal << QString(kPlayerInterface) << changed << QStringList();
        connection_.send(signal);
    }

  private:
    QDBusConnection connection_;
    QString service_;
    MprisControl& control_;
    MprisState last_;
    QObject object_;
};

}  // namespace

std::unique_ptr<MprisService> openMprisService(const std::string& address, const std::string& name,
                                               const std::string& identity,
                                               const std::string& desktopEntry,
                                               MprisControl& control, std::string* why) {
    // Stands in when the caller wants no reason, so the code below can write through why
    // unconditionally.
    std::string ignored;
    if (!why)
        why = &ignored;
    // Qt keeps connections by name for the whole process, so this name must be released again:
    // below on failure, otherwise in the service's destructor.
    QDBusConnection connection = QDBusConnection::connectToBus(q(address), "plinkwell-mpris");
    if (!connection.isConnected()) {
        *why =
            "cannot connect to the session bus: " + connection.lastError().message().toStdString();
        QDBusConnection::disconnectFromBus("plinkwell-mpris");
        return nullptr;
    }
    auto service = std::make_unique<DbusMprisService>(connection,
                                                      q("org.mpris.MediaPlayer2." + name), control);
    // Returning here destroys the service, and its destructor undoes whatever start() had
    // registered.
    if (!service->start(q(identity), q(desktopEntry), why))
        return nullptr;
    return service;
}

}  // namespace platform::mpris
