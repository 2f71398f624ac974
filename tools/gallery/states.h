// The gallery's table of named states: each puts one thing the SDK shows on the stage (a panel, a toast, the
// HUD, an alert, the loading banner) and leaves it there to be drawn. A panel joins the gallery with one
// entry here.
#pragma once

#include "tools/gallery/stage.h"

#include <functional>
#include <string>
#include <vector>

namespace gallery {

struct GalleryState {
    std::string name;     // the PNG's file name without ".png"
    std::string caption;  // shown on the contact sheet
    std::function<void(Stage&)> show;
};

const std::vector<GalleryState>& allStates();

}  // namespace gallery
