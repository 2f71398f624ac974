// MenuCell: the large button that shows one MenuItem in the login, user-center, bind and switch panels — an
// icon at the left, the title, and an arrow at the right, on the item's colour or gradient with rounded
// corners. Main thread only.
#pragma once

#include "platform/uikit/button.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "sdk/panels/menu_item.h"

#include <memory>
#include <optional>

namespace corvane {

class MenuCell : public uikit::Button {
  public:
    static std::shared_ptr<MenuCell> create(const MenuItem& item);
    std::string typeName() const override { return "MenuCell"; }

    const MenuItem& model() const { return model_; }
    // Applies the item at once.
    void setModel(const MenuItem& item);

    const std::shared_ptr<uikit::ImageView>& iconView();
    const std::shared_ptr<uikit::Label>& nameLabel();
    const std::shared_ptr<uikit::ImageView>& arrowView();

    void layoutSubviews() override;

  private:
    MenuCell() = default;
    void setupViews();

    MenuItem model_;
    std::shared_ptr<uikit::ImageView> iconView_;
    std::shared_ptr<uikit::Label> nameLabel_;
    std::shared_ptr<uikit::ImageView> arrowView_;
};

}  // namespace corvane
