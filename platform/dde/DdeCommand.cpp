#include "platform/dde/DdeCommand.h"

namespace platform::dde {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

class Parser {
  public:
    explicit Parser(std::string_view text) : s_(text) {}

    bool run(std::vector<DdeCommand>& out, std::string* error) {
        std::vector<DdeCommand> commands;
        skipBlanks();
        if (pos_ == s_.size())
            return fail("the command string is empty", error);
        while (pos_ < s_.size()) {
            DdeCommand cmd;
            if (!command(cmd))
                return fail(message_, error);
            commands.push_back(std::move(cmd));
            skipBlanks();
        }
        out = std::move(commands);
        return true;
    }

  private:
    bool command(DdeCommand& cmd) {
        if (s_[pos_] != '[')
            return fault("expected '['");
        ++pos_;
        skipBlanks();
        size_t start = pos_;
        while (pos_ < s_.size() && isNameChar(s_[pos_]))
            ++pos_;
        if (pos_ == start)
            return fault("expected a command name");
        cmd.name.assign(s_.substr(start, pos_ - start));
        skipBlanks();
        if (pos_ < s_.size() && s_[pos_] == '(') {
            ++pos_;
            if (!arguments(cmd.args))
                return false;
            skipBlanks();
        }
        if (pos_ >= s_.size() || s_[pos_] != ']')
            return fault("expected ']'");
        ++pos_;
        return true;
    }

    // After "(": reads the arguments and the closing ")".
    bool arguments(std::vector<std::string>& args) {
        skipBlanks();
        if (closesCommand(pos_)) {  // "()"
            ++pos_;
            return true;
        }
        while (true) {
            std::string arg;
            if (!argument(arg))
                return false;
            args.push_back(std::move(arg));
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            ++pos_;  // the closing ")"
            return true;
        }
    }

    // One argument; stops on the "," or ")" that ends it.
    bool argument(std::string& arg) {
        skipBlanks();
        if (pos_ < s_.size() && s_[pos_] == '"') {
            size_t close = s_.find('"', pos_ + 1);
            if (close != std::string_view::npos) {
                size_t after = close + 1;
                while (after < s_.size() && isBlank(s_[after]))
                    ++after;
                if (after < s_.size() && (s_[after] == ',' || closesCommand(after))) {
                    arg.assign(s_.substr(pos_ + 1, close - pos_ - 1));
                    pos_ = after;
                    return true;
                }
            }
            // Quotes that do not enclose the whole argument are part of its text.
        }
        size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] != ',' && !closesCommand(pos_)) {
            // A quoted span inside the argument (a path in a command line) keeps
            // its commas and parentheses; a quote without a partner is plain text.
            size_t close = s_[pos_] == '"' ? s_.find('"', pos_ + 1) : std::string_view::npos;
            pos_ = close == std::string_view::npos ? pos_ + 1 : close + 1;
        }
        if (pos_ >= s_.size())
            return fault("expected ')' to close the arguments");
        size_t end = pos_;
        while (end > start && isBlank(s_[end - 1]))
            --end;
        arg.assign(s_.substr(start, end - start));
        return true;
    }

    // A ")" followed, after blanks, by "]".
    bool closesCommand(size_t at) const {
        if (at >= s_.size() || s_[at] != ')')
            return false;
        ++at;
        while (at < s_.size() && isBlank(s_[at]))
            ++at;
        return at < s_.size() && s_[at] == ']';
    }

    void skipBlanks() {
        while (pos_ < s_.size() && isBlank(s_[pos_]))
            ++pos_;
    }

    bool fault(const char* what) {
        message_ = std::string(what) + " at position " + std::to_string(pos_ + 1);
        return false;
    }

    static bool fail(const std::string& message, std::string* error) {
        if (error)
            *error = message;
        return false;
    }

    std::string_view s_;
    size_t pos_ = 0;
    std::string message_;
};

}  // namespace

bool parseExecuteString(std::string_view text, std::vector<DdeCommand>& out, std::string* error) {
    return Parser(text).run(out, error);
}

}  // namespace platform::dde
