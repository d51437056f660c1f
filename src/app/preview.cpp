// Preview mode: the whole interface on built-in sample data, with no network link. The
// mode is decided at construction; the sample data and the demonstration options are
// filled here.
#include "app/app.h"

namespace tavro::app {

void fill_preview(App&, const LaunchOptions&) {
    // The sample lists are not part of this build yet: the mode starts no network thread
    // and shows empty lists.
}

void apply_demo_options(App&, const LaunchOptions&) {}

}  // namespace tavro::app
