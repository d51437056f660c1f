#pragma once
// The application icon: the octopus mascot Tulpo (head, two eyes, four arm tips),
// computed analytically at any size and rotation.
#include "platform/image.h"

namespace tavro {

// An N x N straight-alpha RGBA image at `angle` radians. N = 0 gives an empty image.
RgbaImage render_app_icon(unsigned size, float angle);

}  // namespace tavro
