/*
 * Runs a Python HTTP server as a child process for the length of a test and turns its log into
 * records a test can count and compare. Routes built with route() and response() go to the
 * constructor, which writes them to a scenario file, starts the script and waits for its port
 * file. Only then does base() give an address a client can use. The scenario, port and log share
 * one temporary directory, and requests() reads the log anew on each call.
 */
#pragma once
// Starts fake_services.py on 127.0.0.1 (a free port) with a scenario, and
// reads back the requests it saw. Stopped when the object goes.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <string>
#include <vector>

namespace fake {

struct Request {
    double t = 0;
    QString path, query, cmd, userAgent;
};

class Services {
  public:
    // A server that gives no port in time leaves port_ at 0, which a test can check before it goes
    // on.
    explicit Services(const QJsonArray& routes) {
        const QString dir = tmp_.path();
        QFile s(dir + "/scenario.json");
        s.open(QIODevice::WriteOnly);
        s.write(QJsonDocument(QJsonObject{{"routes", routes}}).toJson());
        s.close();
        const QString script = QString::fromUtf8(std::getenv("PW_SOURCE_DIR")) +
                               "/tests/platform/lookup/fake_services.py";
        proc_.start("python3", {script, "--scenario", dir + "/scenario.json", "--port-file",
                                dir + "/port", "--log", dir + "/log", "--lifetime", "90"});
        proc_.waitForStarted(5000);
        if (!QTest::qWaitFor([&] { return QFile::exists(dir + "/port"); }, 10000))
            return;
        QFile p(dir + "/port");
        if (p.open(QIODevice::ReadOnly))
            port_ = p.readAll().trimmed().toInt();
    }
    // Stops the process before tmp_ is removed, as the server's log lies in that directory.
    ~Services() { stop(); }
    void stop() {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.terminate();
            if (!proc_.waitForFinished(3000)) {
                proc_.kill();
                proc_.waitForFinished(3000);
            }
        }
    }
    int port() const { return port_; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    std::vector<Request> requests() const {
        std::vector<Request> out;
        QFile f(tmp_.path() + "/log");
        if (!f.open(QIODevice::ReadOnly))
            return out;
        // The piece after the last newline is empty and parses to an empty object, so it is
        // skipped, as is a line that is not JSON.
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.isEmpty())
                continue;
            out.push_back({o["t"].toDouble(), o["path"].toString(), o["query"].toString(),
                           o["cmd"].toString(), o["ua"].toString()});
        }
        return out;
    }

  private:
    QTemporaryDir tmp_;
    QProcess proc_;
    int port_ = 0;
};

// One response of a route.
inline QJsonObject response(int status, const QString& body, QJsonObject extra = {}) {
    extra["status"] = status;
    extra["body"] = body;
    return extra;
}

inline QJsonObject route(const QString& path, const QJsonArray& responses,
                         const QString& cmd = {}) {
    QJsonObject r{{"path", path}, {"responses", responses}};
    if (!cmd.isEmpty())
        r["cmd"] = cmd;
    return r;
}

}  // namespace fake
