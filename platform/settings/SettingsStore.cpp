#include "platform/settings/SettingsStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "platform/common/DataFile.h"
#include "platform/settings/IniScan.h"

namespace platform::settings {

namespace {

using platform::DataFile;
using platform::DataRead;
using platform::readDataFile;
using platform::shownText;

// An application name becomes a folder and a file name: it must stay one plain name.
bool plainName(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
           s.find('\0') == std::string::npos && validUtf8(s);
}

// A slash or backslash would make the INI reader split the name into groups,
// so such a section or key would silently share a slot with another.
bool plainKey(const std::string& s) {
    return !s.empty() && s.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
           validUtf8(s);
}

std::string describeLines(const std::vector<int>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size() && i < 10; ++i)
        out += (i ? ", " : "") + std::to_string(lines[i]);
    if (lines.size() > 10)
        out += ", ...";
    return out;
}

// A settings file past this is taken as damage (see fileFor).
constexpr size_t kMaxSettingsBytes = size_t(4) << 20;
// Copies of damaged settings files kept: <file>.damaged and the newest older ones.
constexpr size_t kMaxDamagedCopies = 5;

bool writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();  // flushes, syncs and renames into place
}

void syncDirectoryOf(const QString& path) {
    const QByteArray dir = QFile::encodeName(path.left(path.lastIndexOf('/') + 1));
    int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The version of a file on disk as far as a save needs to know it: a change
// by anyone else shows in one of these.
struct Seen {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const Seen&) const = default;
};

Seen seenAt(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size,
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

class IniSettingsStore : public SettingsStore {
  public:
    explicit IniSettingsStore(std::string configDir) : dir_(std::move(configDir)) {}

    ~IniSettingsStore() override {
        for (auto& [app, f] : files_) {
            f.qs.reset();
            // An unsaved recovery copy goes; the damaged original is still in place.
            if (f.workPath != f.path)
                QFile::remove(f.workPath);
        }
    }

    std::string getSetting(const std::string& app, const std::string& section,
                           const std::string& key) override {
        AppFile* f = fileFor(app);
        if (!f || f->unusable || !plainKey(section) || !plainKey(key))
            return {};
        const QVariant v = f->qs->value(slot(section, key));
        switch (v.typeId()) {
            case QMetaType::QByteArray:
                return v.toByteArray().toStdString();
            // A hand-written value with bare commas reads as a list.
            case QMetaType::QStringList:
                return v.toStringList().join(", ").toStdString();
            default:
                return v.toString().toStdString();
        }
    }

    bool saveSetting(const std::string& app, const std::string& section, const std::string& key,
                     const std::string& value) override {
        return saveSettings(app, section, {{key, value}});
    }

    bool saveSettings(const std::string& app, const std::string& section,
                      const std::vector<std::pair<std::string, std::string>>& entries) override {
        AppFile* f = fileFor(app);
        if (!f) {
            std::fprintf(stderr, "settings: \"%s\" is not a usable application name\n",
                         shownText(app).c_str());
            return false;
        }
        if (seenAt(f->path) != f->seen) {
            // Changed by someone else since it was read (by hand, while the
            // player runs): it is taken afresh, as at a start, so damage in
            // it is copied aside before it is rewritten, and a recovered
            // copy of the old contents does not replace it.
            forget(app);
            f = fileFor(app);
        }
        if (f->unusable) {
            std::fprintf(stderr, "settings: %s: %s; not saving\n",
                         f->path.toLocal8Bit().constData(), f->unusable->c_str());
            return false;
        }
        for (const auto& entry : entries) {
            if (!plainKey(section) || !plainKey(entry.first)) {
                std::fprintf(stderr,
                             "settings: section \"%s\" key \"%s\" cannot be stored (empty, a slash "
                             "or backslash, or not UTF-8)\n",
                             shownText(section).c_str(), shownText(entry.first).c_str());
                return false;
            }
        }
        if (entries.empty())
            return true;
        if (f->damaged && !copyAside(*f))
            return false;

        const ino_t before = seenAt(f->workPath).ino;
        for (const auto& [key, value] : entries) {
            // Text stays readable in the file; other bytes are kept exactly as bytes.
            const QVariant v =
                validUtf8(value)
                    ? QVariant(QString::fromUtf8(value.data(), qsizetype(value.size())))
                    : QVariant(QByteArray(value.data(), qsizetype(value.size())));
            f->qs->setValue(slot(section, key), v);
        }
        // One rewrite of the file for every key given.
        f->qs->sync();
        bool ok = f->qs->status() == QSettings::NoError;
        if (f->readsDamaged) {
            // The reader's error stays set once raised, so judge the write by
            // the file having been replaced.
            const ino_t after = seenAt(f->workPath).ino;
            ok = after != before && after != 0;
        }
        bool promoted = false;
        if (ok && f->workPath != f->path) {
            // The recovered copy, now saved with the new value, replaces the damaged file.
            ok = ::rename(QFile::encodeName(f->workPath).constData(),
                          QFile::encodeName(f->path).constData()) == 0;
            if (ok) {
                syncDirectoryOf(f->path);
                f->workPath = f->path;
                promoted = true;
            }
        }
        if (ok) {
            f->damaged = false;
            f->readsDamaged = false;
            f->damagedBytes.clear();
            f->seen = seenAt(f->path);
        }
        // A fresh reader clears a sticky error (and values not written) and
        // follows the file to its place.
        if (!ok || promoted || f->qs->status() != QSettings::NoError)
            reopen(*f);
        if (!ok)
            std::fprintf(stderr, "settings: cannot write %s\n", f->path.toLocal8Bit().constData());
        return ok;
    }

  private:
    struct AppFile {
        QString path;      // <dir>/<app>/<app>.ini
        QString workPath;  // the file the reader works on: path, or a recovered copy beside it
        std::unique_ptr<QSettings> qs;
        bool damaged = false;       // copy aside before the next save
        bool readsDamaged = false;  // the reader works on the damaged file itself
        bool copied = false;
        bool tooLarge = false;  // past the bound: moved aside, never read
        QByteArray damagedBytes;
        std::optional<std::string> unusable;  // why the file is left alone
        Seen seen;                            // the file at path as last read or written
    };

    static QString slot(const std::string& section, const std::string& key) {
        return QString::fromStdString(section) + '/' + QString::fromStdString(key);
    }

    static void reopen(AppFile& f) {
        f.qs.reset();
        f.qs = std::make_unique<QSettings>(f.workPath, QSettings::IniFormat);
        f.qs->allKeys();  // parse now, so status() tells about the file
    }

    AppFile* fileFor(const std::string& app) {
        if (!plainName(app))
            return nullptr;
        auto it = files_.find(app);
        if (it != files_.end())
            return &it->second;

        AppFile& f = files_[app];
        f.path = QString::fromStdString(dir_ + "/" + app + "/" + app + ".ini");
        f.workPath = f.path;
        f.seen = seenAt(f.path);
        // Read without blocking and up to a bound: a FIFO or a device in its
        // place is left alone rather than waited on or replaced. A file past
        // the bound is no settings file this program wrote (a few windows'
        // keys and the titles of many discs stay far below it): it is damage,
        // not read at all, and moved aside whole at the next save, so neither
        // a start nor a Save pays for its size.
        const DataFile file =
            readDataFile(QFile::encodeName(f.path).toStdString(), kMaxSettingsBytes);
        QByteArray bytes;
        if (file.status == DataRead::kNotRegular) {
            f.unusable = file.problem();
            std::fprintf(stderr, "settings: %s: %s; its settings are not used\n",
                         f.path.toLocal8Bit().constData(), f.unusable->c_str());
            return &f;
        }
        if (file.status == DataRead::kTooLarge) {
            const QString empty = f.path + ".recovered";
            if (!writeWhole(empty, QByteArray())) {
                f.unusable = file.problem();
                std::fprintf(stderr, "settings: %s: %s; its settings are not used\n",
                             f.path.toLocal8Bit().constData(), f.unusable->c_str());
                return &f;
            }
            f.workPath = empty;
            f.damaged = f.tooLarge = true;
            std::fprintf(stderr,
                         "settings: %s is damaged (%s); its settings are not used and it is "
                         "moved to %s.damaged before it is next saved\n",
                         f.path.toLocal8Bit().constData(), file.problem().c_str(),
                         f.path.toLocal8Bit().constData());
            reopen(f);
            return &f;
        }
        if (file.ok()) {
            bytes = QByteArray(file.text.data(), qsizetype(file.text.size()));
            const IniScan scan = scanIni(std::string_view(bytes.constData(), bytes.size()));
            if (scan.damagedLines.empty() && bytes.startsWith("\xEF\xBB\xBF")) {
                // A byte-order mark (written by some editors) is no damage,
                // but the INI reader stumbles on it: it reads a copy without
                // one, which the first save puts in place.
                const QString plain = f.path + ".recovered";
                if (writeWhole(plain, QByteArray::fromStdString(scan.cleaned)))
                    f.workPath = plain;
            } else if (!scan.damagedLines.empty()) {
                f.damaged = true;
                f.damagedBytes = bytes;
                const QString recovered = f.path + ".recovered";
                if (writeWhole(recovered, QByteArray::fromStdString(scan.cleaned)))
                    f.workPath = recovered;
                else
                    f.readsDamaged = true;
                std::fprintf(stderr,
                             "settings: %s is damaged (line %s); the readable entries are used and "
                             "the file is copied to %s.damaged before it is next saved\n",
                             f.path.toLocal8Bit().constData(),
                             describeLines(scan.damagedLines).c_str(),
                             f.path.toLocal8Bit().constData());
            }
        }
        reopen(f);
        if (f.qs->status() == QSettings::FormatError && !f.damaged) {
            f.damaged = f.readsDamaged = true;
            f.damagedBytes = bytes;
            std::fprintf(stderr,
                         "settings: %s is damaged; it is copied to %s.damaged before it is next "
                         "saved\n",
                         f.path.toLocal8Bit().constData(), f.path.toLocal8Bit().constData());
        }
        return &f;
    }

    // Drops what is known of app's file, and its unsaved recovery copy.
    void forget(const std::string& app) {
        auto it = files_.find(app);
        if (it == files_.end())
            return;
        it->second.qs.reset();
        if (it->second.workPath != it->second.path)
            QFile::remove(it->second.workPath);
        files_.erase(it);
    }

    // Whether the file at path holds exactly bytes.
    static bool holds(const QString& path, const QByteArray& bytes) {
        const DataFile file = readDataFile(QFile::encodeName(path).toStdString(), bytes.size());
        return file.ok() && file.text.size() == size_t(bytes.size()) &&
               std::equal(file.text.begin(), file.text.end(), bytes.begin());
    }

    // The numbers of the older copies <file>.damaged.N beside the file, lowest first.
    static std::vector<int> olderCopies(const QString& aside) {
        const QFileInfo info(aside);
        const QString prefix = info.fileName() + '.';
        std::vector<int> numbers;
        for (const QString& name : QDir(info.path()).entryList({prefix + '*'}, QDir::Files)) {
            bool number = false;
            const int n = name.mid(prefix.size()).toInt(&number);
            if (number && n > 0 && name.mid(prefix.size()) == QString::number(n))
                numbers.push_back(n);
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    // Keeps the damaged file as <file>.damaged; an older copy of other damage
    // moves on to .damaged.N (the next number) rather than being overwritten,
    // and of the copies only the kMaxDamagedCopies newest stay. Damage
    // already kept in one of these copies is not copied again. A file past
    // the size bound is moved aside by a rename, never read.
    bool copyAside(AppFile& f) {
        if (f.copied)
            return true;
        const QString aside = f.path + ".damaged";
        std::vector<int> older = olderCopies(aside);
        if (!f.tooLarge) {
            bool kept = holds(aside, f.damagedBytes);
            for (size_t i = 0; !kept && i < older.size(); ++i)
                kept = holds(aside + '.' + QString::number(older[i]), f.damagedBytes);
            if (kept) {
                f.copied = true;
                return true;
            }
        }
        if (QFile::exists(aside)) {
            const int n = older.empty() ? 1 : older.back() + 1;
            if (!QFile::rename(aside, aside + '.' + QString::number(n)))
                return false;
            older.push_back(n);
        }
        const bool moved = f.tooLarge ? ::rename(QFile::encodeName(f.path).constData(),
                                                 QFile::encodeName(aside).constData()) == 0
                                      : writeWhole(aside, f.damagedBytes);
        if (!moved) {
            std::fprintf(stderr, "settings: cannot copy the damaged file to %s; not saving\n",
                         aside.toLocal8Bit().constData());
            return false;
        }
        f.copied = true;
        // The new copy and the newest older ones stay.
        for (size_t i = 0; i + (kMaxDamagedCopies - 1) < older.size(); ++i)
            QFile::remove(aside + '.' + QString::number(older[i]));
        return true;
    }

    std::string dir_;
    std::map<std::string, AppFile> files_;
};

std::string userConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config";
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return std::string(pw->pw_dir) + "/.config";
    return "/tmp";
}

}  // namespace

std::unique_ptr<SettingsStore> openUserSettings() {
    return std::make_unique<IniSettingsStore>(userConfigDir());
}

std::unique_ptr<SettingsStore> openSettingsAt(const std::string& configDir) {
    return std::make_unique<IniSettingsStore>(configDir);
}

}  // namespace platform::settings
