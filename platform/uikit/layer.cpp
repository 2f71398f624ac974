/*
 * Keeps the sublayer tree consistent: a layer has at most one superlayer, so inserting first
 * detaches it from its old parent, and removal erases it from the parent's list by identity.
 */
#include "platform/uikit/layer.h"

#include <algorithm>

namespace uikit {

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    insertSublayer(layer, sublayers_.size());
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    // Detaching before the clamp matters when the layer is already a sublayer here: the list
    // shrinks by one first, so the clamp sees the final size.
    layer->removeFromSuperlayer();
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->superlayer_ = weak_from_this();
}

void Layer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    superlayer_.reset();
    if (!parent) return;
    auto& list = parent->sublayers_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; }),
               list.end());
}

}  // namespace uikit
