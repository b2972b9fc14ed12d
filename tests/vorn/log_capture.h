// Log handlers for tests: collect the pieces handed to the log, or show them
// on stderr (with control characters made visible) so that death tests can
// match a crash report byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class LogCapture {
  public:
    // Registers the handler; call where vorn_log_add_handler may be called.
    void attach();
    void detach();

    // Pieces in arrival order, and all of them joined.
    std::vector<std::string> pieces() const;
    std::string text() const;
    void clear();

  private:
    static void on_data(const uint8_t* data, size_t size, void* context);
    std::vector<std::string> pieces_;
};

// Registers a handler that writes log output to stderr, made visible.
void log_to_stderr_visible();

// `bytes` with ESC, CR, LF and TAB written as \e, \r, \n, \t.
std::string log_visible(const std::string& bytes);

// A death-test pattern matching exactly the visible form of `bytes`
// somewhere in stderr.
std::string log_exact_pattern(const std::string& bytes);

// The lines of `tag` in captured log `text`, without tick and colour, as
// "<level letter> <message>" (for example "E Bad file").
std::vector<std::string> log_tag_lines(const std::string& text, const std::string& tag);
