// Image views: show an image scaled by the content mode. Like labels they let touches through by default.
#pragma once

#include "platform/uikit/image.h"
#include "platform/uikit/view.h"

namespace uikit {

class ImageView : public View {
  public:
    ImageView() { setUserInteractionEnabled(false); }
    explicit ImageView(ImageRef image) : image_(std::move(image)) {
        setUserInteractionEnabled(false);
        if (image_) setFrame({0, 0, image_->size().width, image_->size().height});
    }
    std::string typeName() const override { return "ImageView"; }

    const ImageRef& image() const { return image_; }
    void setImage(ImageRef image) { image_ = std::move(image); }

    Size sizeThatFits(Size) const override { return image_ ? image_->size() : Size{}; }

  private:
    ImageRef image_;
};

}  // namespace uikit
