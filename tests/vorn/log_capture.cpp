/*
 * Gathers log output through registered handlers and turns raw bytes into text that tests can
 * compare or match. A capture passes its own address as the handler context, so it must stay alive
 * and in place while attached. The escaping used for stderr output also feeds the pattern builder,
 * which keeps the two in step.
 */
#include "log_capture.h"

#include <unistd.h>

#include <vorn/core/log.h>

void LogCapture::attach() {
    vorn_log_add_handler(VornLogHandler{on_data, this});
}

void LogCapture::detach() {
    vorn_log_remove_handler(VornLogHandler{on_data, this});
}

std::vector<std::string> LogCapture::pieces() const {
    return pieces_;
}

std::string LogCapture::text() const {
    std::string joined;
    for(const std::string& piece : pieces_) {
        joined += piece;
    }
    return joined;
}

void LogCapture::clear() {
    pieces_.clear();
}

void LogCapture::on_data(const uint8_t* data, size_t size, void* context) {
    // The explicit size keeps zero bytes inside a piece.
    static_cast<LogCapture*>(context)->pieces_.emplace_back(reinterpret_cast<const char*>(data), size);
}

std::string log_visible(const std::string& bytes) {
    std::string visible;
    for(char c : bytes) {
        switch(c) {
        case '\033':
            visible += "\\e";
            break;
        case '\r':
            visible += "\\r";
            break;
        case '\n':
            visible += "\\n";
            break;
        case '\t':
            visible += "\\t";
            break;
        default:
            visible += c;
        }
    }
    return visible;
}

static void log_stderr_write(const uint8_t* data, size_t size, void*) {
    std::string visible = log_visible(std::string(reinterpret_cast<const char*>(data), size));
    ssize_t ignored = write(STDERR_FILENO, visible.data(), visible.size());
    (void)ignored;
}

void log_to_stderr_visible() {
    vorn_log_add_handler(VornLogHandler{log_stderr_write, nullptr});
}

std::string log_exact_pattern(const std::string& bytes) {
    std::string pattern;
    // Control bytes are made visible before regex characters are escaped: a line feed becomes
    // backslash and n, then two backslashes and n, which matches the two characters on stderr.
    for(char c : log_visible(bytes)) {
        if(std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

std::vector<std::string> log_tag_lines(const std::string& text, const std::string& tag) {
    std::vector<std::string> lines;
    const std::string marker = "[" + tag + "] \033[0m";
    size_t pos = 0;
    while((pos = text.find(marker, pos)) != std::string::npos) {
        char level = text[pos - 2];
        size_t start = pos + marker.size();
        size_t end = text.find("\r\n", start);
        // Without a closing CR LF, end is npos: substr takes the rest of the text, and the next
        // find, starting at npos, ends the loop.
        lines.push_back(std::string(1, level) + " " + text.substr(start, end - start));
        pos = end;
    }
    return lines;
}
