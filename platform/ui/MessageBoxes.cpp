#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/common/AnsiText.h"
#include "platform/common/DataFile.h"
#include "platform/common/LineFile.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowHints.h"

namespace platform::ui {

std::vector<int> boxButtons(uint32_t flags) {
    switch (flags & 0xF) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        default:
            return {IDOK};  // MB_OK, and button sets this layer does not know
    }
}

int boxDefault(uint32_t flags) {
    const std::vector<int> buttons = boxButtons(flags);
    const size_t index = (flags >> 8) & 0xF;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int boxEscape(uint32_t flags) {
    const std::vector<int> buttons = boxButtons(flags);
    if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end())
        return IDCANCEL;
    return buttons == std::vector<int>{IDOK} ? IDOK : 0;
}

RepeatedBoxBound::RepeatedBoxBound(std::string why, std::function<void(const std::string&)> onEnd)
    : why_(std::move(why)), onEnd_(std::move(onEnd)) {}

int RepeatedBoxBound::answer(const std::string& text, const std::string& title, uint32_t flags,
                             int answer) {
    std::string box = title + '\t' + std::to_string(flags) + '\t' + text;
    repeats_ = box == lastBox_ ? repeats_ + 1 : 1;
    lastBox_ = std::move(box);
    if (repeats_ <= kRepeatedBoxLimit)
        return answer;
    const std::vector<int> buttons = boxButtons(flags);
    auto has = [&](int id) {
        return std::find(buttons.begin(), buttons.end(), id) != buttons.end();
    };
    const int out = has(IDCANCEL) ? IDCANCEL : has(IDABORT) ? IDABORT : 0;
    if (out != 0 && repeats_ <= 2 * kRepeatedBoxLimit) {
        if (repeats_ == kRepeatedBoxLimit + 1)
            std::fprintf(stderr,
                         "%s and the box \"%s\" came %d times in a row; answering it with %s\n",
                         why_.c_str(), shownText(ansi::toUtf8(title)).c_str(),
                         kRepeatedBoxLimit + 1, out == IDCANCEL ? "Cancel" : "Abort");
        return out;
    }
    const std::string message = why_ + " and the box \"" + shownText(ansi::toUtf8(title)) +
                                "\" (\"" + shownText(ansi::toUtf8(text)) +
                                "\") keeps coming back; ending the program";
    std::fprintf(stderr, "%s\n", message.c_str());
    if (onEnd_)
        onEnd_(message);
    std::fflush(nullptr);
    std::_Exit(kRepeatedBoxExitStatus);
}

namespace {
// The answers' names, as scripted answers and reports write them.
constexpr std::pair<std::string_view, int> kAnswerNames[] = {
    {"OK", IDOK},         {"Cancel", IDCANCEL}, {"Abort", IDABORT}, {"Retry", IDRETRY},
    {"Ignore", IDIGNORE}, {"Yes", IDYES},       {"No", IDNO},
};
}  // namespace

int parseAnswer(std::string_view line) {
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
        line.remove_prefix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.remove_suffix(1);
    if (line.size() == 1 && line[0] >= '1' && line[0] <= '7')
        return line[0] - '0';
    for (auto [name, id] : kAnswerNames) {
        if (name.size() != line.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size(); ++i)
            same = same && std::tolower(static_cast<unsigned char>(line[i])) ==
                               std::tolower(static_cast<unsigned char>(name[i]));
        if (same)
            return id;
    }
    return 0;
}

std::string_view answerName(int id) {
    for (auto [name, known] : kAnswerNames) {
        if (known == id)
            return name;
    }
    return "none";
}

namespace {

// A box that Escape and the close button leave alone when it offers no way
// out (Yes/No, Abort/Retry/Ignore): the user has to pick one of its buttons.
class WindowsMessageBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;
    bool escapable = true;

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!escapable && e->matches(QKeySequence::Cancel)) {
            e->accept();
            return;
        }
        // A button's underlined letter presses it, with Alt or without, as
        // on the boxes of Windows (R for Retry, N for No).
        const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
        if ((mods == Qt::NoModifier || mods == Qt::AltModifier) && !e->text().isEmpty()) {
            const QChar typed = e->text().at(0).toLower();
            for (QAbstractButton* b : buttons()) {
                const QString t = b->text();
                const qsizetype amp = t.indexOf('&');
                if (amp >= 0 && amp + 1 < t.size() && t.at(amp + 1).toLower() == typed) {
                    e->accept();
                    b->click();
                    return;
                }
            }
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        if (!escapable) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }
    // A box can be moved, and closed only when it has an escape answer:
    // never minimised, maximised or resized.
    void showEvent(QShowEvent* e) override {
        setFixedDialogHints(this, escapable);
        QMessageBox::showEvent(e);
    }
};

// The buttons' texts as Windows writes them, each letter after '&' its
// accelerator.
QString buttonText(int id) {
    switch (id) {
        case IDCANCEL:
            return QStringLiteral("Cancel");
        case IDABORT:
            return QStringLiteral("&Abort");
        case IDRETRY:
            return QStringLiteral("&Retry");
        case IDIGNORE:
            return QStringLiteral("&Ignore");
        case IDYES:
            return QStringLiteral("&Yes");
        case IDNO:
            return QStringLiteral("&No");
        default:
            return QStringLiteral("OK");
    }
}

QMessageBox::StandardButton standardButton(int id) {
    switch (id) {
        case IDCANCEL:
            return QMessageBox::Cancel;
        case IDABORT:
            return QMessageBox::Abort;
        case IDRETRY:
            return QMessageBox::Retry;
        case IDIGNORE:
            return QMessageBox::Ignore;
        case IDYES:
            return QMessageBox::Yes;
        case IDNO:
            return QMessageBox::No;
        default:
            return QMessageBox::Ok;
    }
}

QMessageBox::Icon iconFor(uint32_t flags) {
    switch (flags & 0xF0) {
        case MB_ICONSTOP:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

class QtMessageBoxes : public MessageBoxes {
  public:
    QtMessageBoxes(std::string transcript, std::string answers)
        : transcript_(std::move(transcript)), answersPath_(std::move(answers)) {}

    int messageBox(QWidget* parent, const std::string& text, const std::string& title,
                   uint32_t flags) override {
        const int answer =
            answersPath_.empty() ? ask(parent, text, title, flags) : scripted(flags, text, title);
        // The texts are Windows-1252, as MessageBoxA takes them; the
        // transcript is UTF-8.
        if (!transcript_.empty() &&
            !appendFields(transcript_, {ansi::toUtf8(title), std::to_string(flags),
                                        std::to_string(answer), ansi::toUtf8(text)}))
            std::fprintf(stderr, "cannot write the message-box transcript %s\n",
                         transcript_.c_str());
        return answer;
    }

  private:
    // The next scripted answer, or the box's default button when the answer
    // names none of its buttons or the answers have run out.
    int scripted(uint32_t flags, const std::string& text, const std::string& title) {
        if (!answersLoaded_) {
            answersLoaded_ = true;
            // Answers are a few short lines: a bigger file, a FIFO or a device
            // is refused at once rather than read without end or waited on.
            constexpr size_t kMaxAnswersBytes = 1 << 20;
            const DataFile file = readDataFile(answersPath_, kMaxAnswersBytes);
            if (!file.ok())
                std::fprintf(stderr,
                             "cannot read the message-box answers %s: %s; every box takes its "
                             "default button\n",
                             answersPath_.c_str(), file.problem().c_str());
            std::string_view text = file.text;
            while (!text.empty()) {
                const size_t nl = text.find('\n');
                answers_.emplace_back(text.substr(0, nl));
                text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
            }
            // Only a file that was read is shared: a position file is never
            // made beside a device or a missing file.
            shared_ = file.ok();
            identity_ = fileIdentity(answersPath_);
        }
        const size_t index = shared_ ? takePosition() : next_++;
        // A box after the last answer takes its default, within the bound.
        if (index >= answers_.size())
            return bound_.answer(text, title, flags, boxDefault(flags));
        bound_.reset();
        const std::string& line = answers_[index];
        const int answer = parseAnswer(line);
        const std::vector<int> buttons = boxButtons(flags);
        if (answer == 0 && line.find_first_not_of(" \t\r") != std::string::npos)
            std::fprintf(stderr,
                         "message-box answer %zu \"%s\" is not a button; taking the default\n",
                         index + 1, shownText(line).c_str());
        if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end())
            return boxDefault(flags);
        return answer;
    }

    // What tells one answers file from a later one written at the same path.
    static std::string fileIdentity(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return "missing";
        char buf[128];
        std::snprintf(buf, sizeof buf, "%llu:%llu:%lld:%lld.%09ld",
                      static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino),
                      static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                      static_cast<long>(st.st_mtim.tv_nsec));
        return buf;
    }

    // The index of the answer this box takes. Every program of a run shares
    // the answers: the next index lives in "<answers>.pos" ("<identity>
    // <index>"), read and advanced under an exclusive flock, so boxes of
    // several processes take the lines in the order they are shown. A
    // position file of another answers file (rewritten since) starts again at
    // the first line. When the position file cannot be used the process
    // counts on its own.
    size_t takePosition() {
        const std::string posPath = answersPath_ + ".pos";
        const int fd = ::open(posPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
            if (fd >= 0)
                ::close(fd);
            if (!warnedPosition_) {
                warnedPosition_ = true;
                std::fprintf(stderr,
                             "cannot share the message-box answers through %s; this program "
                             "counts its own answers\n",
                             posPath.c_str());
            }
            return next_++;
        }
        char buf[256] = {};
        const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
        size_t index = 0;
        if (n > 0) {
            std::string_view text(buf, static_cast<size_t>(n));
            const size_t blank = text.rfind(' ');
            if (blank != std::string_view::npos && text.substr(0, blank) == identity_) {
                size_t value = 0;
                bool digits = blank + 1 < text.size();
                for (char c : text.substr(blank + 1)) {
                    if (c == '\n')
                        break;
                    if (c < '0' || c > '9' || value > (1u << 30)) {
                        digits = false;
                        break;
                    }
                    value = value * 10 + static_cast<size_t>(c - '0');
                }
                index = digits ? value : 0;
            }
        }
        const std::string next = identity_ + " " + std::to_string(index + 1) + "\n";
        if (::ftruncate(fd, 0) != 0 ||
            ::pwrite(fd, next.data(), next.size(), 0) != static_cast<ssize_t>(next.size()))
            std::fprintf(stderr, "cannot advance the message-box answers in %s\n", posPath.c_str());
        ::close(fd);  // releases the lock
        next_ = index + 1;
        return index;
    }

    int ask(QWidget* parent, const std::string& text, const std::string& title, uint32_t flags) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            std::fprintf(stderr, "no window system to show the message \"%s\"\n",
                         ansi::toUtf8(text).c_str());
            return 0;
        }
        WindowsMessageBox box(parent);
        // An empty title stays empty on the screen: the window system would
        // put the program's name in its place, so a lone blank stands in.
        box.setWindowTitle(title.empty() ? QStringLiteral(" ")
                                         : QString::fromStdString(ansi::toUtf8(title)));
        box.setTextFormat(Qt::PlainText);  // shown as given, never as markup
        box.setText(QString::fromStdString(ansi::toUtf8(text)));
        box.setIcon(iconFor(flags));
        std::map<QAbstractButton*, int> ids;
        for (int id : boxButtons(flags)) {
            QPushButton* b = box.addButton(standardButton(id));
            b->setText(buttonText(id));
            b->setIcon(QIcon());  // a box's buttons carry their text only
            ids[b] = id;
            if (id == boxDefault(flags))
                box.setDefaultButton(b);
            if (id == boxEscape(flags))
                box.setEscapeButton(b);
        }
        box.escapable = boxEscape(flags) != 0;
        box.exec();
        repaintAfterClose(&box);
        auto it = ids.find(box.clickedButton());
        return it != ids.end() ? it->second
                               : (box.escapable ? boxEscape(flags) : boxDefault(flags));
    }

    std::string transcript_, answersPath_;
    bool answersLoaded_ = false;
    std::vector<std::string> answers_;
    std::string identity_;
    size_t next_ = 0;
    RepeatedBoxBound bound_{"the message-box answers ran out"};
    bool warnedPosition_ = false;
    bool shared_ = false;
};

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

std::unique_ptr<MessageBoxes> openMessageBoxesFromEnvironment() {
    return openMessageBoxes(environment("MSGBOX_TRANSCRIPT"), environment("MSGBOX_ANSWERS"));
}

std::unique_ptr<MessageBoxes> openMessageBoxes(const std::string& transcriptPath,
                                               const std::string& answersPath) {
    return std::make_unique<QtMessageBoxes>(transcriptPath, answersPath);
}

}  // namespace platform::ui
