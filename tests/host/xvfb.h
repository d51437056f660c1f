#pragma once
// A private X server for one test: started with -displayfd, DISPLAY pointed at it,
// killed and reaped at the end.
#include <sys/types.h>

#include <string>
#include <vector>

namespace tavro::test {

class Xvfb {
  public:
    // Extra arguments go after the screen option (e.g. "-extension", "MIT-SHM").
    explicit Xvfb(std::vector<std::string> extra = {});
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& display() const { return display_; }
    // Ends the server now (SIGKILL), as a crash would.
    void kill_now();

  private:
    void stop(int sig);
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace tavro::test
