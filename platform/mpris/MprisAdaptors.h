/*
 * Two QtDBus adaptors put a media player on the bus, one for the root interface and one for the
 * player interface. Qt's meta-object system routes incoming property reads, writes and method
 * calls to their getters, setters and slots, which answer with constants or pass the request to an
 * MprisControl. Player state is not kept here: the getters that depend on it ask the control at
 * the time of the call. The adaptors send no PropertiesChanged themselves; the service compares
 * states and does that.
 */
#pragma once
// The two exported interfaces of the media-player object. Private to the
// service: the player talks to MprisControl only.
#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "platform/mpris/Mpris.h"

namespace platform::mpris {

// Turns a state into the Metadata map (a{sv}).
QVariantMap metadataOf(const MprisState& s);

class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
  public:
    // The adaptor becomes a child of parent, the object that is exported, and is deleted with it.
    // The control is only referenced, so it must outlive that object.
    RootAdaptor(QObject* parent, MprisControl& control, QString identity, QString desktopEntry)
        : QDBusAbstractAdaptor(parent),
          control_(control),
          identity_(std::move(identity)),
          desktopEntry_(std::move(desktopEntry)) {}
    QString identity() const { return identity_; }
    QString desktopEntry() const { return desktopEntry_; }
    bool canQuit() const { return true; }
    // False goes together with Raise() doing nothing; change both or neither.
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    // The empty scheme and MIME lists tell clients not to offer files, which matches OpenUri()
    // ignoring its argument.
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

  public Q_SLOTS:
    void Raise() {}
    void Quit();

  private:
    MprisControl& control_;
    QString identity_;
    QString desktopEntry_;
};

// Every getter that needs state fetches it anew, so two properties read one after the other may
// come from different moments.
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QString LoopStatus READ loopStatus)
  public:
    PlayerAdaptor(QObject* parent, MprisControl& control)
        : QDBusAbstractAdaptor(parent), control_(control) {}
    QString playbackStatus() const;
    // Rate, MinimumRate and MaximumRate all read this, so the permitted range is the single speed
    // 1.0.
    double rate() const { return 1.0; }
    QVariantMap metadata() const { return metadataOf(control_.state()); }
    // Asked from the control on each read, since the position moves on without any change signal.
    qlonglong position() const { return control_.positionUs(); }
    bool canGoNext() const { return control_.state().canGoNext; }
    bool canGoPrevious() const { return control_.state().canGoPrevious; }
    bool canPlay() const { return control_.state().canPlay; }
    bool canPause() const { return control_.state().canPause; }
    bool canSeek() const { return control_.state().canSeek; }
    bool canControl() const { return true; }
    double volume() const { return control_.state().volume; }
    // The value is passed on as the client wrote it; 1.5, for example, is not cut to 1.0 here.
    void setVolume(double v) { control_.setVolume(v); }
    bool shuffle() const { return control_.state().shuffle; }
    void setShuffle(bool on) { control_.setShuffle(on); }
    // A disc plays to its end once: there is no repeat.
    QString loopStatus() const { return QStringLiteral("None"); }

  public Q_SLOTS:
    void Next() { control_.next(); }
    void Previous() { control_.previous(); }
    void Pause() { control_.pause(); }
    void PlayPause() { control_.playPause(); }
    void Stop() { control_.stop(); }
    void Play() { control_.play(); }
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath& track, qlonglong position);
    void OpenUri(const QString&) {}

  Q_SIGNALS:
    // QtDBus relays this adaptor signal to the bus once the parent object is registered.
    void Seeked(qlonglong position);

  private:
    MprisControl& control_;
};

}  // namespace platform::mpris
