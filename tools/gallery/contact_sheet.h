// The gallery's contact sheet: index.html beside the pictures, one section per screen, a row per state and a
// column per language, so a reviewer sees every panel in every language at a glance.
#pragma once

#include <string>

namespace gallery {

// Writes <dir>/index.html for the pictures found under <dir>/<screen>/<language>/<state>.png.
bool writeContactSheet(const std::string& dir);

}  // namespace gallery
