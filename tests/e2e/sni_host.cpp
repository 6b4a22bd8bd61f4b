// A small StatusNotifierItem host for the end-to-end tests, on the session
// bus of DBUS_SESSION_BUS_ADDRESS:
//   sni_host watch FILE            owns org.kde.StatusNotifierWatcher and
//                                  appends each registered item's service to FILE
//   sni_host layout SERVICE PATH   prints the menu's items of GetLayout, one a
//                                  line: id, type, label, enabled, toggle type,
//                                  toggle state, tab-separated
//   sni_host click SERVICE PATH ID sends Event(ID, "clicked")
//   sni_host about SERVICE PATH    sends AboutToShow(0)
// Exit status 0 on success, 1 with the reason on standard error.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QFile>
#include <QStringList>
#include <cstdio>

namespace {

// Plays the desktop's side of the tray protocol so that a test script can drive a tray program
// without a panel. In watch mode it exports a Watcher object and stays in the event loop,
// recording items as they register. The other modes each send one blocking call to the menu object
// of a given service, check the type of the reply and exit. Only the layout mode prints a result,
// which printChildren decodes from the nested D-Bus reply.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kMenu = "com.canonical.dbusmenu";

// The class info sets the interface name under which the slots, signals and properties appear on
// the bus. QDBusContext gives a slot access to the call being handled. A host is reported as
// registered from the start, so an item that asks before showing itself gets a yes.
class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  public:
    explicit Watcher(const QString& file) : file_(file) {}
    QStringList items() const { return items_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

  public slots:
    void RegisterStatusNotifierItem(const QString& serviceOrPath) {
        // An item names its service, or only its path on the caller's connection.
        const QString service =
            serviceOrPath.startsWith('/') ? message().service() + serviceOrPath : serviceOrPath;
        // A caller :1.42 that passes only /Item is kept as :1.42/Item, so the entry still tells
        // whose object it is.
        items_ << service;
        // The file is opened and closed for each registration, so the line is written out before
        // the signal goes and a script waiting on the file can read it. If it cannot be opened,
        // the item is still kept in the list.
        QFile f(file_);
        if (f.open(QIODevice::Append)) {
            f.write(service.toUtf8() + "\n");
            f.close();
        }
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

  signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

  private:
    QString file_;
    QStringList items_;
};

// Returns the exit status so that main can report and leave in one statement. The reason goes to
// standard error, which keeps standard output for the layout lines.
int fail(const QString& why) {
    std::fprintf(stderr, "sni_host: %s\n", qPrintable(why));
    return 1;
}

QString text(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? "true" : "false";
    return v.toString();
}

// One (ia{sv}av) node: prints its children (the menu's items), not itself.
bool printChildren(const QDBusArgument& node) {
    int id = 0;
    QVariantMap props;
    // A QDBusArgument is read in sequence, so the reads must follow the signature: the id, the
    // properties, then the array of children.
    node.beginStructure();
    node >> id >> props;
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        // Each child is a variant wrapping another structure, so it is unwrapped twice. The const
        // matters: on a const QDBusArgument beginStructure and beginArray read, while the
        // non-const overloads write.
        const QDBusArgument c = child.variant().value<QDBusArgument>();
        int childId = 0;
        QVariantMap p;
        c.beginStructure();
        c >> childId >> p;
        c.beginArray();
        // Items of a submenu are read and dropped, only to bring the reader to the end of the
        // array before it is closed.
        while (!c.atEnd()) {
            QDBusVariant grandChild;
            c >> grandChild;
        }
        c.endArray();
        c.endStructure();
        // A menu may leave out properties that have their default value, so the defaults are
        // filled in here. An item with id 5 and only the label Stop prints 5, standard, Stop, true
        // and two empty columns.
        const QString type = p.value("type", "standard").toString();
        const QString label = p.value("label").toString();
        const QString enabled = text(p.value("enabled", true));
        const QString toggleType = p.value("toggle-type").toString();
        // An absent state prints as an empty column, which keeps it apart from a state of 0.
        const QString toggleState =
            p.contains("toggle-state") ? QString::number(p.value("toggle-state").toInt()) : "";
        std::printf("%d\t%s\t%s\t%s\t%s\t%s\n", childId, qPrintable(type), qPrintable(label),
                    qPrintable(enabled), qPrintable(toggleType), qPrintable(toggleState));
    }
    node.endArray();
    node.endStructure();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail("no session bus: " + bus.lastError().message());
    // value gives an empty string when there is no argument, so a bare call falls through to the
    // usage message.
    const QString mode = args.value(0);

    if (mode == "watch" && args.size() == 2) {
        Watcher watcher(args[1]);
        // The object is exported before the name is taken, so an item that reacts to the name's
        // appearance already finds the object there.
        if (!bus.registerObject("/StatusNotifierWatcher", &watcher,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                    QDBusConnection::ExportAllProperties))
            return fail("cannot export the watcher");
        if (!bus.registerService(kWatcher))
            return fail("cannot own " + QString(kWatcher) + ": " + bus.lastError().message());
        return app.exec();
    }

    // Reads args[1] and args[2], so it may be called only after a mode has checked the argument
    // count.
    auto call = [&](const QString& method, const QVariantList& callArgs) {
        QDBusMessage m = QDBusMessage::createMethodCall(args[1], args[2], kMenu, method);
        m.setArguments(callArgs);
        // Waits at most 10000 ms. A timeout comes back as an error message, which the callers'
        // check for ReplyMessage catches.
        return bus.call(m, QDBus::Block, 10000);
    };
    if (mode == "layout" && args.size() == 3) {
        // Parent 0 is the root of the menu, depth -1 asks for all levels, and the empty list asks
        // for all properties. The reply holds a revision number and then the root node.
        const QDBusMessage r = call("GetLayout", {0, -1, QStringList()});
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().size() != 2)
            return fail("GetLayout: " + r.errorMessage());
        printChildren(r.arguments()[1].value<QDBusArgument>());
        return 0;
    }
    if (mode == "click" && args.size() == 4) {
        bool ok = false;
        // toInt returns 0 for text that is not a number, and 0 is the id of the root, so ok has to
        // tell the two apart.
        const int id = args[3].toInt(&ok);
        if (!ok)
            return fail("not an item id: " + args[3]);
        // The argument types must match the method's signature: the event data is wrapped as a
        // D-Bus variant and the timestamp is unsigned, hence 0u.
        const QDBusMessage r =
            call("Event", {id, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        if (r.type() != QDBusMessage::ReplyMessage)
            return fail("Event: " + r.errorMessage());
        return 0;
    }
    if (mode == "about" && args.size() == 3) {
        const QDBusMessage r = call("AboutToShow", {0});
        if (r.type() != QDBusMessage::ReplyMessage)
            return fail("AboutToShow: " + r.errorMessage());
        return 0;
    }
    return fail("usage: sni_host watch FILE | layout SERVICE PATH | click SERVICE PATH ID | "
                "about SERVICE PATH");
}

#include "sni_host.moc"
