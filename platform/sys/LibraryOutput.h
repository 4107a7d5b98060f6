#pragma once
// What the system's libraries write straight to standard error (a display
// library's complaint that it found no display server, a sound library's
// note that it found no card) stays off the terminal unless asked for: the
// program says in its own words what failed. While a QuietLibraryOutput
// lives, standard error leads nowhere; the calls into those libraries that
// may talk are made inside one.
namespace platform::sys {

// Lets the libraries' messages through (a debugging switch); off at first.
void ShowLibraryOutput(bool show);
bool LibraryOutputShown();

class QuietLibraryOutput {
public:
    QuietLibraryOutput();
    ~QuietLibraryOutput();
    QuietLibraryOutput(const QuietLibraryOutput&) = delete;
    QuietLibraryOutput& operator=(const QuietLibraryOutput&) = delete;

private:
    bool active_;
};

} // namespace platform::sys
