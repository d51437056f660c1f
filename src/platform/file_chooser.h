#pragma once
// The desktop's open-file dialog for a WAV file (zenity), the role the system's common
// file dialog plays elsewhere. The dialog is a child process that another thread can
// close through its handle, and the exit path closes every one still open, so no dialog
// outlives the program.
#include <memory>
#include <optional>
#include <string>

namespace tavro::platform {

// The dialog's answer. A path of 1024 or more characters counts as no answer, like a
// file-name buffer that was too small.
struct FileChoice {
    std::optional<std::string> path;  // none: cancelled, failed, closed, or no chooser program
    bool unavailable = false;         // no chooser program is installed
};

inline constexpr std::size_t kChosenPathLimit = 1024;  // characters; this many is too long

// One dialog, made before its worker starts so it can be closed at any moment.
class FileChooserHandle {
  public:
    FileChooserHandle();
    ~FileChooserHandle();
    FileChooserHandle(const FileChooserHandle&) = delete;
    FileChooserHandle& operator=(const FileChooserHandle&) = delete;

    // Closes the dialog (or keeps it from opening) and waits, bounded, until its program
    // has been reaped. Any thread.
    void end();

    struct State;

  private:
    friend FileChoice choose_wav_file(FileChooserHandle&);
    std::shared_ptr<State> s_;
};

// Shows the dialog and waits for it: call on a worker thread, once per handle.
FileChoice choose_wav_file(FileChooserHandle& handle);

// Closes every dialog still open and waits (bounded) until each is reaped. For the exit
// path; any thread. It also runs by itself when the process exits.
void end_file_choosers();

// The dialog's standard output turned into a path: the trailing newline dropped,
// malformed UTF-8 replaced by U+FFFD, none when empty or over the limit.
std::optional<std::string> chosen_path_from_output(std::string out);

}  // namespace tavro::platform
