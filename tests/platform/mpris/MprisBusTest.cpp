// The media-player object on a private session bus: its properties, its
// commands reaching the control, and PropertiesChanged only for what changed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

#include "platform/mpris/Mpris.h"

namespace {

using platform::mpris::MprisState;

// Records each command as a line of text in calls, so a test can compare order and arguments at
// once. state() hands out now as it stands; a test edits it and then calls refresh(), since no
// command here changes it.
struct Control : platform::mpris::MprisControl {
    MprisState now;
    std::vector<std::string> calls;
    MprisState state() const override { return now; }
    int64_t positionUs() override { return 1'500'000; }
    void playPause() override { calls.push_back("playPause"); }
    void pause() override { calls.push_back("pause"); }
    void play() override { calls.push_back("play"); }
    void stop() override { calls.push_back("stop"); }
    void next() override { calls.push_back("next"); }
    void previous() override { calls.push_back("previous"); }
    void quit() override { calls.push_back("quit"); }
    // std::to_string writes six decimals, so 0.25 is recorded as "volume 0.250000".
    void setVolume(double v) override { calls.push_back("volume " + std::to_string(v)); }
    void setShuffle(bool on) override { calls.push_back(on ? "shuffle on" : "shuffle off"); }
    // The offset is only recorded; what the service gets back is whatever the test put in
    // seekAnswer.
    std::optional<int64_t> seek(int64_t offsetUs) override {
        calls.push_back("seek " + std::to_string(offsetUs));
        return seekAnswer;
    }
    std::optional<int64_t> setPosition(const std::string& track, int64_t us) override {
        calls.push_back("setPosition " + track + " " + std::to_string(us));
        return seekAnswer;
    }
    // The position the control claims to have moved to. Empty, as at the start, it means there is
    // no position to tell, and no Seeked signal is expected.
    std::optional<int64_t> seekAnswer;
};

// Collects the PropertiesChanged signals a client sees.
class Listener : public QObject {
    Q_OBJECT
  public:
    std::vector<QVariantMap> changes;
  public Q_SLOTS:
    // The signal names the interface whose properties changed; changes of other interfaces are
    // dropped so that the counts in the test cover the player alone.
    void changed(const QString& iface, const QVariantMap& props, const QStringList&) {
        if (iface == "org.mpris.MediaPlayer2.Player")
            changes.push_back(props);
    }
};

// Runs the event loop for the whole time given. It serves to show that nothing arrives: a plain
// sleep would prove nothing, as signals are delivered only while events are processed.
void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs the event loop until done() holds or the time is up. The condition is asked once more at
// the end, so the result tells which of the two ended the loop.
template <typename F>
bool spinUntil(F done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A call answered by this same thread: sent without blocking, then the event
// loop runs until the reply is in.
QDBusMessage call(QDBusConnection& bus, const char* iface, const char* method,
                  const QList<QVariant>& args = {}) {
    // The name after the fixed prefix is the one the tests hand to openMprisService; the two must
    // agree or the call finds no receiver.
    QDBusMessage m = QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.PlinkwellTest",
                                                    "/org/mpris/MediaPlayer2", iface, method);
    m.setArguments(args);
    // A blocking call would stop the loop that the service needs to answer on this thread, and
    // would wait until its timeout.
    QDBusPendingCall pending = bus.asyncCall(m);
    // If no reply comes within the five seconds, reply() gives an invalid message, which is
    // neither ReplyMessage nor ErrorMessage, so the type checks in the tests fail.
    spinUntil([&] { return pending.isFinished(); });
    return pending.reply();
}

// Gives each test its own bus daemon, so the names taken here cannot clash with a player on the
// user's session bus or with the test before.
class Bus : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
        // Without forking, the daemon stays the direct child of daemon_ and can be killed in
        // TearDown. It prints its address on standard output, which is read below as one line.
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(daemon_.waitForReadyRead(5000));
        address_ = daemon_.readLine().trimmed().toStdString();
        ASSERT_FALSE(address_.empty());
    }
    // Connection names are kept for the whole process: were "client" left open, the next test's
    // connectToBus would get the old connection, whose daemon is dead.
    void TearDown() override {
        QDBusConnection::disconnectFromBus("client");
        daemon_.kill();
        daemon_.waitForFinished();
    }
    QProcess daemon_;
    std::string address_;
};

TEST_F(Bus, PropertiesCommandsAndChanges) {
    Control control;
    control.now.playbackStatus = "Stopped";
    std::string why;
    // The control is declared before the service and so is destroyed after it; the service calls
    // into it.
    auto service = platform::mpris::openMprisService(address_, "PlinkwellTest", "Plinkwell",
                                                     "plinkwell", control, &why);
    ASSERT_TRUE(service) << why;

    // A second connection of its own, so calls and signals pass through the daemon as they would
    // for another program.
    QDBusConnection client =
        QDBusConnection::connectToBus(QString::fromStdString(address_), "client");
    ASSERT_TRUE(client.isConnected());
    Listener listener;
    ASSERT_TRUE(client.connect("org.mpris.MediaPlayer2.PlinkwellTest", "/org/mpris/MediaPlayer2",
                               "org.freedesktop.DBus.Properties", "PropertiesChanged", &listener,
                               SLOT(changed(QString, QVariantMap, QStringList))));
    // Uses EXPECT, since ASSERT returns without a value and cannot stand in a lambda that returns
    // one.
    auto get = [&](const char* iface, const char* name) {
        QDBusReply<QVariant> r =
            call(client, "org.freedesktop.DBus.Properties", "Get", {QString(iface), QString(name)});
        EXPECT_TRUE(r.isValid()) << name << ": " << r.error().message().toStdString();
        return r.value();
    };
    EXPECT_EQ(get("org.mpris.MediaPlayer2", "Identity").toString(), "Plinkwell");
    EXPECT_EQ(get("org.mpris.MediaPlayer2", "DesktopEntry").toString(), "plinkwell");
    EXPECT_EQ(get("org.mpris.MediaPlayer2.Player", "Position").toLongLong(), 1'500'000);

    // Commands reach the control.
    const char* player = "org.mpris.MediaPlayer2.Player";
    // An error reply would have another type, so this checks that each method exists and was
    // answered, apart from whether the control was reached.
    for (const char* m : {"PlayPause", "Pause", "Play", "Stop", "Next", "Previous"})
        EXPECT_EQ(call(client, player, m).type(), QDBusMessage::ReplyMessage) << m;
    // CanSeek is still false here, so this Seek must leave no entry in the list compared next.
    call(client, player, "Seek", {QVariant::fromValue(qlonglong(5))});
    EXPECT_EQ(control.calls,
              (std::vector<std::string>{"playPause", "pause", "play", "stop", "next", "previous"}));

    // A refresh without change sends nothing; a change sends what changed.
    service->refresh();
    // The absence of a signal can only be seen by giving it time to arrive.
    spin(200);
    EXPECT_TRUE(listener.changes.empty());
    control.now.playbackStatus = "Playing";
    control.now.track = 2;
    control.now.title = "Song Two";
    service->refresh();
    ASSERT_TRUE(spinUntil([&] { return !listener.changes.empty(); }));
    const QVariantMap first = listener.changes[0];
    EXPECT_EQ(first.value("PlaybackStatus").toString(), "Playing");
    EXPECT_TRUE(first.contains("Metadata"));
    // Only the status, track and title were altered, so a property such as CanPlay must not travel
    // with them.
    EXPECT_FALSE(first.contains("CanPlay"));
    // The state is the same as at the last refresh, so the count must stay at one: each refresh
    // compares with the one before, not with the first.
    service->refresh();
    spin(200);
    EXPECT_EQ(listener.changes.size(), 1u);

    // Volume and Shuffle are written through the control, LoopStatus is not
    // writable; their changes are signalled like the others.
    control.calls.clear();
    // Set takes its value as a D-Bus variant. The QDBusVariant wrapper keeps that type; a bare
    // QVariant would be sent as the plain double, bool or string inside it.
    auto set = [&](const char* name, const QVariant& v) {
        return call(client, "org.freedesktop.DBus.Properties", "Set",
                    {QString(player), QString(name), QVariant::fromValue(QDBusVariant(v))});
    };
    EXPECT_EQ(get(player, "Volume").toDouble(), 1.0);
    EXPECT_EQ(get(player, "Shuffle").toBool(), false);
    EXPECT_EQ(get(player, "LoopStatus").toString(), "None");
    EXPECT_EQ(set("Volume", 0.25).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(set("Shuffle", true).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(set("LoopStatus", QString("Track")).type(), QDBusMessage::ErrorMessage);
    // The refused LoopStatus must leave no trace, so only the two accepted writes are listed.
    EXPECT_EQ(control.calls, (std::vector<std::string>{"volume 0.250000", "shuffle on"}));
    // The control only recorded the writes, so the new values are put into its state by hand
    // before the refresh.
    control.now.volume = 0.25;
    control.now.shuffle = true;
    service->refresh();
    // Both properties are expected in one signal, which makes the second entry; the first is still
    // the one from the track change.
    ASSERT_TRUE(spinUntil([&] { return listener.changes.size() == 2; }));
    EXPECT_EQ(listener.changes[1].value("Volume").toDouble(), 0.25);
    EXPECT_EQ(listener.changes[1].value("Shuffle").toBool(), true);
    EXPECT_FALSE(listener.changes[1].contains("PlaybackStatus"));

    // Quit runs once the reply has gone.
    EXPECT_EQ(call(client, "org.mpris.MediaPlayer2", "Quit").type(), QDBusMessage::ReplyMessage);
    // calls still holds the two writes, so back() has an element to look at even before quit
    // arrives.
    ASSERT_TRUE(spinUntil([&] { return control.calls.back() == "quit"; }));
}

// Collects the Seeked signals a client sees.
class SeekListener : public QObject {
    Q_OBJECT
  public:
    std::vector<qlonglong> seeked;
  public Q_SLOTS:
    void onSeeked(qlonglong at) { seeked.push_back(at); }
};

// Seek and SetPosition reach the control only while CanSeek is true, and a
// move the control made is told with Seeked at the new position.
TEST_F(Bus, SeekingWhileADiscPlays) {
    Control control;
    control.now.playbackStatus = "Playing";
    control.now.track = 2;
    std::string why;
    auto service = platform::mpris::openMprisService(address_, "PlinkwellTest", "Plinkwell",
                                                     "plinkwell", control, &why);
    ASSERT_TRUE(service) << why;
    QDBusConnection client =
        QDBusConnection::connectToBus(QString::fromStdString(address_), "client");
    ASSERT_TRUE(client.isConnected());
    SeekListener listener;
    ASSERT_TRUE(client.connect("org.mpris.MediaPlayer2.PlinkwellTest", "/org/mpris/MediaPlayer2",
                               "org.mpris.MediaPlayer2.Player", "Seeked", &listener,
                               SLOT(onSeeked(qlonglong))));
    const char* player = "org.mpris.MediaPlayer2.Player";
    // The path ends in the track number set in now above; the control receives the same path as a
    // string.
    const QVariant track = QVariant::fromValue(QDBusObjectPath("/plinkwell/track/2"));
    auto canSeek = [&] {
        QDBusReply<QVariant> r = call(client, "org.freedesktop.DBus.Properties", "Get",
                                      {QString(player), QString("CanSeek")});
        return r.value().toBool();
    };

    EXPECT_FALSE(canSeek());
    // The replies are not looked at: what counts is that neither call gets through to the control.
    call(client, player, "Seek", {QVariant::fromValue(qlonglong(5'000'000))});
    call(client, player, "SetPosition", {track, QVariant::fromValue(qlonglong(1'000'000))});
    EXPECT_TRUE(control.calls.empty());

    control.now.canSeek = true;
    service->refresh();
    EXPECT_TRUE(canSeek());
    // The answer has nothing to do with the offset: from 1.5 s, three seconds back could not give
    // 12 s. So the Seeked value checked below must come from the control and not from a sum made
    // by the service.
    control.seekAnswer = 12'000'000;
    EXPECT_EQ(call(client, player, "Seek", {QVariant::fromValue(qlonglong(-3'000'000))}).type(),
              QDBusMessage::ReplyMessage);
    control.seekAnswer = std::nullopt;  // a move to the next track: no Seeked
    call(client, player, "Seek", {QVariant::fromValue(qlonglong(90'000'000))});
    control.seekAnswer = 30'000'000;
    EXPECT_EQ(
        call(client, player, "SetPosition", {track, QVariant::fromValue(qlonglong(30'000'000))})
            .type(),
        QDBusMessage::ReplyMessage);
    EXPECT_EQ(control.calls, (std::vector<std::string>{"seek -3000000", "seek 90000000",
                                                       "setPosition /plinkwell/track/2 30000000"}));
    ASSERT_TRUE(spinUntil([&] { return listener.seeked.size() >= 2; }));
    // Leaves time for a signal too many, which the wait for two would miss. Three moves were made,
    // the middle one without an answer, so exactly 12 s and 30 s must be listed.
    spin(100);
    EXPECT_EQ(listener.seeked, (std::vector<qlonglong>{12'000'000, 30'000'000}));
}

TEST_F(Bus, NoBusNoService) {
    Control control;
    std::string why;
    // Nothing listens at this path, so the result is empty and the reason is left in why.
    EXPECT_FALSE(platform::mpris::openMprisService("unix:path=/nonexistent/bus", "X", "X", "x",
                                                   control, &why));
    EXPECT_NE(why.find("cannot connect"), std::string::npos) << why;
}

}  // namespace

// Qt's event loop and D-Bus connections need an application object, so it is made before the tests
// run and lives until the last has ended.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "MprisBusTest.moc"
