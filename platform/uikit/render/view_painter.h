// Drawing one view: its layer (background, rounded corners, clipping, sublayers, border), the content of the
// control types that have any (label text, images, text fields, text views, the activity indicator, table
// separators) and then its subviews. Private to the renderer.
#pragma once

#include "platform/uikit/view.h"

#include <cairo.h>

namespace uikit::render {

// Draws the view at its presentation frame in the current user space (points of its superview).
void paintView(cairo_t* cr, const View& view);

// Draws the view's subtree with its own bounds at the user-space origin (for a picture of one view).
void paintViewAtOrigin(cairo_t* cr, const View& view);

}  // namespace uikit::render
